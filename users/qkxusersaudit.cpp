// SPDX-License-Identifier: MIT
#include "users/qkxusersaudit.h"

#include <QDebug>

namespace {
QString result(bool success)
{
    return success ? QStringLiteral("ok") : QStringLiteral("failed");
}
} // namespace

QString QKxUsersAudit::Quoted(const QString& id)
{
    QString text = QStringLiteral("\"");
    for (const QChar c : id) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            text += QLatin1Char('\\');
            text += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line
                   || c.category() == QChar::Separator_Paragraph) {
            text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            text += c;
        }
    }
    text += QLatin1Char('"');
    return text;
}

// Warning level: the log drops info messages.
void QKxUsersAudit::Write(const QString& line)
{
    qWarning().noquote() << QLatin1String(Prefix()) + line;
}

// Lines are joined piece by piece: QString::arg would rescan an inserted id for
// place markers such as "%1".
void QKxUsersAudit::Login(const QString& id, bool success, int level, const QString& reason)
{
    QString line = QStringLiteral("login result=") + result(success) + QStringLiteral(" id=") + Quoted(id);
    if (success)
        line += QStringLiteral(" level=") + QString::number(level);
    if (!reason.isEmpty())
        line += QStringLiteral(" reason=") + Quoted(reason);
    Write(line);
}

void QKxUsersAudit::Logout(const QString& id)
{
    Write(QStringLiteral("logout id=") + Quoted(id));
}

void QKxUsersAudit::CloseConfirmation(const QString& id, bool success)
{
    Write(QStringLiteral("close_confirmation result=") + result(success) + QStringLiteral(" id=") + Quoted(id));
}

void QKxUsersAudit::PasswordChange(const QString& id, bool success, int code, const QString& by)
{
    Write(QStringLiteral("password_change result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
          + QStringLiteral(" code=") + QString::number(code) + QStringLiteral(" by=") + Quoted(by));
}

void QKxUsersAudit::AccountAdded(const QString& id, int level, bool success, const QString& by)
{
    Write(QStringLiteral("account_added result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
          + QStringLiteral(" level=") + QString::number(level) + QStringLiteral(" by=") + Quoted(by));
}

void QKxUsersAudit::AccountDeleted(const QString& id, bool success, const QString& by)
{
    Write(QStringLiteral("account_deleted result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
          + QStringLiteral(" by=") + Quoted(by));
}

void QKxUsersAudit::AccountCopied(const QString& id, int level, bool replaced, const QString& from, const QString& by)
{
    Write(QStringLiteral("account_copied result=ok id=") + Quoted(id) + QStringLiteral(" level=")
          + QString::number(level) + QStringLiteral(" replaced=") + (replaced ? QStringLiteral("yes") : QStringLiteral("no"))
          + QStringLiteral(" from=") + Quoted(from) + QStringLiteral(" by=") + Quoted(by));
}

void QKxUsersAudit::PasswordUpgraded(const QString& id, bool success)
{
    Write(QStringLiteral("password_upgrade result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
          + QStringLiteral(" scheme=argon2id"));
}

void QKxUsersAudit::ServiceRequest(const QString& op, const QString& id, bool success, quint32 uid,
                                   const QString& detail)
{
    QString line = QStringLiteral("service op=") + op + QStringLiteral(" result=") + result(success)
        + QStringLiteral(" id=") + Quoted(id) + QStringLiteral(" uid=") + QString::number(uid);
    if (!detail.isEmpty())
        line += QStringLiteral(" detail=") + Quoted(detail);
    Write(line);
}
