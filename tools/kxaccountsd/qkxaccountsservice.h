// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QScopedPointer>
#include <QTimer>

#include "qkxaccountslockout.h"
#include "qkxaccountssessions.h"

class QLocalSocket;
class QKxUsersStore;
struct KX_PROTOCOL_PARSER;

// The accounts service: owns the account store and answers the requests of
// accountsprotocol.h on a local socket, one frame each way. Only root and members of
// the operators' group get an answer; any other caller's connection is closed at
// once. Every connection is served in turn, one request at a time, so that one busy
// or hostile caller delays the others by one password check at most.
class QKxAccountsService : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString socketPath;   // where to listen, unless listenDescriptor is given
        qintptr listenDescriptor = -1; // a listening socket handed over by the system
        QString directory;    // the directory of users.db (ends with a separator)
        QString pgService;    // or: the PostgreSQL store of this service name
        quint32 group = 0;    // the operators' group
        int idleSeconds = 1800;
        QString auditTrail;   // audit.jsonl this service appends every event to (empty: none)
    };

    // Connections served at once, in all and per user id.
    static constexpr int kMaximumConnections = 256;
    static constexpr int kMaximumConnectionsPerUser = 16;
    // Requests one connection may have waiting.
    static constexpr int kMaximumQueued = 16;
    // Milliseconds a started request may take to arrive whole.
    static constexpr int kPartialTimeoutMs = 10000;

    explicit QKxAccountsService(QObject* parent = nullptr);
    ~QKxAccountsService() override;

    bool Start(const Options& options, QString& error);

private:
    struct Client;

    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void OnDisconnected(QLocalSocket* socket);
    void ServeNext(QLocalSocket* socket);
    void Drop(QLocalSocket* socket, const char* why);
    void DropStalled();

    QJsonObject Handle(Client& client, const QJsonObject& request);
    QJsonObject List(const QJsonObject& request);
    QJsonObject Login(Client& client, const QJsonObject& request);
    QJsonObject Logout(Client& client, const QJsonObject& request);
    QJsonObject Touch(const QJsonObject& request);
    QJsonObject Passwd(Client& client, const QJsonObject& request);
    QJsonObject Verify(Client& client, const QJsonObject& request);
    QJsonObject Whois(Client& client, const QJsonObject& request);
    QJsonObject Sign(Client& client, const QJsonObject& request);
    QJsonObject Administer(Client& client, const QString& op, const QJsonObject& request);

    // A password check under the lockout; answer is the refusal when false.
    bool CheckPassword(Client& client, const QString& op, const QString& id, const QString& password, int& level,
                       QJsonObject& answer);
    // The administrator's session of request, or null with the refusal in answer.
    const QKxAccountsSessions::Session* Administrator(const QJsonObject& request, QJsonObject& answer);

    QLocalServer m_server;
    QScopedPointer<QKxUsersStore> m_store;
    QHash<QLocalSocket*, Client*> m_clients;
    QKxAccountsLockout m_lockout;
    QKxAccountsSessions m_sessions;
    QTimer m_stallTimer;
    quint32 m_group = 0;
};
