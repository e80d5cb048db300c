// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The rules an account must follow, whoever makes or changes it: the login dialog,
// kxusers and the accounts service check the same limits and give the same reasons.
class QKxAccountRules
{
public:
    // Ids and passwords have at least this many characters.
    static constexpr int kMinimumLength = 3;
    // The id column holds at most this many characters.
    static constexpr int kMaximumIdLength = 255;
    // A password is hashed as a whole: a bound keeps one request's cost bounded.
    static constexpr int kMaximumPasswordLength = 1024;
    // Accounts of this level or more administer the others.
    static constexpr int kAdministratorLevel = 5;
    // Levels an account may hold.
    static constexpr int kLowestLevel = 0;
    static constexpr int kHighestLevel = 9;

    // Empty when the id may be given to a new account, else why not, for the user.
    static QString IdProblem(const QString& id);
    // Empty when the text may be a new password, else why not.
    static QString PasswordProblem(const QString& password);
    // Empty when the level may be given to an account, else why not.
    static QString LevelProblem(int level);
    static bool IsAdministrator(int level) { return level >= kAdministratorLevel; }
};
