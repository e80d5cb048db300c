// SPDX-License-Identifier: MIT
#include "users/qkxpasswordhash.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>

#include <sodium.h>

namespace {

const char kPrefix[] = "$argon2id$";
const int kLegacySaltUuids = 10;
const int kLegacyDigestSize = 64;

// Two passes over 19 MiB, one lane: the smallest of the commonly recommended Argon2id
// settings, a few hundredths of a second per check on a station, and memory enough to
// make every guess of a stolen store cost as much. Stored strings carry their own
// parameters; a row of weaker ones is rewritten at its next login.
const unsigned long long kOpsLimit = 2;
const size_t kMemLimit = 19 * 1024 * 1024;

bool ready()
{
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

} // namespace

bool QKxPasswordHash::IsCurrentForm(const QByteArray& stored)
{
    return stored.startsWith(kPrefix);
}

QByteArray QKxPasswordHash::Hash(const QString& password)
{
    if (!ready())
        return QByteArray();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), kOpsLimit,
                              kMemLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return QByteArray();
    return QByteArray(out);
}

QKxPasswordHash::Result QKxPasswordHash::Verify(const QString& password, const QByteArray& salt,
                                                const QByteArray& stored)
{
    if (IsCurrentForm(stored)) {
        if (!ready() || size_t(stored.size()) >= crypto_pwhash_STRBYTES)
            return Wrong;
        // The stored text as the C string the library expects, whatever the column held.
        char text[crypto_pwhash_STRBYTES] = {};
        std::copy(stored.constBegin(), stored.constEnd(), text);
        const QByteArray utf8 = password.toUtf8();
        if (crypto_pwhash_str_verify(text, utf8.constData(), static_cast<unsigned long long>(utf8.size())) != 0)
            return Wrong;
        return crypto_pwhash_str_needs_rehash(text, kOpsLimit, kMemLimit) == 0 ? Right : RightUpgrade;
    }
    if (stored.size() != kLegacyDigestSize)
        return Wrong;
    return SameBytes(LegacyDigest(password, salt), stored) ? RightUpgrade : Wrong;
}

QByteArray QKxPasswordHash::LegacySalt()
{
    QByteArray salt;
    salt.reserve(kLegacySaltUuids * 16);
    for (int i = 0; i < kLegacySaltUuids; ++i)
        salt.append(QUuid::createUuid().toRfc4122());
    return salt;
}

QByteArray QKxPasswordHash::LegacyDigest(const QString& password, const QByteArray& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha3_512);
    hash.addData(password.toUtf8());
    hash.addData(salt);
    return hash.result();
}

bool QKxPasswordHash::SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}
