// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <QString>

// A connection of the Qt SQLite driver that belongs to this object alone: it is made
// through QSqlDatabase's driver-type constructor, so it is never entered in Qt's table
// of named connections and cannot collide with any other connection of the process.
class QZkDbSqlite : public QSqlDatabase
{
public:
    QZkDbSqlite(const QString& databasePath, const QString& userName, const QString& password);
    virtual ~QZkDbSqlite();

    QZkDbSqlite(const QZkDbSqlite&) = delete;
    QZkDbSqlite& operator=(const QZkDbSqlite&) = delete;
};
