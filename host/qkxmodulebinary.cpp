// SPDX-License-Identifier: MIT
#include "host/qkxmodulebinary.h"

#include <QRegularExpression>
#include <QtGlobal>

// "libQt6Core.so.6" captures 6, and so does "Qt6Cored.dll". "libfoo.so" does not match and gives
// 0.
int QKxModuleBinary::QtMajorOfLibraryName(const QString& name)
{
    // libQt6Core.so.6 on Linux, Qt6Core.dll (Qt6Cored.dll for debug) on Windows.
    static const QRegularExpression pattern(QStringLiteral("^(?:lib)?Qt(\\d+)[A-Za-z0-9]+(?:\\.so(?:\\.\\d+)*|d?\\.dll)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Only the error is passed through; the refusal is not asked for.
QList<int> QKxModuleBinary::QtMajors(const QString& file, QString* error)
{
    return Inspect(file, error, nullptr);
}

QString QKxModuleBinary::QtMismatch(const QString& file)
{
    QString refusal;
    // A refusal from Inspect comes first, whatever the majors say.
    const QList<int> majors = Inspect(file, nullptr, &refusal);
    if (!refusal.isEmpty())
        return refusal;
    // The majors are ascending, so a file naming both Qt 5 and Qt 6 libraries is reported with 5
    // in a Qt 6 shell. An empty list, meaning no Qt or an unreadable file, falls through to the
    // empty answer, so such a file may be loaded.
    for (int major : majors) {
        if (major != QT_VERSION_MAJOR) {
            return QStringLiteral("it is built against Qt %1, and this shell runs Qt %2: build the module "
                                  "against Qt %3, as the shell is")
                .arg(major)
                .arg(QString::fromLatin1(qVersion()))
                .arg(QT_VERSION_MAJOR);
        }
    }
    return QString();
}
