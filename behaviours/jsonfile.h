// SPDX-License-Identifier: MIT
#pragma once

#include <QIODevice>
#include <QJsonObject>
#include <QString>

class QFile;

// The shell's access to its JSON configuration files. Failures give an empty object
// or false, never an exception or a message: a caller that wants to tell the user asks
// for the problem and logs it with the file's name.

// Reads the top-level object of a JSON file. A missing file leaves *parseError alone;
// otherwise it receives the QJsonParseError code (0 when the text parsed). *problem
// receives why a file that exists gave no data (not a regular file, cannot be opened,
// malformed at line and column, top level not an object), and is cleared otherwise.
QJsonObject ReadJsonFile(const QString& path, int* parseError = nullptr, QString* problem = nullptr);

// Writes the object as indented JSON. The file is replaced atomically (a temporary
// file in the same directory, then a rename), so a crash mid-write never leaves a
// truncated file. Returns false when the file could not be written and committed.
// No directory is created. A new file is readable and writable by its owner only; a
// file that exists keeps its mode.
bool WriteJsonFile(const QString& path, const QJsonObject& object);

// Writes text that already holds a JSON document, replacing the file atomically like
// WriteJsonFile.
bool WriteTextFile(const QString& path, const QByteArray& text);

// Opens file (its name already set) for reading, but only when the name leads to a
// regular file: opening a FIFO or a device would wait for a writer that never comes.
// On failure *problem says why.
bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* problem = nullptr);

// Line and column (both from 1) of a byte offset into a UTF-8 text; columns count
// characters, as an editor shows them.
void TextLineColumn(const QByteArray& text, int offset, int* line, int* column);
// The same as "line L, column C", for messages.
QString TextPosition(const QByteArray& text, int offset);
