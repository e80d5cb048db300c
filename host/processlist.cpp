// SPDX-License-Identifier: MIT
#include "host/processlist.h"

#include <QFileInfo>

bool IsSameExecutable(const QString& executablePath, const QString& fileName, const QString& absoluteFilePath)
{
    if (executablePath.isEmpty())
        return false;
    const QFileInfo executable(executablePath);
    // The cheap test first: most processes differ already in their file name.
    if (executable.fileName().compare(fileName, Qt::CaseInsensitive) != 0)
        return false;
    return executable.absoluteFilePath().compare(QFileInfo(absoluteFilePath).absoluteFilePath(),
                                                 Qt::CaseInsensitive) == 0;
}
