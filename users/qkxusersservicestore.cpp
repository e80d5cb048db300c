// SPDX-License-Identifier: MIT
#include "users/qkxusersservicestore.h"

#include "link/kxprotocol.h"
#include "users/accountsprotocol.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QPair>

namespace {

const QString kOp = QStringLiteral("op");
const QString kId = QStringLiteral("id");
const QString kPassword = QStringLiteral("password");
const QString kLevel = QStringLiteral("level");
const QString kToken = QStringLiteral("token");
// Touch sends at most one keep-alive per 60000 ms of the current session.
const int kTouchIntervalMs = 60000;

// Turns a protocol name constant into a QString for the op field.
QString text(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QKxUsersServiceStore::QKxUsersServiceStore(const QString& socketPath)
    // Qt would look for a relative name in the temporary directory.
    : m_path(socketPath.isEmpty() ? socketPath : QFileInfo(socketPath).absoluteFilePath())
    , m_parser(new KX_PROTOCOL_PARSER)
{
}

// The service ends the sessions of a connection that closes: leaving logs out.
QKxUsersServiceStore::~QKxUsersServiceStore()
{
    // abort() drops the connection at once, without waiting for bytes still pending.
    m_socket.abort();
}

QString QKxUsersServiceStore::Location() const
{
    return QStringLiteral("accounts service at %1").arg(m_path);
}

// A service away now is not a wrong set-up: the store connects at its next use.
bool QKxUsersServiceStore::InitTable()
{
    // The list request only tries the service. Its result is ignored, so this returns true whether
    // or not the service answered.
    QJsonObject answer;
    Call(QJsonObject{ { kOp, text(kxaccounts::kList) } }, answer);
    return true;
}

bool QKxUsersServiceStore::Exchange(const QJsonObject& request, QJsonObject& answer)
{
    // A new connection starts with a clean parser, so no half frame or queued message of the old
    // connection is taken as this request's answer.
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        m_socket.abort();
        m_parser->reset();
        m_parser->queue.clear();
        // The sessions of a lost connection ended with it.
        m_token.clear();
        m_socket.connectToServer(m_path);
        if (!m_socket.waitForConnected(kConnectTimeoutMs))
            return false;
    }
    KX_PROTOCOL_MESSAGE message;
    message.json = request;
    const QSharedPointer<QByteArray> frame = packMessage(message);
    if (m_socket.write(*frame) != frame->size())
        return false;
    // One deadline of kAnswerTimeoutMs covers both writing the frame and waiting for the answer,
    // so a slow write leaves less time to read.
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    // Reads until the parser holds a whole message. Data the parser rejects ends the exchange as a
    // failure.
    while (!m_parser->hasMessage()) {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        if (!m_parser->appendData(m_socket.readAll()))
            return false;
    }
    // Only the first message is the answer; any later one stays queued in the parser.
    answer = m_parser->firstMessage()->json;
    m_parser->removeFirstMessage();
    return true;
}

bool QKxUsersServiceStore::Call(const QJsonObject& request, QJsonObject& answer)
{
    // The previous call's code and retry time are cleared first, so m_lastCode and m_retryAfter
    // describe this call only.
    m_lastCode.clear();
    m_retryAfter = 0;
    answer = QJsonObject();
    const bool wasConnected = m_socket.state() == QLocalSocket::ConnectedState;
    bool answered = Exchange(request, answer);
    // A connection that was open may be one the service dropped when it restarted:
    // once more on a new one.
    if (!answered && wasConnected) {
        m_socket.abort();
        answered = Exchange(request, answer);
    }
    // After the attempts fail, the socket is aborted so the next call reconnects from scratch.
    if (!answered) {
        m_socket.abort();
        m_unreachable = true;
        m_lastError = QStringLiteral("account service unreachable (%1)").arg(m_path);
        return false;
    }
    m_unreachable = false;
    // The service was reached but refused. Its code, text and retry_after (0 when absent) are kept
    // for callers such as CheckSigner, and an expired session also drops its token, so Logout and
    // Touch stop sending it.
    if (answer.value(QStringLiteral("ok")).toBool())
        return true;
    m_lastCode = answer.value(QStringLiteral("code")).toString();
    m_lastError = answer.value(QStringLiteral("error")).toString();
    m_retryAfter = answer.value(QStringLiteral("retry_after")).toInt();
    if (m_lastCode == QLatin1String(kxaccounts::kExpired))
        m_token.clear();
    return false;
}

bool QKxUsersServiceStore::ReadAccountList(QList<QPair<QString, int>>& accounts, int minimumLevel)
{
    QJsonObject answer;
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kList) }, { QStringLiteral("min_level"), minimumLevel } }, answer))
        return false;
    // Entries are appended to accounts without clearing it first. A missing field reads as an
    // empty id or as level 0.
    for (const QJsonValue& entry : answer.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject account = entry.toObject();
        accounts.append({ account.value(kId).toString(), account.value(kLevel).toInt() });
    }
    return true;
}

