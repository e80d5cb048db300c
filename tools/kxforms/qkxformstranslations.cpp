// SPDX-License-Identifier: MIT
#include "qkxformstranslations.h"

#include "behaviours/qkxlanguages.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>

namespace {

// A text of a form that its translation would look up.
struct FormText
{
    // The class name of the form, filled in for every text only after the whole file has been
    // read.
    QString context;
    QString text;
    QString comment;
    // Where the reader stood just after the <string> start tag; it gives the position of the
    // warning.
    int line = 0;
    int column = 0;
};

// Reserved properties hold settings, names and values, not texts; the other caption of
// a button is the one text among them.
bool holdsName(const QString& property)
{
    // Find returns null for names outside the reserved table, so such a property counts as holding
    // text.
    const QKxReservedName* row = QKxReservedNames::Find(property);
    return row && row->kind == QKxReservedName::Property && property != QLatin1String(kxname::kx_prop_string_shilft);
}

// Collects the translatable <string> elements of a .ui file, with their comment and position. A
// file that cannot be read, or is too large, yields an empty list, so that form reports no
// untranslated texts.
QVector<FormText> textsOf(const QString& path)
{
    QVector<FormText> texts;
    QByteArray data;
    QString problem;
    if (!ReadRegularFile(path, MaxUiFileSize, &data, &problem))
        return texts;
    QXmlStreamReader xml(data);
    QString context;
    // The names of the open <property> elements, innermost last. A string is judged by the
    // innermost of them.
    QStringList properties;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Only property end tags pop, because <attribute> is never pushed. A string inside an
            // attribute is therefore judged by the enclosing property, if there is one.
            if (xml.name() == QLatin1String("property") && !properties.isEmpty())
                properties.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Only the first <class> counts: in a .ui file it names the form's top-level class, which
        // uic uses as the translation context. Later <class> elements are ignored.
        if (xml.name() == QLatin1String("class") && context.isEmpty()) {
            context = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (xml.name() == QLatin1String("property") || xml.name() == QLatin1String("attribute")) {
            if (xml.name() == QLatin1String("property"))
                properties.append(xml.attributes().value(QLatin1String("name")).toString());
        } else if (xml.name() == QLatin1String("string")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            // notr="true" excludes a string from translation. Strings under a reserved property
            // hold names, not texts.
            if (attributes.value(QLatin1String("notr")) == QLatin1String("true")
                || (!properties.isEmpty() && holdsName(properties.last()))) {
                // Consumes everything through </string>, so the text never reaches the code below.
                xml.skipCurrentElement();
                continue;
            }
            FormText text;
            // The position is taken before readElementText moves the reader past the element.
            text.line = int(xml.lineNumber());
            text.column = int(xml.columnNumber());
            text.comment = attributes.value(QLatin1String("comment")).toString();
            text.text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            // Whitespace-only texts are not reported. The stored text stays untrimmed because the
            // lookup must match the source exactly.
            if (!text.text.trimmed().isEmpty())
                texts.append(text);
        }
    }
    // Assigned after the loop, so texts read before the <class> element also get the context.
    for (FormText& text : texts)
        text.context = context;
    return texts;
}

// The translated messages of a .ts source (context, source text and comment), for a
// product checked in its source tree, where lrelease has not made the .qm file yet.
QSet<QString> tsMessages(const QByteArray& data)
{
    // Each key is context, source and comment joined by a separator, the same key that
    // Catalogue::Translates builds.
    QSet<QString> messages;
    QXmlStreamReader xml(data);
    QString context;
    QString source;
    QString comment;
    bool translated = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // A new message resets its source, comment and state. The context carries over until
            // the next <name>.
            if (xml.name() == QLatin1String("message")) {
                source.clear();
                comment.clear();
                translated = false;
            } else if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (xml.name() == QLatin1String("comment")) {
                comment = xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (xml.name() == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                // Only a translation with no type attribute (so neither unfinished, obsolete nor
                // vanished) and with non-empty text counts. IncludeChildElements also takes in
                // numerus forms nested inside it.
                translated = type.isEmpty() && !xml.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("message") && translated) {
            // A message without a comment still ends in the separator, so an empty comment matches
            // an empty comment only.
            messages.insert(context + QChar(0x1f) + source + QChar(0x1f) + comment);
        }
    }
    return messages;
}

} // namespace

