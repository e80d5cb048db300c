// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// audit.jsonl: every audit event as one JSON object a line, chained. Each line's "prev"
// holds the SHA-256 (lower-case hex) of the bytes of the line before it (without its
// line feed); the first line's "prev" is empty. Editing, removing or reordering any
// line breaks the chain at the line after the change; a removed last line shows
// against the hashes the log (and syslog) received beside each audit line.
//
// A write cut short (the station lost power mid-line) leaves a last line without its
// line feed. The next writer ends it with a line feed and first appends a "torn" event
// whose "prev" is the hash of the last whole line and whose "torn" member is the hash
// of the cut line: the chain goes on from there as a new segment linked to the old
// one, and the cut line is reported as torn, not as a broken chain.
class QKxAuditTrail
{
public:
    static constexpr char FileName[] = "audit.jsonl";
    // Bytes a trail may have for verify and show.
    static constexpr qint64 kMaximumSize = qint64(1) << 30;

    // Where this process appends its audit events; empty (the default): nowhere. The
    // shell names the state directory's file unless the accounts service keeps the
    // trail; the service names its own, with ownOnly: a file of any other account
    // (an operator's planted in its place) is never written.
    static void SetPath(const QString& path, bool ownOnly = false);
    static QString Path();

    // The record of one event with the members every line has: time (UTC, ISO 8601
    // with milliseconds), station (the host name), event, ids, levels and result.
    static QJsonObject Event(const QString& event, const QStringList& ids, const QList<int>& levels,
                             const QString& result);

    // Appends event to the file at path with its "prev" set, in one write under an
    // exclusive lock. The file is opened without following a link, appended to
    // (created with owner and group access when missing) and judged on its descriptor:
    // a regular file with one name, not writable by everyone, owned by this account,
    // root or (unless ownOnly) the directory's group. hash receives the new line's hash.
    static bool Append(const QString& path, QJsonObject event, bool ownOnly, QByteArray* hash, QString* problem);
    // The same to Path(); true and no hash when no path is set.
    static bool Append(const QJsonObject& event, QByteArray* hash, QString* problem);

    // The SHA-256 of data, lower-case hex.
    static QByteArray Hash(const QByteArray& data);

    struct Verdict
    {
        enum Result { Intact, Broken };
        Result result = Intact;
        int brokenLine = 0;   // 1-based: the first line whose link fails
        QString why;          // what is wrong with it
        int lines = 0;        // lines read
        int segments = 1;     // linked segments (one more after each torn line)
        QList<int> tornLines; // cut lines: earlier ones ended by a later writer, or the last one
    };
    static Verdict Verify(const QByteArray& data);

    // The lines of data that parse as records, with their 1-based line numbers.
    struct Line
    {
        int number = 0;
        QJsonObject record;
    };
    static QList<Line> Records(const QByteArray& data);
};
