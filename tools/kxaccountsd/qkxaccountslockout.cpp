// SPDX-License-Identifier: MIT
#include "qkxaccountslockout.h"

#include <algorithm>

namespace {

QString accountKey(const QString& id)
{
    // Accounts and callers share one table; the prefixes keep an account id "7" apart from uid 7.
    return QStringLiteral("a:") + id;
}

QString callerKey(quint32 uid)
{
    return QStringLiteral("u:") + QString::number(uid);
}

} // namespace

QKxAccountsLockout::QKxAccountsLockout()
{
    m_clock.start();
}

int QKxAccountsLockout::WaitAfter(int failures)
{
    // With kFreeFailures 5: 4 failures wait 0 s, 5 wait 1 s, 6 wait 2 s, 10 wait 32 s, and 11 or
    // more give 64 capped to 60 s.
    if (failures < kFreeFailures)
        return 0;
    const int doublings = std::min(failures - kFreeFailures, 6);
    return std::min(1 << doublings, kMaximumWaitSeconds);
}

qint64 QKxAccountsLockout::RemainingMs(const QString& key) const
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return 0;
    // The wait counts from the latest failure, so each new failure restarts it with the longer
    // wait.
    const qint64 due = found->lastMs + qint64(WaitAfter(found->failures)) * 1000;
    return std::max<qint64>(0, due - m_clock.elapsed());
}

int QKxAccountsLockout::WaitSeconds(const QString& id, quint32 uid) const
{
    const qint64 ms = std::max(RemainingMs(accountKey(id)), RemainingMs(callerKey(uid)));
    // The longer of the two waits, rounded up: 1001 ms is reported as 2 s, so a caller who comes
    // back after that long is never early.
    return int((ms + 999) / 1000);
}

void QKxAccountsLockout::Count(const QString& key)
{
    Entry& entry = m_entries[key];
    // The count stops at 1000, so it cannot overflow; the wait reached its 60 s cap long before
    // that.
    entry.failures = std::min(entry.failures + 1, 1000);
    entry.lastMs = m_clock.elapsed();
}

void QKxAccountsLockout::Failed(const QString& id, quint32 uid)
{
    // Pruning runs only when the table is full, before the two keys of this failure are counted.
    if (m_entries.size() >= kMaximumEntries)
        Prune();
    Count(accountKey(id));
    Count(callerKey(uid));
}

void QKxAccountsLockout::Succeeded(const QString& id, quint32 uid)
{
    // Both counts are removed rather than zeroed, so a success also frees room in the table.
    m_entries.remove(accountKey(id));
    m_entries.remove(callerKey(uid));
}

// Counts whose last failure lies longer back than the longest wait, and a quarter
// hour, are forgotten; the table stays bounded even when that frees nothing, by
// dropping the oldest.
void QKxAccountsLockout::Prune()
{
    const qint64 now = m_clock.elapsed();
    const qint64 keepMs = 15 * 60 * 1000;
    // An entry untouched for over 15 minutes goes; that is far beyond the longest wait of 60 s, so
    // no entry still locking anyone is lost here.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->lastMs > keepMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
    // If the table is still full, each pass scans all entries and removes the one with the
    // earliest last failure, until it is below the bound.
    while (m_entries.size() >= kMaximumEntries) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastMs < oldest->lastMs)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
}
