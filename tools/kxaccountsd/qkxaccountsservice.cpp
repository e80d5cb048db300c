// SPDX-License-Identifier: MIT
#include "qkxaccountsservice.h"

#include "link/kxprotocol.h"
#include "link/qkxpeercredentials.h"
#include "users/accountsprotocol.h"
#include "users/qkxaccountrules.h"
#include "users/qkxaudittrail.h"
#include "users/qkxusersaudit.h"
#include "users/qkxusersmanager.h"
#include "users/qkxuserspgmanager.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QPointer>
#include <QSqlQuery>

using namespace kxaccounts;

namespace {

// Member names of the request objects; the value under op picks the handler in Handle.
const QString kOp = QStringLiteral("op");
const QString kId = QStringLiteral("id");
const QString kPassword = QStringLiteral("password");
const QString kLevel = QStringLiteral("level");
const QString kToken = QStringLiteral("token");

// Sessions open at once, in all: a login beyond it is refused.
const int kMaximumSessions = 4096;
// Bytes of answers a caller may leave unread before its connection is dropped.
const qint64 kMaximumUnread = 256 * 1024;

// Every successful answer carries ok: true beside its own members; refused gives ok: false, a code
// a caller can test and a readable error.
QJsonObject done(QJsonObject answer = QJsonObject())
{
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

QJsonObject refused(const char* code, const QString& error)
{
    return QJsonObject{ { QStringLiteral("ok"), false }, { QStringLiteral("code"), QString::fromLatin1(code) },
                        { QStringLiteral("error"), error } };
}

// A member that must be a string: anything else reads as empty.
QString stringOf(const QJsonObject& request, const QString& name)
{
    const QJsonValue value = request.value(name);
    // A number, array or missing member gives an empty string, so an id sent as 5 is treated as no
    // id at all.
    return value.isString() ? value.toString() : QString();
}

} // namespace

// Per-connection state, owned by the service and found in m_clients by its socket.
struct QKxAccountsService::Client
{
    QLocalSocket* socket = nullptr;
    // Turns the received bytes into frames and queues the decoded requests until ServeNext takes
    // them.
    KX_PROTOCOL_PARSER parser;
    // The peer's uid from the kernel at connect time; used for the lockout, the audit and the
    // per-user connection count.
    quint32 uid = 0;
    // Valid while a request is only partly received; DropStalled closes the connection once that
    // has lasted over kPartialTimeoutMs.
    QElapsedTimer partialSince;
    // True while a ServeNext call is queued for this connection, so there is never more than one
    // pending.
    bool scheduled = false;
};

QKxAccountsService::QKxAccountsService(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, &QKxAccountsService::OnNewConnection);
    connect(&m_stallTimer, &QTimer::timeout, this, &QKxAccountsService::DropStalled);
}

QKxAccountsService::~QKxAccountsService()
{
    for (Client* client : qAsConst(m_clients))
        delete client;
}

// Fixes the group, the audit trail, the idle time and the store, then listens; a false return
// leaves error set and nothing served.
bool QKxAccountsService::Start(const Options& options, QString& error)
{
    m_group = options.group;
    // Operators cannot write the trail: only this account's (or root's) file is used.
    QKxAuditTrail::SetPath(options.auditTrail, true);
    m_sessions.SetIdleSeconds(options.idleSeconds);
    // A non-empty service name selects PostgreSQL; otherwise the file store in options.directory
    // is used.
    if (!options.pgService.isEmpty())
        m_store.reset(new QKxUsersPgManager(options.pgService));
    else
        m_store.reset(new QKxUsersManager(options.directory));
    // A store that cannot be opened or prepared stops the start, and the message names its
    // location.
    if (!m_store->InitTable()) {
        error = QStringLiteral("cannot open the account store %1: %2").arg(m_store->Location(), m_store->LastErrorText());
        return false;
    }
    if (options.pgService.isEmpty()) {
        // A change is answered only once it is on the disk: killed at any moment, the
        // service loses nothing it confirmed.
        QSqlQuery pragma(m_store->Connection());
        pragma.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }

    bool listening = false;
    // A socket handed over by the service manager is used as it is; socketPath then only appears
    // in the error text.
    if (options.listenDescriptor >= 0) {
        listening = m_server.listen(options.listenDescriptor);
    } else {
        // Who may talk is decided by the caller's credentials, not by the socket's mode:
        // a caller outside the group connects and is closed at once.
        m_server.setSocketOptions(QLocalServer::WorldAccessOption);
        const QFileInfo stale(options.socketPath);
        // A socket file left by an earlier run would make listen fail; only something that is
        // neither a directory nor a regular file is removed.
        if (stale.exists() && !stale.isDir() && !stale.isFile())
            QLocalServer::removeServer(options.socketPath);
        listening = m_server.listen(options.socketPath);
    }
    if (!listening) {
        error = QStringLiteral("cannot listen on %1: %2").arg(options.socketPath, m_server.errorString());
        return false;
    }
    // The backlog of connections not yet accepted is capped at the same number as the connections
    // served at once.
    m_server.setMaxPendingConnections(kMaximumConnections);
    // Checking every half timeout closes a stalled request between 1 and 1.5 times
    // kPartialTimeoutMs after it began.
    m_stallTimer.start(kPartialTimeoutMs / 2);
    return true;
}

