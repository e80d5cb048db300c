// SPDX-License-Identifier: MIT
#include "users/qkxaudittrail.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the trail open on fd must not be written; empty when it may.
QString unacceptable(const QString& path, const struct stat& info, bool ownOnly)
{
    // The checks run in this order and the first failing one is the reason given.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_nlink != 1)
        return QStringLiteral("a file with %1 names (a hard link)").arg(info.st_nlink);
    if (info.st_mode & S_IWOTH)
        return QStringLiteral("writable by every account");
    // A file owned by the effective user or by root is accepted whatever its group.
    if (info.st_uid == ::geteuid() || info.st_uid == 0)
        return QString();
    struct stat directory = {};
    // The directory is looked up by name while the file is judged by its descriptor; if that
    // lookup fails the file is refused.
    if (!ownOnly && ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &directory) == 0
        && directory.st_gid == info.st_gid)
        return QString();
    return QStringLiteral("owned by another account");
}

// pread reads at absolute offsets, so the append position is untouched; a short read loops, EINTR
// retries, and end of file before size bytes counts as failure.
bool readAt(int fd, qint64 offset, qint64 size, QByteArray* data)
{
    data->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data->data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The last whole line of the file of size bytes on fd (without its line feed) and the
// bytes after it when the file does not end in a line feed.
bool readTail(int fd, qint64 size, QByteArray* lastLine, QByteArray* cut, QString* problem)
{
    lastLine->clear();
    cut->clear();
    // The window doubles until it holds the last whole line: a 300 KiB file whose last line starts
    // before its final 64 KiB is read with 64, 128, 256, then 512 KiB, where start reaches 0.
    for (qint64 window = 64 * 1024;; window *= 2) {
        const qint64 start = qMax<qint64>(0, size - window);
        QByteArray tail;
        if (!readAt(fd, start, size - start, &tail)) {
            *problem = QStringLiteral("cannot read its end");
            return false;
        }
        // [lineStart, lineEnd) is the last whole line; the cut bytes follow its line feed.
        const int lastFeed = tail.lastIndexOf('\n');
        // No line feed in the window and more file before it: widen, until the window reaches
        // kMaximumSize.
        if (lastFeed < 0 && start > 0 && window < QKxAuditTrail::kMaximumSize)
            continue;
        // No line feed at all: every byte read is cut and lastLine stays empty, so the next
        // record's prev is empty.
        if (lastFeed < 0) {
            *cut = tail;
            return true;
        }
        *cut = tail.mid(lastFeed + 1);
        // With tail "x\ny\n", lastFeed is 3 and before is 1, so lastLine is the one byte "y" and
        // cut is empty.
        const int before = lastFeed == 0 ? -1 : tail.lastIndexOf('\n', lastFeed - 1);
        // No earlier line feed with start above 0: the line may begin before the window, so widen;
        // with start at 0 it begins at byte 0.
        if (before < 0 && start > 0 && window < QKxAuditTrail::kMaximumSize)
            continue;
        *lastLine = tail.mid(before + 1, lastFeed - before - 1);
        return true;
    }
}

// Compact JSON escapes line feeds inside strings, so a record is one line, and its hash is taken
// on these same bytes.
QByteArray lineOf(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

} // namespace

bool QKxAuditTrail::Append(const QString& path, QJsonObject event, bool ownOnly, QByteArray* hash, QString* problem)
{
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = QStringLiteral("%1 is not written: %2").arg(path, why);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a FIFO planted at the path.
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // O_EXCL first: a new file gets its mode here, an existing one keeps its own.
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    // The open mode passed through the umask, so fchmod sets the group bits: group read always,
    // group write only without ownOnly.
    if (fd >= 0) {
        ::fchmod(fd, ownOnly ? (S_IRUSR | S_IWUSR | S_IRGRP) : (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP));
    } else if (errno == EEXIST) {
        fd = ::open(name.constData(), flags);
    }
    // errno here is from the last open tried, so an existing file that fails to reopen gives that
    // reason.
    if (fd < 0)
        return fail(errno == ELOOP ? QStringLiteral("a symbolic link, not a file") : systemReason(errno));
    struct stat info = {};
    QString why;
    if (::fstat(fd, &info) != 0)
        why = systemReason(errno);
    else
        why = unacceptable(path, info, ownOnly);
    // Writers of one trail take turns: each reads the last line and appends after it.
    if (why.isEmpty() && ::flock(fd, LOCK_EX) != 0)
        why = systemReason(errno);
    // The size is read again after the lock, since another writer may have appended while this one
    // waited.
    if (why.isEmpty() && ::fstat(fd, &info) != 0)
        why = systemReason(errno);
    QByteArray lastLine;
    QByteArray cut;
    if (why.isEmpty() && info.st_size > 0)
        readTail(fd, info.st_size, &lastLine, &cut, &why);
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }

    QByteArray bytes;
    // An empty file or an empty last line gives an empty prev, starting the chain.
    QByteArray previous = info.st_size > 0 && !lastLine.isEmpty() ? Hash(lastLine) : QByteArray();
    // A cut tail gets a line feed first, then the torn event linked to the last whole line, then
    // the event linked to the torn event: the shape Verify accepts.
    if (!cut.isEmpty()) {
        QJsonObject torn = Event(QStringLiteral("torn"), {}, {}, QStringLiteral("ok"));
        torn.insert(QStringLiteral("torn"), QString::fromLatin1(Hash(cut)));
        torn.insert(QStringLiteral("prev"), QString::fromLatin1(previous));
        const QByteArray tornLine = lineOf(torn);
        bytes += '\n' + tornLine + '\n';
        previous = Hash(tornLine);
    }
    // event is taken by value, so adding prev never changes the caller's record.
    event.insert(QStringLiteral("prev"), QString::fromLatin1(previous));
    const QByteArray line = lineOf(event);
    bytes += line + '\n';

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    qint64 written = 0;
    // O_APPEND puts each write at the end; partial writes continue the loop and a write of zero
    // bytes is reported as ENOSPC.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(systemReason(error));
        }
        written += n;
    }
    ::fdatasync(fd);
    ::close(fd);
    // The hash is of the event line only, not of any torn line, and is what the next record's prev
    // will hold.
    if (hash)
        *hash = Hash(line);
    if (problem)
        problem->clear();
    return true;
}
