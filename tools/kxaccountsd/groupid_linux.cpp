// SPDX-License-Identifier: MIT
#include "groupid.h"

#include <grp.h>
#include <unistd.h>

#include <vector>

bool LookUpGroupId(const QString& name, quint32* gid)
{
    bool number = false;
    // A name that reads wholly as an unsigned number is taken as the gid itself, with no check
    // that such a group exists: "100" gives 100.
    const uint value = name.toUInt(&number);
    if (number) {
        *gid = value;
        return true;
    }
    // sysconf gives -1 when the system sets no bound; 16384 bytes are then used for the entry's
    // strings.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    group entry = {};
    group* found = nullptr;
    const QByteArray local = name.toLocal8Bit();
    if (::getgrnam_r(local.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *gid = quint32(found->gr_gid);
    return true;
}
