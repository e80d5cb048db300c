// SPDX-License-Identifier: MIT
#include "users/qkxusersstore.h"

#include "users/qkxpasswordhash.h"
#include "users/qkxusersaudit.h"
#include "users/qkxuserspgmanager.h"
#include "users/qkxusersmanager.h"
#include "users/qkxusersservicestore.h"
#include "users/qkxuserssettings.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QKxUsersStore::~QKxUsersStore() = default;

// The Store value is compared exactly, so "SQLite" is an unknown store; the caller owns the object
// it gets back.
QKxUsersStore* QKxUsersStore::Create(const QString& directory, const QKxUsersSettings& settings, QString* error)
{
    const QString kind = settings.Value(QKxUsersSettings::Store);
    if (kind == QLatin1String("sqlite"))
        return new QKxUsersManager(directory, settings);
    if (kind == QLatin1String("postgresql"))
        return new QKxUsersPgManager(settings.Value(QKxUsersSettings::Service));
    if (kind == QLatin1String("service"))
        return new QKxUsersServiceStore(settings.Value(QKxUsersSettings::Socket));
    // A misspelt store must not quietly fall back to the station's own accounts.
    if (error)
        *error = QStringLiteral("unknown account store \"%1\" (sqlite, postgresql or service)").arg(kind);
    return nullptr;
}

// The query is forward-only because each row is read once. accounts is cleared first, so a failed
// select leaves it empty. Columns are taken by name, so select may list them in any order; the
// password column becomes digest.
bool QKxUsersStore::ReadRows(QSqlDatabase db, const QString& select, QList<Account>& accounts, QString& error)
{
    accounts.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(select)) {
        error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        Account account;
        account.id = query.value(QStringLiteral("id")).toString();
        account.salt = query.value(QStringLiteral("salt")).toByteArray();
        account.digest = query.value(QStringLiteral("password")).toByteArray();
        account.level = query.value(QStringLiteral("level")).toInt();
        accounts.append(account);
    }
    return true;
}

bool QKxUsersStore::WriteRows(QSqlDatabase db, const QString& add, const QString& replaceStatement,
                              const QList<Account>& accounts, bool replace, QStringList& skipped, QString& error)
{
    skipped.clear();
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    QStringList kept;
    // Any prepare or exec failure rolls the whole transaction back, so none of the rows stay
    // written.
    for (const Account& account : accounts) {
        QSqlQuery query(db);
        if (!query.prepare(replace ? replaceStatement : add)) {
            error = query.lastError().text();
            db.rollback();
            return false;
        }
        query.bindValue(QStringLiteral(":id"), account.id);
        query.bindValue(QStringLiteral(":data_salt"), account.salt);
        query.bindValue(QStringLiteral(":data_password"), account.digest);
        query.bindValue(QStringLiteral(":level"), account.level);
        if (!query.exec()) {
            error = query.lastError().text();
            db.rollback();
            return false;
        }
        // With add, no affected row means the id already existed and was left alone, so it is
        // listed. With replace, nothing is listed.
        if (!replace && query.numRowsAffected() == 0)
            kept.append(account.id);
    }
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        return false;
    }
    // skipped is filled only after the commit succeeds, so any failure leaves it empty.
    skipped = kept;
    return true;
}

// The old password is not checked here: the change is a plain SaveUser of id with the given level.
bool QKxUsersStore::ChangeOwnPassword(const QString& id, const QString&, const QString& newPassword, int level)
{
    return SaveUser(id, newPassword, level);
}

// query is replaced by a fresh query on db so the caller can read its rows. names and values are
// paired by index, so values needs at least as many entries as names.
bool QKxUsersStore::Run(QSqlQuery& query, QSqlDatabase db, const char* statement, const QStringList& names,
                        const QVariantList& values, QString& error)
{
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    bool done = query.prepare(QString::fromLatin1(statement));
    if (done) {
        for (int i = 0; i < names.size(); ++i)
            query.bindValue(names.at(i), values.at(i));
        done = query.exec();
    }
    if (!done)
        error = query.lastError().text().trimmed();
    return done;
}

bool QKxUsersStore::CheckPassword(const QString& id, const QString& password, const QByteArray& salt,
                                  const QByteArray& stored)
{
    const QKxPasswordHash::Result result = QKxPasswordHash::Verify(password, salt, stored);
    if (result == QKxPasswordHash::Wrong)
        return false;
    // The password matched a row of the old form or weaker parameters. It is hashed again and
    // swapped in only while the row still holds stored. An empty hash skips the rewrite, and the
    // audit records whether it happened.
    if (result == QKxPasswordHash::RightUpgrade) {
        // A failed rewrite leaves the old row, which still verifies: the login goes on.
        const QByteArray value = QKxPasswordHash::Hash(password);
        const bool rewritten = !value.isEmpty() && RewritePassword(id, stored, value);
        QKxUsersAudit::PasswordUpgraded(id, rewritten);
    }
    return true;
}

QString QKxUsersStore::CheckSigner(const QString& id, const QString& password, int minimumLevel,
                                   const QStringList& earlier, const QString&, const QString&, int* level)
{
    *level = 0;
    // This check comes before any password check, so a second signature by the same id is refused
    // even with the right password.
    if (earlier.contains(id))
        return QStringLiteral("same signer");
    // *level is reset so that a failure never reports a level. Unreachable is tested before the
    // lockout, so a service that is away reads "unreachable", not "locked".
    if (id.isEmpty() || password.isEmpty() || !VerifyUser(id, password, *level)) {
        *level = 0;
        if (Unreachable())
            return QStringLiteral("unreachable");
        return RetryAfterSeconds() > 0 ? QStringLiteral("locked") : QStringLiteral("wrong password");
    }
    return *level >= minimumLevel ? QStringLiteral("ok") : QStringLiteral("level too low");
}