void QKxAccountsService::OnNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken here.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        quint32 uid = 0;
        quint32 gid = 0;
        QList<quint32> groups;
        // The identity comes from the kernel's peer credentials, never from anything the caller
        // sends.
        const bool known = QKxPeerCredentials::peerIdentity(socket->socketDescriptor(), &uid, &gid, &groups);
        // Root, a caller whose primary group is the operators' group, or one holding it among its
        // supplementary groups is admitted; unreadable credentials are refused.
        const bool member = known && (uid == 0 || gid == m_group || groups.contains(m_group));
        // Counts the connections this uid holds already; it only matters for members, since others
        // are refused first.
        int ofUser = 0;
        for (const Client* client : qAsConst(m_clients))
            ofUser += client->uid == uid ? 1 : 0;
        QString refusal;
        if (!member)
            refusal = QStringLiteral("not in the operators' group");
        else if (m_clients.size() >= kMaximumConnections || ofUser >= kMaximumConnectionsPerUser)
            refusal = QStringLiteral("too many connections");
        if (!refusal.isEmpty()) {
            // A refusal is audited with uid -1 (all bits set) when the credentials could not be
            // read.
            QKxUsersAudit::ServiceRequest(QStringLiteral("connect"), QString(), false, known ? uid : quint32(-1),
                                          refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* client = new Client;
        client->socket = socket;
        client->uid = uid;
        m_clients.insert(socket, client);
        // Qt buffers no more than a request and a half: a sender of a flood waits on its
        // own socket.
        socket->setReadBufferSize(kMaximumRequest + KX_PROTOCOL_PARSER::HeaderSize);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { OnDisconnected(socket); });
        // Bytes that arrived before readyRead was connected would raise no signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void QKxAccountsService::Drop(QLocalSocket* socket, const char* why)
{
    // Taking the record out first makes a repeated Drop of the same socket do nothing.
    Client* client = m_clients.take(socket);
    if (!client)
        return;
    if (why)
        qWarning().noquote() << "kxaccountsd: dropped a connection of uid" << client->uid << ":" << why;
    // Sessions opened through this connection end together with it.
    m_sessions.CloseOwnedBy(socket);
    delete client;
    // Cutting the socket's connections to this object first keeps abort from calling back into
    // OnDisconnected or the readyRead handler.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void QKxAccountsService::OnDisconnected(QLocalSocket* socket)
{
    // No reason is given, so a peer that leaves on its own is not logged as a warning.
    Drop(socket, nullptr);
}

void QKxAccountsService::OnReadyRead(QLocalSocket* socket)
{
    Client* client = m_clients.value(socket);
    if (!client)
        return;
    while (socket->bytesAvailable() > 0) {
        // Reading at most kMaximumRequest bytes at a time lets the checks below run after each
        // chunk instead of after everything is buffered.
        const QByteArray chunk = socket->read(kMaximumRequest);
        if (!client->parser.appendData(chunk)) {
            Drop(socket, "not a frame");
            return;
        }
        // Leftover bytes, or parser state 1 in which current.length is already known, count as a
        // request still in progress.
        const bool partial = !client->parser.buffer.isEmpty() || client->parser.state == 1;
        // The declared length is checked before the body arrives, so an over-long request is
        // refused without being buffered.
        if (client->parser.state == 1 && client->parser.current.length > kMaximumRequest) {
            Drop(socket, "request too long");
            return;
        }
        // Requests decoded but not yet served are bounded by kMaximumQueued; a caller sending more
        // ends its connection.
        if (client->parser.queue.size() > kMaximumQueued) {
            Drop(socket, "too many requests waiting");
            return;
        }
        // The stall clock starts at the first partial read and is not restarted by later chunks,
        // so a slow trickle of bytes cannot keep a request open.
        if (!partial)
            client->partialSince.invalidate();
        else if (!client->partialSince.isValid())
            client->partialSince.start();
    }
    // Serving is left to the event loop, one request per turn, so one busy connection cannot
    // starve the others.
    if (client->parser.hasMessage() && !client->scheduled) {
        client->scheduled = true;
        // The QPointer becomes null if the socket is deleted before the queued call runs, and the
        // call then does nothing.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard)
                ServeNext(guard);
        });
    }
}

