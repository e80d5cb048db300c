// SPDX-License-Identifier: MIT
#include "composition/jsonfile.h"

#include "composition/privatefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

QJsonObject ReadJsonFile(const QString& path, int* parseError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (parseError)
        *parseError = error.error;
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
