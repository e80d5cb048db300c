// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTemporaryDir>

// A scratch PostgreSQL server for the tests: initdb into a temporary directory, a Unix
// socket in that directory only (no TCP), the account database, table and station
// role set up as the line-of-stations page tells a site to, and a pg_service.conf
// that names it. As root the server runs as the postgres account (or nobody), since
// the server refuses to run as root. The server is stopped when the object goes.
class PgTestServer
{
public:
    PgTestServer();
    ~PgTestServer();

    // False, with the reason, when PostgreSQL or Qt's driver for it is not installed
    // or the server does not come up.
    bool Start(QString& why);
    bool Stop();
    bool Resume();

    // Service of the station role (least rights); of the superuser on the account
    // database; of a socket directory where no server listens.
    static QString Service() { return QStringLiteral("kxtest"); }
    static QString AdminService() { return QStringLiteral("kxtestadmin"); }
    static QString DownService() { return QStringLiteral("kxtestdown"); }

    // Runs statements as the superuser on the account database.
    bool Admin(const QStringList& statements, QString* error = nullptr);

private:
    bool RunServerCommand(const QStringList& command, QString& output, int timeoutMs = 60000);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_account; // the account the server runs as; empty: the test's own
    bool m_running = false;
};
