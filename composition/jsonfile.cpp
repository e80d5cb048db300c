// SPDX-License-Identifier: MIT
#include "composition/jsonfile.h"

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
