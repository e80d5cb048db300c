// SPDX-License-Identifier: MIT
// The program the diagnostics tests start: it sets up logging as start-up does, then
// logs one message or crashes in the way it is asked to.
//
//   kxdiagprobe log debug|info|warning|critical|fatal <text>
//   kxdiagprobe crash null|abort|overflow|thread|thread-overflow|pool-overflow|two-threads
//   kxdiagprobe crash library|library-thread-overflow <library path>
#include "diagnostics/qkxcrashdump.h"
#include "diagnostics/qkxexetrace.h"

#include <QFileInfo>
#include <QString>
#include <QThreadPool>

#include <log4cplus/initializer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>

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

int crash(const char* kind, const char* library)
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
    if (!std::strcmp(argv[1], "crash"))
        return crash(argv[2], argc > 3 ? argv[3] : nullptr);
    return 2;
}
