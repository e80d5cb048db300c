// SPDX-License-Identifier: MIT
#include "behaviours/jsonfile.h"

#include "behaviours/privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

QJsonObject ReadJsonFile(const QString& path, int* parseError, QString* problem)
{
    if (problem)
        problem->clear();
    if (!QFileInfo::exists(path))
        return QJsonObject();
    QFile file(path);
    if (!OpenRegularFile(file, QIODevice::ReadOnly | QIODevice::Text, problem))
        return QJsonObject();
    const QByteArray text = file.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (parseError)
        *parseError = error.error;
    if (problem) {
        if (error.error != QJsonParseError::NoError)
            *problem = error.errorString() + QStringLiteral(" at ") + TextPosition(text, error.offset);
        else if (!doc.isObject())
            *problem = QStringLiteral("the top level is not an object");
    }
    return doc.object();
}

bool WriteJsonFile(const QString& path, const QJsonObject& object)
{
    return WriteTextFile(path, QJsonDocument(object).toJson());
}

bool WriteTextFile(const QString& path, const QByteArray& text)
{
    // The atomic write gives the new file the mode of the file it replaces, and a file
    // that does not exist yet the default mode, readable by everyone. A new file is
    // therefore created private first and then replaced.
    const bool created = CreatePrivateFile(path);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (written && file.write(text) != text.size()) {
        file.cancelWriting();
        written = false;
    }
    written = written && file.commit();
    if (!written && created)
        QFile::remove(path);
    return written;
}

bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem)
{
    const QFileInfo info(file.fileName());
    if (!info.exists()) {
        if (problem)
            *problem = QStringLiteral("no such file");
        return false;
    }
    // Follows links: a link to a regular file is fine.
    if (!info.isFile()) {
        if (problem)
            *problem = info.isDir() ? QStringLiteral("a directory, not a file") : QStringLiteral("not a regular file");
        return false;
    }
    if (!file.open(mode)) {
        if (problem)
            *problem = file.errorString();
        return false;
    }
    return true;
}

void TextLineColumn(const QByteArray& text, int offset, int* line, int* column)
{
    offset = qBound(0, offset, int(text.size()));
    int lines = 1;
    int lineStart = 0;
    for (int i = 0; i < offset; ++i) {
        if (text.at(i) == '\n') {
            ++lines;
            lineStart = i + 1;
        }
    }
    *line = lines;
    // Columns count characters, not bytes, so a message matches what an editor shows.
    *column = QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size() + 1;
}

QString TextPosition(const QByteArray& text, int offset)
{
    int line = 0;
    int column = 0;
    TextLineColumn(text, offset, &line, &column);
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}
