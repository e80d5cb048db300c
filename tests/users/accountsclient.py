#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A caller of the accounts service for the tests, run as another user:
#   accountsclient.py SOCKET REQUEST...
# Sends each JSON request in turn on one connection and prints each answer on a line
# of its own. "$TOKEN" in a request stands for the token of the last answer that had
# one. Exit 0 when every request was answered, 3 when the service closed the
# connection (or refused it) before an answer.
import json
import socket
import struct
import sys


def frame(obj):
    body = json.dumps(obj, indent=4).encode() + b"\n"
    return b"MX" + struct.pack(">hI", 9999, len(body)) + body


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(30)
    try:
        sock.connect(sys.argv[1])
    except OSError as error:
        print("connect: %s" % error, file=sys.stderr)
        return 3
    token = ""
    for text in sys.argv[2:]:
        request = json.loads(text.replace("$TOKEN", token))
        try:
            sock.sendall(frame(request))
            header = read_exactly(sock, 8)
        except OSError:
            header = None
        if header is None:
            return 3
        length = struct.unpack(">I", header[4:8])[0]
        body = read_exactly(sock, length)
        if body is None:
            return 3
        answer = json.loads(body)
        token = answer.get("token", token)
        print(json.dumps(answer, sort_keys=True), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
