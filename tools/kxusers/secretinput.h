// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Reads one line of secret input. On a terminal the prompt goes to the terminal and
// what is typed is not echoed; otherwise the next line of standard input is read and
// no prompt is written. ok is false at end of input or on a read error.
QString ReadSecret(const QString& prompt, bool* ok);

// True when standard input is a terminal.
bool InputIsTerminal();
