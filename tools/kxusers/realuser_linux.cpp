// SPDX-License-Identifier: MIT
#include "realuser.h"

#include <QByteArray>

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString RealUserName()
{
    const uid_t uid = ::getuid();
    // sysconf gives -1 when the system sets no bound, so 16384 bytes are then used to hold the
    // strings getpwuid_r copies out.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry = {};
    passwd* found = nullptr;
    // A failed lookup, a null result or an empty name all fall through to the "uid:N" form, e.g.
    // "uid:1000".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid:") + QString::number(uid);
}
