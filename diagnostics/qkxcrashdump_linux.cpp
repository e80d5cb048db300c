// SPDX-License-Identifier: MIT
#include "diagnostics/qkxcrashdump.h"

#include "diagnostics/qkxminidumpwriter.h"
#include "diagnostics/qkxthreadcapture.h"
#include "diagnostics/qkxthreadstacks.h"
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
#include <sys/random.h>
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

// A dump's name: "<milliseconds since the epoch>-<16 hex digits>.dmp". The random part
// keeps anyone who may write to the directory from guessing the name and placing a
// file, a link or a FIFO there first; a name that is taken all the same is replaced by
// a new one, this many times.
constexpr int kNameAttempts = 16;
constexpr size_t kRandomDigits = 16;

// Prepared at install time: the helper's path and argument vector. The handler only
// fills in the dump name, or the reason why no dump could be written.
char g_helperPath[PATH_MAX] = {};
char g_dumpName[64] = {};
char g_noDumpOption[] = "--no-dump";
char g_errorText[24] = {};
char* g_helperArgv[4] = {g_helperPath, g_dumpName, nullptr, nullptr};

// Mixed into the random part when the kernel's generator cannot be read (it always can
// on the kernels we run on): unknown outside the process, and changed on every use.
uint64_t g_fallbackSeed = 0;

pid_t currentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

uint64_t mix(uint64_t value)
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

uint64_t randomBits()
{
    uint64_t value = 0;
    if (syscall(SYS_getrandom, &value, sizeof value, GRND_NONBLOCK) == static_cast<long>(sizeof value))
        return value;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    g_fallbackSeed = mix(g_fallbackSeed ^ static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 32);
    return g_fallbackSeed;
}

// Writes a fresh name into g_dumpName, without any library formatting.
void makeDumpName()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    size_t length = kxdiag::AppendDecimal(g_dumpName, ms);
    g_dumpName[length++] = '-';
    uint64_t bits = randomBits();
    for (size_t i = 0; i < kRandomDigits; ++i, bits >>= 4)
        g_dumpName[length++] = "0123456789abcdef"[bits & 0xf];
    memcpy(g_dumpName + length, ".dmp", 5);
}

// Creates the dump file in the working directory: a new regular file that nobody else
// can read, never an existing name (file, link or FIFO, all refused by O_EXCL without
// being opened). Returns the descriptor, or -1 with errno set.
int createDumpFile()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        makeDumpName();
        const int fd = open(g_dumpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR))
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The box's arguments when no dump exists: "--no-dump <errno>".
void describeMissingDump(int error)
{
    g_helperArgv[1] = g_noDumpOption;
    const size_t length = kxdiag::AppendDecimal(g_errorText, static_cast<uint64_t>(error > 0 ? error : 0));
    g_errorText[length] = '\0';
    g_helperArgv[2] = g_errorText;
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

    // Nothing else of the process runs from here on: the other threads stay stopped
    // while the dump is written, while the box is up, and until the process ends.
    const size_t held = QKxThreadCapture::Stop(self);
    const int fd = createDumpFile();
    if (fd >= 0) {
        QKxMinidumpWriter::Write(fd, signo, info, ucontext, self, held);
        close(fd);
    } else {
        describeMissingDump(errno);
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
        // The main thread's record stays: a crash in the destructors run at exit still
        // saves its stack.
        if (currentThreadId() != getpid())
            QKxThreadStacks::ForgetCurrentThread();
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

// The new thread's first function. Its stack from here down is the thread's own; above
// lie the library's start frame, the thread-local block and the thread's descriptor,
// which a dump leaves out.
__attribute__((noinline)) void* startWithAltStack(void* data)
{
    const ThreadStart start = *static_cast<ThreadStart*>(data);
    free(data);
    // Just above this function's return address.
    QKxThreadStacks::RecordCurrentThread(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 2 * sizeof(void*));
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
    QKxThreadCapture::Prepare();
    QKxThreadStacks::RecordMainThread();
    if (getrandom(&g_fallbackSeed, sizeof g_fallbackSeed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof g_fallbackSeed))
        g_fallbackSeed = static_cast<uint64_t>(getpid()) ^ reinterpret_cast<uintptr_t>(&g_fallbackSeed);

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
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kMinAltStackSize) {
        QKxThreadStacks::RecordAlternateStack(reinterpret_cast<uintptr_t>(current.ss_sp), current.ss_size);
        return;
    }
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
    QKxThreadStacks::RecordAlternateStack(reinterpret_cast<uintptr_t>(memory), kAltStackSize);
}
