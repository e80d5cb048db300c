// SPDX-License-Identifier: MIT
#include "host/qkxstatedirectory.h"

#include "behaviours/statefile.h"

#include <QJsonValue>

const QString QKxStateDirectory::UsersFileName = QString::fromLatin1(statefile::UsersDatabaseName);
const QString QKxStateDirectory::EditsFileName = QString::fromLatin1(statefile::EditValuesName);
const QString QKxStateDirectory::LanguagesFileName = QString::fromLatin1(statefile::LanguagesName);

QString QKxStateDirectory::FromDescription(const QJsonObject& description)
{
    QString directory = description.value(QStringLiteral("state_dir")).toString();
    if (!directory.isEmpty() && !directory.endsWith(QLatin1Char('/')) && !directory.endsWith(QLatin1Char('\\')))
        directory += QLatin1Char('/');
    return directory;
}

bool QKxStateDirectory::PrepareFiles(const QString& directory, bool withUsersFile)
{
    bool ok = true;
    // An empty file is an empty SQLite database; the edits start as an empty object.
    if (withUsersFile)
        ok = CreateShared(directory + UsersFileName, QByteArray()) && ok;
    ok = CreateShared(directory + EditsFileName, QByteArrayLiteral("{\n}\n")) && ok;
    // Each account's language: every operator account reads and writes it.
    ok = CreateShared(directory + LanguagesFileName, QByteArrayLiteral("{\n}\n")) && ok;
    return ok;
}
