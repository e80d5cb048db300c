// SPDX-License-Identifier: MIT
#include "behaviours/qkxedittext.h"

#include <QChar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

// m_close and m_hasValue run parallel to the tokens; only their entries at Open positions are ever
// set or read.
QKxEditText::QKxEditText(const std::vector<Token>& tokens)
    : m_tokens(tokens)
    , m_close(tokens.size(), 0)
    , m_hasValue(tokens.size(), false)
{
    // One pass: the matching Close of every Open, and whether a saved value lies
    // anywhere below it. A container is null exactly when none does, since a value
    // makes each container above it non-null in turn.
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].kind) {
        case Token::Open:
            open.push_back(i);
            break;
        case Token::Close: {
            // Each Close is expected to follow its own Open, as snapshotValue pushes them in
            // pairs.
            const size_t start = open.back();
            open.pop_back();
            m_close[start] = i;
            // A container with a value passes it up when it closes: in Open Name Open Name Number
            // Close Close, the Number marks the inner Open, and its Close then marks the outer
            // one.
            if (m_hasValue[start] && !open.empty())
                m_hasValue[open.back()] = true;
            break;
        }
        // A Name or a None marks nothing, so a container whose children all saved nothing stays
        // null.
        case Token::Name:
        case Token::None:
            break;
        default:
            if (!open.empty())
                m_hasValue[open.back()] = true;
            break;
        }
    }
}

bool QKxEditText::IsNull(size_t i) const
{
    const Token::Kind kind = m_tokens[i].kind;
    // Null means no token to write: None, or a container with no value anywhere below it; every
    // other kind is a value.
    return kind == Token::None || (kind == Token::Open && !m_hasValue[i]);
}

void QKxEditText::AppendMember(QByteArray& out, const QString& name, size_t value, int level) const
{
    // Four spaces per level, the indent of QJsonDocument::toJson.
    out.append(4 * level, ' ');
    AppendString(out, name);
    out.append(": ", 2);
    // Inside objects null members are dropped before they get here, so "null" is written only for
    // a top-level member from Document.
    if (IsNull(value))
        out.append("null", 4);
    else
        AppendValue(out, value, level);
}

void QKxEditText::AppendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // The UTF-16 units are encoded to UTF-8 by hand, appending straight into out without building
    // a converted copy of the string.
    const ushort* p = text.utf16();
    const ushort* const end = p + text.size();
    while (p != end) {
        const ushort u = *p++;
        if (u < 0x80) {
            // Printable ASCII except the quote and the backslash is copied as it is; control
            // characters below 0x20 take an escape.
            if (u >= 0x20 && u != '"' && u != '\\') {
                out.append(char(u));
                continue;
            }
            out.append('\\');
            switch (u) {
            case '"': out.append('"'); break;
            case '\\': out.append('\\'); break;
            case '\b': out.append('b'); break;
            case '\f': out.append('f'); break;
            case '\n': out.append('n'); break;
            case '\r': out.append('r'); break;
            case '\t': out.append('t'); break;
            default:
                out.append("u00", 3);
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xf]);
            }
        } else if (u < 0x800) {
            // Two bytes for U+0080 to U+07FF: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (!QChar::isSurrogate(u)) {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const uint code = QChar::surrogateToUcs4(u, *p++);
            out.append(char(0xf0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3f)));
            out.append(char(0x80 | ((code >> 6) & 0x3f)));
            out.append(char(0x80 | (code & 0x3f)));
        } else {
            // A lone surrogate has no UTF-8 form: an escape keeps it.
            out.append("\\u", 2);
            // Four lower-case hex digits, highest nibble first.
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(hex[(u >> shift) & 0xf]);
        }
    }
    out.append('"');
}

