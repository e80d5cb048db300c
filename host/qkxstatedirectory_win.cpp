// SPDX-License-Identifier: MIT
#include "host/qkxstatedirectory.h"

#include <QFile>

// Access to the state directory is the directory's own access list here; the file only
// has to exist.
bool QKxStateDirectory::CreateShared(const QString& path, const QByteArray& content)
{
    if (QFile::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return QFile::exists(path);
    return file.write(content) == content.size();
}
