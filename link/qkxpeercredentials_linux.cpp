// SPDX-License-Identifier: MIT
#include "link/qkxpeercredentials.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

// Reads SO_PEERCRED, the credentials the kernel recorded for the other end when the connection was
// made. A reply of the wrong size counts as failure, and uid is written only when the read
// succeeds.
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

// Makes the same SO_PEERCRED read as peerUserId, then reads the peer's supplementary groups
// through SO_PEERGROUPS. No output is written unless every call succeeds.
bool QKxPeerCredentials::peerIdentity(qintptr descriptor, quint32* uid, quint32* gid, QList<quint32>* groups)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof(credentials))
        return false;
    // The supplementary groups: a first call with room for a usual number, again with
    // the size the kernel asks for.
    std::vector<gid_t> list(64);
    // The buffer length in bytes: 64 ids times sizeof(gid_t).
    socklen_t bytes = socklen_t(list.size() * sizeof(gid_t));
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERGROUPS, list.data(), &bytes) != 0) {
        if (errno != ERANGE)
            return false;
        // On ERANGE the kernel has stored the byte count it needs in bytes, so the list grows to
        // that many ids plus one spare, and the call is repeated once.
        list.resize(bytes / sizeof(gid_t) + 1);
        bytes = socklen_t(list.size() * sizeof(gid_t));
        if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERGROUPS, list.data(), &bytes) != 0)
            return false;
    }
    // Cuts the list to the ids actually returned, so no unused slots from the first 64 reach
    // groups.
    list.resize(bytes / sizeof(gid_t));
    *uid = quint32(credentials.uid);
    *gid = quint32(credentials.gid);
    groups->clear();
    for (gid_t group : list)
        groups->append(quint32(group));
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
    // uid 0 is the administrator; every other id that differs from this process's own is refused.
    if (uid == self || uid == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("the server is run by user id %1, not by %2 or root")
                      .arg(uid)
                      .arg(self);
    return false;
}
