// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <QString>

// A connection of Qt's PostgreSQL driver that belongs to this object alone, named the
// way libpq users name connections: by a service of pg_service.conf. Host, port,
// database, user and TLS settings come from the service; the password from .pgpass or
// from the server's peer authentication. No password is ever set on this connection.
class QZkDbPostgres : public QSqlDatabase
{
public:
    // Seconds a connection attempt may take (libpq's connect_timeout).
    static const int kConnectTimeoutSeconds = 3;
    // Milliseconds a statement may run on the server, and data may stay unacknowledged
    // on a TCP connection (statement_timeout, tcp_user_timeout).
    static const int kStatementTimeoutMs = 3000;

    explicit QZkDbPostgres(const QString& service);
    virtual ~QZkDbPostgres();

    QZkDbPostgres(const QZkDbPostgres&) = delete;
    QZkDbPostgres& operator=(const QZkDbPostgres&) = delete;

    QString Service() const { return m_service; }
    // A service name is a section name of pg_service.conf: letters, digits, '_', '-'
    // and '.'. Anything else could add parameters of its own to the connection.
    static bool IsServiceName(const QString& service);

private:
    QString m_service;
};