QStringList QKxUsersServiceStore::GetUserIds(int minimumLevel)
{
    QList<QPair<QString, int>> accounts;
    QStringList ids;
    if (ReadAccountList(accounts, minimumLevel)) {
        for (const auto& account : accounts)
            ids.append(account.first);
    }
    return ids;
}

int QKxUsersServiceStore::GetUserLevel(const QString& id)
{
    QList<QPair<QString, int>> accounts;
    // Looks up the level in the full list: 0 when the list could not be read, -1 when id is not in
    // it. SaveUser relies on the -1.
    if (!ReadAccountList(accounts, -1))
        return 0;
    for (const auto& account : accounts) {
        if (account.first == id)
            return account.second;
    }
    return -1;
}

bool QKxUsersServiceStore::VerifyUser(const QString& id, const QString& password, int& level)
{
    QJsonObject answer;
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kVerify) }, { kId, id }, { kPassword, password } }, answer))
        return false;
    // Only checks the password: no session is opened and m_token stays as it was.
    level = answer.value(kLevel).toInt();
    return true;
}

bool QKxUsersServiceStore::Login(const QString& id, const QString& password, int& level)
{
    // One session at a time: a successful login ends the one before; a failed one
    // leaves it as it was.
    QJsonObject answer;
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kLogin) }, { kId, id }, { kPassword, password } }, answer))
        return false;
    // The new token is taken from the answer first. Logout still holds the old token and ends that
    // session, then the new token replaces it and the touch interval starts again.
    const QByteArray token = answer.value(kToken).toString().toLatin1();
    Logout();
    m_token = token;
    m_touched.start();
    level = answer.value(kLevel).toInt();
    return true;
}

void QKxUsersServiceStore::Logout()
{
    // With no session, nothing is sent. The token is dropped even when the service could not be
    // told.
    if (m_token.isEmpty())
        return;
    QJsonObject answer;
    Call(QJsonObject{ { kOp, text(kxaccounts::kLogout) }, { kToken, QString::fromLatin1(m_token) } }, answer);
    m_token.clear();
}

void QKxUsersServiceStore::Touch()
{
    // Example: after a touch at 0 s, calls at 30 s do nothing, while a call at 61 s sends touch
    // and restarts the timer, even if that send then fails.
    if (m_token.isEmpty() || (m_touched.isValid() && m_touched.elapsed() < kTouchIntervalMs))
        return;
    m_touched.start();
    QJsonObject answer;
    Call(QJsonObject{ { kOp, text(kxaccounts::kTouch) }, { kToken, QString::fromLatin1(m_token) } }, answer);
}

bool QKxUsersServiceStore::ChangeOwnPassword(const QString& id, const QString& oldPassword,
                                             const QString& newPassword, int)
{
    QJsonObject answer;
    // The request is authenticated by the old password, not by the session token, and the last
    // argument is not sent.
    return Call(QJsonObject{ { kOp, text(kxaccounts::kPasswd) },
                             { kId, id },
                             { kPassword, oldPassword },
                             { QStringLiteral("new_password"), newPassword } },
                answer);
}

