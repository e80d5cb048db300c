// SPDX-License-Identifier: MIT
// What the kxusers commands print and the exit codes they end with.
#pragma once

#include <QString>

#include <cstdio>

namespace kxusers {

const int kDone = 0;
const int kFailed = 1;
const int kWrongUse = 2;

inline void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

// Errors carry the program's name, as command-line tools' messages do.
inline void printError(const QString& text)
{
    std::fputs(("kxusers: " + text).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace kxusers
