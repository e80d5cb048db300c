// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The group id of name, which may also be the number itself; false when there is no
// such group.
bool LookUpGroupId(const QString& name, quint32* gid);
