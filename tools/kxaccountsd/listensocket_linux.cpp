// SPDX-License-Identifier: MIT
#include "listensocket.h"

#include <QByteArray>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

qintptr HandedOverListenSocket()
{
    // Both variables are read first and cleared before any check, so they are gone even when the
    // handover is refused.
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray fds = qgetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    bool ok = false;
    if (pid.isEmpty() || pid.toLongLong(&ok) != qlonglong(::getpid()) || !ok || fds.toInt() != 1)
        return -1;
    // Under the socket-activation convention handed-over descriptors start at 3, so with
    // LISTEN_FDS 1 the only one is 3.
    const int descriptor = 3;
    int type = 0;
    socklen_t size = sizeof(type);
    // Only a stream socket is taken; a datagram socket, or a descriptor that is no socket at all,
    // gives -1.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return -1;
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return descriptor;
}
