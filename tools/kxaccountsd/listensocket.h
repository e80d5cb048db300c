// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// The listening socket the system's service manager handed over (socket activation:
// LISTEN_PID names this process and LISTEN_FDS is 1), or -1 when there is none. The
// variables are cleared so that no child takes them for its own.
qintptr HandedOverListenSocket();
