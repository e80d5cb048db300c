// SPDX-License-Identifier: MIT
#include "users/qkxuserspgmanager.h"

#include "users/qkxpasswordhash.h"

#include <QSqlError>
#include <QVariant>

namespace {

// "user" is a reserved word of PostgreSQL and is quoted; the columns are those of
// users.db, with bytea for the salt and the digest.
const char kProbeTable[] = "SELECT id, salt, password, level, stamp FROM \"user\" WHERE false";
// VerifyUser and GetUserLevel read the selected columns back by name, so the names must keep these
// spellings.
const char kSelectUser[] = "SELECT id, level, salt, password FROM \"user\" WHERE id = :id";
// One statement: the salt, the digest and the level of a row always come from the
// same save, whichever station saves last.
const char kSaveUser[] =
    "INSERT INTO \"user\"(id, salt, password, level) VALUES(:id, :data_salt, :data_password, :level) "
    "ON CONFLICT (id) DO UPDATE SET salt = EXCLUDED.salt, password = EXCLUDED.password, "
    "level = EXCLUDED.level, stamp = CURRENT_TIMESTAMP";
const char kAddUser[] =
    "INSERT INTO \"user\"(id, salt, password, level) VALUES(:id, :data_salt, :data_password, :level) "
    "ON CONFLICT (id) DO NOTHING";
// Unlike its users.db counterpart, this rewrite also renews stamp. The :old match makes it change
// nothing when another station saved the row after it was read.
const char kRewritePassword[] = "UPDATE \"user\" SET salt = :data_salt, password = :data_password, "
                                "stamp = CURRENT_TIMESTAMP WHERE id = :id AND password = :old";
const char kDeleteUser[] = "DELETE FROM \"user\" WHERE id = :id";
const char kSelectLevel[] = "SELECT level FROM \"user\" WHERE id = :id";
const char kSelectIds[] = "SELECT id, level FROM \"user\"";
const char kSelectIdsFrom[] = "SELECT id, level FROM \"user\" WHERE level >= :level";
const char kSelectAll[] = "SELECT id, salt, password, level FROM \"user\" ORDER BY id";

// Failures that are the connection's, not the statement's: no SQL state at all (the
// server closed the socket), class 08 (connection exception) and 57P (the server is
// shutting down or starting).
bool connectionLost(const QSqlError& error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    const QString state = error.nativeErrorCode();
    return state.isEmpty() || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
}

} // namespace

QKxUsersPgManager::QKxUsersPgManager(const QString& service)
    : QZkDbPostgres(service)
{
}

QKxUsersPgManager::~QKxUsersPgManager() = default;

QString QKxUsersPgManager::Location() const
{
    return QStringLiteral("PostgreSQL service \"%1\"").arg(Service());
}

bool QKxUsersPgManager::Connect()
{
    // An open connection is reused as it is. Only a fresh one gets the statement time-out, which a
    // SET keeps for the rest of that session.
    if (isOpen())
        return true;
    // A failed open marks the store unreachable. InitTable and the callers read that as a server
    // that is away, not as a wrong set-up.
    if (!open()) {
        m_lastError = lastError().text().trimmed();
        m_unreachable = true;
        return false;
    }
    QSqlQuery limit(*this);
    limit.exec(QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeoutMs));
    return true;
}

bool QKxUsersPgManager::Exec(QSqlQuery& query, const char* statement, const QStringList& names,
                             const QVariantList& values)
{
    // At most two rounds. Example: the server restarted and the first run fails with SQL state
    // 57P01, so the connection is closed and round two reconnects and runs the statement again. A
    // statement error such as a unique violation (class 23) ends at once with m_unreachable false;
    // a second lost connection or a failed reconnect leaves it true.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connect())
            return false;
        if (Run(query, *this, statement, names, values, m_lastError)) {
            m_unreachable = false;
            return true;
        }
        const QSqlError error = query.lastError();
        if (!connectionLost(error)) {
            m_unreachable = false;
            return false;
        }
        // The server went away (or came back after a restart): drop the dead
        // connection; the next round, or the next operation, opens a new one.
        query = QSqlQuery();
        close();
        m_unreachable = true;
    }
    return false;
}

