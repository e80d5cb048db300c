// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One JSON state file of the station (the remembered edit values), read once at start
// and saved again and again while the shell runs.
//
// Reading never costs more than MaxJsonFileSize bytes and MaxJsonNesting levels. A
// file over a limit or that cannot be parsed is moved aside once, to
// "<name>.unreadable-<UTC time>", and the shell starts with empty values: a later save
// then never destroys what could still be recovered from it. A link, a FIFO or a file
// of a stranger at the name is refused and left where it is. Each case is one warning
// naming the file and the reason.
//
// A save that fails is logged when saves start failing and again when one succeeds,
// not at every attempt.
class QKxJsonStateFile
{
public:
    explicit QKxJsonStateFile(const QString& path);

    const QString& Path() const { return m_path; }

    // The top-level object of the file; empty when it is missing or not usable.
    QJsonObject Load();

    // Replaces the file's content by text (a JSON document); true when it was written.
    bool Save(const QByteArray& text);

    // Whether the last save failed.
    bool Failing() const { return m_failing; }

private:
    QString m_path;
    bool m_failing = false;
};
