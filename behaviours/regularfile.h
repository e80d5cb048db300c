// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// The one guard for every file the shell and its tools read that someone else could
// have placed or swapped: a FIFO, a device or a directory where a file belongs, a file
// that grows without end, a symbolic link planted in a directory other accounts can
// write. The file is opened first, without blocking (a FIFO without a writer returns
// at once), and then judged on the descriptor it opened, never on its name, which
// could lead elsewhere a moment later.
//
// Links are followed where only the directory's owner (this account or root) can
// place them; in a directory that other accounts can write (its group or everyone may
// write it, or it belongs to another account) a link in place of the file is refused.
// maxSize < 0 means no limit.

// The size limit of the files of a ui directory (forms, style sheet).
constexpr qint64 MaxUiFileSize = 16 * 1024 * 1024;

// Opens path read-only and returns the descriptor (close-on-exec, non-blocking), or -1
// with *problem saying why, worded to follow "it" ("does not exist", "is not a regular
// file", "is a symbolic link in a directory others can write", "is larger than N
// bytes"), or the system's reason.
int OpenRegularFileDescriptor(const QString& path, qint64 maxSize, QString* problem);

// Reads the whole file through OpenRegularFileDescriptor; a file that grows past
// maxSize while it is read is refused too.
bool ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* data, QString* problem);

// Reads an open descriptor to its end into *data (cleared first), at most maxSize bytes
// (none when negative): the file may grow while it is read. The descriptor stays open.
enum class DescriptorRead { Read, Failed, TooLarge };
DescriptorRead ReadDescriptor(int fd, qint64 maxSize, QByteArray* data, QString* problem);

// Opens file (its name already set) for reading through OpenRegularFileDescriptor.
bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem = nullptr, qint64 maxSize = -1);

// Whether accounts other than the directory's owner, or an owner other than this
// account and root, can place files in the directory of path.
bool InSharedDirectory(const QString& path);