// One request of this connection, then the others' turn.
void QKxAccountsService::ServeNext(QLocalSocket* socket)
{
    Client* client = m_clients.value(socket);
    if (!client)
        return;
    // Cleared first, so a request found below, or a later readyRead, can schedule the next turn.
    client->scheduled = false;
    if (!client->parser.hasMessage())
        return;
    const QJsonObject request = client->parser.firstMessage()->json;
    client->parser.removeFirstMessage();

    KX_PROTOCOL_MESSAGE message;
    // Handle returns an answer for every request, refusals included, so each request gets exactly
    // one reply, in order.
    message.json = Handle(*client, request);
    const QSharedPointer<QByteArray> frame = packMessage(message);
    socket->write(*frame);
    // Bytes the peer has not read pile up in the socket; past kMaximumUnread (256 KiB) the
    // connection is dropped instead.
    if (socket->bytesToWrite() > kMaximumUnread) {
        Drop(socket, "answers left unread");
        return;
    }
    // A further queued request gets its own later turn, after the other connections' events.
    if (client->parser.hasMessage()) {
        client->scheduled = true;
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard)
                ServeNext(guard);
        });
    }
}

void QKxAccountsService::DropStalled()
{
    // Stalled sockets are gathered first because Drop erases from m_clients while it is being
    // walked.
    QList<QLocalSocket*> stalled;
    for (auto it = m_clients.constBegin(); it != m_clients.constEnd(); ++it) {
        if (it.value()->partialSince.isValid() && it.value()->partialSince.elapsed() > kPartialTimeoutMs)
            stalled.append(it.key());
    }
    for (QLocalSocket* socket : stalled)
        Drop(socket, "request not finished in time");
}

QJsonObject QKxAccountsService::Handle(Client& client, const QJsonObject& request)
{
    // A missing or non-string op reads as empty and ends in the unknown-request refusal.
    const QString op = stringOf(request, kOp);
    if (op == QLatin1String(kList))
        return List(request);
    if (op == QLatin1String(kLogin))
        return Login(client, request);
    if (op == QLatin1String(kLogout))
        return Logout(client, request);
    if (op == QLatin1String(kTouch))
        return Touch(request);
    if (op == QLatin1String(kPasswd))
        return Passwd(client, request);
    if (op == QLatin1String(kVerify))
        return Verify(client, request);
    if (op == QLatin1String(kWhois))
        return Whois(client, request);
    if (op == QLatin1String(kSign))
        return Sign(client, request);
    // The four changes to accounts share the session and administrator checks in Administer.
    if (op == QLatin1String(kAdd) || op == QLatin1String(kSetPassword) || op == QLatin1String(kSetLevel)
        || op == QLatin1String(kDelete))
        return Administer(client, op, request);
    return refused(kInvalid, QStringLiteral("unknown request"));
}

QJsonObject QKxAccountsService::List(const QJsonObject& request)
{
    // -1 when absent or not a number, the same value Administer passes when it asks for every
    // account.
    const int minimum = request.value(QStringLiteral("min_level")).toInt(-1);
    QJsonArray accounts;
    const QStringList ids = m_store->GetUserIds(minimum);
    // Checked after the call, so an empty list from a failing store is not taken for a store with
    // no accounts.
    if (m_store->Unreachable())
        return refused(kFailed, m_store->LastErrorText());
    for (const QString& id : ids)
        accounts.append(QJsonObject{ { kId, id }, { kLevel, m_store->GetUserLevel(id) } });
    return done(QJsonObject{ { QStringLiteral("accounts"), accounts } });
}

