// SPDX-License-Identifier: MIT
#include "behaviours/statefile.h"
#include "behaviours/regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    // Unlike the reading guard, ENOENT is not worded here; openChecked words it itself.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the file open on info is no acceptable state file; empty when it is.
QString unacceptable(const QString& path, const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a directory, not a file");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    // A second name is refused even for a file of this account, since the other name may sit in
    // another account's directory.
    if (info.st_nlink != 1)
        return QStringLiteral("a file with %1 names (a hard link)").arg(info.st_nlink);
    if (info.st_mode & S_IWOTH)
        return QStringLiteral("writable by every account");
    // A file of this account or root passes without looking at the directory.
    if (info.st_uid == ::geteuid() || info.st_uid == 0)
        return QString();
    struct stat directory = {};
    // Another owner passes only when the file's group is the directory's group; a directory that
    // cannot be stat'ed refuses it.
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &directory) == 0
        && directory.st_gid == info.st_gid)
        return QString();
    return QStringLiteral("owned by another account outside the directory's group");
}

// Opens path without following a link and checks it; -1 with *problem (and *missing
// for a name that does not exist) otherwise.
int openChecked(const QString& path, struct stat* info, QString* problem, bool* missing = nullptr)
{
    // Reset first so that every failure but ENOENT leaves *missing false.
    if (missing)
        *missing = false;
    // O_NOFOLLOW always applies here, whoever owns the directory: ELOOP then means the name itself
    // is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (missing)
            *missing = error == ENOENT;
        if (problem)
            *problem = error == ELOOP ? QStringLiteral("a symbolic link, not a file")
                                      : error == ENOENT ? QStringLiteral("no such file") : systemReason(error);
        return -1;
    }
    QString why;
    if (::fstat(fd, info) != 0)
        why = systemReason(errno);
    else
        why = unacceptable(path, *info);
    // A refused file is closed here; only an accepted descriptor reaches the caller.
    if (!why.isEmpty()) {
        ::close(fd);
        if (problem)
            *problem = why;
        return -1;
    }
    return fd;
}

} // namespace

StateFileRead ReadStateFile(const QString& path, qint64 maxSize, QByteArray* data, QString* problem)
{
    // Cleared up front so Missing and Refused leave *data empty.
    data->clear();
    struct stat info = {};
    bool missing = false;
    const int fd = openChecked(path, &info, problem, &missing);
    if (fd < 0)
        return missing ? StateFileRead::Missing : StateFileRead::Refused;
    const auto tooLarge = [&] {
        ::close(fd);
        data->clear();
        if (problem)
            *problem = QStringLiteral("larger than %1 bytes").arg(maxSize);
        return StateFileRead::TooLarge;
    };
    // The size at open is judged before any byte is read; growth during the read is caught by
    // ReadDescriptor with the same limit.
    if (info.st_size > maxSize)
        return tooLarge();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    data->reserve(int(info.st_size));
    const DescriptorRead read = ReadDescriptor(fd, maxSize, data, problem);
    if (read == DescriptorRead::TooLarge)
        return tooLarge();
    // A failed read counts as Refused; ReadDescriptor has already set *problem and cleared *data.
    if (read == DescriptorRead::Failed) {
        ::close(fd);
        return StateFileRead::Refused;
    }
    ::close(fd);
    // Cleared on success, so a caller can tell a stale reason from a fresh one.
    if (problem)
        problem->clear();
    return StateFileRead::Read;
}

