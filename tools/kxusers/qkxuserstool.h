// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class QKxUsersManager;

// The commands of kxusers over one store. Each returns the process exit code:
// 0 done, 1 refused or failed, 2 wrong use.
class QKxUsersTool
{
public:
    int Run(const QStringList& arguments);

    // Where the shell beside this program keeps users.db: the state directory its
    // application description names, else the first dll_paths entry that exists, else
    // the program's own directory.
    static QString DefaultDirectory(const QString& programDirectory);
    static QString UsageText();

private:
    int Add(QKxUsersManager& store, const QString& id, int level);
    int Passwd(QKxUsersManager& store, const QString& id);
    int Delete(QKxUsersManager& store, const QString& id);
    int List(QKxUsersManager& store, int minimumLevel);
    int Verify(QKxUsersManager& store, const QString& id);

    bool ReadNewPassword(QString& password);
    QString Actor() const;
};
