// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <vector>

class QJsonValue;

// The JSON text of uiedit.json, written straight from a flat record of the saved widget
// values. Building a QJsonObject of every widget and serialising it costs about eight
// times the walk that takes the record; this writes the same bytes QJsonDocument::toJson
// would for that object (indented, members sorted by key, the same escapes).
class QKxEditText
{
public:
    // One step of a walk over the saved widgets in the order they are saved. A value's
    // kind is the JSON form it takes, so that equal token lists always give equal JSON:
    // None (nothing saved, null), Number (a JSON number), Text (a JSON string),
    // NumberText (a number written as a JSON string).
    struct Token
    {
        enum Kind : quint8 { Name, Open, Close, None, Number, Text, NumberText };
        Kind kind;
        qint64 number;
        QString text;
        bool operator==(const Token& other) const
        {
            return kind == other.kind && number == other.number && text == other.text;
        }
        bool operator!=(const Token& other) const { return !(*this == other); }
    };

    // The tokens: a Name and its value for every top-level widget, a value being one
    // token or an Open ... Close run of names and values. Kept by reference.
    explicit QKxEditText(const std::vector<Token>& tokens);

    // The token after the value that starts at i.
    size_t Next(size_t i) const { return m_tokens[i].kind == Token::Open ? m_close[i] + 1 : i + 1; }
    bool IsNull(size_t i) const;

    // One member line without its line break: indent, key, value (null when none).
    void AppendMember(QByteArray& out, const QString& name, size_t value, int level) const;
    static void AppendString(QByteArray& out, const QString& text);

    // The top-level widgets: the positions of their name tokens, in token order.
    std::vector<size_t> RootNames() const;

    // The whole file: the member lines carried from earlier and those of the widgets
    // alive now (name token positions of current), merged by key; a widget alive now
    // hides what was carried.
    static QByteArray Document(const QMap<QString, QByteArray>& carried, const QMap<QString, size_t>& alive,
                               const QKxEditText& current, int sizeHint);

    // The member line a value read from the file keeps, as Qt writes it.
    static QByteArray MemberText(const QString& name, const QJsonValue& value);

private:
    void AppendValue(QByteArray& out, size_t i, int level) const;
    void AppendObject(QByteArray& out, size_t open, int level) const;

    const std::vector<Token>& m_tokens;
    std::vector<size_t> m_close;
    std::vector<bool> m_hasValue;
};
