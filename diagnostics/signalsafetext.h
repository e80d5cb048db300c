// SPDX-License-Identifier: MIT
// Helpers for the crash path: no allocation, no locale, nothing but system calls, so
// they may run inside a signal handler.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kxdiag {

// Writes value in decimal at out, without a terminating null; returns the digits written
// (at most 20).
inline size_t AppendDecimal(char* out, uint64_t value)
{
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    size_t i = 0;
    while (n > 0)
        out[i++] = digits[--n];
    return i;
}

// Puts the system's default action back for signo, so that a re-raised signal ends the
// process as it would have without our handlers.
inline void SetDefaultAction(int signo)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

} // namespace kxdiag