// One language's translations: its .qm file, or the .ts source of that name.
class QKxFormsTranslations::Catalogue
{
public:
    // The .ts file is a fallback only when no .qm file exists at all. A .qm file that exists but
    // cannot be read stays a failure, with its reason in *problem.
    bool Read(const QString& qmPath, QString* problem)
    {
        if (ReadRegularFile(qmPath, QKxLanguages::MaxTranslationSize, &m_data, problem)) {
            // m_data must live as long as m_translator: loading from memory does not copy the
            // buffer.
            m_fromQm = true;
            return m_translator.load(reinterpret_cast<const uchar*>(m_data.constData()), int(m_data.size()));
        }
        QString sourceProblem;
        QByteArray source;
        // Drops the last three characters, so i18n/app_de.qm becomes i18n/app_de.ts. The path is
        // expected to end in .qm.
        const QString tsPath = qmPath.left(qmPath.size() - 3) + QStringLiteral(".ts");
        if (!QFileInfo::exists(qmPath) && ReadRegularFile(tsPath, QKxLanguages::MaxTranslationSize, &source, &sourceProblem)) {
            // Clears the reason left by the failed .qm read, so the caller does not see a stale
            // message on success.
            problem->clear();
            m_messages = tsMessages(source);
            return true;
        }
        // Here *problem holds the .qm file's reason, for example "does not exist" when neither
        // file is there.
        return false;
    }
    bool Translates(const QString& context, const QString& text, const QString& comment) const
    {
        if (!m_fromQm)
            return m_messages.contains(context + QChar(0x1f) + text + QChar(0x1f) + comment);
        const QByteArray c = context.toUtf8();
        const QByteArray t = text.toUtf8();
        const QByteArray m = comment.toUtf8();
        // An empty comment is passed as null. An empty result from the translator means the text
        // has no translation.
        return !m_translator.translate(c.constData(), t.constData(), m.isEmpty() ? nullptr : m.constData()).isEmpty();
    }

private:
    QByteArray m_data;
    QTranslator m_translator;
    bool m_fromQm = false;
    QSet<QString> m_messages;
};

QKxFormsTranslations::QKxFormsTranslations(const QString& uiDirectory, const QJsonObject& description)
    : m_directory(uiDirectory)
    , m_description(description)
{
}

QString QKxFormsTranslations::TranslationDirectory() const
{
    // The i18n directory is a sibling of the ui directory: /p/ui becomes /p/i18n/ after cleanPath.
    // The trailing slash lets callers append a bare file name.
    return QDir::cleanPath(m_directory + QStringLiteral("/../i18n")) + QLatin1Char('/');
}

