// SPDX-License-Identifier: MIT
#include "users/qkxusersaudit.h"
#include "users/qkxaudittrail.h"

#include <QDebug>
#include <QJsonArray>

namespace {
QString result(bool success)
{
    return success ? QStringLiteral("ok") : QStringLiteral("failed");
}

// An empty id gives an empty ids array and a negative level an empty levels array, so callers pass
// -1 where no level applies.
QJsonObject event(const QString& name, const QString& id, int level, bool success)
{
    return QKxAuditTrail::Event(name, id.isEmpty() ? QStringList() : QStringList{ id },
                                level >= 0 ? QList<int>{ level } : QList<int>(), result(success));
}

// Each item is quoted and the results are joined by commas: a and b"c give "a","b\"c"; an empty
// list gives empty text.
QString quotedList(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QKxUsersAudit::Quoted(item));
    return quoted.join(QLatin1Char(','));
}
} // namespace

// Works on UTF-16 units, so a surrogate pair passes through unchanged.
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

// Warning level: the log drops info messages. The record goes first, so that the log
// line can carry its hash; a trail that cannot be written is said in a line of its own
// and the event is still logged.
void QKxUsersAudit::Write(const QString& line, const QJsonObject& event)
{
    // hash stays empty when no trail is set or the append fails, so the log line then has no
    // sha256 field.
    QByteArray hash;
    QString problem;
    if (!QKxAuditTrail::Append(event, &hash, &problem))
        qWarning().noquote() << QLatin1String(Prefix()) + QStringLiteral("trail result=failed reason=") + Quoted(problem);
    qWarning().noquote() << QLatin1String(Prefix()) + line
            + (hash.isEmpty() ? QString() : QStringLiteral(" sha256=") + QString::fromLatin1(hash));
}

// Lines are joined piece by piece: QString::arg would rescan an inserted id for
// place markers such as "%1".
void QKxUsersAudit::Login(const QString& id, bool success, int level, const QString& reason)
{
    // The level is logged only on success; a failed login's record has an empty levels array.
    QString line = QStringLiteral("login result=") + result(success) + QStringLiteral(" id=") + Quoted(id);
    if (success)
        line += QStringLiteral(" level=") + QString::number(level);
    if (!reason.isEmpty())
        line += QStringLiteral(" reason=") + Quoted(reason);
    QJsonObject record = event(success ? QStringLiteral("login") : QStringLiteral("login_failed"), id,
                               success ? level : -1, success);
    // The reason goes to detail in the record and to reason= in the log line.
    if (!reason.isEmpty())
        record.insert(QStringLiteral("detail"), reason);
    Write(line, record);
}

void QKxUsersAudit::Logout(const QString& id)
{
    Write(QStringLiteral("logout id=") + Quoted(id), event(QStringLiteral("logout"), id, -1, true));
}

void QKxUsersAudit::CloseConfirmation(const QString& id, bool success)
{
    Write(QStringLiteral("close_confirmation result=") + result(success) + QStringLiteral(" id=") + Quoted(id),
          event(QStringLiteral("close_confirmation"), id, -1, success));
}

