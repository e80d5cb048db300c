// SPDX-License-Identifier: MIT
// The process list read from /proc.
#include "host/processlist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The kernel appends this to the executable link of a process whose file was
// deleted or replaced on disk; such a process still runs that executable.
const char kDeletedMark[] = " (deleted)";

bool IsProcessDirectory(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// True while pid exists and has not yet become a zombie.
bool IsProcessAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": the command may itself hold parentheses, so the state is the
    // first field after the last closing one.
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X' && state != 'x';
}

// Whether the executable behind the link /proc/<pid>/exe was deleted or replaced.
bool isReplaced(const QByteArray& link)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    return length > 0 && QByteArray(buffer, int(length)).endsWith(kDeletedMark);
}

} // namespace

QString ProcessExecutablePath(qint64 pid)
{
    const QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    if (length <= 0)
        return QString();
    QByteArray target(buffer, int(length));
    if (target.endsWith(kDeletedMark))
        target.chop(int(sizeof(kDeletedMark) - 1));
    return QString::fromUtf8(target);
}

bool IsOwnExecutable(const QString& path)
{
    // The kernel's link to the running executable leads to its file even when the
    // path it was started by has been renamed or removed since.
    struct stat own = {};
    struct stat named = {};
    if (path.isEmpty() || ::stat("/proc/self/exe", &own) != 0
        || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

QList<qint64> ListSameExecutableProcesses(const QByteArray& fileName, const QByteArray& absoluteFilePath)
{
    QList<qint64> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    const QString name = QString::fromUtf8(fileName);
    const QString path = QString::fromUtf8(absoluteFilePath);
    struct stat file = {};
    const bool fileThere = ::stat(absoluteFilePath.constData(), &file) == 0;
    while (dirent* entry = ::readdir(proc)) {
        if (!IsProcessDirectory(entry->d_name))
            continue;
        const qint64 pid = QByteArray(entry->d_name).toLongLong();
        if (!IsSameExecutable(ProcessExecutablePath(pid), name, path))
            continue;
        // The same path must also be the same file: a process of another mount
        // namespace may run another program under that path. The one exception is a
        // copy whose file was replaced since it started (an update): the kernel marks
        // its link as deleted, and the path is all that is left to compare.
        const QByteArray link = QByteArray("/proc/") + QByteArray(entry->d_name) + QByteArray("/exe");
        struct stat running = {};
        const bool same = ::stat(link.constData(), &running) == 0 && fileThere && running.st_dev == file.st_dev
            && running.st_ino == file.st_ino;
        if (same || isReplaced(link))
            result.append(pid);
    }
    ::closedir(proc);
    return result;
}

bool KillProcess(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

bool WaitForProcessesToEnd(const QList<qint64>& pids, int timeoutMs)
{
    QList<qint64> remaining = pids;
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        for (int i = remaining.size() - 1; i >= 0; --i) {
            if (!IsProcessAlive(remaining.at(i)))
                remaining.removeAt(i);
        }
        if (remaining.isEmpty())
            return true;
        if (elapsed.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}
