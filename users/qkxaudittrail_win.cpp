// SPDX-License-Identifier: MIT
#include "users/qkxaudittrail.h"

// Stations run Linux; a Windows build keeps the log lines only.
bool QKxAuditTrail::Append(const QString& path, QJsonObject, bool, QByteArray* hash, QString* problem)
{
    if (hash)
        hash->clear();
    if (problem)
        *problem = QStringLiteral("%1 is not written: no audit trail on this system").arg(path);
    return false;
}
