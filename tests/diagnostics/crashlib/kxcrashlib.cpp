// SPDX-License-Identifier: MIT
// A shared library that crashes on request, standing in for a main module that faults.

#include <thread>

extern "C" __attribute__((visibility("default"), noinline, no_sanitize("undefined"))) int kxCrashLibFault(int value)
{
    volatile int* volatile target = nullptr;
    *target = value;
    return value + 1;
}

namespace {

volatile int g_stop = 0;

__attribute__((noinline)) int kxCrashLibRecurse(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (g_stop)
        return frame[0];
    return kxCrashLibRecurse(depth + 1) + frame[(depth * 7) % sizeof frame];
}

} // namespace

// A thread of the module's own, started without any help from the shell, overflows
// its stack.
extern "C" __attribute__((visibility("default"), noinline)) int kxCrashLibThreadOverflow(int value)
{
    int result = value;
    std::thread worker([&result] { result = kxCrashLibRecurse(0); });
    worker.join();
    return result;
}
