// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

// The sessions of logged-in accounts. A session is named by a token of 256 random
// bits, handed to the caller that logged in and never stored: the table is keyed by
// a hash of it. A session ends by logout, when the connection that opened it closes
// (the shell exits), when its account is deleted, and after idleSeconds without use.
class QKxAccountsSessions
{
public:
    struct Session
    {
        QString id;
        int level = 0;
        quint32 uid = 0;
        const void* owner = nullptr;
        qint64 lastUseMs = 0;
    };

    QKxAccountsSessions();

    void SetIdleSeconds(int seconds) { m_idleSeconds = seconds; }
    int IdleSeconds() const { return m_idleSeconds; }

    // A new session; the token as text (64 hexadecimal digits).
    QByteArray Open(const QString& id, int level, quint32 uid, const void* owner);
    // The live session of token, or null. touch: the use counts as activity.
    const Session* Find(const QByteArray& token, bool touch);
    // Ends the session of token; false when there was none.
    bool Close(const QByteArray& token);
    void CloseOwnedBy(const void* owner);
    void CloseAccount(const QString& id);
    void SetLevel(const QString& id, int level);
    int Count() const { return m_sessions.size(); }

private:
    static QByteArray Key(const QByteArray& token);

    QHash<QByteArray, Session> m_sessions;
    QElapsedTimer m_clock;
    int m_idleSeconds = 1800;
};
