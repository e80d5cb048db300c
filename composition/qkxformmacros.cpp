// SPDX-License-Identifier: MIT
#include "composition/qkxformmacros.h"

#include "behaviours/qkxreservednames.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace {

// Only ASCII letters and '_' can start a name, because QChar is compared by code unit. A letter
// such as 'é' is no name start and ends a name.
bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    // Digits are allowed after the first character, so "A1_b" is a name and "1A" is not.
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// One ${...} starting at text[at] (the '$'): its name, its default and where it ends
// (one past the closing brace). False when it is no parameter.
struct Reference
{
    int nameStart = 0;
    int nameLength = 0;
    // -1 for ${NAME}. For ${NAME=x} it is the index just after '=', and the default runs up to end
    // - 1.
    int defaultStart = -1;
    int end = 0;
};

// Callers have already checked that text[at] is '$' and text[at + 1] is '{'. For "${A=b}" at 0:
// the name starts at 2 with length 1, '=' is at 3, close is 5, defaultStart is 4 and end is 6.
bool readReference(const QString& text, int at, Reference* ref)
{
    const int n = text.size();
    int i = at + 2;
    // The name must follow "${" directly, so "${}" and "${ A}" are no references.
    if (i >= n || !isNameStart(text.at(i)))
        return false;
    ref->nameStart = i;
    while (i < n && isNamePart(text.at(i)))
        ++i;
    ref->nameLength = i - ref->nameStart;
    if (i < n && text.at(i) == QLatin1Char('}')) {
        ref->defaultStart = -1;
        ref->end = i + 1;
        return true;
    }
    if (i < n && text.at(i) == QLatin1Char('=')) {
        // The default ends at the first '}', so it can hold no '}'. In "${A=${B}}" the default is
        // "${B" and the last '}' stays outside the reference.
        const int close = text.indexOf(QLatin1Char('}'), i + 1);
        if (close < 0)
            return false;
        ref->defaultStart = i + 1;
        ref->end = close + 1;
        return true;
    }
    // Any other character after the name, as in "${A-b}", makes this no reference, and so does the
    // end of the text. The caller then keeps the '$' as text.
    return false;
}

// Characters that XML 1.0 cannot carry become U+FFFD: a value must not make the
// rewritten form unreadable.
QString xmlSafe(const QString& value)
{
    QString result = value;
    for (QChar& c : result) {
        const ushort u = c.unicode();
        // Only single UTF-16 units are tested. Surrogate halves are outside this range and pass
        // unchanged, so pairs stay intact.
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return result;
}

// Icon stands for <iconset> and <pixmap>, and IconPart for an element directly inside one. String,
// Icon and IconPart are the elements whose character data Process collects.
enum class Tag { Other, Widget, Property, Attribute, String, Icon, IconPart };

// One open element on the stack in Process.
struct Frame
{
    Tag tag;
    // Property and attribute: their name. Widget: its class and object name.
    QString name;
    // Set only for Widget frames, from the element's class attribute.
    QString widgetClass;
};

// The properties whose text Qt may show as rich text, so a value placed there could become markup.
bool isRichTextProperty(const QString& name)
{
    return name == QLatin1String("text") || name == QLatin1String("toolTip") || name == QLatin1String("whatsThis");
}

} // namespace

