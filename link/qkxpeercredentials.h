// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Who is at the other end of a connected local socket. Any user can create a server
// under the controller's name before the controller does; the link only talks to a
// server run by its own user or by the administrator.
class QKxPeerCredentials
{
public:
    // The user id of the process that owns the other end of the socket, or false
    // when the system cannot tell.
    static bool peerUserId(qintptr descriptor, quint32* uid);
    static quint32 currentUserId();
    // The user id, the primary group and the supplementary groups the peer held when
    // it connected, as the kernel recorded them; false when the system cannot tell.
    static bool peerIdentity(qintptr descriptor, quint32* uid, quint32* gid, QList<quint32>* groups);

    // true for a peer run by the current user or by the administrator. Otherwise
    // reason says why, for the log.
    static bool isTrustedPeer(qintptr descriptor, QString* reason);
};
