// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Slows down guessing: failed password checks are counted per account and per
// calling user id. After kFreeFailures failures in a row, each further check of that
// account, or by that caller, is taken only after a wait that doubles with every
// failure, up to kMaximumWaitSeconds. A success resets both counts. The counts live
// in the service, so a restarted shell starts no afresh.
class QKxAccountsLockout
{
public:
    static constexpr int kFreeFailures = 5;
    static constexpr int kMaximumWaitSeconds = 60;
    // Counts kept at most; the oldest settled ones are dropped first.
    static constexpr int kMaximumEntries = 4096;

    QKxAccountsLockout();

    // Seconds (rounded up) before a check of id by uid is taken; 0 when it is taken now.
    int WaitSeconds(const QString& id, quint32 uid) const;
    void Failed(const QString& id, quint32 uid);
    void Succeeded(const QString& id, quint32 uid);

    // The wait after this many failures in a row.
    static int WaitAfter(int failures);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    qint64 RemainingMs(const QString& key) const;
    void Count(const QString& key);
    void Prune();

    QHash<QString, Entry> m_entries;
    QElapsedTimer m_clock;
};
