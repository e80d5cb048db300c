// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Files that hold the operators' secrets or data (the account database, the saved
// edit values) are created readable and writable by their owner only. An existing
// file is never touched, so a mode an installer gave it (for example group access)
// stays as it is.

// Creates path as an empty file with owner-only access when nothing exists at path
// yet; the mode is set by the creating call itself, so the file is never readable by
// others, not even for a moment. True when this call created the file; false when
// something exists at path already or it cannot be created.
bool CreatePrivateFile(const QString& path);
