// SPDX-License-Identifier: MIT
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <sys/user.h>

// Stops the other threads of the crashed process and records their registers, so that
// the dump shows every thread where it stood.
//
// A thread cannot read another thread's registers; the kernel hands them to a tracer.
// The crashing thread therefore starts a helper process (a bare copy of itself that runs
// only system calls), allows it to trace this process (needed where the kernel's Yama
// module restricts tracing to descendants), and waits while the helper seizes every
// other thread, interrupts it and reads its registers into memory shared with the
// crashed process. The threads stay stopped until the process has ended: nothing runs
// while the dump is written and the operator's box is up.
//
// When tracing is refused (a stricter Yama setting, a process that may not be traced,
// a debugger already attached) or the helper cannot be started, Stop reports no threads
// (the dump holds the crashing thread alone) and parks the others instead: each is sent
// a signal whose handler waits, with every signal blocked, until the process ends.
//
// Stop is async-signal-safe and runs on the crashing thread only.
class QKxThreadCapture
{
public:
    struct Thread
    {
        pid_t id;
        user_regs_struct regs;
        user_fpregs_struct fpregs;
        bool haveFpregs;
        int pendingSignal; // delivered again when the thread is let go
    };

    // Reserves the shared memory. Called before any crash, with the other preparations.
    static bool Prepare();

    // Stops every thread of the process except crashed until the process ends; returns
    // how many it holds with their registers.
    static size_t Stop(pid_t crashed);

    // The threads Stop holds, 0 <= index < the count it returned.
    static const Thread& At(size_t index);
};
