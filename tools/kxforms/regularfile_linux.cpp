// SPDX-License-Identifier: MIT
#include "regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* data, QString* reason)
{
    // Non-blocking, so that opening a FIFO without writer returns at once; the type
    // is then checked on the open descriptor, not on the name, which could change.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = errno == ENOENT ? QStringLiteral("does not exist") : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *reason = QStringLiteral("is not a regular file");
        return false;
    }
    if (info.st_size > maxSize) {
        ::close(fd);
        *reason = QStringLiteral("is larger than %1 bytes").arg(maxSize);
        return false;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (data->size() + n > maxSize) {
            *reason = QStringLiteral("is larger than %1 bytes").arg(maxSize);
            ::close(fd);
            return false;
        }
        data->append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    return true;
}