// One pass over text. A text with no '$' is returned as it is, and the part before the first '$'
// is copied in one append. Example: Expand("Hi ${N} $${x} ${M=d} ${Q}", {N:"Bo"}) gives "Hi Bo
// ${x} d ${Q}" and adds "Q" to *missing.
QString QKxFormMacros::Expand(const QString& text, const Values& values, QStringList* missing, bool html)
{
    const int n = text.size();
    int from = text.indexOf(QLatin1Char('$'));
    if (from < 0)
        return text;
    QString out;
    // Only a reserve; out still grows when values are longer.
    out.reserve(n + 16);
    out.append(text.constData(), from);
    int i = from;
    while (i < n) {
        const QChar c = text.at(i);
        // A '$' as the last character is copied as it is.
        if (c != QLatin1Char('$') || i + 1 >= n) {
            out.append(c);
            ++i;
            continue;
        }
        // "$${" becomes "${" and all three characters are consumed, so the name after it is never
        // read as a reference. A "$$" not followed by '{' is copied as two '$'.
        if (text.at(i + 1) == QLatin1Char('$') && i + 2 < n && text.at(i + 2) == QLatin1Char('{')) {
            out.append(QLatin1String("${"));
            i += 3;
            continue;
        }
        Reference ref;
        // A '$' that starts no well-formed reference is copied one character at a time, and
        // scanning goes on at the next character.
        if (text.at(i + 1) != QLatin1Char('{') || !readReference(text, i, &ref)) {
            out.append(c);
            ++i;
            continue;
        }
        const QString name = text.mid(ref.nameStart, ref.nameLength);
        const auto found = values.constFind(name);
        if (found != values.constEnd()) {
            // The value is not scanned again, so a value holding "${X}" goes in as written. Values
            // are never expanded recursively.
            const QString value = xmlSafe(found.value());
            out.append(html ? value.toHtmlEscaped() : value);
        } else if (ref.defaultStart >= 0) {
            // The default is copied verbatim: it is not expanded, not escaped and not made
            // XML-safe. The length end - 1 - defaultStart leaves out the closing brace.
            out.append(text.constData() + ref.defaultStart, ref.end - 1 - ref.defaultStart);
        } else {
            // The reference is copied whole, so the output still shows "${Q}". A name is added
            // only when *missing does not already hold it, including entries from earlier calls
            // that share the list.
            out.append(text.constData() + i, ref.end - i);
            if (missing && !missing->contains(name))
                missing->append(name);
        }
        i = ref.end;
    }
    return out;
}

// Uses the same scanning rules as Expand but builds no text. Example: "${A} ${B=x} ${A=y}" gives
// {A: true, B: true}.
QMap<QString, bool> QKxFormMacros::Names(const QString& text)
{
    QMap<QString, bool> names;
    const int n = text.size();
    // The loop stops at a '$' that is the last character. The next search starts from i, which
    // each branch has already moved past the current '$'.
    for (int i = text.indexOf(QLatin1Char('$')); i >= 0 && i + 1 < n; i = text.indexOf(QLatin1Char('$'), i)) {
        if (text.at(i + 1) == QLatin1Char('$') && i + 2 < n && text.at(i + 2) == QLatin1Char('{')) {
            i += 3;
            continue;
        }
        Reference ref;
        if (text.at(i + 1) == QLatin1Char('{') && readReference(text, i, &ref)) {
            const QString name = text.mid(ref.nameStart, ref.nameLength);
            // value() is false for a new name, so the flag ends up as the OR over every occurrence
            // of that name.
            names[name] = names.value(name) || ref.defaultStart >= 0;
            i = ref.end;
        } else {
            ++i;
        }
    }
    return names;
}

// Uses the same character rules as references, so any name accepted here can be written as
// ${name}.
bool QKxFormMacros::IsName(const QString& name)
{
    if (name.isEmpty() || !isNameStart(name.at(0)))
        return false;
    for (const QChar c : name) {
        if (!isNamePart(c))
            return false;
    }
    return true;
}

// All or nothing: the first bad member stops the loop and leaves *values untouched. problem is
// dereferenced on every path, so it must not be null.
bool QKxFormMacros::ValuesFromObject(const QJsonObject& object, Values* values, QString* problem)
{
    Values result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!IsName(it.key())) {
            *problem = QStringLiteral("'%1' is no parameter name (letters, digits and _, not first a digit)").arg(it.key());
            return false;
        }
        // Numbers, booleans, null, arrays and objects are refused. {"N": 3} fails and must be
        // written {"N": "3"}.
        if (!it.value().isString()) {
            *problem = QStringLiteral("the value of '%1' is not a string").arg(it.key());
            return false;
        }
        result.insert(it.key(), it.value().toString());
    }
    *values = result;
    problem->clear();
    return true;
}

bool QKxFormMacros::ParseValues(const QString& json, Values* values, QString* problem)
{
    QJsonParseError error;
    // The text is parsed as UTF-8 bytes, so the offset in *problem is a byte offset in that
    // encoding, not a character index.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    // A top-level array or scalar is refused even when it is valid JSON.
    if (!document.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return false;
    }
    return ValuesFromObject(document.object(), values, problem);
}

// Compact JSON such as {"A":"1","B":"x"}. ParseValues reads it back into the same map.
QString QKxFormMacros::ValuesText(const Values& values)
{
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Splits at the first '=', so "A=b=c" gives A and "b=c". Both "=x" and "A" fail, and *name and
// *value stay untouched then.
bool QKxFormMacros::ParseAssignment(const QString& text, QString* name, QString* value)
{
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0 || !IsName(text.left(equals)))
        return false;
    *name = text.left(equals);
    *value = text.mid(equals + 1);
    return true;
}

