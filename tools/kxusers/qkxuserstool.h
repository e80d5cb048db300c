// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QKxUsersServiceStore;
class QKxUsersStore;
class QKxUsersSettings;

// The commands of kxusers over one store. Each returns the process exit code:
// 0 done, 1 refused or failed, 2 wrong use.
class QKxUsersTool
{
public:
    int Run(const QStringList& arguments);

    // Where the shell of that application name beside this program keeps users.db: the
    // state directory its application description names, else the first dll_paths entry
    // that exists, else the program's own directory.
    static QString DefaultDirectory(const QString& programDirectory, const QString& appName);
    static QString UsageText();

private:
    int Add(QKxUsersStore& store, const QString& id, int level);
    int Passwd(QKxUsersStore& store, const QString& id);
    int Delete(QKxUsersStore& store, const QString& id);
    int List(QKxUsersStore& store, int minimumLevel);
    int Verify(QKxUsersStore& store, const QString& id);
    int AuditVerify(const QString& path);
    int AuditShow(const QString& path, const QDateTime& since, const QString& id, bool json);

    static QKxUsersStore* OpenStore(const QString& directory, const QKxUsersSettings& settings, bool fileGiven,
                                    const QString& service, const QString& socket, QString& error);

    bool ReadNewPassword(QString& password);
    bool LogIn(const QString& id);
    QString Actor() const;

    // The store when it is the accounts service.
    QKxUsersServiceStore* m_service = nullptr;
};