bool QKxAccountsService::CheckPassword(Client& client, const QString& op, const QString& id,
                                       const QString& password, int& level, QJsonObject& answer)
{
    // The lockout is checked before the password is verified, so a locked caller gets no verdict
    // on a guess.
    const int wait = m_lockout.WaitSeconds(id, client.uid);
    if (wait > 0) {
        QKxUsersAudit::ServiceRequest(op, id, false, client.uid, QStringLiteral("locked for %1 s").arg(wait));
        answer = refused(kLocked, QStringLiteral("too many failed attempts: wait %1 s").arg(wait));
        answer.insert(QStringLiteral("retry_after"), wait);
        return false;
    }
    // An over-long password is never hashed; it counts as a failure.
    if (!id.isEmpty() && password.size() <= QKxAccountRules::kMaximumPasswordLength
        && m_store->VerifyUser(id, password, level)) {
        m_lockout.Succeeded(id, client.uid);
        return true;
    }
    // A store that cannot be reached is not counted as a wrong guess, so an outage locks nobody
    // out.
    if (m_store->Unreachable()) {
        QKxUsersAudit::ServiceRequest(op, id, false, client.uid, m_store->LastErrorText());
        answer = refused(kFailed, m_store->LastErrorText());
        return false;
    }
    // Both the account and the calling uid count the failure, so spreading guesses over many ids
    // still slows the caller.
    m_lockout.Failed(id, client.uid);
    QKxUsersAudit::ServiceRequest(op, id, false, client.uid, QStringLiteral("wrong id or password"));
    answer = refused(kWrong, QStringLiteral("wrong id or password"));
    return false;
}

QJsonObject QKxAccountsService::Login(Client& client, const QJsonObject& request)
{
    const QString id = stringOf(request, kId);
    int level = 0;
    QJsonObject answer;
    if (!CheckPassword(client, QStringLiteral("login"), id, stringOf(request, kPassword), level, answer))
        return answer;
    // The session cap is checked only after the password passed, so the lockout counts are already
    // reset even when the login is refused here.
    if (m_sessions.Count() >= kMaximumSessions) {
        QKxUsersAudit::ServiceRequest(QStringLiteral("login"), id, false, client.uid, QStringLiteral("too many sessions"));
        return refused(kFailed, QStringLiteral("too many sessions"));
    }
    // The session is tied to the calling uid and to this socket, which closes it when the
    // connection drops.
    const QByteArray token = m_sessions.Open(id, level, client.uid, client.socket);
    QKxUsersAudit::ServiceRequest(QStringLiteral("login"), id, true, client.uid, QStringLiteral("level %1").arg(level));
    return done(QJsonObject{ { kLevel, level }, { kToken, QString::fromLatin1(token) } });
}

QJsonObject QKxAccountsService::Logout(Client& client, const QJsonObject& request)
{
    const QByteArray token = stringOf(request, kToken).toLatin1();
    // Any admitted caller holding the token can end the session; the audit names the session's
    // account with the caller's uid.
    const QKxAccountsSessions::Session* session = m_sessions.Find(token, false);
    if (!session)
        return refused(kExpired, QStringLiteral("no such session"));
    const QString id = session->id;
    m_sessions.Close(token);
    QKxUsersAudit::ServiceRequest(QStringLiteral("logout"), id, true, client.uid);
    return done();
}

QJsonObject QKxAccountsService::Touch(const QJsonObject& request)
{
    // Only says whether the token is live, with true where Whois and Logout pass false; nothing is
    // audited.
    if (!m_sessions.Find(stringOf(request, kToken).toLatin1(), true))
        return refused(kExpired, QStringLiteral("no such session"));
    return done();
}

QJsonObject QKxAccountsService::Whois(Client&, const QJsonObject& request)
{
    const QKxAccountsSessions::Session* session = m_sessions.Find(stringOf(request, kToken).toLatin1(), false);
    if (!session)
        return refused(kExpired, QStringLiteral("no such session"));
    // The level given is the session's own, which SetLevel brings up to date after a level change.
    return done(QJsonObject{ { kId, session->id }, { kLevel, session->level } });
}

QJsonObject QKxAccountsService::Verify(Client& client, const QJsonObject& request)
{
    const QString id = stringOf(request, kId);
    int level = 0;
    QJsonObject answer;
    // Checks a password without opening a session, under the same lockout as a login.
    if (!CheckPassword(client, QStringLiteral("verify"), id, stringOf(request, kPassword), level, answer))
        return answer;
    QKxUsersAudit::ServiceRequest(QStringLiteral("verify"), id, true, client.uid);
    return done(QJsonObject{ { kLevel, level } });
}

