// SPDX-License-Identifier: MIT
#include "qkxaccountssessions.h"

#include <sodium.h>

namespace {
const int kTokenBytes = 32;
}

QKxAccountsSessions::QKxAccountsSessions()
{
    m_clock.start();
}

// The key is a BLAKE2b hash of the token's hexadecimal text, not of the raw random bytes, so Open,
// Find and Close all hash exactly what the caller holds, and the table never holds a token that
// could be replayed.
QByteArray QKxAccountsSessions::Key(const QByteArray& token)
{
    QByteArray key(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char*>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return key;
}

QByteArray QKxAccountsSessions::Open(const QString& id, int level, quint32 uid, const void* owner)
{
    // 32 random bytes give the 256-bit token; the caller gets them as 64 hex digits, and the raw
    // bytes are wiped once encoded.
    QByteArray random(kTokenBytes, '\0');
    randombytes_buf(random.data(), size_t(random.size()));
    const QByteArray token = random.toHex();
    sodium_memzero(random.data(), size_t(random.size()));
    Session session;
    session.id = id;
    session.level = level;
    session.uid = uid;
    session.owner = owner;
    session.lastUseMs = m_clock.elapsed();
    m_sessions.insert(Key(token), session);
    return token;
}

const QKxAccountsSessions::Session* QKxAccountsSessions::Find(const QByteArray& token, bool touch)
{
    // Any token that is not exactly 64 characters is refused before hashing; the characters
    // themselves are not checked.
    if (token.size() != kTokenBytes * 2)
        return nullptr;
    const auto found = m_sessions.find(Key(token));
    if (found == m_sessions.end())
        return nullptr;
    const qint64 now = m_clock.elapsed();
    // Expiry is lazy: an idle session is erased only when it is looked up. With 1800 seconds, a
    // session last used 1,800,001 ms ago is gone, and idleSeconds of 0 or less turns expiry off.
    if (m_idleSeconds > 0 && now - found->lastUseMs > qint64(m_idleSeconds) * 1000) {
        m_sessions.erase(found);
        return nullptr;
    }
    // With touch false the lookup checks the session without extending its life.
    if (touch)
        found->lastUseMs = now;
    return &found.value();
}

bool QKxAccountsSessions::Close(const QByteArray& token)
{
    // The length test short-circuits, so a malformed token is never hashed and simply reports no
    // session.
    return token.size() == kTokenBytes * 2 && m_sessions.remove(Key(token)) > 0;
}

void QKxAccountsSessions::CloseOwnedBy(const void* owner)
{
    // erase returns the next iterator, which keeps the walk valid while removing entries.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->owner == owner)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

void QKxAccountsSessions::CloseAccount(const QString& id)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->id == id)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

// Live sessions take the new level at once, without a new login.
void QKxAccountsSessions::SetLevel(const QString& id, int level)
{
    for (Session& session : m_sessions) {
        if (session.id == id)
            session.level = level;
    }
}
