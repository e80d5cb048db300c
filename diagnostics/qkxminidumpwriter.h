// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>
#include <sys/types.h>

// Writes a minidump of the running process from inside a crash signal handler.
//
// The file has the layout that the established crash reporters write for Linux
// processes, so lldb and crash pipelines read it: system information, the exception
// with the crashing thread's registers, every thread of the process with its registers
// and stack memory (the crashing thread first; the others are stopped meanwhile, see
// QKxThreadCapture), every mapped ELF file with its GNU build-id, and the process's
// maps, status, command line, auxiliary vector and CPU information. It holds neither
// the environment nor heap memory: the main thread's stack is cut below the argument
// and environment block the kernel put at its top.
//
// Write is async-signal-safe: it allocates nothing and takes no lock. It works in
// memory reserved by Prepare and must not run on two threads at once.
class QKxMinidumpWriter
{
public:
    // Reserves the writer's memory and records what is cheap to learn now (kernel
    // version, CPU). Returns false when the memory cannot be had; Write then does nothing.
    static bool Prepare();

    // Writes the dump to fd (opened for writing, positioned anywhere: offsets are
    // explicit). ucontext is the handler's third argument, tid the crashing thread.
    static void Write(int fd, int signo, const siginfo_t* info, const void* ucontext, pid_t tid);
};
