// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The account name of the real user id of this process, as the system's user database
// gives it; "uid:N" when it has no entry there. Never taken from the environment,
// which the caller controls.
QString RealUserName();
