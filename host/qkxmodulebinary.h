// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

// What the file of a module says about itself before it is loaded. A module built
// against another Qt major version than the shell's would bring a second Qt into the
// process: its static initialisers alone can crash it, so the file is read, not
// loaded, to find out.
class QKxModuleBinary
{
public:
    // The Qt major versions of the Qt libraries that the file names among its direct
    // dependencies (libQt5Core.so.5, libQt6Widgets.so.6, ...), each once, ascending.
    // Empty when it names none, or when the file cannot be read as a library of this
    // platform; error, when given, then says why (empty for a library without Qt).
    static QList<int> QtMajors(const QString& file, QString* error = nullptr);

    // QtMajors, and in *refusal why the file must not reach the dynamic loader at all:
    // something other than a regular file is in its place (a FIFO would block the
    // start), or its dynamic section is malformed (counts or string offsets beyond the
    // file or its string table, which the loader would trust). Empty when nothing of
    // that is wrong, including a file that does not exist or is no ELF file.
    static QList<int> Inspect(const QString& file, QString* error, QString* refusal);

    // Why the module file must not be loaded into this shell: the refusal of Inspect,
    // or it names the libraries of another Qt major version. Empty when it may be
    // loaded, which includes a file that names no Qt library at all or cannot be read
    // (loading then says more).
    static QString QtMismatch(const QString& file);

    // The Qt major version of a library's file name: 5 for "libQt5Gui.so.5", 0 for a
    // name that is not one of Qt's libraries.
    static int QtMajorOfLibraryName(const QString& name);
};
