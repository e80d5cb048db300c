// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Writes a crash dump of the process when a thread crashes, tells the operator through
// a small helper program, and lets the process end.
//
// On Linux the handlers cover SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT for every
// thread. The first thing a crash does is stop every other thread of the process, which
// then stays stopped until the process has ended. The dump is
// "<milliseconds since the epoch>-<16 random hex digits>.dmp" in the working directory,
// created afresh (never an existing name, never through a link) and readable by its
// owner only: a minidump that lldb and the usual crash pipelines read. The helper
// program is started with the dump's file name as its only argument, or, when no dump
// could be written, with "--no-dump" and the error number (errno) of the failure, and
// waited for; then the signal is raised again with its default action, so the process
// ends with it.
class QKxCrashDump
{
public:
    // Installs the handlers for the whole process and prepares everything a crash
    // needs (the helper's arguments, the writer's memory, the calling thread's
    // alternate signal stack). helperProgram may be empty: no box is shown then.
    // Call once, early, on the main thread. Every thread the process starts (QThread,
    // the thread pools, std::thread, pthread_create in a module), before and after
    // this call, gets an alternate signal stack of its own before its first
    // instruction of ours or of a module, so that a stack overflow in any thread is
    // still dumped.
    static void Install(const QString& helperProgram);

    // Gives the calling thread an alternate signal stack of its own unless it has one
    // already (without one, the kernel cannot run the handler on an exhausted stack and
    // the process ends without a dump). The stack is released when the thread ends.
    // Threads the process starts have been given one already; this is for the main
    // thread and for threads started by code that bypasses pthread_create.
    static void PrepareCurrentThread();
};
