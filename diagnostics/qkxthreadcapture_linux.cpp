// SPDX-License-Identifier: MIT
#include "diagnostics/qkxthreadcapture.h"
#include "diagnostics/signalsafetext.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PR_SET_PTRACER
#define PR_SET_PTRACER 0x59616d61
#endif

// Everything below but Prepare runs inside a crash signal handler or in the helper, a
// copy of the crashed process that other threads' locks may still bind: system calls
// only, no allocation, no library state.

namespace {

constexpr size_t kMaxThreads = 1024;
// Threads started while the helper walks the list are caught by another walk.
constexpr int kWalks = 8;
// The helper ends (and the kernel lets every thread go) if stopping the threads takes
// longer than this; the threads are then parked by a signal instead.
constexpr unsigned kStopSeconds = 5;

// The memory the helper writes and the crashed process reads: shared, not copied.
struct Shared
{
    size_t count;
    int complete;
    QKxThreadCapture::Thread threads[kMaxThreads];
};

Shared* g_shared = nullptr;
pid_t g_helper = 0;
// The end of the pipe that the helper waits on; it closes when the process ends.
int g_release = -1;

// The record getdents64 returns.
struct DirectoryEntry
{
    uint64_t inode;
    int64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};


ssize_t readRetrying(int fd, void* buffer, size_t size)
{
    ssize_t r;
    do {
        r = read(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
    return r;
}

void writeRetrying(int fd, const void* buffer, size_t size)
{
    ssize_t r;
    do {
        r = write(fd, buffer, size);
    } while (r < 0 && errno == EINTR);
}

pid_t parseThreadId(const char* name)
{
    pid_t id = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || id > 100000000)
            return 0;
        id = id * 10 + (*name - '0');
    }
    return id;
}


bool isHeld(pid_t id)
{
    for (size_t i = 0; i < g_shared->count; ++i) {
        if (g_shared->threads[i].id == id)
            return true;
    }
    return false;
}

// Seizes one thread, interrupts it and reads its registers. A thread that ends
// meanwhile is left out.
bool hold(pid_t id, QKxThreadCapture::Thread& thread)
{
    if (ptrace(PTRACE_SEIZE, id, nullptr, nullptr) != 0)
        return false;
    if (ptrace(PTRACE_INTERRUPT, id, nullptr, nullptr) != 0) {
        ptrace(PTRACE_DETACH, id, nullptr, nullptr);
        return false;
    }
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(id, &status, __WALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != id || !WIFSTOPPED(status))
            return false; // ended: the kernel has already let it go
        break;
    }
    // A signal on its way to the thread may stop it before the interruption does; it is
    // handed back when the thread is let go, so that nothing is lost.
    thread.pendingSignal = (status >> 16) == 0 ? WSTOPSIG(status) : 0;
    thread.id = id;
    if (ptrace(PTRACE_GETREGS, id, nullptr, &thread.regs) != 0) {
        ptrace(PTRACE_DETACH, id, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(thread.pendingSignal)));
        return false;
    }
    thread.haveFpregs = ptrace(PTRACE_GETFPREGS, id, nullptr, &thread.fpregs) == 0;
    return true;
}

// The helper's whole life: wait for the permission to trace, stop every thread but the
// crashed one, report, and hold them until the process has ended (the pipe's other end
// closes with it). A helper that ended earlier would let the threads run again.
[[noreturn]] void runHelper(pid_t process, pid_t crashed, int goFd, int readyFd)
{
    const int inherited[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
    for (int signo : inherited)
        kxdiag::SetDefaultAction(signo);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(kStopSeconds);

    char byte = 0;
    if (readRetrying(goFd, &byte, 1) != 1)
        _exit(1);

    Shared& shared = *g_shared;
    shared.count = 0;
    char path[48] = "/proc/";
    size_t length = 6;
    length += kxdiag::AppendDecimal(path + length, static_cast<uint64_t>(process));
    memcpy(path + length, "/task", 6);

    alignas(8) char entries[4096];
    for (int walk = 0; walk < kWalks; ++walk) {
        const size_t before = shared.count;
        const int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0)
            break;
        for (;;) {
            const long n = syscall(SYS_getdents64, directory, entries, sizeof entries);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                const DirectoryEntry* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
                at += entry->length;
                const pid_t id = parseThreadId(entry->name);
                if (id <= 0 || id == crashed || shared.count == kMaxThreads || isHeld(id))
                    continue;
                if (hold(id, shared.threads[shared.count]))
                    ++shared.count;
            }
        }
        close(directory);
        if (shared.count == before)
            break;
    }
    shared.complete = 1;

    alarm(0);
    byte = 'r';
    writeRetrying(readyFd, &byte, 1);
    while (readRetrying(goFd, &byte, 1) > 0) {
    }
    _exit(0);
}

// Keeps a thread that received it in its handler until the process ends: every signal
// is blocked there, so nothing else runs on it.
void park(int)
{
    for (;;)
        pause();
}

// Parks every thread of the process but crashed, for when the helper could not hold
// them. A thread that blocks the signal goes on running.
void parkOthers(pid_t crashed)
{
    const int signo = SIGRTMAX;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = park;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    if (sigaction(signo, &action, nullptr) != 0)
        return;
    const pid_t process = getpid();
    const int directory = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const DirectoryEntry* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            at += entry->length;
            const pid_t id = parseThreadId(entry->name);
            if (id > 0 && id != crashed)
                syscall(SYS_tgkill, process, id, signo);
        }
    }
    close(directory);
}

} // namespace

bool QKxThreadCapture::Prepare()
{
    if (g_shared)
        return true;
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    g_shared = static_cast<Shared*>(memory);
    return true;
}

size_t QKxThreadCapture::Stop(pid_t crashed)
{
    if (!g_shared || g_helper > 0) {
        parkOthers(crashed);
        return 0;
    }
    g_shared->count = 0;
    g_shared->complete = 0;
    int go[2];
    int ready[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        parkOthers(crashed);
        return 0;
    }
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        parkOthers(crashed);
        return 0;
    }
    const pid_t process = getpid();
    // A bare clone: the library's fork would run its fork handlers, which take locks the
    // crashed thread may hold.
    const pid_t helper = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (helper == 0) {
        close(go[1]);
        close(ready[0]);
        runHelper(process, crashed, go[0], ready[1]);
    }
    close(go[0]);
    close(ready[1]);
    if (helper < 0) {
        close(go[1]);
        close(ready[0]);
        parkOthers(crashed);
        return 0;
    }
    g_helper = helper;
    g_release = go[1];

    // Where Yama allows tracing only by ancestors, this process names its helper; the
    // call fails harmlessly where Yama is not built in.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(helper), 0, 0, 0);
    char byte = 'g';
    writeRetrying(go[1], &byte, 1);
    const ssize_t r = readRetrying(ready[0], &byte, 1);
    close(ready[0]);
    // Without the helper's report (it failed or ran out of time) its records may be
    // half written and the threads already running again: none of them are used, and
    // the threads are parked instead.
    if (r == 1 && g_shared->complete)
        return g_shared->count;
    parkOthers(crashed);
    return 0;
}

const QKxThreadCapture::Thread& QKxThreadCapture::At(size_t index)
{
    return g_shared->threads[index];
}