bool QKxUsersServiceStore::SaveUser(const QString& id, const QString& password, int level)
{
    const QString token = QString::fromLatin1(m_token);
    // The current level decides between add and update, and every request carries the token read
    // once above. At -1 the account is added with its level, and an unreachable service stops
    // here. Example: an existing id at level 2 saved with level 3 gets set-password and then
    // set-level; saved with level 2, it gets set-password only. If set-level is refused, the new
    // password stays.
    const int current = GetUserLevel(id);
    if (m_unreachable)
        return false;
    QJsonObject answer;
    if (current == -1) {
        return Call(QJsonObject{ { kOp, text(kxaccounts::kAdd) },
                                 { kToken, token },
                                 { kId, id },
                                 { kPassword, password },
                                 { kLevel, level } },
                    answer);
    }
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kSetPassword) }, { kToken, token }, { kId, id }, { kPassword, password } },
              answer))
        return false;
    return current == level
        || Call(QJsonObject{ { kOp, text(kxaccounts::kSetLevel) }, { kToken, token }, { kId, id }, { kLevel, level } },
                answer);
}

bool QKxUsersServiceStore::DeleteUser(const QString& id)
{
    QJsonObject answer;
    // Sends the current session token, which is empty when no one is logged in through this store.
    return Call(QJsonObject{ { kOp, text(kxaccounts::kDelete) }, { kToken, QString::fromLatin1(m_token) }, { kId, id } },
                answer);
}

// Asks who holds a given token, which need not be this store's own session.
bool QKxUsersServiceStore::Holder(const QByteArray& token, QString& id, int& level)
{
    QJsonObject answer;
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kWhois) }, { kToken, QString::fromLatin1(token) } }, answer))
        return false;
    id = answer.value(kId).toString();
    level = answer.value(kLevel).toInt();
    return true;
}

bool QKxUsersServiceStore::ReadAccounts(QList<Account>&)
{
    // This store always refuses to copy accounts, and gives the reason in m_lastError.
    m_lastError = QStringLiteral("the accounts service hands out no password values; copy users.db as root");
    return false;
}

bool QKxUsersServiceStore::WriteAccounts(const QList<Account>&, bool, QStringList&)
{
    m_lastError = QStringLiteral("the accounts service takes no password values; copy users.db as root");
    return false;
}

QString QKxUsersServiceStore::CheckSigner(const QString& id, const QString& password, int minimumLevel,
                                          const QStringList& earlier, const QString& meaning, const QString& reason,
                                          int* level)
{
    *level = 0;
    // When the call fails, the result is "unreachable", "locked", "invalid" or "wrong password",
    // checked in that order, and *level stays 0. Otherwise it is the service's outcome, or
    // "invalid" when the service sent none. earlier carries the ids that already signed.
    QJsonObject answer;
    if (!Call(QJsonObject{ { kOp, text(kxaccounts::kSign) },
                           { kId, id },
                           { kPassword, password },
                           { QStringLiteral("min_level"), minimumLevel },
                           { QStringLiteral("earlier"), QJsonArray::fromStringList(earlier) },
                           { QStringLiteral("meaning"), meaning },
                           { QStringLiteral("reason"), reason } },
              answer)) {
        if (m_unreachable)
            return QStringLiteral("unreachable");
        if (m_lastCode == QLatin1String(kxaccounts::kLocked))
            return QStringLiteral("locked");
        return m_lastCode == QLatin1String(kxaccounts::kInvalid) ? QStringLiteral("invalid")
                                                                  : QStringLiteral("wrong password");
    }
    *level = answer.value(kLevel).toInt();
    const QString outcome = answer.value(QStringLiteral("outcome")).toString();
    return outcome.isEmpty() ? QStringLiteral("invalid") : outcome;
}
