// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// How a password is kept in the password column. New and changed passwords are
// Argon2id strings (the algorithm, its parameters and its salt inside the text, the
// salt column left empty); rows written before keep a salted SHA3-512 digest and
// still verify, and a successful check of such a row asks for a rewrite.
class QKxPasswordHash
{
public:
    enum Result {
        Wrong,        // the password does not match (or the row is unreadable)
        Right,        // matches, stored in the current form
        RightUpgrade, // matches, stored in the old form or with weaker parameters
    };

    // The Argon2id string of password; empty only when the system is out of memory.
    static QByteArray Hash(const QString& password);
    static Result Verify(const QString& password, const QByteArray& salt, const QByteArray& stored);
    // True for a value written by Hash.
    static bool IsCurrentForm(const QByteArray& stored);

    // The old form, kept for rows written before and for tests that make such rows.
    static QByteArray LegacySalt();
    static QByteArray LegacyDigest(const QString& password, const QByteArray& salt);
    // Same length and same bytes, in a time that depends on the length only.
    static bool SameBytes(const QByteArray& a, const QByteArray& b);
};
