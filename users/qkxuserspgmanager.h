// SPDX-License-Identifier: MIT
#pragma once

#include "users/qkxusersstore.h"
#include "users/qzkdbpostgres.h"

#include <QSqlQuery>
#include <QVariantList>

// The operator accounts of a line of stations, in the table "user" of a PostgreSQL
// database: the same columns and password values as users.db, so a row means the same
// in both. Every statement is bound and every change is one statement, so two
// stations saving one account at once leave one whole row, and every check asks the
// server, so a deleted account fails at its next attempt on every station.
//
// The connection is opened on first use and again after it broke: a statement that
// fails because the connection is gone is run once more on a new connection. A
// server that cannot be reached costs at most the connect time-out per operation.
class QKxUsersPgManager : public QZkDbPostgres, public QKxUsersStore
{
public:
    explicit QKxUsersPgManager(const QString& service);
    ~QKxUsersPgManager() override;

    // True when the service name is usable, the driver is installed and either the
    // table answered or the server could not be reached now (the store then connects
    // at its next use). False for a missing table or missing rights.
    bool InitTable() override;
    bool VerifyUser(const QString& id, const QString& password, int& level) override;
    bool SaveUser(const QString& id, const QString& password, int level) override;
    bool DeleteUser(const QString& id) override;
    int GetUserLevel(const QString& id) override;
    QStringList GetUserIds(int minimumLevel = -1) override;
    bool ReadAccounts(QList<Account>& accounts) override;
    bool WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped) override;

    QString LastErrorText() const override { return m_lastError; }
    bool Unreachable() const override { return m_unreachable; }
    bool IsShared() const override { return true; }
    QString Location() const override;
    QSqlDatabase Connection() const override { return *this; }

protected:
    bool RewritePassword(const QString& id, const QByteArray& oldValue, const QByteArray& value) override;

private:
    bool Connect();
    // Prepares statement with values bound in order of names, runs it; once more on a
    // new connection when the connection was lost.
    bool Exec(QSqlQuery& query, const char* statement, const QStringList& names, const QVariantList& values);

    QString m_lastError;
    bool m_unreachable = false;
};
