#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes users.db as earlier releases did: one row with a salted SHA3-512 digest.

    legacystore.py <path> <id> <password> <level>
"""

import hashlib
import os
import sqlite3
import sys

path, user, password, level = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
salt = os.urandom(160)
digest = hashlib.sha3_512(password.encode() + salt).digest()
connection = sqlite3.connect(path)
connection.execute("CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , "
                   "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))")
connection.execute("INSERT INTO user(id, salt, password, level) VALUES(?, ?, ?, ?)", (user, salt, digest, level))
connection.commit()
connection.close()
