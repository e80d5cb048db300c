// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The names of the files a station keeps (the shell's state directory, or where they
// lie without one). Every part of the shell and its tools spells them from here.
namespace statefile {
constexpr char UsersDatabaseName[] = "users.db";
constexpr char EditValuesName[] = "uiedit.json";
// Each account's last chosen language.
constexpr char LanguagesName[] = "languages.json";
} // namespace statefile

// The files a station keeps in its state directory (the accounts, the remembered edit
// values), where every operator account of the station's group may create, replace
// and link names. Nothing is followed there: a name is opened with O_NOFOLLOW and
// judged on the descriptor it opened, and written by a fresh file made beside it and
// renamed over the name, so that a link planted in its place is never written through.
//
// A state file is acceptable when it is a regular file with one name (a second name
// could be another account's file), not writable by everyone, and belongs to this
// account, root or the directory's group (the station's operators).

enum class StateFileRead {
    Read,     // *data holds the file
    Missing,  // nothing at the name
    Refused,  // a link, a FIFO, a directory, a file of a stranger: *problem says which
    TooLarge, // a regular file over maxSize: *problem says so
};

// Reads the state file at path, at most maxSize bytes.
StateFileRead ReadStateFile(const QString& path, qint64 maxSize, QByteArray* data, QString* problem);

// Replaces the file at path by data: a new file with a random name is created beside
// it (O_EXCL), written, flushed to disk and renamed over the name. The file keeps the
// mode of the regular file it replaces; a new one is readable and writable by its owner
// only. A link or anything else that is not a regular file at the name is refused and
// left alone. On failure *problem says why, and nothing but the name's old content is
// left behind.
bool WriteStateFile(const QString& path, const QByteArray& data, QString* problem = nullptr);

// Moves the file at path aside to "<path>.unreadable-<UTC time>" (never over an
// existing file), so that its content stays for whoever wants to recover it. Returns
// the new name, or an empty string with *problem saying why.
QString MoveStateFileAside(const QString& path, QString* problem);

// Opens a state file through a library that opens it by name itself (SQLite): the name
// is checked on an O_NOFOLLOW descriptor before open() runs and again after, and both
// must be the same acceptable file (device and inode); the names SQLite puts beside it
// ("-journal", "-wal", "-shm") must be regular files or absent. False with *problem set
// when a check fails (the caller then closes what open() opened), false with *problem
// empty when open() itself failed.
bool OpenStateFileWith(const QString& path, const std::function<bool()>& open, QString* problem);