void QKxUsersAudit::PasswordChange(const QString& id, bool success, int code, const QString& by)
{
    // The code appears both as a record member and as code= in the line.
    QJsonObject record = event(QStringLiteral("password_change"), id, -1, success);
    record.insert(QStringLiteral("code"), code);
    record.insert(QStringLiteral("by"), by);
    Write(QStringLiteral("password_change result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
              + QStringLiteral(" code=") + QString::number(code) + QStringLiteral(" by=") + Quoted(by),
          record);
}

void QKxUsersAudit::AccountAdded(const QString& id, int level, bool success, const QString& by)
{
    QJsonObject record = event(QStringLiteral("account_change"), id, level, success);
    record.insert(QStringLiteral("change"), QStringLiteral("added"));
    record.insert(QStringLiteral("by"), by);
    Write(QStringLiteral("account_added result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
              + QStringLiteral(" level=") + QString::number(level) + QStringLiteral(" by=") + Quoted(by),
          record);
}

void QKxUsersAudit::AccountDeleted(const QString& id, bool success, const QString& by)
{
    QJsonObject record = event(QStringLiteral("account_change"), id, -1, success);
    record.insert(QStringLiteral("change"), QStringLiteral("deleted"));
    record.insert(QStringLiteral("by"), by);
    Write(QStringLiteral("account_deleted result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
              + QStringLiteral(" by=") + Quoted(by),
          record);
}

void QKxUsersAudit::AccountCopied(const QString& id, int level, bool replaced, const QString& from, const QString& by)
{
    // A copy is always recorded as a success; the source store goes in detail.
    QJsonObject record = event(QStringLiteral("account_change"), id, level, true);
    record.insert(QStringLiteral("change"), replaced ? QStringLiteral("replaced") : QStringLiteral("copied"));
    record.insert(QStringLiteral("detail"), from);
    record.insert(QStringLiteral("by"), by);
    Write(QStringLiteral("account_copied result=ok id=") + Quoted(id) + QStringLiteral(" level=")
              + QString::number(level) + QStringLiteral(" replaced=")
              + (replaced ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(" from=") + Quoted(from)
              + QStringLiteral(" by=") + Quoted(by),
          record);
}

void QKxUsersAudit::PasswordUpgraded(const QString& id, bool success)
{
    Write(QStringLiteral("password_upgrade result=") + result(success) + QStringLiteral(" id=") + Quoted(id)
              + QStringLiteral(" scheme=argon2id"),
          event(QStringLiteral("password_upgrade"), id, -1, success));
}

void QKxUsersAudit::ServiceRequest(const QString& op, const QString& id, bool success, quint32 uid,
                                   const QString& detail)
{
    // op is written bare, unlike id and detail, which are quoted.
    QString line = QStringLiteral("service op=") + op + QStringLiteral(" result=") + result(success)
        + QStringLiteral(" id=") + Quoted(id) + QStringLiteral(" uid=") + QString::number(uid);
    if (!detail.isEmpty())
        line += QStringLiteral(" detail=") + Quoted(detail);
    // The trail names the event as the shell's own trail does.
    QString name = op;
    // A successful login keeps "login"; ops not listed keep their own name as the event.
    if (op == QLatin1String("login") && !success)
        name = QStringLiteral("login_failed");
    else if (op == QLatin1String("passwd"))
        name = QStringLiteral("password_change");
    else if (op == QLatin1String("verify"))
        name = QStringLiteral("password_check");
    else if (op == QLatin1String("add") || op == QLatin1String("set_password") || op == QLatin1String("set_level")
             || op == QLatin1String("delete"))
        name = QStringLiteral("account_change");
    QJsonObject record = event(name, id, -1, success);
    if (name == QLatin1String("account_change"))
        record.insert(QStringLiteral("change"), op);
    // Widened to qint64 so a uid above the int range stays a positive number in JSON.
    record.insert(QStringLiteral("uid"), qint64(uid));
    if (!detail.isEmpty())
        record.insert(QStringLiteral("detail"), detail);
    Write(line, record);
}

void QKxUsersAudit::Signature(const QStringList& ids, const QList<int>& levels, const QString& meaning,
                              const QStringList& reasons, const QString& outcome)
{
    // Only an outcome of exactly "ok" counts as given; the log's result is the quoted outcome, not
    // the bare ok or failed of the other events.
    const bool given = outcome == QLatin1String("ok");
    QString line = (given ? QStringLiteral("signature") : QStringLiteral("signature_refused"))
        + QStringLiteral(" result=") + Quoted(outcome) + QStringLiteral(" ids=") + quotedList(ids);
    QStringList levelTexts;
    for (int level : levels)
        levelTexts.append(QString::number(level));
    line += QStringLiteral(" levels=") + levelTexts.join(QLatin1Char(',')) + QStringLiteral(" meaning=")
        + Quoted(meaning) + QStringLiteral(" reason=") + quotedList(reasons);
    // All signers go into one record, with ids and levels in the same order as given.
    QJsonObject record = QKxAuditTrail::Event(given ? QStringLiteral("signature") : QStringLiteral("signature_refused"),
                                              ids, levels, outcome);
    record.insert(QStringLiteral("meaning"), meaning);
    record.insert(QStringLiteral("reason"), QJsonArray::fromStringList(reasons));
    Write(line, record);
}
