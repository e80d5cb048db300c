// SPDX-License-Identifier: MIT
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The stacks each thread of the process owns, as the thread itself knows them, so that
// a crash dump saves a thread's own stack and nothing beside it: not another thread's
// stack in the same mapping, not the thread-local block above it, not the heap.
//
// A thread started through the process's pthread_create records its stack when it
// starts: from the lowest usable address (above the guard) up to the frame of its start
// routine, which lies below the thread's own descriptor and thread-local block. The
// main thread's stack ends below the argument and environment block the kernel put at
// its top ("startstack"), and reaches down as far as the stack's size limit lets it
// grow. Each thread's alternate signal stack counts as its own as well.
//
// Find runs inside a crash signal handler: it reads fixed memory only.
class QKxThreadStacks
{
public:
    // Records the calling thread's stack, up to (not including) top.
    static void RecordCurrentThread(uintptr_t top);

    // Records the main thread's stack; called once, on any thread.
    static void RecordMainThread();

    // Records the calling thread's alternate signal stack.
    static void RecordAlternateStack(uintptr_t low, size_t size);

    // Drops the calling thread's records; called as the thread ends.
    static void ForgetCurrentThread();

    // The part of thread id's own stack to save for a stack pointer sp: from just below
    // sp (the red zone) up to the end of the stack it lies in, at most maxSize bytes. A
    // stack pointer that overflowed into the gap below one of the thread's stacks keeps
    // that stack from its lowest address. False, with nothing to save, when sp lies in
    // none of the thread's known stacks.
    static bool Find(pid_t id, uint64_t sp, uint64_t maxSize, uint64_t* begin, uint64_t* end);
};
