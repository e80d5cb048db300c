// SPDX-License-Identifier: MIT
#include "diagnostics/qkxthreadstacks.h"

#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Threads beyond this many alive at once are dumped with their registers only.
constexpr size_t kSlots = 4096;
constexpr uint64_t kRedZone = 128;
constexpr uint64_t kPage = 4096;
// How far below a stack a stack pointer may have overflowed (guard pages, the frame
// that overflowed) and still count as that stack's.
constexpr uint64_t kOverflowGap = 64 * kPage;
// The main thread's stack when its size limit is unlimited.
constexpr uint64_t kUnlimitedMainStack = 64ull * 1024 * 1024;

// One thread's stacks. A slot is taken by storing the thread's id; its ranges are
// written by that thread only and read by the crash handler while every other thread
// is stopped.
struct Slot
{
    std::atomic<pid_t> id;
    uint64_t low;
    uint64_t high;
    uint64_t altLow;
    uint64_t altHigh;
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read inside a signal handler");

Slot g_slots[kSlots];

pid_t currentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

Slot* find(pid_t id)
{
    for (Slot& slot : g_slots) {
        if (slot.id.load(std::memory_order_acquire) == id)
            return &slot;
    }
    return nullptr;
}

// The thread's slot, taken if it has none (a thread id reused after a thread that
// never said goodbye takes over its slot).
Slot* slotOf(pid_t id)
{
    if (Slot* slot = find(id))
        return slot;
    for (Slot& slot : g_slots) {
        // A free slot's ranges were cleared when it was given back.
        pid_t free = 0;
        if (slot.id.load(std::memory_order_relaxed) == 0
            && slot.id.compare_exchange_strong(free, id, std::memory_order_acq_rel))
            return &slot;
    }
    return nullptr;
}

// The "startstack" field of /proc/self/stat: where the kernel put the argument count,
// the lowest address of the block of arguments, environment and auxiliary vector.
uint64_t readStartStack()
{
    char text[1024];
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // The command name (field 2) may hold anything; the fields after it are numbers.
    const char* p = strrchr(text, ')');
    if (!p)
        return 0;
    ++p;
    for (int field = 2; field < 28; ++field) {
        while (*p == ' ')
            ++p;
        if (field < 27) {
            while (*p && *p != ' ')
                ++p;
        }
    }
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    return value;
}

// The part of [low, high) to save for sp; below low only when overflowed is allowed.
bool clip(uint64_t low, uint64_t high, uint64_t sp, bool overflowed, uint64_t maxSize, uint64_t* begin,
          uint64_t* end)
{
    if (low >= high)
        return false;
    if (sp >= low && sp < high)
        *begin = sp - low >= kRedZone ? sp - kRedZone : low;
    else if (overflowed && sp < low && low - sp <= kOverflowGap)
        *begin = low;
    else
        return false;
    *end = high - *begin > maxSize ? *begin + maxSize : high;
    return true;
}

} // namespace

void QKxThreadStacks::RecordCurrentThread(uintptr_t top)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    const uint64_t bottom = reinterpret_cast<uint64_t>(low);
    if (!known || top <= bottom || top > bottom + size)
        return;
    if (Slot* slot = slotOf(currentThreadId())) {
        slot->low = bottom;
        slot->high = top;
    }
}

void QKxThreadStacks::RecordMainThread()
{
    const uint64_t top = readStartStack();
    if (top == 0)
        return;
    rlimit limit;
    uint64_t size = kUnlimitedMainStack;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = limit.rlim_cur;
    if (size > top)
        size = top;
    if (Slot* slot = slotOf(getpid())) {
        slot->low = (top - size) & ~(kPage - 1);
        slot->high = top;
    }
}

void QKxThreadStacks::RecordAlternateStack(uintptr_t low, size_t size)
{
    if (Slot* slot = slotOf(currentThreadId())) {
        slot->altLow = low;
        slot->altHigh = low + size;
    }
}

void QKxThreadStacks::ForgetCurrentThread()
{
    if (Slot* slot = find(currentThreadId())) {
        slot->low = slot->high = slot->altLow = slot->altHigh = 0;
        slot->id.store(0, std::memory_order_release);
    }
}

bool QKxThreadStacks::Find(pid_t id, uint64_t sp, uint64_t maxSize, uint64_t* begin, uint64_t* end)
{
    const Slot* slot = find(id);
    if (!slot)
        return false;
    return clip(slot->low, slot->high, sp, false, maxSize, begin, end)
        || clip(slot->altLow, slot->altHigh, sp, false, maxSize, begin, end)
        || clip(slot->low, slot->high, sp, true, maxSize, begin, end);
}
