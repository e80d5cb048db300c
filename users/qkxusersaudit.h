// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// The audit trail of the user subsystem: one warning-level log line per login,
// logout, password change and account change, each beginning with "AUDIT ", so that
// `grep '^.*AUDIT '` over the log shows who did what. Ids are quoted and escaped so
// that one event is always one line; passwords never reach this class.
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

    // The id as a double-quoted text with quotes, backslashes and control characters
    // escaped.
    static QString Quoted(const QString& id);

    static const char* Prefix() { return "AUDIT "; }

private:
    static void Write(const QString& line);
};