bool QKxUsersPgManager::InitTable()
{
    // Checked before any connect attempt, so a misspelled service shows up as a set-up error
    // rather than as a server that seems away.
    if (!IsServiceName(Service())) {
        m_lastError = QStringLiteral("not a service name of pg_service.conf: \"%1\"").arg(Service());
        return false;
    }
    if (!isValid()) {
        m_lastError = QStringLiteral("Qt's PostgreSQL driver QPSQL is not installed");
        return false;
    }
    QSqlQuery query;
    // The probe selects all five columns WHERE false. It returns no row, but it fails if the
    // table, a column or the right to read them is missing.
    if (Exec(query, kProbeTable, {}, {}))
        return true;
    // Unreachable now is not a wrong set-up: the store connects at its next use.
    return m_unreachable;
}

bool QKxUsersPgManager::VerifyUser(const QString& id, const QString& password, int& level)
{
    QSqlQuery query;
    if (!Exec(query, kSelectUser, { QStringLiteral(":id") }, { id }) || !query.next())
        return false;
    const QByteArray salt = query.value(QStringLiteral("salt")).toByteArray();
    const QByteArray stored = query.value(QStringLiteral("password")).toByteArray();
    const int found = query.value(QStringLiteral("level")).toInt();
    // Drops the result before the password check, so no result set is held on the connection while
    // the check runs.
    query = QSqlQuery();
    if (!CheckPassword(id, password, salt, stored))
        return false;
    level = found;
    return true;
}

bool QKxUsersPgManager::RewritePassword(const QString& id, const QByteArray& oldValue, const QByteArray& value)
{
    QSqlQuery query;
    // The salt is written empty next to the new value. Success needs exactly one row that still
    // held oldValue, so a save made meanwhile on another station wins over this rewrite.
    return Exec(query, kRewritePassword,
                { QStringLiteral(":id"), QStringLiteral(":data_salt"), QStringLiteral(":data_password"),
                  QStringLiteral(":old") },
                { id, QByteArray(""), value, oldValue })
        && query.numRowsAffected() == 1;
}

bool QKxUsersPgManager::SaveUser(const QString& id, const QString& password, int level)
{
    const QByteArray value = QKxPasswordHash::Hash(password);
    // An empty hash stops the save before the server is asked.
    if (value.isEmpty()) {
        m_lastError = QStringLiteral("cannot hash the password (out of memory)");
        return false;
    }
    QSqlQuery query;
    return Exec(query, kSaveUser,
                { QStringLiteral(":id"), QStringLiteral(":data_salt"), QStringLiteral(":data_password"),
                  QStringLiteral(":level") },
                { id, QByteArray(""), value, level });
}

bool QKxUsersPgManager::DeleteUser(const QString& id)
{
    QSqlQuery query;
    return Exec(query, kDeleteUser, { QStringLiteral(":id") }, { id });
}

int QKxUsersPgManager::GetUserLevel(const QString& id)
{
    QSqlQuery query;
    // Returns 0 when the statement failed, which includes an unreachable server, and -1 when the
    // id has no row.
    if (!Exec(query, kSelectLevel, { QStringLiteral(":id") }, { id }))
        return 0;
    if (!query.next())
        return -1;
    return query.value(QStringLiteral("level")).toInt();
}

QStringList QKxUsersPgManager::GetUserIds(int minimumLevel)
{
    QStringList ids;
    QSqlQuery query;
    // A negative minimumLevel gives every id; otherwise only ids at or above it, so 2 keeps levels
    // 2, 3 and up. Rows come in no set order.
    const bool ran = minimumLevel < 0
        ? Exec(query, kSelectIds, {}, {})
        : Exec(query, kSelectIdsFrom, { QStringLiteral(":level") }, { minimumLevel });
    if (!ran)
        return ids;
    while (query.next())
        ids.append(query.value(QStringLiteral("id")).toString());
    return ids;
}

bool QKxUsersPgManager::ReadAccounts(QList<Account>& accounts)
{
    QSqlQuery probe;
    // The probe goes through Exec, which connects, retries on a lost connection and checks the
    // table, before the rows helper uses the connection directly.
    if (!Exec(probe, kProbeTable, {}, {}))
        return false;
    return ReadRows(*this, QString::fromLatin1(kSelectAll), accounts, m_lastError);
}

bool QKxUsersPgManager::WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped)
{
    QSqlQuery probe;
    if (!Exec(probe, kProbeTable, {}, {}))
        return false;
    // replace picks between kSaveUser, which overwrites an existing id, and kAddUser, whose DO
    // NOTHING leaves an existing id as it is.
    return WriteRows(*this, QString::fromLatin1(kAddUser), QString::fromLatin1(kSaveUser), accounts, replace,
                     skipped, m_lastError);
}
