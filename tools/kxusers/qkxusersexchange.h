// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QKxUsersStore;

// Moves accounts between a station's users.db and the store kxusers works on (on a
// line of stations, the shared PostgreSQL store): rows are copied as stored, so
// every password stays what it was. Each direction is one transaction on the
// receiving side. An id the receiving side has already is kept, unless replace is
// set. Results are exit codes of kxusers.
class QKxUsersExchange
{
public:
    // users.db at path (a file named users.db or its directory) into store.
    static int Import(QKxUsersStore& store, const QString& path, bool replace, const QString& actor);
    // store into users.db at path, which is created when missing.
    static int Export(QKxUsersStore& store, const QString& path, bool replace, const QString& actor);

private:
    static int Copy(QKxUsersStore& from, QKxUsersStore& to, bool replace, const QString& actor);
    static QString DirectoryOf(const QString& path);
};
