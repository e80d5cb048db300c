// SPDX-License-Identifier: MIT
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>

// Writes a minidump of the running process from inside a crash signal handler.
//
// The file has the layout that the established crash reporters write for Linux
// processes, so lldb and crash pipelines read it: system information, the exception
// with the crashing thread's registers, every thread of the process with its registers
// and stack memory (the crashing thread first; the others are stopped, see
// QKxThreadCapture), every mapped ELF file with its GNU build-id, and the process's
// maps, status and CPU information. It holds no command line, no auxiliary vector, no
// environment, no thread-local data and no heap memory: a thread's memory is the part of
// its own stack below its stack pointer's frame, bounded as QKxThreadStacks knows it.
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
    // explicit). ucontext is the handler's third argument, tid the crashing thread, held
    // the count of threads QKxThreadCapture::Stop holds.
    static void Write(int fd, int signo, const siginfo_t* info, const void* ucontext, pid_t tid, size_t held);
};
