// SPDX-License-Identifier: MIT
#include "users/qkxusersmanager.h"

#include "behaviours/privatefile.h"
#include "behaviours/statefile.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , "
    "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))";

// The id and the level travel as bound values, never inside the statement text, so
// that an id holding quotes or SQL is stored and found as it is.
const char kSelectUser[] = "SELECT id, level, salt, password FROM user WHERE id = :id";
const char kSaveUser[] =
    "REPLACE INTO user(id, salt, password, level) VALUES(:id, :data_salt, :data_password, :level)";
const char kDeleteUser[] = "DELETE FROM user WHERE id = :id";
const char kSelectLevel[] = "SELECT level FROM user WHERE id = :id";
const char kSelectIds[] = "SELECT id, level FROM user";
const char kSelectIdsFrom[] = "SELECT id, level FROM user WHERE level >= :level";

const int kSaltUuids = 10;

} // namespace

QKxUsersManager::QKxUsersManager(const QString& directory, const QKxUsersSettings& settings)
    : QZkDbSqlite(directory + QLatin1String(statefile::UsersDatabaseName), QStringLiteral("user"),
                  settings.Value(QKxUsersSettings::ConnectionPassword))
{
}

QKxUsersManager::~QKxUsersManager() = default;

bool QKxUsersManager::InitTable()
{
    if (!isOpen()) {
        // The file holds the password digests: a new one is private to its owner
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
    QSqlQuery query(*this);
    if (!query.exec(QString::fromLatin1(kCreateTable))) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

QByteArray QKxUsersManager::NewSalt()
{
    QByteArray salt;
    salt.reserve(kSaltUuids * 16);
    for (int i = 0; i < kSaltUuids; ++i)
        salt.append(QUuid::createUuid().toRfc4122());
    return salt;
}

QByteArray QKxUsersManager::Digest(const QString& password, const QByteArray& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha3_512);
    hash.addData(password.toUtf8());
    hash.addData(salt);
    return hash.result();
}

bool QKxUsersManager::SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

bool QKxUsersManager::VerifyUser(const QString& id, const QString& password, int& level)
{
    QSqlQuery query(*this);
    query.prepare(QString::fromLatin1(kSelectUser));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    if (!query.next())
        return false;
    const QByteArray salt = query.value(QStringLiteral("salt")).toByteArray();
    const QByteArray stored = query.value(QStringLiteral("password")).toByteArray();
    if (!SameBytes(Digest(password, salt), stored))
        return false;
    level = query.value(QStringLiteral("level")).toInt();
    return true;
}

bool QKxUsersManager::SaveUser(const QString& id, const QString& password, int level)
{
    const QByteArray salt = NewSalt();
    const QByteArray digest = Digest(password, salt);

    QSqlQuery query(*this);
    if (!query.prepare(QString::fromLatin1(kSaveUser))) {
        m_lastError = query.lastError().text();
        return false;
    }
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":data_salt"), salt);
    query.bindValue(QStringLiteral(":data_password"), digest);
    query.bindValue(QStringLiteral(":level"), level);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

bool QKxUsersManager::DeleteUser(const QString& id)
{
    QSqlQuery query(*this);
    query.prepare(QString::fromLatin1(kDeleteUser));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

int QKxUsersManager::GetUserLevel(const QString& id)
{
    QSqlQuery query(*this);
    query.prepare(QString::fromLatin1(kSelectLevel));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return 0;
    }
    if (!query.next())
        return -1;
    return query.value(QStringLiteral("level")).toInt();
}

QStringList QKxUsersManager::GetUserIds(int minimumLevel)
{
    QStringList ids;
    QSqlQuery query(*this);
    if (minimumLevel < 0) {
        query.prepare(QString::fromLatin1(kSelectIds));
    } else {
        query.prepare(QString::fromLatin1(kSelectIdsFrom));
        query.bindValue(QStringLiteral(":level"), minimumLevel);
    }
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return ids;
    }
    while (query.next())
        ids.append(query.value(QStringLiteral("id")).toString());
    return ids;
}

// Rows copied between stores, as they are: REPLACE overwrites an existing id, OR
// IGNORE leaves it.
bool QKxUsersManager::ReadAccounts(QList<Account>& accounts)
{
    if (!isOpen() && !InitTable())
        return false;
    return ReadRows(*this, QStringLiteral("SELECT id, salt, password, level FROM user ORDER BY id"), accounts,
                    m_lastError);
}

bool QKxUsersManager::WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped)
{
    if (!isOpen() && !InitTable())
        return false;
    return WriteRows(*this,
                     QStringLiteral("INSERT OR IGNORE INTO user(id, salt, password, level) "
                                    "VALUES(:id, :data_salt, :data_password, :level)"),
                     QString::fromLatin1(kSaveUser), accounts, replace, skipped, m_lastError);
}
