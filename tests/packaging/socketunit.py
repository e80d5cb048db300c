#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts a socket-activated service as systemd would, where no init runs.

    socketunit.py <unit directory> <name>

Reads <name>.socket and <name>.service: makes the socket of ListenStream= with its
SocketUser=, SocketGroup=, SocketMode= and DirectoryMode=, then runs ExecStart= as the
service's User= and Group= (no supplementary groups, UMask=, NoNewPrivileges=) with
the socket handed over as descriptor 3 (LISTEN_FDS=1). Stays in the foreground.
"""

import ctypes
import grp
import os
import pwd
import shlex
import socket
import sys


def read_unit(path):
    values = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.strip()
            if not line or line[0] in "#;[" or "=" not in line:
                continue
            key, _, value = line.partition("=")
            values.setdefault(key.strip(), []).append(value.strip())
    return values


def last(values, key, default=None):
    return values.get(key, [default])[-1]


def main():
    directory, name = sys.argv[1], sys.argv[2]
    sock_unit = read_unit(os.path.join(directory, name + ".socket"))
    service = read_unit(os.path.join(directory, name + ".service"))

    path = last(sock_unit, "ListenStream")
    os.makedirs(os.path.dirname(path), mode=int(last(sock_unit, "DirectoryMode", "0755"), 8), exist_ok=True)
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(128)
    os.chown(path, pwd.getpwnam(last(sock_unit, "SocketUser", "root")).pw_uid,
             grp.getgrnam(last(sock_unit, "SocketGroup", "root")).gr_gid)
    os.chmod(path, int(last(sock_unit, "SocketMode", "0666"), 8))

    user = pwd.getpwnam(last(service, "User"))
    group = grp.getgrnam(last(service, "Group", user.pw_name))
    command = shlex.split(last(service, "ExecStart"))
    if listener.fileno() != 3:
        os.dup2(listener.fileno(), 3)
    os.set_inheritable(3, True)
    os.setgroups([])
    os.setgid(group.gr_gid)
    os.setuid(user.pw_uid)
    os.umask(int(last(service, "UMask", "0022"), 8))
    if last(service, "NoNewPrivileges") == "yes":
        PR_SET_NO_NEW_PRIVS = 38
        ctypes.CDLL(None).prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)
    env = {"PATH": "/usr/bin:/bin", "LISTEN_PID": str(os.getpid()), "LISTEN_FDS": "1"}
    os.execve(command[0], command, env)


if __name__ == "__main__":
    main()
