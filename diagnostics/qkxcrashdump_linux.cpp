// SPDX-License-Identifier: MIT
#include "diagnostics/qkxcrashdump.h"

#include "diagnostics/qkxminidumpwriter.h"
#include "diagnostics/signalsafetext.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The handler keeps its buffers in memory reserved by the writer; this is room for its
// frames with a wide margin.
constexpr size_t kAltStackSize = 256 * 1024;
// An alternate stack a thread already has (a sanitizer's, say) is kept when it is at
// least this large.
constexpr size_t kMinAltStackSize = 64 * 1024;

// The thread whose crash is being handled; 0 while none is.
std::atomic<pid_t> g_handlingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the crash handler must not take a lock");

// Prepared at install time: the helper's path and argument vector. The handler only
// fills in the dump name.
char g_helperPath[PATH_MAX] = {};
char g_dumpName[32] = {};
char* g_helperArgv[3] = {g_helperPath, g_dumpName, nullptr};

pid_t currentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// "<milliseconds since the epoch>.dmp", written without any library formatting.
void makeDumpName()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    const size_t length = kxdiag::AppendDecimal(g_dumpName, ms);
    memcpy(g_dumpName + length, ".dmp", 5);
}


// Starts the helper that shows the operator's box and waits until it ends. A crashed
// process must not run Qt, so the box lives in a process of its own. The child is made
// by a bare clone: the library's fork would run its fork handlers, which take locks the
// crashed thread may hold.
void showOperatorBox()
{
    if (g_helperPath[0] == '\0')
        return;
    const pid_t child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (child == 0) {
        for (int signo : kCrashSignals)
            kxdiag::SetDefaultAction(signo);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(g_helperPath, g_helperArgv, environ);
        _exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// The signal handler: dump, box, then end the process with the same signal.
void writeCrashDump(int signo, siginfo_t* info, void* ucontext)
{
    const pid_t self = currentThreadId();
    pid_t idle = 0;
    if (!g_handlingThread.compare_exchange_strong(idle, self)) {
        if (idle != self) {
            // Another thread is handling its own crash and will end the process; one
            // dump is enough, so this thread waits for that end.
            for (;;)
                pause();
        }
        // Only a signal sent to this thread from outside can get here (the crash
        // signals are blocked while the handler runs): go straight to the default.
        kxdiag::SetDefaultAction(signo);
        syscall(SYS_tgkill, getpid(), self, signo);
        return;
    }

    makeDumpName();
    const int fd = open(g_dumpName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        QKxMinidumpWriter::Write(fd, signo, info, ucontext, self);
        close(fd);
    }
    showOperatorBox();

    // Raise the signal again with its default action. It stays pending while the
    // handler runs and is delivered as the handler returns, so the process ends with
    // its original signal and the system's core-dump settings apply.
    kxdiag::SetDefaultAction(signo);
    syscall(SYS_tgkill, getpid(), self, signo);
}

// An alternate signal stack owned by its thread and released when the thread ends.
struct ThreadAltStack
{
    void* memory = nullptr;

    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};

thread_local ThreadAltStack t_altStack;

// What a new thread was asked to run.
struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

void* startWithAltStack(void* data)
{
    const ThreadStart start = *static_cast<ThreadStart*>(data);
    free(data);
    QKxCrashDump::PrepareCurrentThread();
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateThread nextCreateThread()
{
    static std::atomic<CreateThread> next{nullptr};
    CreateThread create = next.load(std::memory_order_acquire);
    if (!create) {
        create = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
        next.store(create, std::memory_order_release);
    }
    return create;
}

} // namespace

// Every thread of the process is started here: Qt's (QThread, the thread pools), the
// logging library's, the standard library's and those a module starts with
// pthread_create itself. The executable's definition comes first in the dynamic
// linker's search, so it stands in for the C library's (or a sanitizer's, which it then
// calls) for the whole process, from before main on: every program that installs the
// crash handlers carries it. The new thread gets its alternate signal stack before
// anything of ours or of a module runs on it, so that a stack overflow in it still
// leaves a dump.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                     void* (*routine)(void*), void* argument) noexcept
{
    const CreateThread create = nextCreateThread();
    if (!create)
        return EAGAIN;
    ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (!start)
        return EAGAIN;
    start->routine = routine;
    start->argument = argument;
    const int result = create(thread, attributes, startWithAltStack, start);
    if (result != 0)
        free(start);
    return result;
}

void QKxCrashDump::Install(const QString& helperProgram)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    QKxMinidumpWriter::Prepare();

    if (!helperProgram.isEmpty()) {
        const QByteArray path = QFile::encodeName(QFileInfo(helperProgram).absoluteFilePath());
        if (static_cast<size_t>(path.size()) < sizeof g_helperPath)
            memcpy(g_helperPath, path.constData(), static_cast<size_t>(path.size()) + 1);
    }

    PrepareCurrentThread();

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = writeCrashDump;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second crash signal in the handling thread is held back; if it is a fault
    // the kernel ends the process at once, which is what a broken handler deserves.
    sigemptyset(&action.sa_mask);
    for (int signo : kCrashSignals)
        sigaddset(&action.sa_mask, signo);
    for (int signo : kCrashSignals)
        sigaction(signo, &action, nullptr);
}

void QKxCrashDump::PrepareCurrentThread()
{
    if (t_altStack.memory)
        return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kMinAltStackSize)
        return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    t_altStack.memory = memory;
}
