// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole file for inspection, refusing anything that is not a regular file
// (FIFOs, devices, directories: opening them could block or never end) and anything
// larger than maxSize. On failure, *reason says why in a few words.
bool ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* data, QString* reason);
