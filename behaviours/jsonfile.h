// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The shell's access to its JSON configuration files. Failures give an empty object
// or false, never an exception or a message: a caller that wants to tell the user asks
// for the problem and logs it with the file's name.

// Limits for every JSON file the shell reads: a busy station that remembers 2,500 forms
// writes an edit file of about 2 MB, a description is a few KB. A larger or deeper
// file is not parsed at all (parsing it could take minutes and gigabytes).
constexpr qint64 MaxJsonFileSize = 8 * 1024 * 1024;
constexpr int MaxJsonNesting = 128;

// Reads the top-level object of a JSON file through the regular-file guard. A missing file leaves *parseError alone;
// otherwise it receives the QJsonParseError code (0 when the text parsed). *problem
// receives why a file that exists gave no data (not a regular file, cannot be opened,
// over the limits, malformed at line and column, top level not an object), and is
// cleared otherwise.
QJsonObject ReadJsonFile(const QString& path, int* parseError = nullptr, QString* problem = nullptr);

// The top-level object of a JSON text, with the nesting limit; *parseError and
// *problem as for ReadJsonFile (a text nested too deeply gives DeepNesting).
QJsonObject ParseJsonObject(const QByteArray& text, int* parseError = nullptr, QString* problem = nullptr);

// Writes the object as indented JSON. The file is replaced atomically (WriteStateFile:
// a fresh file beside it, then a rename; a link at the name is refused, never written
// through), so a crash mid-write never leaves a truncated file. Returns false when the
// file could not be written and committed, with *problem saying why. No directory is
// created. A new file is readable and writable by its owner only; a file that exists
// keeps its mode.
bool WriteJsonFile(const QString& path, const QJsonObject& object, QString* problem = nullptr);

// Writes text that already holds a JSON document, replacing the file atomically like
// WriteJsonFile.
bool WriteTextFile(const QString& path, const QByteArray& text, QString* problem = nullptr);

// Line and column (both from 1) of a byte offset into a UTF-8 text; columns count
// characters, as an editor shows them.
void TextLineColumn(const QByteArray& text, int offset, int* line, int* column);
// The same as "line L, column C", for messages.
QString TextPosition(const QByteArray& text, int offset);
