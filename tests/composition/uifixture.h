// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QString>

// Writes a small Designer form: a top-level element of the given class and name whose
// body is the raw XML of its properties and child elements.
inline bool writeUiFile(const QString& path, const QString& topClass, const QString& topName,
                        const QString& body = QString())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
        " <class>%1</class>\n <widget class=\"%2\" name=\"%1\">\n%3\n </widget>\n"
        " <resources/>\n <connections/>\n</ui>\n").arg(topName, topClass, body);
    return file.write(text.toUtf8()) > 0;
}

inline QString uiChild(const QString& className, const QString& name, const QString& body = QString())
{
    return QStringLiteral("<widget class=\"%1\" name=\"%2\">%3</widget>\n").arg(className, name, body);
}

inline bool writeTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}
