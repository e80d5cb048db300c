// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QSqlQuery>
#include <QVariantList>

#include "users/qkxuserssettings.h"
#include "users/qkxusersstore.h"
#include "users/qzkdbsqlite.h"

// The operator accounts in users.db: an id, a level and the password's hash per
// account (Argon2id; old rows a salted SHA3-512 digest, rewritten at their next login). The store is its own database connection. It gives levels
// no meaning, creates no account by itself and shows nothing: results only.
class QKxUsersManager : public QZkDbSqlite, public QKxUsersStore
{
public:
    // directory: ends with a separator; the database is directory + "users.db".
    explicit QKxUsersManager(const QString& directory,
                             const QKxUsersSettings& settings = QKxUsersSettings());
    ~QKxUsersManager() override;

    bool InitTable() override;
    bool VerifyUser(const QString& id, const QString& password, int& level) override;
    bool SaveUser(const QString& id, const QString& password, int level) override;
    bool DeleteUser(const QString& id) override;
    int GetUserLevel(const QString& id) override;
    QStringList GetUserIds(int minimumLevel = -1) override;

    // The text of the last failure of this connection, for tools that report it.
    QString LastErrorText() const override { return m_lastError; }

    bool ReadAccounts(QList<Account>& accounts) override;
    bool WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped) override;
    QString Location() const override { return databaseName(); }
    QSqlDatabase Connection() const override { return *this; }

protected:
    bool RewritePassword(const QString& id, const QByteArray& oldValue, const QByteArray& value) override;

private:
    // Every statement of the store: prepared, bound in the order of names, run.
    bool Exec(QSqlQuery& query, const char* statement, const QStringList& names, const QVariantList& values);

    QString m_lastError;
};
