// SPDX-License-Identifier: MIT
#include "host/qkxstartup.h"

#include "diagnostics/qkxexetrace.h"
#include "host/processlist.h"
#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"
#include "link/qkxappctrl.h"

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>

namespace QKxStartup {

namespace {

// A killed copy takes a moment to leave the process table; it must not be taken for a
// survivor by the second look at the list. A copy still there after this is stuck.
const int kKilledCopiesWaitMs = 2000;

const char kActivateMessage[] = "active window";
const int kActivateTimeoutMs = 5000;

} // namespace

int ThreadPoolSize(int reported)
{
    return reported <= 2 ? 1 : reported / 2;
}

QString ExecutablePath(const QString& argv0)
{
    // The system reports a running executable with every link resolved, so the own
    // identity must be resolved the same way or the shell would not even find itself.
    // argv[0] is whatever the starting program chose: it counts only when it names the
    // file this process runs, or the shell would take another program's processes for
    // copies of itself and kill them.
    if (argv0.contains(QLatin1Char('/'))) {
        const QString canonical = QFileInfo(argv0).canonicalFilePath();
        if (!canonical.isEmpty() && IsOwnExecutable(canonical))
            return canonical;
    }
    const QString own = ProcessExecutablePath(QCoreApplication::applicationPid());
    if (!own.isEmpty())
        return own;
    return argv0.isEmpty() ? QString() : QFileInfo(argv0).absoluteFilePath();
}

QList<qint64> KillOtherCopies(const QString& fileName, const QString& absoluteFilePath, int waitMs)
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    QList<qint64> killed;
    const QList<qint64> copies = ListSameExecutableProcesses(fileName.toUtf8(), absoluteFilePath.toUtf8());
    for (qint64 pid : copies) {
        if (pid != ownPid && KillProcess(pid))
            killed.append(pid);
    }
    if (!killed.isEmpty())
        WaitForProcessesToEnd(killed, waitMs);
    return killed;
}

int Main(int argc, char** argv)
{
    // 1. Identity.
    const QFileInfo executable(ExecutablePath(argc > 0 && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString()));
    const QString fileName = executable.fileName();
    const QString absoluteFilePath = executable.absoluteFilePath();
    const QString directory = executable.absolutePath();

    // 2. The newest launch wins: stale copies of this very file go first.
    KillOtherCopies(fileName, absoluteFilePath, kKilledCopiesWaitMs);

    // 3-5. Logging, then Qt's plug-ins beside the executable.
    log4cplus::initialize();
    configureLogging(directory, executable.baseName());
    QCoreApplication::addLibraryPath(directory + QStringLiteral("/plugins"));

    // 6-7. The shell's objects, in the order they depend on each other; leaving this
    // function destroys them in reverse:
    //   the filter every form's events and signals go through;
    //   the application, which builds around it the UI container (the filter's widget
    //   directory), the edit persistence and the level gate (fed by the filter);
    //   at Run, the filter's start: the users controller (its levels go to the gate)
    //   and the main module through the filter's module host.
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);

    // 8. A copy that outlived the kill cannot be reasoned with.
    if (ListSameExecutableProcesses(fileName.toUtf8(), absoluteFilePath.toUtf8()).size() >= 2) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"),
                              QStringLiteral("程序检测检测到一个无法恢复的错误，建议重启电脑"),
                              QMessageBox::Ok, QMessageBox::NoButton);
        qCritical().noquote() << QStringLiteral("存在一个无法杀死的僵尸进程，建议重启电脑");
        return 0;
    }

    // 9. Another instance of this application: hand over to it.
    if (app.isRunning()) {
        app.sendMessage(QString::fromLatin1(kActivateMessage), kActivateTimeoutMs);
        return 0;
    }

    // 10-11. The controller link lives until the process ends.
    QKxAppCtrl* link = QKxAppCtrl::GetInstance();
    link->startLink();
    // The controller's quit is not a question to the windows: Qt 6's quit() would let
    // the close guard of a logged-in operator refuse it.
    QObject::connect(link, &QKxAppCtrl::sigAppQuit, &app, [] { QCoreApplication::exit(0); });

    // 12. Leave half of the machine to the GUI thread and the system.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(ThreadPoolSize(pool->maxThreadCount()));

    // 13-16.
    const int result = app.Run(true);
    pool->waitForDone(-1);
    qInstallMessageHandler(nullptr);
    return result;
}

} // namespace QKxStartup
