// SPDX-License-Identifier: MIT
#include "behaviours/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    // Only ENOENT gets fixed wording that follows "it"; every other error takes the system's text
    // in the local encoding.
    return error == ENOENT ? QStringLiteral("does not exist") : QString::fromLocal8Bit(std::strerror(error));
}

QString tooLarge(qint64 maxSize)
{
    return QStringLiteral("is larger than %1 bytes").arg(maxSize);
}

} // namespace

bool InSharedDirectory(const QString& path)
{
    struct stat directory = {};
    // A directory that cannot be stat'ed counts as shared, so the stricter O_NOFOLLOW open
    // applies.
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &directory) != 0)
        return true;
    // Group or world write bits alone make the directory shared, whoever owns it.
    if (directory.st_mode & (S_IWGRP | S_IWOTH))
        return true;
    return directory.st_uid != 0 && directory.st_uid != ::geteuid();
}

int OpenRegularFileDescriptor(const QString& path, qint64 maxSize, QString* problem)
{
    const bool shared = InSharedDirectory(path);
    // O_NONBLOCK makes a FIFO open return at once, and O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (shared)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (problem)
            *problem = shared && errno == ELOOP ? QStringLiteral("is a symbolic link in a directory others can write")
                                                : systemReason(errno);
        return -1;
    }
    struct stat info = {};
    QString why;
    // Every check runs on the descriptor. The directory test comes before the regular-file test to
    // get its own wording, and the size is the size at open only, since growth while reading is
    // caught by ReadDescriptor.
    if (::fstat(fd, &info) != 0)
        why = systemReason(errno);
    else if (S_ISDIR(info.st_mode))
        why = QStringLiteral("is a directory, not a file");
    else if (!S_ISREG(info.st_mode))
        why = QStringLiteral("is not a regular file");
    else if (maxSize >= 0 && info.st_size > maxSize)
        why = tooLarge(maxSize);
    // On every refusal the descriptor is closed here; only a returned descriptor belongs to the
    // caller.
    if (!why.isEmpty()) {
        ::close(fd);
        if (problem)
            *problem = why;
        return -1;
    }
    return fd;
}

DescriptorRead ReadDescriptor(int fd, qint64 maxSize, QByteArray* data, QString* problem)
{
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (problem)
                *problem = systemReason(errno);
            data->clear();
            return DescriptorRead::Failed;
        }
        if (n == 0)
            return DescriptorRead::Read;
        // The limit is checked before appending: with maxSize 100, 90 bytes held and 20 read, 110
        // exceeds it and the data is dropped; reaching exactly 100 is accepted.
        if (maxSize >= 0 && data->size() + n > maxSize) {
            if (problem)
                *problem = tooLarge(maxSize);
            data->clear();
            return DescriptorRead::TooLarge;
        }
        data->append(buffer, int(n));
    }
}

bool ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* data, QString* problem)
{
    const int fd = OpenRegularFileDescriptor(path, maxSize, problem);
    if (fd < 0)
        return false;
    const bool read = ReadDescriptor(fd, maxSize, data, problem) == DescriptorRead::Read;
    ::close(fd);
    return read;
}

bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem, qint64 maxSize)
{
    const int fd = OpenRegularFileDescriptor(file.fileName(), maxSize, problem);
    if (fd < 0)
        return false;
    // A regular file never blocks; the descriptor reads as any other from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // ReadOnly is always added to the caller's mode; on success the QFile owns the descriptor and
    // closes it.
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Whether Qt closed the descriptor is not said: better kept open than closed twice.
        if (problem)
            *problem = file.errorString();
        return false;
    }
    return true;
}
