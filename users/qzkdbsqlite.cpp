// SPDX-License-Identifier: MIT
#include "users/qzkdbsqlite.h"

QZkDbSqlite::QZkDbSqlite(const QString& databasePath, const QString& userName, const QString& password)
    : QSqlDatabase(QStringLiteral("QSQLITE"))
{
    setDatabaseName(databasePath);
    // The SQLite driver ignores both; they are kept for drivers that check them.
    if (!userName.isEmpty()) {
        setUserName(userName);
        setPassword(password);
    }
}

// The last handle on the private connection closes it.
QZkDbSqlite::~QZkDbSqlite()
{
    close();
}
