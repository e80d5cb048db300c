// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

// The shell's access to its JSON configuration files. Failures give an empty object
// or false, never an exception or a message.

// Reads the top-level object of a JSON file. A missing file leaves *parseError alone;
// otherwise it receives the QJsonParseError code (0 when the text parsed).
QJsonObject ReadJsonFile(const QString& path, int* parseError = nullptr);

// Writes the object as indented JSON. The file is replaced atomically (a temporary
// file in the same directory, then a rename), so a crash mid-write never leaves a
// truncated file. Returns false when the file could not be written and committed.
// No directory is created. A new file is readable and writable by its owner only; a
// file that exists keeps its mode.
bool WriteJsonFile(const QString& path, const QJsonObject& object);

// Writes text that already holds a JSON document, replacing the file atomically like
// WriteJsonFile.
bool WriteTextFile(const QString& path, const QByteArray& text);
