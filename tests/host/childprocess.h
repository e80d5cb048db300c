// SPDX-License-Identifier: MIT
#pragma once

// Starting programs as direct children, so that a test can see the signal that ended
// them (QProcess reports only that a program crashed).

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace ChildProcess {

// Starts program with arguments in the current directory and environment; -1 on failure.
// argv0, when given, is what the program receives as its own name instead of program.
inline pid_t Start(const QString& program, const QStringList& arguments = {}, const QString& argv0 = QString())
{
    const QByteArray path = program.toLocal8Bit();
    std::vector<QByteArray> storage;
    storage.push_back(argv0.isNull() ? path : argv0.toLocal8Bit());
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits up to timeoutMs for child pid to end; its wait status, or -1 when still running.
inline int Wait(pid_t pid, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 || elapsed.elapsed() > timeoutMs)
            return -1;
        QThread::msleep(10);
    }
}

// Ends and reaps a child that a test leaves behind.
inline void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    Wait(pid, 10000);
}

inline bool KilledBy(int status, int signal)
{
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

} // namespace ChildProcess
