// SPDX-License-Identifier: MIT
#include "link/qkxappctrl.h"

// TODO(link): the controller link lands with its issue.
QKxAppCtrl::QKxAppCtrl()
{
    qRegisterMetaType<QSharedPointer<KX_PROTOCOL_MESSAGE>>("QSharedPointer<KX_PROTOCOL_MESSAGE>");
    m_parser.reset();
}

QKxAppCtrl::~QKxAppCtrl() = default;

void QKxAppCtrl::startLink() {}
void QKxAppCtrl::sendMessage(KX_PROTOCOL_MESSAGE&) {}
void QKxAppCtrl::slotConnected() {}
void QKxAppCtrl::slotDisconnected() {}
void QKxAppCtrl::slotErrorHandler(QLocalSocket::LocalSocketError) {}
void QKxAppCtrl::slotDataReceived() {}
void QKxAppCtrl::slotSendAppInfo() {}
void QKxAppCtrl::slotReconnect() {}
void QKxAppCtrl::handleMessage(const QSharedPointer<KX_PROTOCOL_MESSAGE>&) {}
