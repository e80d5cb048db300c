// SPDX-License-Identifier: MIT
#pragma once

// Marks the measured regions for callgrind, so that an instruction count taken with
// `valgrind --tool=callgrind --collect-atstart=no` covers exactly what the timer
// covers. Outside valgrind (or without its headers) this does nothing.
#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KX_BENCH_HAVE_CALLGRIND 1
#endif
#endif

namespace BenchCollect {

inline void Collect(bool on)
{
#ifdef KX_BENCH_HAVE_CALLGRIND
    static bool collecting = false;
    if (on != collecting && RUNNING_ON_VALGRIND) {
        CALLGRIND_TOGGLE_COLLECT;
        collecting = on;
    }
#else
    (void)on;
#endif
}

} // namespace BenchCollect

namespace BenchCollect {

// Declared right before the measured loop: collects from here to the end of the
// benchmark function (objects declared earlier are destroyed after it, uncounted).
struct Region
{
    Region() { Collect(true); }
    ~Region() { Collect(false); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
};

} // namespace BenchCollect

// Inside the measured loop, in place of PauseTiming / ResumeTiming.
#define KX_BENCH_PAUSE(state) (BenchCollect::Collect(false), (state).PauseTiming())
#define KX_BENCH_RESUME(state) ((state).ResumeTiming(), BenchCollect::Collect(true))
