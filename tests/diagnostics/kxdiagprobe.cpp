// SPDX-License-Identifier: MIT
// The program the diagnostics tests start: it sets up logging as start-up does, then
// logs one message or crashes in the way it is asked to.
//
//   kxdiagprobe log debug|info|warning|critical|fatal <text>
//   kxdiagprobe crash null|abort|overflow|thread|thread-overflow|pool-overflow|two-threads
//   kxdiagprobe crash library|library-thread-overflow <library path>
//   kxdiagprobe crash secrets <argument secret> <thread-local secret>
//   kxdiagprobe crash touching-stacks|heap-stack
//   kxdiagprobe crash reporting <controller name>
#include "diagnostics/qkxcrashdump.h"
#include "diagnostics/qkxexetrace.h"
#include "link/qkxappctrl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <log4cplus/initializer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace {

volatile int g_stop = 0;

// The null write is the point: the undefined-behaviour sanitizer must let it fault.
__attribute__((noinline, no_sanitize("undefined"))) void crashByNullWrite()
{
    volatile int* volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) void crashByAbort()
{
    std::abort();
}

__attribute__((noinline)) int recurseWithoutEnd(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (g_stop)
        return frame[0];
    return recurseWithoutEnd(depth + 1) + frame[(depth * 7) % sizeof frame];
}

__attribute__((noinline)) void crashInWorker()
{
    std::thread worker([] { crashByNullWrite(); });
    worker.join();
}

// A plain worker overflows its stack.
__attribute__((noinline)) void overflowInWorker()
{
    std::thread worker([] { recurseWithoutEnd(0); });
    worker.join();
}

// A job on the global pool, as the main module is told to run its work, overflows.
__attribute__((noinline)) void overflowInPoolJob()
{
    QThreadPool::globalInstance()->start([] { recurseWithoutEnd(0); });
    QThreadPool::globalInstance()->waitForDone();
}

// Two workers fault at the same moment: one dump, no deadlock, the process ends.
__attribute__((noinline)) void crashInTwoWorkers()
{
    std::atomic<int> ready{0};
    auto body = [&ready] {
        ++ready;
        while (ready.load() < 2) {
        }
        crashByNullWrite();
    };
    std::thread first(body);
    std::thread second(body);
    first.join();
    second.join();
}

// Loads the library as a module is loaded and calls one of its functions.
__attribute__((noinline)) void crashInLibrary(const char* path, const char* function)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        std::exit(3);
    auto fault = reinterpret_cast<int (*)(int)>(dlsym(library, function));
    if (!fault)
        std::exit(4);
    std::exit(fault(7));
}

// Waits until the process ends.
[[noreturn]] void waitForever()
{
    for (;;)
        pause();
}

// Copied into each worker's thread-local block, which a dump must leave out.
thread_local char t_secret[64];

// One worker holds the thread-local secret and waits; another holds it too and crashes.
// The argument secret lies only in the arguments the kernel put above the main stack.
__attribute__((noinline)) void crashWithSecrets(const char* secret)
{
    std::atomic<bool> ready{false};
    std::thread holder([&] {
        strncpy(t_secret, secret, sizeof t_secret - 1);
        ready = true;
        waitForever();
    });
    while (!ready) {
    }
    std::thread crasher([secret] {
        strncpy(t_secret, secret, sizeof t_secret - 1);
        crashByNullWrite();
    });
    crasher.join();
    holder.join();
}

std::atomic<int> g_touchingReady{0};

// Leaves a marker naming its thread on its stack and waits.
[[noreturn]] void* holdMarker(void* letter)
{
    char marker[32];
    const char text[] = "kx-stack-of-thread-";
    for (size_t i = 0; i + 1 < sizeof text; ++i)
        marker[i] = text[i];
    marker[sizeof text - 1] = *static_cast<const char*>(letter);
    marker[sizeof text] = '\0';
    // The marker stays in memory, on this stack.
    asm volatile("" : : "r"(marker) : "memory");
    ++g_touchingReady;
    waitForever();
}

