// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: one offscreen application for the whole run, a scratch
// ui directory that is emptied between inputs, and the split of one input into the
// files of that directory.
namespace KxFuzz {

// Makes the application object once (offscreen, Qt's messages dropped) and returns the
// scratch directory, ending in a separator.
QString Start();

// Removes every file of the scratch directory, then writes the fixed files named in
// keep again: a target's fixed files live in memory and never change between inputs.
void ClearScratch();
bool WriteScratch(const QString& name, const QByteArray& content);

// Copies a file of the source tree into the scratch directory.
QByteArray SourceFile(const QString& relativePath);

// Splits an input into files. A line "%% NAME" starts the file NAME; the text before
// the first such line is the file defaultName. Names are plain file names of letters,
// digits, '_', '-' and '.', not starting with '.'; a section with another name is
// dropped, and at most MaxFiles files are made (a later section of a name already
// made replaces it).
constexpr int MaxFiles = 8;
QList<QPair<QString, QByteArray>> SplitFiles(const uint8_t* data, size_t size, const QString& defaultName);

// Deletes the objects whose deletion is pending, so nothing of one input survives
// into the next.
void Settle();

} // namespace KxFuzz
