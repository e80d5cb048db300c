// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "users/qkxuserssettings.h"
#include "users/qzkdbsqlite.h"

// The operator accounts in users.db: an id, a level and a salted SHA3-512 digest of
// the password per account. The store is its own database connection. It gives levels
// no meaning, creates no account by itself and shows nothing: results only.
class QKxUsersManager : public QZkDbSqlite
{
public:
    // directory: ends with a separator; the database is directory + "users.db".
    explicit QKxUsersManager(const QString& directory,
                             const QKxUsersSettings& settings = QKxUsersSettings());
    ~QKxUsersManager() override;

    bool InitTable();
    bool VerifyUser(const QString& id, const QString& password, int& level);
    bool SaveUser(const QString& id, const QString& password, int level);
    bool DeleteUser(const QString& id);
    int GetUserLevel(const QString& id);
    QStringList GetUserIds(int minimumLevel = -1);

    // The text of the last failure of this connection, for tools that report it.
    QString LastErrorText() const { return m_lastError; }

    static QByteArray NewSalt();
    static QByteArray Digest(const QString& password, const QByteArray& salt);
    // Same length and same bytes, in a time that depends on the length only.
    static bool SameBytes(const QByteArray& a, const QByteArray& b);

private:
    QString m_lastError;
};
