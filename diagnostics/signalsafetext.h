// SPDX-License-Identifier: MIT
// Text formatting for the crash path: no allocation, no locale, no library call, so it
// may run inside a signal handler.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

} // namespace kxdiag