// Two threads whose stacks are the two halves of one mapping, touching each other.
__attribute__((noinline)) void crashBesideTouchingStacks()
{
    constexpr size_t half = 256 * 1024;
    char* both = static_cast<char*>(
        mmap(nullptr, 2 * half, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (both == MAP_FAILED)
        std::exit(5);
    static char letters[] = "AB";
    for (int i = 0; i < 2; ++i) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, both + i * half, half);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, holdMarker, &letters[i]) != 0)
            std::exit(6);
        pthread_attr_destroy(&attributes);
    }
    while (g_touchingReady < 2) {
    }
    crashByNullWrite();
}

ucontext_t g_mainContext;
ucontext_t g_heapContext;

void crashOnHeap()
{
    crashByNullWrite();
}

// A worker runs on a stack that is a heap block (as a coroutine library would) and
// crashes there; the block is full of a marker that must not reach the dump.
__attribute__((noinline)) void crashOnHeapStack()
{
    std::thread worker([] {
        constexpr size_t size = 256 * 1024;
        char* block = static_cast<char*>(malloc(size));
        const char text[] = "kx-heap-block-";
        for (size_t i = 0; i < size; ++i)
            block[i] = text[i % (sizeof text - 1)];
        getcontext(&g_heapContext);
        g_heapContext.uc_stack.ss_sp = block;
        g_heapContext.uc_stack.ss_size = size;
        g_heapContext.uc_link = &g_mainContext;
        makecontext(&g_heapContext, crashOnHeap, 0);
        swapcontext(&g_mainContext, &g_heapContext);
    });
    worker.join();
}

// A shell at work: the link reports to its controller every half second and a worker
// appends a byte to "progress" every 10 ms, until a crash 1.2 s after the start.
int crashWhileReporting(int argc, char** argv, const char* controller)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QString::fromLocal8Bit(controller));
    QKxAppCtrl::GetInstance()->startLink();
    std::thread([] {
        const int fd = open("progress", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        for (;;) {
            if (write(fd, "+", 1) != 1)
                std::exit(7);
            usleep(10 * 1000);
        }
    }).detach();
    QTimer::singleShot(1200, [] { crashByNullWrite(); });
    return app.exec();
}

int log(const char* type, const char* text)
{
    if (!std::strcmp(type, "debug"))
        qDebug("%s", text);
    else if (!std::strcmp(type, "info"))
        qInfo("%s", text);
    else if (!std::strcmp(type, "warning"))
        qWarning("%s", text);
    else if (!std::strcmp(type, "critical"))
        qCritical("%s", text);
    else if (!std::strcmp(type, "fatal"))
        qFatal("%s", text);
    else
        return 2;
    return 0;
}

int crash(const char* kind, const char* library, const char* extra)
{
    if (!std::strcmp(kind, "null"))
        crashByNullWrite();
    else if (!std::strcmp(kind, "abort"))
        crashByAbort();
    else if (!std::strcmp(kind, "overflow"))
        return recurseWithoutEnd(0);
    else if (!std::strcmp(kind, "thread"))
        crashInWorker();
    else if (!std::strcmp(kind, "thread-overflow"))
        overflowInWorker();
    else if (!std::strcmp(kind, "pool-overflow"))
        overflowInPoolJob();
    else if (!std::strcmp(kind, "two-threads"))
        crashInTwoWorkers();
    else if (!std::strcmp(kind, "library") && library)
        crashInLibrary(library, "kxCrashLibFault");
    else if (!std::strcmp(kind, "library-thread-overflow") && library)
        crashInLibrary(library, "kxCrashLibThreadOverflow");
    else if (!std::strcmp(kind, "secrets") && extra)
        crashWithSecrets(extra);
    else if (!std::strcmp(kind, "touching-stacks"))
        crashBesideTouchingStacks();
    else if (!std::strcmp(kind, "heap-stack"))
        crashOnHeapStack();
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    log4cplus::initialize();
    const QFileInfo program(QString::fromLocal8Bit(argv[0]));
    configureLogging(program.absolutePath(), program.baseName());
    if (!std::strcmp(argv[1], "log") && argc > 3)
        return log(argv[2], argv[3]);
    if (!std::strcmp(argv[1], "crash") && !std::strcmp(argv[2], "reporting") && argc > 3)
        return crashWhileReporting(argc, argv, argv[3]);
    if (!std::strcmp(argv[1], "crash"))
        return crash(argv[2], argc > 3 ? argv[3] : nullptr, argc > 4 ? argv[4] : nullptr);
    return 2;
}
