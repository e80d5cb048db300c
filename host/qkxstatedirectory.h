// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Where a station keeps what the shell writes while it runs: the accounts (users.db)
// and the remembered edit values (uiedit.json). A description whose "state_dir" member
// names a directory moves both there, so that an installation whose program files are
// read-only still works for every operator account; without that member they stay
// where they always were (users.db in the first library directory, uiedit.json in
// the ui directory). The state directory is never a library directory.
class QKxStateDirectory
{
public:
    // The "state_dir" member of the description, ending in a separator; empty when the
    // member is absent, not a string or empty.
    static QString FromDescription(const QJsonObject& description);

    // Makes sure the files the shell keeps in the state directory exist, creating any
    // that is missing empty with read and write access for its owner and group only
    // (the directory's group is the station's operators). An existing file keeps its
    // mode. Later writers keep the mode of the file they replace, so it holds for good.
    // Returns false when a file could not be created. A station whose accounts are kept
    // elsewhere (the accounts service, a PostgreSQL server) gets no users.db there: an
    // empty store writable by every operator would only invite a wrong set-up.
    static bool PrepareFiles(const QString& directory, bool withUsersFile = true);

    // The files PrepareFiles creates.
    static const QString UsersFileName;
    static const QString EditsFileName;
    static const QString LanguagesFileName;

private:
    // Creates path with the given content and mode 0660 unless it exists (true then).
    static bool CreateShared(const QString& path, const QByteArray& content);
};
