// SPDX-License-Identifier: MIT
#include "host/qkxmodulebinary.h"

// The import table of a PE file is not read yet: a module is loaded as it is, and a
// module of another Qt fails the way Windows makes it fail.
QList<int> QKxModuleBinary::Inspect(const QString& file, QString* error, QString* refusal)
{
    Q_UNUSED(file);
    if (refusal)
        refusal->clear();
    if (error)
        *error = QStringLiteral("the import table is not read on this platform");
    return {};
}