// A non-null value at i, written for a member on the given indent level.
void QKxEditText::AppendValue(QByteArray& out, size_t i, int level) const
{
    const Token& token = m_tokens[i];
    switch (token.kind) {
    case Token::Number:
        out.append(QByteArray::number(token.number));
        return;
    case Token::Text:
        AppendString(out, token.text);
        return;
    case Token::NumberText:
        out.append('"');
        out.append(QByteArray::number(token.number));
        out.append('"');
        return;
    case Token::Open:
        AppendObject(out, i, level);
        return;
    case Token::Name:
    case Token::Close:
    case Token::None:
        return;
    }
}

void QKxEditText::AppendObject(QByteArray& out, size_t open, int level) const
{
    // The members with a value, sorted by key; of two children with one name the
    // later one wins, as with QJsonObject::insert.
    std::vector<size_t> names;
    // Next(i + 1) hops over the value after each name, a whole Open ... Close run for a child
    // container, so i lands on the next name or on the closing token.
    for (size_t i = open + 1; m_tokens[i].kind != Token::Close; i = Next(i + 1)) {
        if (!IsNull(i + 1))
            names.push_back(i);
    }
    // A stable sort keeps child order among equal names, so the last of a run of equal names is
    // the later child.
    std::stable_sort(names.begin(), names.end(),
                     [this](size_t a, size_t b) { return m_tokens[a].text < m_tokens[b].text; });
    // The list is never empty here: AppendValue reaches only a non-null Open, which has a valued
    // member below it.
    out.append("{\n", 2);
    bool first = true;
    for (size_t k = 0; k < names.size(); ++k) {
        // For names a, b, b the first b is skipped and only the later child's b is written.
        if (k + 1 < names.size() && m_tokens[names[k + 1]].text == m_tokens[names[k]].text)
            continue;
        if (!first)
            out.append(",\n", 2);
        first = false;
        AppendMember(out, m_tokens[names[k]].text, names[k] + 1, level + 1);
    }
    // The closing brace sits on its own line at the indent of the member that holds the object.
    out.append('\n');
    out.append(4 * level, ' ');
    out.append('}');
}

std::vector<size_t> QKxEditText::RootNames() const
{
    std::vector<size_t> names;
    // At the top level the tokens alternate name and value, so each hop from a name over its value
    // reaches the next name.
    for (size_t i = 0; i < m_tokens.size(); i = Next(i + 1))
        names.push_back(i);
    return names;
}

QByteArray QKxEditText::Document(const QMap<QString, QByteArray>& carried, const QMap<QString, size_t>& alive,
                                 const QKxEditText& current, int sizeHint)
{
    QByteArray text;
    // The size of the last file plus some slack usually holds the new text without growing the
    // buffer.
    text.reserve(sizeHint + 1024);
    text.append("{\n", 2);
    auto kept = carried.constBegin();
    auto open = alive.constBegin();
    bool first = true;
    while (kept != carried.constEnd() || open != alive.constEnd()) {
        if (!first)
            text.append(",\n", 2);
        first = false;
        // Both maps iterate in key order, so this merge yields sorted keys: carried {a, c} and
        // alive {b, c} give a from carried, b, then c alive, with the carried c passed over.
        if (open == alive.constEnd() || (kept != carried.constEnd() && kept.key() < open.key())) {
            text.append(kept.value());
            ++kept;
        } else {
            if (kept != carried.constEnd() && kept.key() == open.key())
                ++kept;
            // The value token sits right after the name token whose position alive holds.
            current.AppendMember(text, open.key(), open.value() + 1, 1);
            ++open;
        }
    }
    // With nothing carried and nothing alive the text is "{\n}\n".
    if (!first)
        text.append('\n');
    text.append("}\n", 2);
    return text;
}

QByteArray QKxEditText::MemberText(const QString& name, const QJsonValue& value)
{
    QJsonObject single;
    single.insert(name, value);
    // Qt writes the single member at indent level one, the level Document gives every member, so
    // the line drops in between the others unchanged.
    const QByteArray document = QJsonDocument(single).toJson();
    // "{\n" member "\n}\n"
    return document.mid(2, document.size() - 5);
}
