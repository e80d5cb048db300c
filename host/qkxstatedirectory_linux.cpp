// SPDX-License-Identifier: MIT
#include "host/qkxstatedirectory.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_EXCL: a file that exists (also one another operator's shell has just made) is left
// exactly as it is. The mode is set again after creation because the process's umask
// may have taken the group's bits away.
bool QKxStateDirectory::CreateShared(const QString& path, const QByteArray& content)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0)
        return errno == EEXIST;
    bool ok = ::fchmod(fd, 0660) == 0;
    if (!content.isEmpty())
        ok = ::write(fd, content.constData(), size_t(content.size())) == content.size() && ok;
    ::close(fd);
    return ok;
}