bool WriteStateFile(const QString& path, const QByteArray& data, QString* problem)
{
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    // Mode of a new file when nothing exists at the name: owner read and write only.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat old = {};
    // lstat does not follow a link, so a link at the name is seen and refused rather than its
    // target judged.
    if (::lstat(name.constData(), &old) == 0) {
        if (S_ISLNK(old.st_mode))
            return fail(QStringLiteral("a symbolic link, not a file"));
        if (!S_ISREG(old.st_mode))
            return fail(S_ISDIR(old.st_mode) ? QStringLiteral("a directory, not a file")
                                             : QStringLiteral("not a regular file"));
        // Only permission bits are carried over: an old 0644 file gives 0644, while setuid, setgid
        // and sticky bits are dropped by the 0777 mask.
        mode = old.st_mode & 0777;
    } else if (errno != ENOENT) {
        return fail(systemReason(errno));
    }

    const QFileInfo info(path);
    // The temporary file is a hidden name in the same directory, so the rename stays on one
    // filesystem: "/d/uiedit.json" becomes "/d/.uiedit.json.XXXXXX", and mkostemp replaces the six
    // X's.
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName())
        + QByteArrayLiteral(".XXXXXX");
    // mkostemp creates the name with O_CREAT | O_EXCL and mode 0600: nothing that
    // exists, a link least of all, is ever opened.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(systemReason(errno));
    // Closes and removes the temporary file so that only the name's old content is left behind.
    const auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    };
    // fchmod acts on the descriptor, never on a name someone could swap.
    if (::fchmod(fd, mode) != 0)
        return discard(errno);
    qint64 written = 0;
    // The loop writes again after a partial write; a write of zero bytes counts as ENOSPC so the
    // loop cannot spin. Empty data skips the loop and leaves an empty file.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(n < 0 ? errno : ENOSPC);
        written += n;
    }
    // fsync runs before the rename, so the name never points at content not yet on disk.
    if (::fsync(fd) != 0)
        return discard(errno);
    // close can report a delayed write error; the temporary file is then removed too.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    }
    // The rename replaces the name, whatever it has become meanwhile: a link put there
    // since the check above is replaced, never its target written.
    if (::rename(temporary.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    }
    return true;
}

QString MoveStateFileAside(const QString& path, QString* problem)
{
    // The stamp has one-second resolution, so moves within the same second need the numbered names
    // below.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    // At most 100 names are tried: the stamp alone, then the stamp with "-2" through "-100".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        QString target = path + QStringLiteral(".unreadable-") + stamp;
        if (attempt > 1)
            target += QStringLiteral("-%1").arg(attempt);
        // RENAME_NOREPLACE: an earlier file moved aside, or anything another account
        // placed under the coming name, stays as it is.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0)
            return target;
        // Only EEXIST moves on to the next name; any other error ends the attempt.
        if (errno != EEXIST) {
            if (problem)
                *problem = systemReason(errno);
            return QString();
        }
    }
    if (problem)
        *problem = QStringLiteral("every name for it is taken");
    return QString();
}

bool OpenStateFileWith(const QString& path, const std::function<bool()>& open, QString* problem)
{
    // Cleared first, so an empty *problem on failure can only mean open() failed.
    if (problem)
        problem->clear();
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = QStringLiteral("%1 is %2").arg(path, why);
        return false;
    };
    struct stat before = {};
    QString why;
    // The descriptor serves only for the checks and is closed at once; device and inode are kept
    // in before.
    int fd = openChecked(path, &before, &why);
    if (fd < 0)
        return fail(why);
    ::close(fd);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        struct stat info = {};
        // A side file that is absent, or cannot be lstat'ed at all, passes; one that exists as a
        // link, FIFO or directory is refused.
        if (::lstat(QFile::encodeName(side).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (problem)
                *problem = QStringLiteral("%1 is not a regular file").arg(side);
            return false;
        }
    }
    // open() failing returns false with *problem still empty, as the header promises.
    if (!open())
        return false;
    struct stat after = {};
    fd = openChecked(path, &after, &why);
    if (fd < 0)
        return fail(why);
    ::close(fd);
    // Device and inode must both match; equal inode numbers on different devices are different
    // files.
    if (before.st_dev != after.st_dev || before.st_ino != after.st_ino)
        return fail(QStringLiteral("replaced by another file while it was opened"));
    return true;
}
