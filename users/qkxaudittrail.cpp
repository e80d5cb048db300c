// SPDX-License-Identifier: MIT
#include "users/qkxaudittrail.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <sodium.h>

namespace {

// Guards g_path and g_ownOnly together, so a reader always gets a pair set by one SetPath call
// even while another thread changes them.
QMutex g_pathMutex;
QString g_path;
// When true, the path-taking Append does not accept a file owned by the directory's group, only
// one owned by this account or root.
bool g_ownOnly = false;

const QString kPrev = QStringLiteral("prev");
const QString kEvent = QStringLiteral("event");
const QString kTorn = QStringLiteral("torn");

// The lines of data without their line feeds; the last one is there only when it has
// bytes (a file ending in a line feed has no empty last line).
QList<QByteArray> linesOf(const QByteArray& data, bool* lastUnterminated)
{
    // split leaves an empty last element when data ends in a line feed: "a\nb\n" gives
    // ["a","b",""], trimmed to two lines with lastUnterminated false, while "a\nb" gives two lines
    // with it true; empty data gives no lines.
    QList<QByteArray> lines = data.split('\n');
    *lastUnterminated = !data.isEmpty() && !data.endsWith('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A line counts as a record only as a JSON object whose prev and event are strings; anything else,
// such as a cut line, is handled by Verify as a torn candidate.
bool parseRecord(const QByteArray& line, QJsonObject* record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *record = document.object();
    return record->value(kPrev).isString() && record->value(kEvent).isString();
}

} // namespace

// Gives the constexpr array a definition for code that takes its address under the rules before
// C++17.
constexpr char QKxAuditTrail::FileName[];

void QKxAuditTrail::SetPath(const QString& path, bool ownOnly)
{
    QMutexLocker lock(&g_pathMutex);
    g_path = path;
    g_ownOnly = ownOnly;
}

QString QKxAuditTrail::Path()
{
    QMutexLocker lock(&g_pathMutex);
    return g_path;
}

QJsonObject QKxAuditTrail::Event(const QString& event, const QStringList& ids, const QList<int>& levels,
                                 const QString& result)
{
    QJsonArray levelArray;
    for (int level : levels)
        levelArray.append(level);
    // The time is taken when the record is built, not when it is written, so a record that waits
    // for the file lock keeps the earlier time.
    return QJsonObject{ { QStringLiteral("time"),
                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
                        { QStringLiteral("station"), QSysInfo::machineHostName() },
                        { kEvent, event },
                        { QStringLiteral("ids"), QJsonArray::fromStringList(ids) },
                        { QStringLiteral("levels"), levelArray },
                        { QStringLiteral("result"), result } };
}

bool QKxAuditTrail::Append(const QJsonObject& event, QByteArray* hash, QString* problem)
{
    // Copies the pair under the lock and releases it before any file work, so SetPath never waits
    // on a slow write.
    QString path;
    bool ownOnly = false;
    {
        QMutexLocker lock(&g_pathMutex);
        path = g_path;
        ownOnly = g_ownOnly;
    }
    // No trail set counts as success with an empty hash, which makes QKxUsersAudit::Write leave
    // sha256 off the log line.
    if (path.isEmpty()) {
        if (hash)
            hash->clear();
        return true;
    }
    return Append(path, event, ownOnly, hash, problem);
}

QByteArray QKxAuditTrail::Hash(const QByteArray& data)
{
    // Hashes the exact bytes given; Append and Verify both pass a line without its line feed, so
    // their hashes agree, and the result is always 64 hex characters.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return QByteArray(reinterpret_cast<const char*>(digest), int(sizeof(digest))).toHex();
}

QKxAuditTrail::Verdict QKxAuditTrail::Verify(const QByteArray& data)
{
    Verdict verdict;
    bool lastUnterminated = false;
    const QList<QByteArray> lines = linesOf(data, &lastUnterminated);
    verdict.lines = lines.size();
    QByteArray previous;   // the hash of the last whole line
    QByteArray tornHash;   // the hash of a cut line waiting for its "torn" event
    int tornLine = 0;
    // Fills the failure members and returns a copy, so an early return still carries the line
    // count and the torn lines found before the failure.
    const auto broken = [&](int line, const QString& why) {
        verdict.result = Verdict::Broken;
        verdict.brokenLine = line;
        verdict.why = why;
        return verdict;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QJsonObject record;
        // An unparsable line becomes pending; a second one before a torn event is reported at the
        // first.
        if (!parseRecord(lines.at(i), &record)) {
            if (tornLine)
                return broken(tornLine, QStringLiteral("not a whole record, and no torn event follows it"));
            tornLine = number;
            tornHash = Hash(lines.at(i));
            continue;
        }
        // prev holds hex text, so the Latin-1 conversion keeps its bytes exactly.
        const QByteArray prev = record.value(kPrev).toString().toLatin1();
        if (tornLine) {
            // A cut line is only accepted when the next writer said so: a torn event
            // that links to the last whole line and names the cut line's hash.
            if (record.value(kEvent).toString() != kTorn || record.value(kTorn).toString().toLatin1() != tornHash)
                return broken(tornLine, QStringLiteral("not a whole record, and no torn event follows it"));
            if (prev != previous)
                return broken(number, QStringLiteral("its prev is not the hash of line %1").arg(tornLine - 1));
            verdict.tornLines.append(tornLine);
            // segments starts at 1 and grows by one for each cut line that a torn event ended.
            ++verdict.segments;
            tornLine = 0;
        } else if (prev != previous) {
            return broken(number, number == 1 ? QStringLiteral("the first line links to an earlier one")
                                              : QStringLiteral("its prev is not the hash of line %1").arg(number - 1));
        } else if (record.value(kEvent).toString() == kTorn) {
            return broken(number, QStringLiteral("a torn event without a cut line before it"));
        }
        // Only whole records feed the chain; a cut line's hash appears only in the torn member.
        previous = Hash(lines.at(i));
    }
    if (tornLine) {
        // Only the very last line may be cut and not yet ended by a later writer.
        if (tornLine != lines.size() || !lastUnterminated)
            return broken(tornLine, QStringLiteral("not a whole record"));
        // A cut last line is listed but adds no segment, since nothing follows it.
        verdict.tornLines.append(tornLine);
    }
    return verdict;
}

QList<QKxAuditTrail::Line> QKxAuditTrail::Records(const QByteArray& data)
{
    bool lastUnterminated = false;
    const QList<QByteArray> lines = linesOf(data, &lastUnterminated);
    QList<Line> records;
    // Unparsable lines are skipped but still counted, so numbers match those of Verify; no chain
    // check is made here.
    for (int i = 0; i < lines.size(); ++i) {
        Line line;
        line.number = i + 1;
        if (parseRecord(lines.at(i), &line.record))
            records.append(line);
    }
    return records;
}
