// SPDX-License-Identifier: MIT
#pragma once

#include "users/qkxusersstore.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QList>
#include <QPair>
#include <QScopedPointer>

struct KX_PROTOCOL_PARSER;

// The accounts as the accounts service kxaccountsd keeps them: this process holds no
// file and no database password, only a connection to the service's socket. A login
// opens a session there; the administrator's operations (adding, deleting, changing
// another account) are taken only while the session is an administrator's. A
// service that does not answer makes Unreachable() true; the next operation connects
// again.
class QKxUsersServiceStore : public QKxUsersStore
{
public:
    // Milliseconds one answer may take (a password check costs a tenth of a second).
    static constexpr int kAnswerTimeoutMs = 20000;
    static constexpr int kConnectTimeoutMs = 2000;

    explicit QKxUsersServiceStore(const QString& socketPath);
    ~QKxUsersServiceStore() override;

    bool InitTable() override;
    bool VerifyUser(const QString& id, const QString& password, int& level) override;
    // Adds id, or gives an existing id the password and the level.
    bool SaveUser(const QString& id, const QString& password, int level) override;
    bool DeleteUser(const QString& id) override;
    int GetUserLevel(const QString& id) override;
    QStringList GetUserIds(int minimumLevel = -1) override;
    // The service hands out no password values.
    bool ReadAccounts(QList<Account>& accounts) override;
    bool WriteAccounts(const QList<Account>& accounts, bool replace, QStringList& skipped) override;

    bool Login(const QString& id, const QString& password, int& level) override;
    void Logout() override;
    bool ChangeOwnPassword(const QString& id, const QString& oldPassword, const QString& newPassword,
                           int level) override;
    int RetryAfterSeconds() const override { return m_retryAfter; }
    // Tells the service the session is in use, at most once a minute.
    void Touch() override;
    QString UnreachableText() const override { return QStringLiteral("account service unreachable"); }
    // The service checks the signer and records the signature in its trail.
    QString CheckSigner(const QString& id, const QString& password, int minimumLevel, const QStringList& earlier,
                        const QString& meaning, const QString& reason, int* level) override;
    bool KeepsTrail() const override { return true; }

    QString LastErrorText() const override { return m_lastError; }
    bool Unreachable() const override { return m_unreachable; }
    bool IsShared() const override { return true; }
    QString Location() const override;
    QSqlDatabase Connection() const override { return QSqlDatabase(); }

    // The session of the last login; empty when logged out.
    QByteArray Token() const { return m_token; }
    // The code of the service's last refusal (kxaccounts::kDenied, ...), empty otherwise.
    QString LastCode() const { return m_lastCode; }
    // Who holds token, for a controller that checks the station's operator.
    bool Holder(const QByteArray& token, QString& id, int& level);
    // One request and its answer; false when the service is away or refused.
    bool Call(const QJsonObject& request, QJsonObject& answer);

protected:
    bool RewritePassword(const QString&, const QByteArray&, const QByteArray&) override { return false; }

private:
    bool Exchange(const QJsonObject& request, QJsonObject& answer);
    bool ReadAccountList(QList<QPair<QString, int>>& accounts, int minimumLevel);

    QString m_path;
    QLocalSocket m_socket;
    QScopedPointer<KX_PROTOCOL_PARSER> m_parser;
    QByteArray m_token;
    QElapsedTimer m_touched;
    QString m_lastError;
    QString m_lastCode;
    int m_retryAfter = 0;
    bool m_unreachable = false;
};
