// SPDX-License-Identifier: MIT
#include "host/processlist.h"

#include <QDir>
#include <QFileInfo>

bool IsSameExecutable(const QString& executablePath, const QString& fileName, const QString& absoluteFilePath)
{
    if (executablePath.isEmpty())
        return false;
    // Windows' file names ignore letter case; elsewhere /x/KXSHELL is another program.
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity letterCase = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity letterCase = Qt::CaseSensitive;
#endif
    const QFileInfo executable(executablePath);
    // The cheap test first: most processes differ already in their file name.
    if (executable.fileName().compare(fileName, letterCase) != 0)
        return false;
    return QDir::cleanPath(executable.absoluteFilePath())
               .compare(QDir::cleanPath(QFileInfo(absoluteFilePath).absoluteFilePath()), letterCase) == 0;
}
