// SPDX-License-Identifier: MIT
#include "behaviours/privatefile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

bool CreatePrivateFile(const QString& path)
{
    // O_EXCL: an existing file, or a link planted in its place, is left alone.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
