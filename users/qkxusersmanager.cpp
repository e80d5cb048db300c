// SPDX-License-Identifier: MIT
#include "users/qkxusersmanager.h"

#include "behaviours/privatefile.h"
#include "behaviours/statefile.h"
#include "users/qkxpasswordhash.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The stamp column fills itself on insert. SQLite's REPLACE deletes a conflicting row and inserts
// a new one, so each SaveUser of an existing id also renews its stamp, while the in-place UPDATE
// of kRewritePassword keeps the old stamp.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , "
    "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))";

// The id and the level travel as bound values, never inside the statement text, so
// that an id holding quotes or SQL is stored and found as it is.
const char kSelectUser[] = "SELECT id, level, salt, password FROM user WHERE id = :id";
const char kSaveUser[] =
    "REPLACE INTO user(id, salt, password, level) VALUES(:id, :data_salt, :data_password, :level)";
const char kAddUser[] =
    "INSERT OR IGNORE INTO user(id, salt, password, level) VALUES(:id, :data_salt, :data_password, :level)";
// Rewrites only while the stored value still equals the one read as :old. If another save changed
// the row in between, no row matches and RewritePassword reports false instead of overwriting that
// save.
const char kRewritePassword[] =
    "UPDATE user SET salt = :data_salt, password = :data_password WHERE id = :id AND password = :old";
const char kDeleteUser[] = "DELETE FROM user WHERE id = :id";
const char kSelectLevel[] = "SELECT level FROM user WHERE id = :id";
const char kSelectIds[] = "SELECT id, level FROM user";
const char kSelectIdsFrom[] = "SELECT id, level FROM user WHERE level >= :level";
const char kSelectAll[] = "SELECT id, salt, password, level FROM user ORDER BY id";

const QString kId = QStringLiteral(":id");

} // namespace

QKxUsersManager::QKxUsersManager(const QString& directory, const QKxUsersSettings& settings)
    : QZkDbSqlite(directory + QLatin1String(statefile::UsersDatabaseName), QStringLiteral("user"),
                  settings.Value(QKxUsersSettings::ConnectionPassword))
{
}

QKxUsersManager::~QKxUsersManager() = default;

bool QKxUsersManager::InitTable()
{
    // The database is opened on the first call only; a later call just makes sure the table
    // exists. A failed open closes the connection again so the next call starts afresh, and
    // m_lastError keeps the helper's own text if it set one, else the driver's.
    if (!isOpen()) {
        // The file holds the password hashes: a new one is private to its owner
        // (SQLite gives its journal the same mode). An existing file keeps its mode.
        if (driverName() == QLatin1String("QSQLITE"))
            CreatePrivateFile(databaseName());
        if (!OpenStateFileWith(databaseName(), [this] { return open(); }, &m_lastError)) {
            if (m_lastError.isEmpty())
                m_lastError = lastError().text();
            close();
            return false;
        }
    }
    QSqlQuery query;
    return Exec(query, kCreateTable, {}, {});
}

bool QKxUsersManager::Exec(QSqlQuery& query, const char* statement, const QStringList& names,
                           const QVariantList& values)
{
    return Run(query, *this, statement, names, values, m_lastError);
}

bool QKxUsersManager::VerifyUser(const QString& id, const QString& password, int& level)
{
    QSqlQuery query;
    if (!Exec(query, kSelectUser, { kId }, { id }) || !query.next())
        return false;
    const QByteArray salt = query.value(QStringLiteral("salt")).toByteArray();
    const QByteArray stored = query.value(QStringLiteral("password")).toByteArray();
    const int found = query.value(QStringLiteral("level")).toInt();
    // Releases the result set before the password check, so no reading query is held on the
    // connection while the check runs.
    query = QSqlQuery();
    if (!CheckPassword(id, password, salt, stored))
        return false;
    level = found;
    return true;
}

bool QKxUsersManager::RewritePassword(const QString& id, const QByteArray& oldValue, const QByteArray& value)
{
    QSqlQuery query;
    // The salt column is written empty and the new value is the only stored part. Exactly one
    // changed row counts as success; zero means the id is gone or its value no longer equals
    // oldValue.
    return Exec(query, kRewritePassword,
                { kId, QStringLiteral(":data_salt"), QStringLiteral(":data_password"), QStringLiteral(":old") },
                { id, QByteArray(""), value, oldValue })
        && query.numRowsAffected() == 1;
}

bool QKxUsersManager::SaveUser(const QString& id, const QString& password, int level)
{
    const QByteArray value = QKxPasswordHash::Hash(password);
    // An empty hash counts as a failed hash, and nothing is written, so this path never stores an
    // empty password value.
    if (value.isEmpty()) {
        m_lastError = QStringLiteral("cannot hash the password (out of memory)");
        return false;
    }
    QSqlQuery query;
    return Exec(query, kSaveUser,
                { kId, QStringLiteral(":data_salt"), QStringLiteral(":data_password"), QStringLiteral(":level") },
                { id, QByteArray(""), value, level });
}

bool QKxUsersManager::DeleteUser(const QString& id)
{
    QSqlQuery query;
    return Exec(query, kDeleteUser, { kId }, { id });
}

int QKxUsersManager::GetUserLevel(const QString& id)
{
    QSqlQuery query;
    // There are two failure values: 0 when the statement itself failed, and -1 when it ran but no
    // row has this id. A stored level of 0 cannot be told apart from a failed statement.
    if (!Exec(query, kSelectLevel, { kId }, { id }))
        return 0;
    if (!query.next())
        return -1;
    return query.value(QStringLiteral("level")).toInt();
}

QStringList QKxUsersManager::GetUserIds(int minimumLevel)
{
    QStringList ids;
    QSqlQuery query;
    // A negative minimumLevel lists every id; 3, for example, lists only ids whose level is 3 or
    // more. There is no ORDER BY, so the database decides the order.
    const bool ran = minimumLevel < 0
        ? Exec(query, kSelectIds, {}, {})
        : Exec(query, kSelectIdsFrom, { QStringLiteral(":level") }, { minimumLevel });
    if (!ran)
        return ids;
    while (query.next())
        ids.append(query.value(QStringLiteral("id")).toString());
    return ids;
}

// Rows copied between stores, as they are: REPLACE overwrites an existing id, OR
// IGNORE leaves it.
bool QKxUsersManager::ReadAccounts(QList<Account>& accounts)
{
    // Opens the database on demand, so these two work on a store whose InitTable has not been
    // called yet.
    if (!isOpen() && !InitTable())
        return false;
    return ReadRows(*this, QString::fromLatin1(kSelectAll), accounts, m_lastError);
}

bool QKxUsersManager::WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped)
{
    if (!isOpen() && !InitTable())
        return false;
    return WriteRows(*this, QString::fromLatin1(kAddUser), QString::fromLatin1(kSaveUser), accounts, replace, skipped,
                     m_lastError);
}
