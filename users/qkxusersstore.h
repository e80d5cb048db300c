// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QKxUsersSettings;

// What the login and administration screens ask of an account store, whichever
// database keeps the accounts: users.db on the station (the default) or a table on a
// PostgreSQL server shared by a line of stations. Results only; no messages.
class QKxUsersStore
{
public:
    // One row as it is stored: the password value (an Argon2id string, or an old
    // salted digest with its salt) travels unchanged between stores.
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

    // What a session of the shell asks. The in-process stores answer from their rows;
    // the accounts service keeps the session (and its token) itself.
    // A login: VerifyUser, and for the service a session that ends with Logout.
    virtual bool Login(const QString& id, const QString& password, int& level) { return VerifyUser(id, password, level); }
    virtual void Logout() {}
    // The password of id changed by its holder, who knows the old one (which the
    // in-process stores leave to the caller to check).
    virtual bool ChangeOwnPassword(const QString& id, const QString& oldPassword, const QString& newPassword,
                                   int level);
    // Seconds to wait before the next check of a password is taken, after too many
    // failures; 0 when the last failure was not a refusal of that kind.
    virtual int RetryAfterSeconds() const { return 0; }
    // Tells the store the session is in use (the service ends idle sessions).
    virtual void Touch() {}
    // What the login dialog shows while Unreachable() is true.
    virtual QString UnreachableText() const { return QStringLiteral("account server unreachable"); }

    // One signer of a signed click: "ok" when password is id's, id is none of earlier
    // (the signers before it) and its level (in *level) is minimumLevel or more; else
    // why not: "same signer", "wrong password", "level too low", "locked",
    // "unreachable". A store that keeps the audit trail itself (KeepsTrail) records
    // the signature, or its refusal, with meaning and reason.
    virtual QString CheckSigner(const QString& id, const QString& password, int minimumLevel,
                                const QStringList& earlier, const QString& meaning, const QString& reason, int* level);
    virtual bool KeepsTrail() const { return false; }

    // The store the description's "users" section selects; null, with the reason in
    // error, when it names a store that does not exist.
    static QKxUsersStore* Create(const QString& directory, const QKxUsersSettings& settings, QString* error = nullptr);

protected:
    // Prepares statement on db, binds values in the order of names, runs it; the
    // error text on failure.
    static bool Run(QSqlQuery& query, QSqlDatabase db, const char* statement, const QStringList& names,
                    const QVariantList& values, QString& error);
    // The check of a row read for id: true when password matches. A row of the old
    // form, or of weaker parameters, is rewritten in the current form through
    // RewritePassword, and the audit trail says so.
    bool CheckPassword(const QString& id, const QString& password, const QByteArray& salt, const QByteArray& stored);
    // Replaces the password value of id by value (empty salt), only while it is still
    // oldValue; true when done.
    virtual bool RewritePassword(const QString& id, const QByteArray& oldValue, const QByteArray& value) = 0;

    // The copy helpers of ReadAccounts and WriteAccounts: select reads id, salt,
    // password and level; add must leave an existing id alone, replace overwrite it.
    static bool ReadRows(QSqlDatabase db, const QString& select, QList<Account>& accounts, QString& error);
    static bool WriteRows(QSqlDatabase db, const QString& add, const QString& replaceStatement,
                          const QList<Account>& accounts, bool replace, QStringList& skipped, QString& error);
};
