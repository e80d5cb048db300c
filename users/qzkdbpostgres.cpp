// SPDX-License-Identifier: MIT
#include "users/qzkdbpostgres.h"

#include <QRegularExpression>

QZkDbPostgres::QZkDbPostgres(const QString& service)
    : QSqlDatabase(QStringLiteral("QPSQL"))
    , m_service(service)
{
    if (!IsServiceName(service))
        return;
    // The driver joins these to its connection string (';' becomes a blank). They
    // override the service file, so that no site set-up can make a station wait
    // longer on an unreachable server. Keepalives and tcp_user_timeout end a TCP
    // connection whose peer vanished instead of leaving a statement waiting on it.
    setConnectOptions(QStringLiteral("service=%1;connect_timeout=%2;keepalives=1;keepalives_idle=5;"
                                     "keepalives_interval=2;keepalives_count=2;tcp_user_timeout=%3;"
                                     "application_name=kxshell")
                          .arg(service)
                          .arg(kConnectTimeoutSeconds)
                          .arg(kStatementTimeoutMs));
}

QZkDbPostgres::~QZkDbPostgres()
{
    close();
}

bool QZkDbPostgres::IsServiceName(const QString& service)
{
    // Anchored to the whole text: "$" alone would also match before a final newline.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,63}")));
    return name.match(service).hasMatch();
}
