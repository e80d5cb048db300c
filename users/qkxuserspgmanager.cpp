// SPDX-License-Identifier: MIT
#include "users/qkxuserspgmanager.h"

#include "users/qkxusersmanager.h"

#include <QSqlError>
#include <QVariant>

namespace {

// "user" is a reserved word of PostgreSQL and is quoted; the columns are those of
// users.db, with bytea for the salt and the digest.
const char kProbeTable[] = "SELECT id, salt, password, level, stamp FROM \"user\" WHERE false";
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
    if (isOpen())
        return true;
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connect())
            return false;
        query = QSqlQuery(*this);
        query.setForwardOnly(true);
        query.prepare(QString::fromLatin1(statement));
        for (int i = 0; i < names.size(); ++i)
            query.bindValue(names.at(i), values.at(i));
        if (query.exec()) {
            m_unreachable = false;
            return true;
        }
        const QSqlError error = query.lastError();
        m_lastError = error.text().trimmed();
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
    if (!IsServiceName(Service())) {
        m_lastError = QStringLiteral("not a service name of pg_service.conf: \"%1\"").arg(Service());
        return false;
    }
    if (!isValid()) {
        m_lastError = QStringLiteral("Qt's PostgreSQL driver QPSQL is not installed");
        return false;
    }
    QSqlQuery query;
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
    if (!QKxUsersManager::SameBytes(QKxUsersManager::Digest(password, salt), stored))
        return false;
    level = query.value(QStringLiteral("level")).toInt();
    return true;
}

bool QKxUsersPgManager::SaveUser(const QString& id, const QString& password, int level)
{
    const QByteArray salt = QKxUsersManager::NewSalt();
    const QByteArray digest = QKxUsersManager::Digest(password, salt);
    QSqlQuery query;
    return Exec(query, kSaveUser,
                { QStringLiteral(":id"), QStringLiteral(":data_salt"), QStringLiteral(":data_password"),
                  QStringLiteral(":level") },
                { id, salt, digest, level });
}

bool QKxUsersPgManager::DeleteUser(const QString& id)
{
    QSqlQuery query;
    return Exec(query, kDeleteUser, { QStringLiteral(":id") }, { id });
}

int QKxUsersPgManager::GetUserLevel(const QString& id)
{
    QSqlQuery query;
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
    if (!Exec(probe, kProbeTable, {}, {}))
        return false;
    return ReadRows(*this, QString::fromLatin1(kSelectAll), accounts, m_lastError);
}

bool QKxUsersPgManager::WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped)
{
    QSqlQuery probe;
    if (!Exec(probe, kProbeTable, {}, {}))
        return false;
    return WriteRows(*this, QString::fromLatin1(kAddUser), QString::fromLatin1(kSaveUser), accounts, replace,
                     skipped, m_lastError);
}
