// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Finding and ending the other running copies of one executable file.
//
// A copy is a process whose executable has the same file name and the same absolute
// path, compared letter for letter (without regard to letter case on Windows only),
// and on Linux also the same file (device and inode), unless its file was replaced
// since it started. Processes that cannot be
// inspected (other users' processes, kernel threads, processes that ended meanwhile)
// are not listed; the calling process is listed like any other.

// The ids of the running processes of the executable fileName at absoluteFilePath,
// in the order the system lists them. Both arguments are UTF-8.
QList<qint64> ListSameExecutableProcesses(const QByteArray& fileName, const QByteArray& absoluteFilePath);

// Whether executablePath (the path a process runs, as the system reports it) names
// the executable fileName at absoluteFilePath: file names first, then the normalised
// absolute paths, letter case mattering except on Windows.
bool IsSameExecutable(const QString& executablePath, const QString& fileName, const QString& absoluteFilePath);

// The path of the executable that process pid runs, as the system reports it, with any
// mark of a replaced file removed; empty when the process cannot be inspected.
QString ProcessExecutablePath(qint64 pid);

// Whether path names the very file the calling process runs (the same file system and
// file, so a link or another name of it counts, a copy or another program does not).
bool IsOwnExecutable(const QString& path);

// Ends process pid at once, as with exit code 9 (SIGKILL on Linux). False when it
// cannot be signalled (it is gone or belongs to someone else).
bool KillProcess(qint64 pid);

// Waits, polling, until every process of pids has ended (a zombie counts as ended) or
// timeoutMs has passed. True when all of them ended.
bool WaitForProcessesToEnd(const QList<qint64>& pids, int timeoutMs);