// A later map only fills names that no earlier map has. Example: Merge({{A:1}, {A:2, B:3}}) gives
// {A:1, B:3}.
QKxFormMacros::Values QKxFormMacros::Merge(const QList<Values>& nearestFirst)
{
    Values result;
    for (const Values& values : nearestFirst) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            if (!result.contains(it.key()))
                result.insert(it.key(), it.value());
        }
    }
    return result;
}

// One streaming pass: the reader's tokens are copied to out by the writer, and only collected
// character data is changed. Includes and limits are checked whether or not the form is rewritten.
QKxFormMacros::Result QKxFormMacros::Process(const QByteArray& form, const Values& values, qint64 maxDepth,
                                             qint64 maxElements)
{
    Result result;
    // Tested on the raw bytes. A form with "$${" also counts, because the escape itself must
    // become "${".
    const bool rewrite = form.contains("${");
    QByteArray out;
    QXmlStreamWriter writer(&out);
    if (rewrite)
        out.reserve(form.size() + form.size() / 8);

    QXmlStreamReader xml(form);
    std::vector<Frame> stack;
    stack.reserve(64);
    // Counts every start element, nested or not, against maxElements.
    qint64 elements = 0;
    // Character data of the replaceable element being read, and where it started.
    QString pending;
    bool collecting = false;
    int pendingLine = 0;
    // Shared by every element, so Expand reports a name only once. A name missing in two strings
    // appears in result.missing with the line of the first.
    QStringList missingNames;

    const QLatin1String includeProperty(kxname::kx_prop_string_include_ui_file);
    const QLatin1String macrosProperty(kxname::kx_prop_string_macros);

    // The enclosing property of the current <string>, when it is a direct child of one,
    // and the widget that property belongs to.
    auto ownerProperty = [&stack]() -> const Frame* {
        const size_t n = stack.size();
        if (n >= 2 && (stack[n - 2].tag == Tag::Property || stack[n - 2].tag == Tag::Attribute))
            return &stack[n - 2];
        return nullptr;
    };
    // The widget must be the property's direct parent, two levels above the <string>.
    auto ownerWidget = [&stack]() -> const Frame* {
        const size_t n = stack.size();
        if (n >= 3 && stack[n - 3].tag == Tag::Widget)
            return &stack[n - 3];
        return nullptr;
    };

    // Writes the collected text of the current element, replaced where that is allowed.
    auto flush = [&]() {
        // Runs at every start and end tag, so the data collected since the last String, Icon or
        // IconPart start is written before the next tag. Several Characters tokens of one element
        // arrive as one text.
        if (!collecting)
            return;
        collecting = false;
        const Frame& top = stack.back();
        // Icon and IconPart text has no owner property, so an icon path is expanded but never kept
        // or treated as rich text.
        const Frame* property = top.tag == Tag::String ? ownerProperty() : nullptr;
        const Frame* widget = property ? ownerWidget() : nullptr;
        const bool isProperty = property && property->tag == Tag::Property;
        const bool isAttribute = property && property->tag == Tag::Attribute;

        // Names the shell finds objects by, and the include values, which are read as
        // JSON below: never replaced as text.
        const bool keep = (isProperty && (property->name == QLatin1String("objectName") || property->name == macrosProperty))
            || (isAttribute && property->name == QLatin1String("buttonGroup"));
        QString text = pending;
        if (!keep && text.contains(QLatin1Char('$'))) {
            // Marks where this element's new names start in missingNames, so each new name can be
            // given this element's line.
            const int before = missingNames.size();
            const bool richPlace = isProperty && isRichTextProperty(property->name);
            // When the text already looks rich before values go in, values are HTML-escaped, so a
            // value cannot add markup.
            const bool richTemplate = richPlace && Qt::mightBeRichText(text);
            text = Expand(text, values, &missingNames, richTemplate);
            for (int i = before; i < missingNames.size(); ++i)
                result.missing.append({ missingNames.at(i), pendingLine });
            // The text was plain and looks rich only because of a value. A "text" property only
            // records its widget, so the label shows plain text. toolTip and whatsThis are turned
            // into HTML that shows the value literally and keeps whitespace.
            if (richPlace && !richTemplate && Qt::mightBeRichText(text)) {
                if (property->name == QLatin1String("text")) {
                    if (widget)
                        result.plainTextLabels.insert(widget->name);
                } else {
                    text = Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
                }
            }
        }
        // Include placeholders are read only from properties of widgets whose class is exactly
        // QWidget.
        if (isProperty && widget && widget->widgetClass == QLatin1String("QWidget")) {
            if (property->name == includeProperty) {
                // operator[] creates the entry, so the file and the macros can come in either
                // order. The file's line always replaces the line.
                Include& include = result.includes[widget->name];
                include.file = text;
                include.line = pendingLine;
            } else if (property->name == macrosProperty) {
                // Each value may use the form's own values; the JSON stays intact.
                Include& include = result.includes[widget->name];
                include.line = include.line ? include.line : pendingLine;
                // The macros text was kept unexpanded above, so it parses as the JSON that was
                // written. Each string member is expanded on its own, so quotes in a value cannot
                // break the JSON. Names missing here are not reported.
                const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
                if (document.isObject()) {
                    QJsonObject object = document.object();
                    for (auto it = object.begin(); it != object.end(); ++it) {
                        if (it.value().isString())
                            it.value() = Expand(it.value().toString(), values);
                    }
                    include.macrosText = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
                } else {
                    // Text that is not a JSON object is kept unchanged.
                    include.macrosText = text;
                }
            }
        }
        // writeCharacters escapes '&' and '<', so a value stays character data. Empty text leaves
        // the element empty.
        if (rewrite && !text.isEmpty())
            writer.writeCharacters(text);
        pending.clear();
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            flush();
            // This element's depth would be stack size + 1, so maxDepth 1 allows only the root. On
            // a limit, rewritten stays empty.
            if (qint64(stack.size()) + 1 > maxDepth) {
                result.limitProblem = QStringLiteral("elements nested deeper than %1").arg(maxDepth);
                return result;
            }
            if (++elements > maxElements) {
                result.limitProblem = QStringLiteral("more than %1 elements").arg(maxElements);
                return result;
            }
            const auto name = xml.name();
            Frame frame{ Tag::Other, QString(), QString() };
            if (name == QLatin1String("widget")) {
                frame.tag = Tag::Widget;
                // A missing attribute gives an empty string.
                frame.widgetClass = xml.attributes().value(QLatin1String("class")).toString();
                frame.name = xml.attributes().value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("property")) {
                frame.tag = Tag::Property;
                frame.name = xml.attributes().value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("attribute")) {
                frame.tag = Tag::Attribute;
                frame.name = xml.attributes().value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("string")) {
                frame.tag = Tag::String;
            } else if (name == QLatin1String("iconset") || name == QLatin1String("pixmap")) {
                frame.tag = Tag::Icon;
            } else if (!stack.empty() && stack.back().tag == Tag::Icon) {
                frame.tag = Tag::IconPart;
            }
            stack.push_back(std::move(frame));
            // The start tag and its attributes are copied unchanged, so attribute values are never
            // expanded.
            if (rewrite)
                writer.writeCurrentToken(xml);
            const Tag tag = stack.back().tag;
            if (tag == Tag::String || tag == Tag::Icon || tag == Tag::IconPart) {
                collecting = true;
                // The line of the start tag. Missing names and includes are reported with it.
                pendingLine = int(xml.lineNumber());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            flush();
            // Guards pop_back against an end tag with no open frame.
            if (!stack.empty())
                stack.pop_back();
            if (rewrite)
                writer.writeCurrentToken(xml);
            break;
        case QXmlStreamReader::Characters:
            // Text outside String, Icon and IconPart elements is copied unchanged, and so is text
            // after their end tags.
            if (collecting)
                pending.append(xml.text());
            else if (rewrite)
                writer.writeCurrentToken(xml);
            break;
        case QXmlStreamReader::Invalid:
            break;
        // Other tokens, such as the document start, comments and processing instructions, are
        // copied unchanged.
        default:
            if (rewrite)
                writer.writeCurrentToken(xml);
            break;
        }
    }
    // A malformed form is left to the loader, which says where.
    if (xml.hasError())
        return result;
    // After an XML error the function has already returned with rewritten empty, keeping any
    // includes collected before the error.
    if (rewrite)
        result.rewritten = out;
    return result;
}
