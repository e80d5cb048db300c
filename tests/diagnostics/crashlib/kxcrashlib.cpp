// SPDX-License-Identifier: MIT
// A shared library that crashes on request, standing in for a main module that faults.

extern "C" __attribute__((visibility("default"), noinline, no_sanitize("undefined"))) int kxCrashLibFault(int value)
{
    volatile int* volatile target = nullptr;
    *target = value;
    return value + 1;
}