QVector<QKxFormsTranslations::Finding> QKxFormsTranslations::CheckLanguages() const
{
    QVector<Finding> findings;
    const QString member = QLatin1String(kxname::languages);
    // A description without a languages member gives no findings at all.
    if (!m_description.contains(member))
        return findings;
    const QJsonObject user = m_description.value(QLatin1String(kxname::user)).toObject();
    // When languages is present, user.i18n is only warned about (error false).
    if (user.contains(QLatin1String(kxname::i18n)))
        findings.append({ { QLatin1String(kxname::user), QLatin1String(kxname::i18n) }, false,
                          QStringLiteral("'i18n' is not used: the description names its 'languages'") });
    const QJsonObject languages = m_description.value(member).toObject();
    QStringList known;
    // The members the shell reads come from the reserved table, under the languages member.
    for (const QKxReservedName* row : QKxReservedNames::OfKind(QKxReservedName::Description, member))
        known.append(QString::fromLatin1(row->name));
    for (auto it = languages.constBegin(); it != languages.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            // A suggestion is appended only when NearestName returns a name.
            const QString near = QKxFormsChecker::NearestName(it.key(), known, 3);
            findings.append({ { member, it.key() }, false,
                              QStringLiteral("unknown member '%1': the shell does not read it%2")
                                  .arg(it.key(), near.isEmpty() ? QString() : QStringLiteral(" (did you mean '%1'?)").arg(near)) });
        }
    }

    const QJsonValue defaultValue = languages.value(QLatin1String(kxname::default_member));
    const QStringList defaultPath{ member, QLatin1String(kxname::default_member) };
    // A missing default is a warning, while a malformed default is an error.
    if (defaultValue.isUndefined())
        findings.append({ { member }, false, QStringLiteral("no 'default' language: the station starts in 'en'") });
    else if (!defaultValue.isString() || !QKxLanguages::ValidCode(defaultValue.toString()))
        findings.append({ defaultPath, true,
                          QStringLiteral("the default language must be a language code such as \"en\" or \"zh_CN\"") });

    const QJsonValue filesValue = languages.value(QLatin1String(kxname::files));
    // A files member that is not an object stops the check, because no file entries can be
    // examined.
    if (!filesValue.isUndefined() && !filesValue.isObject()) {
        findings.append({ { member, QLatin1String(kxname::files) }, true,
                          QStringLiteral("'files' must be an object: language code -> file in i18n/") });
        return findings;
    }
    const QJsonObject files = filesValue.toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QStringList path{ member, QLatin1String(kxname::files), it.key() };
        // An invalid code is reported and its file is not looked at.
        if (!QKxLanguages::ValidCode(it.key())) {
            findings.append({ path, true,
                              QStringLiteral("'%1' is not a language code such as \"de\" or \"zh_CN\": the shell leaves it out")
                                  .arg(it.key()) });
            continue;
        }
        const QString file = QKxLanguages::TranslationFileName(it.value().toString());
        if (!it.value().isString() || file.isEmpty()) {
            findings.append({ path, true, QStringLiteral("the file of '%1' must be a file name in i18n/").arg(it.key()) });
            continue;
        }
        QString problem;
        Catalogue catalogue;
        if (!catalogue.Read(TranslationDirectory() + file, &problem)) {
            // An empty problem means the file was read but QTranslator rejected its data, since
            // ReadRegularFile leaves the reason untouched on success.
            findings.append({ path, true,
                              problem.isEmpty() ? QStringLiteral("i18n/%1 is not a translation file").arg(file)
                                                : QStringLiteral("the file of '%1', i18n/%2, cannot be read: it %3").arg(it.key(), file, problem) });
        }
    }
    return findings;
}

// Every form is read again for each language. With 2 valid languages and a form whose 3 texts are
// all untranslated, the result holds 6 warnings.
QVector<QKxFormsProblem> QKxFormsTranslations::Untranslated(const QStringList& formFiles) const
{
    QVector<QKxFormsProblem> problems;
    const QJsonObject files = m_description.value(QLatin1String(kxname::languages)).toObject()
                                  .value(QLatin1String(kxname::files)).toObject();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString file = QKxLanguages::TranslationFileName(it.value().toString());
        // Skips the same entries that CheckLanguages reports as errors.
        if (!QKxLanguages::ValidCode(it.key()) || file.isEmpty())
            continue;
        QString problem;
        Catalogue catalogue;
        // A catalogue that cannot be read gives no lines here; CheckLanguages already reports it.
        if (!catalogue.Read(TranslationDirectory() + file, &problem))
            continue;
        for (const QString& form : formFiles) {
            for (const FormText& text : textsOf(m_directory + form)) {
                if (catalogue.Translates(text.context, text.text, text.comment))
                    continue;
                QKxFormsProblem finding;
                finding.file = form;
                finding.line = text.line;
                finding.column = text.column;
                finding.error = false;
                finding.text = QStringLiteral("not translated into %1 (i18n/%2): \"%3\"").arg(it.key(), file, text.text);
                problems.append(finding);
            }
        }
    }
    return problems;
}
