// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to its end and returns its wait status, so that a test sees the signal
// that ended it. The child runs in workDir (removed right after entering it when
// removeWorkDir is set, which leaves it a directory where nothing can be created, even
// for root), without core files, with env on top of this process's environment.
struct ProbeRun
{
    QString program;
    QStringList arguments;
    QString workDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool removeWorkDir = false;
    // Upper bound for a run that hangs; the child is killed after it.
    int limitSeconds = 90;

    int run() const
    {
        QByteArrayList args{program.toLocal8Bit()};
        for (const QString& a : arguments)
            args << a.toLocal8Bit();
        QByteArrayList vars;
        for (const QString& v : env.toStringList())
            vars << v.toLocal8Bit();
        QVector<char*> argv;
        for (QByteArray& a : args)
            argv << a.data();
        argv << nullptr;
        QVector<char*> envp;
        for (QByteArray& v : vars)
            envp << v.data();
        envp << nullptr;
        const QByteArray dir = workDir.toLocal8Bit();

        const pid_t child = fork();
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (chdir(dir.constData()) != 0)
                _exit(125);
            if (removeWorkDir && rmdir(dir.constData()) != 0)
                _exit(124);
            execve(argv[0], argv.data(), envp.data());
            _exit(126);
        }
        if (child < 0)
            return -1;
        int status = 0;
        for (int waited = 0;; ++waited) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                return status;
            if (waited >= limitSeconds * 10) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return -1;
            }
            usleep(100 * 1000);
        }
    }
};
