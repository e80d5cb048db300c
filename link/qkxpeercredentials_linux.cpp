// SPDX-License-Identifier: MIT
#include "link/qkxpeercredentials.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

bool QKxPeerCredentials::peerUserId(qintptr descriptor, quint32* uid)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof(credentials))
        return false;
    *uid = quint32(credentials.uid);
    return true;
}

quint32 QKxPeerCredentials::currentUserId()
{
    return quint32(::getuid());
}

bool QKxPeerCredentials::isTrustedPeer(qintptr descriptor, QString* reason)
{
    quint32 uid = 0;
    if (!peerUserId(descriptor, &uid)) {
        if (reason)
            *reason = QStringLiteral("cannot read the peer's credentials: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const quint32 self = currentUserId();
    if (uid == self || uid == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("the server is run by user id %1, not by %2 or root")
                      .arg(uid)
                      .arg(self);
    return false;
}
