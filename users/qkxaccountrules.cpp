// SPDX-License-Identifier: MIT
#include "users/qkxaccountrules.h"

QString QKxAccountRules::IdProblem(const QString& id)
{
    // Sizes count UTF-16 code units, so a character outside the Basic Multilingual Plane counts as
    // two.
    if (id.size() < kMinimumLength)
        return QStringLiteral("the id needs at least %1 characters").arg(kMinimumLength);
    if (id.size() > kMaximumIdLength)
        return QStringLiteral("the id has more than %1 characters").arg(kMaximumIdLength);
    // Only C0 controls and DEL are refused; other control characters such as U+0080 to U+009F
    // pass.
    for (const QChar c : id) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the id holds a control character");
    }
    // An empty string means the id breaks none of the rules.
    return QString();
}

QString QKxAccountRules::PasswordProblem(const QString& password)
{
    if (password.size() < kMinimumLength)
        return QStringLiteral("the password needs at least %1 characters").arg(kMinimumLength);
    if (password.size() > kMaximumPasswordLength)
        return QStringLiteral("the password has more than %1 characters").arg(kMaximumPasswordLength);
    return QString();
}

QString QKxAccountRules::LevelProblem(int level)
{
    // Both bounds are inclusive, so kLowestLevel and kHighestLevel themselves are accepted.
    if (level < kLowestLevel || level > kHighestLevel)
        return QStringLiteral("the level must be %1 to %2").arg(kLowestLevel).arg(kHighestLevel);
    return QString();
}
