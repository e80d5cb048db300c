// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QKxUsersSettings;

// What the login and administration screens ask of an account store, whichever
// database keeps the accounts: users.db on the station (the default) or a table on a
// PostgreSQL server shared by a line of stations. Results only; no messages.
class QKxUsersStore
{
public:
    // One row as it is stored: the digest and its salt travel unchanged between stores.
    struct Account
    {
        QString id;
        QByteArray salt;
        QByteArray digest;
        int level = 0;
    };

    virtual ~QKxUsersStore();

    virtual bool InitTable() = 0;
    virtual bool VerifyUser(const QString& id, const QString& password, int& level) = 0;
    virtual bool SaveUser(const QString& id, const QString& password, int level) = 0;
    virtual bool DeleteUser(const QString& id) = 0;
    virtual int GetUserLevel(const QString& id) = 0;
    virtual QStringList GetUserIds(int minimumLevel = -1) = 0;

    // Every account, rows as stored.
    virtual bool ReadAccounts(QList<Account>& accounts) = 0;
    // Writes the rows in one transaction: all or none. An id that exists already is
    // left as it is and listed in skipped, unless replace is set.
    virtual bool WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped) = 0;

    // The text of the last failure, for logs and tools.
    virtual QString LastErrorText() const = 0;
    // True when the last operation failed because the database server could not be
    // reached or refused the connection (never for a station's own file).
    virtual bool Unreachable() const { return false; }
    // True for a store that other stations change as well.
    virtual bool IsShared() const { return false; }
    // Where the accounts live, for messages: a file path or a service name.
    virtual QString Location() const = 0;
    // The store's own connection, for tools and tests that look at the rows.
    virtual QSqlDatabase Connection() const = 0;

    // The store the description's "users" section selects; null, with the reason in
    // error, when it names a store that does not exist.
    static QKxUsersStore* Create(const QString& directory, const QKxUsersSettings& settings, QString* error = nullptr);

protected:
    // The copy helpers of ReadAccounts and WriteAccounts: select reads id, salt,
    // password and level; add must leave an existing id alone, replace overwrite it.
    static bool ReadRows(QSqlDatabase db, const QString& select, QList<Account>& accounts, QString& error);
    static bool WriteRows(QSqlDatabase db, const QString& add, const QString& replaceStatement,
                          const QList<Account>& accounts, bool replace, QStringList& skipped, QString& error);
};
