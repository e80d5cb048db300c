// SPDX-License-Identifier: MIT
#include "accountsservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

namespace {
// Upper bound, in milliseconds, for the process to start or stop and for its socket to answer:
// 30000 ms, that is 30 s.
const int kSoon = 30000;
}

AccountsService::AccountsService(const QStringList& extra)
    : m_extra(extra)
{
    QDir(m_root.path()).mkpath(QStringLiteral("db"));
    // The root and run/ get mode 0755 so that callers under other uids can reach the socket; db/
    // gets 0700, so only its owner (the test, which runs as root) can open the store.
    QDir(m_root.path()).mkpath(QStringLiteral("run"));
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    ::chmod(QFile::encodeName(Db()).constData(), 0700);
    ::chmod(QFile::encodeName(m_root.filePath(QStringLiteral("run"))).constData(), 0755);
}

AccountsService::~AccountsService()
{
    Stop();
}

QString AccountsService::Log() const
{
    // Appends whatever the process wrote since the last read, which is why m_log is mutable;
    // earlier runs' text stays in front of it.
    if (m_process)
        m_log += m_process->readAll();
    return QString::fromUtf8(m_log);
}

bool AccountsService::Start()
{
    // Keeps the previous run's output before the process object is replaced, so Log() still covers
    // a service that was stopped or killed and started again.
    if (m_process)
        m_log += m_process->readAll();
    m_process.reset(new QProcess);
    // stderr is merged into stdout, so audit lines on either channel reach the log.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral(KX_STAGE_DIR "/kxaccountsd"),
                     QStringList{ "--db", Db(), "--socket", Socket(), "--group", QString::number(kGroup) } + m_extra);
    if (!m_process->waitForStarted(kSoon))
        return false;
    QElapsedTimer clock;
    clock.start();
    // A running process does not yet mean a listening socket, so connections are tried every 50 ms
    // until one succeeds, the process exits, or kSoon passes.
    while (clock.elapsed() < kSoon) {
        QLocalSocket probe;
        probe.connectToServer(Socket());
        if (probe.waitForConnected(500))
            return true;
        if (m_process->state() != QProcess::Running)
            return false;
        QTest::qWait(50);
    }
    return false;
}

void AccountsService::Kill()
{
    if (m_process && m_process->state() == QProcess::Running) {
        ::kill(pid_t(m_process->processId()), SIGKILL);
        m_process->waitForFinished(kSoon);
    }
}

void AccountsService::Stop()
{
    if (m_process && m_process->state() == QProcess::Running) {
        // SIGTERM first; Kill's SIGKILL follows only when the process has not exited within kSoon.
        m_process->terminate();
        if (!m_process->waitForFinished(kSoon))
            Kill();
    }
    if (m_process)
        m_log += m_process->readAll();
}
