// SPDX-License-Identifier: MIT
#include "qkxusersexchange.h"
#include "tooloutput.h"

#include "behaviours/statefile.h"

#include "users/qkxusersaudit.h"
#include "users/qkxusersmanager.h"
#include "users/qkxusersstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace kxusers;

// A path whose last part is the database file's name, and which is not a directory, stands for its
// parent. Any other path is taken as the directory itself. Either result ends in '/', so callers
// can append a file name directly: a directory "/data" becomes "/data/".
QString QKxUsersExchange::DirectoryOf(const QString& path)
{
    const QFileInfo info(path);
    QString directory = !info.isDir() && info.fileName() == QLatin1String(statefile::UsersDatabaseName) ? info.path() : path;
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

int QKxUsersExchange::Import(QKxUsersStore& store, const QString& path, bool replace, const QString& actor)
{
    const QString directory = DirectoryOf(path);
    // Reading must not leave an empty users.db behind a mistyped path.
    if (!QFile::exists(directory + QLatin1String(statefile::UsersDatabaseName))) {
        printError(QStringLiteral("no %1 at %2").arg(QLatin1String(statefile::UsersDatabaseName), QDir::toNativeSeparators(path)));
        return kFailed;
    }
    // The station's file is only read from here; the existence check above keeps InitTable from
    // running on a mistyped location.
    QKxUsersManager source(directory);
    if (!source.InitTable()) {
        printError(QStringLiteral("cannot open %1: %2").arg(source.Location(), source.LastErrorText()));
        return kFailed;
    }
    return Copy(source, store, replace, actor);
}

int QKxUsersExchange::Export(QKxUsersStore& store, const QString& path, bool replace, const QString& actor)
{
    const QString directory = DirectoryOf(path);
    // Only the directory has to exist. The database file inside it is left to the target's
    // InitTable.
    if (!QFileInfo(directory).isDir()) {
        printError(QStringLiteral("directory does not exist: %1").arg(QDir::toNativeSeparators(directory)));
        return kFailed;
    }
    QKxUsersManager target(directory);
    if (!target.InitTable()) {
        printError(QStringLiteral("cannot open %1: %2").arg(target.Location(), target.LastErrorText()));
        return kFailed;
    }
    return Copy(store, target, replace, actor);
}

int QKxUsersExchange::Copy(QKxUsersStore& from, QKxUsersStore& to, bool replace, const QString& actor)
{
    QList<QKxUsersStore::Account> accounts;
    if (!from.ReadAccounts(accounts)) {
        printError(QStringLiteral("cannot read the accounts of %1: %2").arg(from.Location(), from.LastErrorText()));
        return kFailed;
    }
    QStringList skipped;
    // The ids the target already had, and kept because replace is off, come back in skipped. When
    // the write fails, the message states that no account was copied.
    if (!to.WriteAccounts(accounts, replace, skipped)) {
        printError(QStringLiteral("nothing copied; cannot write the accounts to %1: %2")
                       .arg(to.Location(), to.LastErrorText()));
        return kFailed;
    }
    int copied = 0;
    // Audit entries are written only after the write succeeded, and only for accounts actually
    // written. Each entry names the source location and the actor.
    for (const QKxUsersStore::Account& account : accounts) {
        if (skipped.contains(account.id))
            continue;
        ++copied;
        QKxUsersAudit::AccountCopied(account.id, account.level, replace, from.Location(), actor);
    }
    // The count is read minus skipped: 5 accounts read with 2 kept gives "copied 3 of 5", followed
    // by one line per kept id.
    printOut(QStringLiteral("copied %1 of %2 accounts from %3 to %4")
                 .arg(copied)
                 .arg(accounts.size())
                 .arg(from.Location(), to.Location()));
    for (const QString& id : skipped)
        printOut(QStringLiteral("kept the existing account %1 (--replace overwrites it)").arg(id));
    return kDone;
}
