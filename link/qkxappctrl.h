// SPDX-License-Identifier: MIT
#pragma once

#include <QLocalSocket>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include "kxprotocolmessage.h"
#include "link/csingletonbase.h"
#include "link/kxprotocol.h"

// The shell's link to its application controller: connects to the controller's local
// server, reports the shell every 500 ms, reconnects every 5000 ms, hands the
// controller's responses to the main module and quits on its quit command.
class QKxAppCtrl : public QObject, public CSingletonBase<QKxAppCtrl>
{
    Q_OBJECT
    friend class CSingletonBase<QKxAppCtrl>;

public:
    void startLink();
    void sendMessage(KX_PROTOCOL_MESSAGE& message);

signals:
    void sigAppQuit();
    void sigIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg);

private slots:
    void slotConnected();
    void slotDisconnected();
    void slotErrorHandler(QLocalSocket::LocalSocketError error);
    void slotDataReceived();
    void slotSendAppInfo();
    void slotReconnect();

private:
    QKxAppCtrl();
    ~QKxAppCtrl() override;

    void handleMessage(const QSharedPointer<KX_PROTOCOL_MESSAGE>& message);
    void connectToController();
    bool peerIsTrusted();
    void writeFrame(KX_PROTOCOL_MESSAGE& message);

    QMutex m_startLock;
    QLocalSocket m_socket;
    QString m_serverName;
    bool m_started = false;
    QTimer m_appInfoTimer;
    QTimer m_reconnectTimer;
    // Gives the parser's room for large bodies back once the link has been quiet.
    QTimer m_releaseRoomTimer;
    KX_PROTOCOL_PARSER m_parser;
    // The peer of the current connection has passed the credential check.
    bool m_peerTrusted = false;
    // A refusal has been logged since the last accepted controller.
    bool m_refusalLogged = false;
};