// A signer of a signed click: the password is checked under the same lockout as a
// login; the signature, or its refusal, is recorded here, where operators cannot
// write. A wrong password is a refusal of the request (it counts as a failure); the
// other outcomes are answers.
QJsonObject QKxAccountsService::Sign(Client& client, const QJsonObject& request)
{
    const QString id = stringOf(request, kId);
    const QString meaning = stringOf(request, QStringLiteral("meaning"));
    const QString reason = stringOf(request, QStringLiteral("reason"));
    // -1 when absent or not a number, which fails the range check below.
    const int minimum = request.value(QStringLiteral("min_level")).toInt(-1);
    QStringList earlier;
    // The signers already on this click; an entry that is not a string reads as empty.
    for (const QJsonValue& value : request.value(QStringLiteral("earlier")).toArray())
        earlier.append(value.toString());
    // A reason made only of white space counts as none.
    if (minimum < QKxAccountRules::kLowestLevel || minimum > QKxAccountRules::kHighestLevel || reason.trimmed().isEmpty())
        return refused(kInvalid, QStringLiteral("a signature needs a level from 0 to 9 and a reason"));
    // One line per signer, as the shell's own trail has it.
    const auto record = [&](const QString& outcome, int level) {
        // Each call writes one signature line with this single signer, level and reason.
        QKxUsersAudit::Signature({ id }, { level }, meaning, { reason }, outcome);
    };
    // A signer already among the earlier ones gets an answer, not a refusal, with level 0, before
    // any lockout or password check.
    if (earlier.contains(id)) {
        record(QStringLiteral("same signer"), 0);
        return done(QJsonObject{ { kLevel, 0 }, { QStringLiteral("outcome"), QStringLiteral("same signer") } });
    }
    const int wait = m_lockout.WaitSeconds(id, client.uid);
    if (wait > 0) {
        record(QStringLiteral("locked"), 0);
        QJsonObject answer = refused(kLocked, QStringLiteral("too many failed attempts: wait %1 s").arg(wait));
        answer.insert(QStringLiteral("retry_after"), wait);
        return answer;
    }
    int level = 0;
    const QString password = stringOf(request, kPassword);
    // As in CheckPassword, an empty id or an over-long password counts as a failure without being
    // verified.
    if (id.isEmpty() || password.size() > QKxAccountRules::kMaximumPasswordLength
        || !m_store->VerifyUser(id, password, level)) {
        if (m_store->Unreachable()) {
            record(QStringLiteral("unreachable"), 0);
            return refused(kFailed, m_store->LastErrorText());
        }
        m_lockout.Failed(id, client.uid);
        record(QStringLiteral("wrong password"), 0);
        return refused(kWrong, QStringLiteral("wrong id or password"));
    }
    m_lockout.Succeeded(id, client.uid);
    // A right password still resets the lockout even when the level is too low: level 3 against
    // min_level 5 gives the outcome "level too low".
    const QString outcome = level >= minimum ? QStringLiteral("ok") : QStringLiteral("level too low");
    record(outcome, level);
    return done(QJsonObject{ { kLevel, level }, { QStringLiteral("outcome"), outcome } });
}

QJsonObject QKxAccountsService::Passwd(Client& client, const QJsonObject& request)
{
    const QString op = QStringLiteral("passwd");
    const QString id = stringOf(request, kId);
    int level = 0;
    QJsonObject answer;
    if (!CheckPassword(client, op, id, stringOf(request, kPassword), level, answer))
        return answer;
    // The old password was checked first; the new one must pass the account rules, and the level
    // found at that check is kept.
    const QString newPassword = stringOf(request, QStringLiteral("new_password"));
    const QString problem = QKxAccountRules::PasswordProblem(newPassword);
    if (!problem.isEmpty()) {
        QKxUsersAudit::ServiceRequest(op, id, false, client.uid, problem);
        return refused(kInvalid, problem);
    }
    const bool saved = m_store->SaveUser(id, newPassword, level);
    QKxUsersAudit::ServiceRequest(op, id, saved, client.uid, saved ? QString() : m_store->LastErrorText());
    return saved ? done() : refused(kFailed, m_store->LastErrorText());
}

const QKxAccountsSessions::Session* QKxAccountsService::Administrator(const QJsonObject& request, QJsonObject& answer)
{
    const QKxAccountsSessions::Session* session = m_sessions.Find(stringOf(request, kToken).toLatin1(), true);
    if (!session) {
        answer = refused(kExpired, QStringLiteral("no live session: log in again"));
        return nullptr;
    }
    // The level as stored now: an administrator lowered since the login is not one.
    if (!QKxAccountRules::IsAdministrator(m_store->GetUserLevel(session->id))) {
        answer = refused(kDenied, QStringLiteral("only an administrator may change other accounts"));
        return nullptr;
    }
    return session;
}

