// SPDX-License-Identifier: MIT
#include "behaviours/jsonfile.h"

#include "behaviours/regularfile.h"
#include "behaviours/statefile.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// The offset where the text nests deeper than MaxJsonNesting, or -1. Brackets inside
// strings do not count.
int tooDeepAt(const QByteArray& text)
{
    // The depth counts brackets outside strings only; for {"a":[1]} it goes 1, 2, then back to 1
    // and 0, so with a limit of 128 the 129th open bracket still unclosed is the one reported.
    int depth = 0;
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            // A backslash skips the byte after it, so an escaped quote such as \" inside a string
            // does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The offset of the first bracket past the limit is returned at once; the rest of the
            // text is not scanned.
            if (++depth > MaxJsonNesting)
                return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return -1;
}

} // namespace

QJsonObject ParseJsonObject(const QByteArray& text, int* parseError, QString* problem)
{
    // The scan runs before QJsonDocument sees the text, so a text nested too deeply is never
    // handed to the parser at all.
    const int deep = tooDeepAt(text);
    if (deep >= 0) {
        if (parseError)
            *parseError = QJsonParseError::DeepNesting;
        if (problem)
            *problem = QStringLiteral("nested deeper than %1 levels at %2").arg(MaxJsonNesting).arg(TextPosition(text, deep));
        return QJsonObject();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Set on every parsed text, success included (NoError), so a caller can tell a good parse from
    // the deep-nesting rejection above.
    if (parseError)
        *parseError = error.error;
    if (problem) {
        if (error.error != QJsonParseError::NoError)
            *problem = error.errorString() + QStringLiteral(" at ") + TextPosition(text, error.offset);
        else if (!doc.isObject())
            *problem = QStringLiteral("the top level is not an object");
        else
            problem->clear();
    }
    // An array at the top level, or a failed parse, gives an empty object here, the same result as
    // a missing file.
    return doc.object();
}

QJsonObject ReadJsonFile(const QString& path, int* parseError, QString* problem)
{
    // Cleared first, so a missing file returns with an empty problem; *parseError is not touched
    // on any read failure.
    if (problem)
        problem->clear();
    QByteArray text;
    QString why;
    if (!ReadRegularFile(path, MaxJsonFileSize, &text, &why)) {
        // A missing file is no problem: the caller's defaults apply.
        if (why != QLatin1String("does not exist") && problem)
            *problem = why;
        return QJsonObject();
    }
    return ParseJsonObject(text, parseError, problem);
}

bool WriteJsonFile(const QString& path, const QJsonObject& object, QString* problem)
{
    return WriteTextFile(path, QJsonDocument(object).toJson(), problem);
}

bool WriteTextFile(const QString& path, const QByteArray& text, QString* problem)
{
    return WriteStateFile(path, text, problem);
}

void TextLineColumn(const QByteArray& text, int offset, int* line, int* column)
{
    offset = qBound(0, offset, int(text.size()));
    int lines = 1;
    int lineStart = 0;
    for (int i = 0; i < offset; ++i) {
        if (text.at(i) == '\n') {
            ++lines;
            lineStart = i + 1;
        }
    }
    *line = lines;
    // Columns count characters, not bytes, so a message matches what an editor shows.
    *column = QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size() + 1;
}

QString TextPosition(const QByteArray& text, int offset)
{
    int line = 0;
    int column = 0;
    TextLineColumn(text, offset, &line, &column);
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}
