// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

// The process's start-up and shutdown sequence.
namespace QKxStartup {

// Runs the whole life of the shell process and returns its exit code.
int Main(int argc, char** argv);

// The global thread pool's size for a reported maximum of reported threads.
int ThreadPoolSize(int reported);

// The executable file the process runs, from its first argument: an argument holding a
// slash is taken relative to the current directory and its links are resolved; a bare
// name (found through PATH), an empty argument, one that names no file or one that names
// another file than the one this process runs falls back to the executable the system
// reports for this process.
QString ExecutablePath(const QString& argv0);

// Kills every other running copy of the executable file fileName at absoluteFilePath
// and waits up to waitMs for them to end. Returns the ids it killed.
QList<qint64> KillOtherCopies(const QString& fileName, const QString& absoluteFilePath, int waitMs);

} // namespace QKxStartup
