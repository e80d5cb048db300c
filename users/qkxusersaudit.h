// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The audit trail of the user subsystem: one warning-level log line per login,
// logout, password change and account change, each beginning with "AUDIT ", so that
// `grep '^.*AUDIT '` over the log shows who did what. Ids are quoted and escaped so
// that one event is always one line; passwords never reach this class.
//
// Each event is also a record of the chained trail audit.jsonl (QKxAuditTrail) when
// this process keeps one; its line in the log then ends with "sha256=" and the hash
// of the record, so that a remote collector of the log holds what the file must match.
class QKxUsersAudit
{
public:
    // reason: why a login failed other than by a wrong id or password (the account
    // server unreachable), written as a quoted field.
    static void Login(const QString& id, bool success, int level = 0, const QString& reason = QString());
    static void Logout(const QString& id);
    static void CloseConfirmation(const QString& id, bool success);
    static void PasswordChange(const QString& id, bool success, int code, const QString& by);
    static void AccountAdded(const QString& id, int level, bool success, const QString& by);
    static void AccountDeleted(const QString& id, bool success, const QString& by);
    // An account row copied from another store (kxusers import/export).
    static void AccountCopied(const QString& id, int level, bool replaced, const QString& from, const QString& by);

    // A password of the old form, or of weaker parameters, rewritten as Argon2id at a
    // successful check.
    static void PasswordUpgraded(const QString& id, bool success);
    // A request the accounts service answered, with the caller's user id: op is the
    // operation, id the account it named, detail why it failed (or the level granted).
    static void ServiceRequest(const QString& op, const QString& id, bool success, quint32 uid,
                               const QString& detail = QString());

    // A signature given for a signed click (result "ok", one event for all signers), or
    // refused: result says why ("wrong password", "level too low", "same signer",
    // "unreachable", "locked"). ids and levels are the signers so far, the refused
    // one last (its level 0 when unknown).
    static void Signature(const QStringList& ids, const QList<int>& levels, const QString& meaning,
                          const QStringList& reasons, const QString& result);

    // The id as a double-quoted text with quotes, backslashes and control characters
    // escaped.
    static QString Quoted(const QString& id);

    static const char* Prefix() { return "AUDIT "; }

private:
    static void Write(const QString& line, const QJsonObject& event);
};