QJsonObject QKxAccountsService::Administer(Client& client, const QString& op, const QJsonObject& request)
{
    const QString id = stringOf(request, kId);
    const bool add = op == QLatin1String(kAdd);
    QString by;
    QJsonObject answer;
    // Root may add an account without a session only while the store is reachable and lists no
    // account, so a failing store is never taken for an empty one.
    if (add && client.uid == 0 && m_store->GetUserIds(-1).isEmpty() && !m_store->Unreachable()) {
        // The first account of an empty store: root's, from the machine itself.
        by = QStringLiteral("root (first account)");
    } else {
        const QKxAccountsSessions::Session* session = Administrator(request, answer);
        if (!session) {
            // The refusal text Administrator put into answer is what the audit line records.
            QKxUsersAudit::ServiceRequest(op, id, false, client.uid, answer.value(QStringLiteral("error")).toString());
            return answer;
        }
        by = session->id;
    }
    // Every refusal after this point is audited together with the acting account.
    auto fail = [&](const char* code, const QString& why) {
        QKxUsersAudit::ServiceRequest(op, id, false, client.uid, QStringLiteral("by ") + by + QStringLiteral(": ") + why);
        return refused(code, why);
    };

    const int current = m_store->GetUserLevel(id);
    // Checked right after the read, so a store failure is not reported as a missing account.
    if (m_store->Unreachable())
        return fail(kFailed, m_store->LastErrorText());
    // Every operation but add needs the account to exist.
    if (!add && current == -1)
        return fail(kMissing, QStringLiteral("no such account"));

    bool changed = false;
    if (add) {
        if (current != -1)
            return fail(kExists, QStringLiteral("the account exists already"));
        const int level = request.value(kLevel).toInt(-1);
        const QString password = stringOf(request, kPassword);
        // The id is checked first, then the password, then the level; the first problem found is
        // the one reported.
        QString problem = QKxAccountRules::IdProblem(id);
        if (problem.isEmpty())
            problem = QKxAccountRules::PasswordProblem(password);
        if (problem.isEmpty())
            problem = QKxAccountRules::LevelProblem(level);
        if (!problem.isEmpty())
            return fail(kInvalid, problem);
        changed = m_store->SaveUser(id, password, level);
    } else if (op == QLatin1String(kSetPassword)) {
        const QString password = stringOf(request, kPassword);
        const QString problem = QKxAccountRules::PasswordProblem(password);
        if (!problem.isEmpty())
            return fail(kInvalid, problem);
        // The current level is passed back, so only the password changes.
        changed = m_store->SaveUser(id, password, current);
    } else if (op == QLatin1String(kSetLevel)) {
        const int level = request.value(kLevel).toInt(-1);
        const QString problem = QKxAccountRules::LevelProblem(level);
        if (!problem.isEmpty())
            return fail(kInvalid, problem);
        // The level is changed by reading every account and writing back the one row; changed
        // first holds whether the read succeeded.
        QList<QKxUsersStore::Account> accounts;
        changed = m_store->ReadAccounts(accounts);
        QList<QKxUsersStore::Account> row;
        for (const QKxUsersStore::Account& account : qAsConst(accounts)) {
            if (account.id == id)
                row.append(account);
        }
        // Exactly one row with this id must be found; none or several leaves changed false, and
        // the store's last error is reported.
        if (changed && row.size() == 1) {
            row.first().level = level;
            QStringList skipped;
            changed = m_store->WriteAccounts(row, true, skipped);
        } else {
            changed = false;
        }
        if (changed)
            m_sessions.SetLevel(id, level);
    } else {
        // by is the session's account here, since only add can take the root path.
        if (id == by)
            return fail(kInvalid, QStringLiteral("an administrator cannot delete the own account"));
        changed = m_store->DeleteUser(id);
        // Sessions of the deleted account are closed.
        if (changed)
            m_sessions.CloseAccount(id);
    }
    // A false result from any branch is refused with the store's last error text.
    if (!changed)
        return fail(kFailed, m_store->LastErrorText());
    QKxUsersAudit::ServiceRequest(op, id, true, client.uid, QStringLiteral("by ") + by);
    return done();
}
