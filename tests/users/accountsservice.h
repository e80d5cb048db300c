// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A running kxaccountsd of the build tree on a store in db/ and a socket in run/ (open
// to every user, as /run/kxshell is; the store's directory is private), with a
// scratch group id as the operators' group.
class AccountsService
{
public:
    static constexpr int kGroup = 4242;

    explicit AccountsService(const QStringList& extra = {});
    ~AccountsService();

    QString Db() const { return m_root.filePath(QStringLiteral("db")); }
    QString Socket() const { return m_root.filePath(QStringLiteral("run/accounts.sock")); }
    // What the service wrote (its audit lines among it).
    QString Log() const;

    // Starts the service and waits until it answers connections.
    bool Start();
    void Kill();
    void Stop();

private:
    QTemporaryDir m_root;
    QStringList m_extra;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_log;
};
