// SPDX-License-Identifier: MIT
#include "link/qkxappctrl.h"

#include "link/qkxpeercredentials.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonValue>
#include <QMutexLocker>
#include <QtDebug>

namespace {

constexpr int AppInfoPeriodMs = 500;
constexpr int ReconnectPeriodMs = 5000;
// How long the room of a large body outlives the last large message.
constexpr int ReleaseRoomMs = 2000;

constexpr int CmdAppInfo = 1;
constexpr int CmdResponse = 2;
constexpr int CmdQuit = 4;
constexpr int CmdResponse2 = 5;

} // namespace

QKxAppCtrl::QKxAppCtrl()
{
    qRegisterMetaType<QSharedPointer<KX_PROTOCOL_MESSAGE>>("QSharedPointer<KX_PROTOCOL_MESSAGE>");
    m_parser.reset();
    m_releaseRoomTimer.setSingleShot(true);
    m_releaseRoomTimer.setInterval(ReleaseRoomMs);
    connect(&m_releaseRoomTimer, &QTimer::timeout, this, [this] { m_parser.releaseRoom(); });
}

QKxAppCtrl::~QKxAppCtrl() = default;

void QKxAppCtrl::startLink()
{
    QMutexLocker locker(&m_startLock);
    if (m_started)
        return;
    m_serverName = QCoreApplication::applicationName();

    // The first attempt is made before the socket's signals are connected, so a
    // connection that succeeds at once announces nothing; the credential check below
    // and in every user of the socket catches it.
    connectToController();

    connect(&m_socket, &QLocalSocket::connected, this, &QKxAppCtrl::slotConnected);
    connect(&m_socket, &QLocalSocket::disconnected, this, &QKxAppCtrl::slotDisconnected);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &QKxAppCtrl::slotErrorHandler);
    connect(&m_socket, &QLocalSocket::readyRead, this, &QKxAppCtrl::slotDataReceived);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &QKxAppCtrl::slotReconnect);
    connect(&m_appInfoTimer, &QTimer::timeout, this, &QKxAppCtrl::slotSendAppInfo);

    m_reconnectTimer.start(ReconnectPeriodMs);
    m_appInfoTimer.start(AppInfoPeriodMs);
    m_started = true;

    peerIsTrusted();
}

// Every new connection starts on a frame boundary: whatever the parser held from a
// connection lost in the middle of a frame is dropped here.
void QKxAppCtrl::connectToController()
{
    m_peerTrusted = false;
    m_parser.reset();
    m_socket.abort();
    m_socket.connectToServer(m_serverName, QIODevice::ReadWrite);
}

// Anyone on the machine can create a server of the controller's name before the
// controller does; talking to it would hand it the shell's reports and let it quit
// the shell or feed the main module. The check runs once per connection, before the
// first byte is read or written.
bool QKxAppCtrl::peerIsTrusted()
{
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return false;
    if (m_peerTrusted)
        return true;

    QString reason;
    if (QKxPeerCredentials::isTrustedPeer(m_socket.socketDescriptor(), &reason)) {
        m_peerTrusted = true;
        m_refusalLogged = false;
        return true;
    }
    if (!m_refusalLogged) {
        m_refusalLogged = true;
        qCritical().noquote() << "QKxAppCtrl: refused the controller" << m_serverName << "-"
                              << reason;
    }
    m_socket.abort();
    return false;
}

void QKxAppCtrl::writeFrame(KX_PROTOCOL_MESSAGE& message)
{
    const QSharedPointer<QByteArray> frame = packMessage(message);
    m_socket.write(*frame);
}

void QKxAppCtrl::sendMessage(KX_PROTOCOL_MESSAGE& message)
{
    if (!peerIsTrusted())
        return;
    writeFrame(message);
}

void QKxAppCtrl::slotConnected()
{
    qDebug() << "QKxAppCtrl::slotConnected";
    peerIsTrusted();
}

void QKxAppCtrl::slotDisconnected()
{
    qDebug() << "QKxAppCtrl::slotDisconnected";
}

void QKxAppCtrl::slotErrorHandler(QLocalSocket::LocalSocketError error)
{
    switch (unsigned(error)) {
    case QLocalSocket::ConnectionRefusedError:
    case QLocalSocket::PeerClosedError:
    case QLocalSocket::ServerNotFoundError:
        return;
    default:
        qCritical() << "The following error occurred: " << m_socket.errorString() << " - "
                    << "QKxAppCtrl::slotErrorHandler";
    }
}

void QKxAppCtrl::slotDataReceived()
{
    if (!peerIsTrusted())
        return;
    const QByteArray data = m_socket.readAll();
    if (data.isEmpty())
        return;
    const bool framed = m_parser.appendData(data);

    // Messages are taken off the queue before they are handled, so a receiver that
    // spins an event loop cannot see the same message handed out twice.
    while (m_parser.hasMessage()) {
        const QSharedPointer<KX_PROTOCOL_MESSAGE> message = m_parser.firstMessage();
        m_parser.removeFirstMessage();
        handleMessage(message);
    }
    if (m_parser.holdsRoom())
        m_releaseRoomTimer.start();
    else
        m_releaseRoomTimer.stop();

    // After a framing error the stream has no known frame boundary left: drop the
    // connection; the reconnect timer starts a clean one.
    if (!framed && m_socket.state() == QLocalSocket::ConnectedState)
        m_socket.abort();
}

void QKxAppCtrl::slotSendAppInfo()
{
    KX_PROTOCOL_MESSAGE message;
    message.json.insert(QStringLiteral("cmd"), CmdAppInfo);
    message.json.insert(QStringLiteral("app_name"), m_serverName);
    message.json.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch());
    if (!peerIsTrusted())
        return;
    writeFrame(message);
}

void QKxAppCtrl::slotReconnect()
{
    const QLocalSocket::LocalSocketState state = m_socket.state();
    if (state == QLocalSocket::ConnectingState || state == QLocalSocket::ConnectedState)
        return;
    connectToController();
}

void QKxAppCtrl::handleMessage(const QSharedPointer<KX_PROTOCOL_MESSAGE>& message)
{
    const QJsonValue value = message->json.value(QStringLiteral("cmd"));
    if (value.isUndefined())
        return;
    switch (value.toInt(0)) {
    case CmdResponse:
    case CmdResponse2:
        emit sigIPCResponse(message);
        break;
    case CmdQuit:
        emit sigAppQuit();
        break;
    default:
        break;
    }
}
