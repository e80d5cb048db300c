// SPDX-License-Identifier: MIT
#include "qkxformschecker.h"
#include "qkxformstranslations.h"

#include "behaviours/jsonfile.h"
#include "behaviours/qkxreservednames.h"
#include "composition/qkxformmacros.h"
#include "composition/qkxuiloader.h"
#include "behaviours/regularfile.h"
#include "users/qkxaccountrules.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColumnView>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDateTimeEdit>
#include <QDial>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFrame>
#include <QGraphicsView>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QKeySequenceEdit>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoView>
#include <QWizard>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The only class key under "extend_widgets" that CheckDescription accepts. Any other key there
// gets a warning and is not looked into.
const QString kCameraGridClass = QStringLiteral("QKxCameraesWindow");
// Uses the loader's own limit, so an include chain the loader would refuse is reported here too.
// CheckIncludes compares the chain length with it before going one level deeper.
constexpr int kMaxIncludeDepth = QKxUiLoader::MaxIncludeDepth;

// Pairs a class name as it is written in a .ui file with the meta-object that actsOn walks to find
// the class's bases.
struct QtClass
{
    const char* name;
    const QMetaObject* meta;
};

// The widget classes Qt's form loader builds by itself. "Line" is Designer's name
// for a line drawn by a QFrame.
const QtClass kQtClasses[] = {
    { "QWidget", &QWidget::staticMetaObject },
    { "QDialog", &QDialog::staticMetaObject },
    { "QMainWindow", &QMainWindow::staticMetaObject },
    { "QDockWidget", &QDockWidget::staticMetaObject },
    { "QFrame", &QFrame::staticMetaObject },
    { "Line", &QFrame::staticMetaObject },
    { "QLabel", &QLabel::staticMetaObject },
    { "QGroupBox", &QGroupBox::staticMetaObject },
    { "QScrollArea", &QScrollArea::staticMetaObject },
    { "QTabWidget", &QTabWidget::staticMetaObject },
    { "QStackedWidget", &QStackedWidget::staticMetaObject },
    { "QToolBox", &QToolBox::staticMetaObject },
    { "QSplitter", &QSplitter::staticMetaObject },
    { "QMdiArea", &QMdiArea::staticMetaObject },
    { "QPushButton", &QPushButton::staticMetaObject },
    { "QToolButton", &QToolButton::staticMetaObject },
    { "QCheckBox", &QCheckBox::staticMetaObject },
    { "QRadioButton", &QRadioButton::staticMetaObject },
    { "QCommandLinkButton", &QCommandLinkButton::staticMetaObject },
    { "QDialogButtonBox", &QDialogButtonBox::staticMetaObject },
    { "QLineEdit", &QLineEdit::staticMetaObject },
    { "QTextEdit", &QTextEdit::staticMetaObject },
    { "QPlainTextEdit", &QPlainTextEdit::staticMetaObject },
    { "QTextBrowser", &QTextBrowser::staticMetaObject },
    { "QSpinBox", &QSpinBox::staticMetaObject },
    { "QDoubleSpinBox", &QDoubleSpinBox::staticMetaObject },
    { "QDateEdit", &QDateEdit::staticMetaObject },
    { "QTimeEdit", &QTimeEdit::staticMetaObject },
    { "QDateTimeEdit", &QDateTimeEdit::staticMetaObject },
    { "QComboBox", &QComboBox::staticMetaObject },
    { "QFontComboBox", &QFontComboBox::staticMetaObject },
    { "QSlider", &QSlider::staticMetaObject },
    { "QScrollBar", &QScrollBar::staticMetaObject },
    { "QDial", &QDial::staticMetaObject },
    { "QProgressBar", &QProgressBar::staticMetaObject },
    { "QLCDNumber", &QLCDNumber::staticMetaObject },
    { "QListWidget", &QListWidget::staticMetaObject },
    { "QListView", &QListView::staticMetaObject },
    { "QTreeWidget", &QTreeWidget::staticMetaObject },
    { "QTreeView", &QTreeView::staticMetaObject },
    { "QTableWidget", &QTableWidget::staticMetaObject },
    { "QTableView", &QTableView::staticMetaObject },
    { "QColumnView", &QColumnView::staticMetaObject },
    { "QUndoView", &QUndoView::staticMetaObject },
    { "QGraphicsView", &QGraphicsView::staticMetaObject },
    { "QCalendarWidget", &QCalendarWidget::staticMetaObject },
    { "QKeySequenceEdit", &QKeySequenceEdit::staticMetaObject },
    { "QMenuBar", &QMenuBar::staticMetaObject },
    { "QMenu", &QMenu::staticMetaObject },
    { "QStatusBar", &QStatusBar::staticMetaObject },
    { "QToolBar", &QToolBar::staticMetaObject },
    { "QWizard", &QWizard::staticMetaObject },
    { "QWizardPage", &QWizardPage::staticMetaObject },
    { "QAction", &QAction::staticMetaObject },
};

// The table is built once, on the first call, from kQtClasses. Any other name gets nullptr,
// including promoted classes, classes the shell maps and misspelt names. ResolvedClass relies on
// that null to tell Qt classes from the rest.
const QMetaObject* qtMetaObject(const QString& className)
{
    static const QHash<QString, const QMetaObject*> table = [] {
        QHash<QString, const QMetaObject*> map;
        for (const QtClass& entry : kQtClasses)
            map.insert(QString::fromLatin1(entry.name), entry.meta);
        return map;
    }();
    return table.value(className, nullptr);
}

// Adds ".ui" unless the name already ends with it in any case. "main" becomes "main.ui" and
// "Main.UI" is returned as it is. An empty name becomes ".ui".
QString withUiSuffix(const QString& name)
{
    if (name.endsWith(QLatin1String(".ui"), Qt::CaseInsensitive))
        return name;
    return name + QStringLiteral(".ui");
}

// Line and column (both from 1) of positions in a text.
class LineIndex
{
public:
    // Records the offset where each line starts: always 0, then the offset after each '\n'. The
    // list is ascending and never empty, which At relies on. A '\r' before a '\n' stays part of
    // the line it ends.
    explicit LineIndex(const QString& text)
    {
        m_starts.append(0);
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\n'))
                m_starts.append(i + 1);
        }
    }
    void At(int offset, int* line, int* column) const
    {
        offset = std::max(0, offset);
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        const int index = static_cast<int>(it - m_starts.begin()) - 1;
        *line = index + 1;
        *column = offset - m_starts.at(index) + 1;
    }

private:
    // The offset of the first character of each line. Index 0 holds 0, so index never drops below
    // 0 in At.
    QVector<int> m_starts;
};

// Where a member key of a JSON text is: the first "key": after the place of the
// previous key of the path. Good enough to put an editor on the line.
int locateKey(const QByteArray& data, const QStringList& path)
{
    // Each key of the path is searched for only after the place of the previous one. For
    // {"widgets","main"} this finds the "main" that follows "widgets", not an earlier top-level
    // one.
    int from = 0;
    // Stays -1 when even the first key is missing. Otherwise it holds the offset of the deepest
    // key found so far.
    int found = -1;
    for (const QString& key : path) {
        // The key is matched byte for byte with its quotes. A key the JSON text writes with
        // escapes is not found.
        const QByteArray quoted = '"' + key.toUtf8() + '"';
        int at = data.indexOf(quoted, from);
        while (at >= 0) {
            int after = at + quoted.size();
            // Whitespace between the closing quote and the colon is skipped, so `"key" :` counts.
            // A string value equal to the key is followed by ',' or '}' rather than ':', so it is
            // passed over.
            while (after < data.size() && std::isspace(static_cast<unsigned char>(data.at(after))))
                ++after;
            if (after < data.size() && data.at(after) == ':')
                break;
            // Searches again one byte further on, so overlapping or later occurrences are still
            // tried.
            at = data.indexOf(quoted, at + 1);
        }
        if (at < 0)
            return found;
        found = at;
        from = at + quoted.size();
    }
    return found;
}

// Gives the JSON type with its article, for use in messages. Undefined, which value() returns for
// a missing member, reads as "nothing".
QString jsonTypeWord(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a bool");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Int and Float both accept any JSON number, because JSON does not tell whole numbers apart.
// Callers that need a whole number, such as the layout section, check that themselves. Value types
// without a JSON case here accept anything.
bool jsonTypeFits(QKxReservedName::ValueType type, const QJsonValue& value)
{
    switch (type) {
    case QKxReservedName::JsonObject: return value.isObject();
    case QKxReservedName::JsonArray: return value.isArray();
    case QKxReservedName::String: return value.isString();
    case QKxReservedName::Bool: return value.isBool();
    case QKxReservedName::Int:
    case QKxReservedName::Float: return value.isDouble();
    default: return true;
    }
}

// Uses "an" only when the first character is a lowercase a, e, i, o or u. So "integer" becomes "an
// integer", and a word starting with a capital always gets "a".
QString withArticle(const QString& word)
{
    static const QString vowels = QStringLiteral("aeiou");
    return (vowels.contains(word.left(1)) ? QStringLiteral("an ") : QStringLiteral("a ")) + word;
}

// The value tags of a .ui property that the shell reads as each type.
bool uiTypeFits(QKxReservedName::ValueType type, const QString& tag)
{
    // An Int property must be written as <number>. A Float may be <double> or <number>, since
    // Designer writes whole values as <number>. Value types not listed accept any tag, and so does
    // an empty tag for them.
    switch (type) {
    case QKxReservedName::Bool: return tag == QLatin1String("bool");
    case QKxReservedName::Int: return tag == QLatin1String("number");
    case QKxReservedName::Float: return tag == QLatin1String("double") || tag == QLatin1String("number");
    case QKxReservedName::String: return tag == QLatin1String("string") || tag == QLatin1String("cstring");
    case QKxReservedName::StringList: return tag == QLatin1String("stringlist");
    case QKxReservedName::Image:
        return tag == QLatin1String("pixmap") || tag == QLatin1String("iconset") || tag == QLatin1String("image");
    default: return true;
    }
}

// An empty tag means the property had no child element, as in an empty <property/>, and is
// reported as having no value. "stringlist" and "cstring" get readable words; every other tag is
// used as it stands.
QString uiTypeWord(const QString& tag)
{
    if (tag == QLatin1String("stringlist"))
        return QStringLiteral("a string list");
    if (tag == QLatin1String("cstring"))
        return QStringLiteral("a string");
    if (tag.isEmpty())
        return QStringLiteral("no value");
    return withArticle(tag);
}

// Joins with commas and puts "or" before the last word. {"QLabel","QLineEdit","QComboBox"} gives
// "QLabel, QLineEdit or QComboBox". One word is returned alone, and an empty list gives an empty
// string through value(0).
QString orList(const QStringList& words)
{
    if (words.size() <= 1)
        return words.value(0);
    return QStringList(words.mid(0, words.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" or ")
        + words.last();
}

// Turns the reserved-name rows into their names, which NearestName and the section checks compare
// against.
QStringList namesOf(const QVector<const QKxReservedName*>& rows)
{
    QStringList names;
    for (const QKxReservedName* row : rows)
        names.append(QString::fromLatin1(row->name));
    return names;
}

// Empty when NearestName found nothing within its limit. The message then simply ends without a
// hint.
QString suggestion(const QString& nearest)
{
    return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean '%1'?").arg(nearest);
}

} // namespace

QKxFormsChecker::QKxFormsChecker(const QString& uiDirectory, const QString& applicationName)
{
    // m_directory is joined with bare file names everywhere (m_directory + fileName), so it must
    // end in '/'.
    m_directory = uiDirectory;
    if (!m_directory.endsWith(QLatin1Char('/')))
        m_directory += QLatin1Char('/');
    // The shell's rule: a description named after the application wins over app.json.
    m_descriptionFile = applicationName + QStringLiteral(".json");
    // When no description is named after the application, app.json is used. If that is missing
    // too, CheckDescription reports only a missing main form.
    if (!QFileInfo::exists(m_directory + m_descriptionFile))
        m_descriptionFile = QStringLiteral("app.json");
}

// Edit distance (insertions, deletions, substitutions) computed with two rolling rows. The result
// is the first candidate with the smallest distance within maxDistance; a later candidate at the
// same distance does not replace it, because the test is strict. "colour" against
// {"color","column"} gives "color" at distance 1.
QString QKxFormsChecker::NearestName(const QString& name, const QStringList& candidates, int maxDistance)
{
    QString best;
    // Starts one above the limit, so only a candidate within maxDistance can ever be taken.
    int bestDistance = maxDistance + 1;
    // Both rows are sized for the name and reused for every candidate, so no allocation happens
    // inside the loop.
    QVector<int> previous(name.size() + 1);
    QVector<int> current(name.size() + 1);
    for (const QString& candidate : candidates) {
        // The length difference is a lower bound on the distance, so such candidates cannot win
        // and are skipped before any work is done.
        if (std::abs(candidate.size() - name.size()) > maxDistance)
            continue;
        // Row 0 is the cost of turning each prefix of the name into the empty candidate prefix: i
        // deletions.
        for (int i = 0; i <= name.size(); ++i)
            previous[i] = i;
        for (int j = 1; j <= candidate.size(); ++j) {
            // Turning the empty prefix of the name into j characters of the candidate costs j
            // insertions.
            current[0] = j;
            for (int i = 1; i <= name.size(); ++i) {
                const int substitution = previous[i - 1] + (name.at(i - 1) == candidate.at(j - 1) ? 0 : 1);
                // The cheapest of dropping a character, inserting one, or substituting (free when
                // the characters match).
                current[i] = std::min({ previous[i] + 1, current[i - 1] + 1, substitution });
            }
            // After the swap, previous holds the row just computed. Once the loop ends it is the
            // last row. An empty candidate never enters the loop and leaves row 0, whose last cell
            // is the name's length.
            std::swap(previous, current);
        }
        // The last cell is the full distance between the whole name and the whole candidate.
        if (previous[name.size()] < bestDistance) {
            bestDistance = previous[name.size()];
            best = candidate;
        }
    }
    return best;
}

// Every problem is stamped with m_object, the object name CheckFormContent is working on. Problems
// added outside that loop carry an empty object.
void QKxFormsChecker::Add(const QString& file, int line, int column, bool error, const QString& text)
{
    QKxFormsProblem problem;
    problem.file = file;
    problem.line = line;
    problem.column = column;
    problem.error = error;
    problem.text = text;
    problem.object = m_object;
    m_problems.append(problem);
}

// Gives "file:line:column: severity: text", for example "ui/main.ui:12:5: error: ...". A non-empty
// directory is put in front and the path is cleaned. An empty one leaves the file name as stored,
// relative to the ui directory.
QString QKxFormsChecker::Format(const QKxFormsProblem& problem, const QString& directory)
{
    const QString file = directory.isEmpty() ? problem.file : QDir::cleanPath(directory + QLatin1Char('/') + problem.file);
    return QStringLiteral("%1:%2:%3: %4: %5")
        .arg(file)
        .arg(problem.line)
        .arg(problem.column)
        .arg(problem.error ? QStringLiteral("error") : QStringLiteral("warning"), problem.text);
}

// Gives the same fields as Format as one compact JSON object, with the severity as the word
// "error" or "warning".
QByteArray QKxFormsChecker::FormatJson(const QKxFormsProblem& problem, const QString& directory)
{
    const QString file = directory.isEmpty() ? problem.file : QDir::cleanPath(directory + QLatin1Char('/') + problem.file);
    QJsonObject object;
    object.insert(QStringLiteral("file"), file);
    object.insert(QStringLiteral("line"), problem.line);
    object.insert(QStringLiteral("column"), problem.column);
    object.insert(QStringLiteral("severity"), problem.error ? QStringLiteral("error") : QStringLiteral("warning"));
    object.insert(QStringLiteral("message"), problem.text);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// False for a missing name and for a directory. A name with no suffix is tested as given, so
// callers pass file names already ending in .ui.
bool QKxFormsChecker::UiFileExists(const QString& fileName) const
{
    return QFileInfo(m_directory + fileName).isFile();
}

// An entry under "widgets" may be a string naming the file or an object with a "ui" member. A key
// with no entry stands for the file of its own name. With no entry, "settings" gives
// "settings.ui". With "settings": "prefs" it gives "prefs.ui".
QString QKxFormsChecker::FormFileOfKey(const QString& key) const
{
    const QJsonValue mapped = m_description.value(QStringLiteral("widgets")).toObject().value(key);
    if (mapped.isObject())
        return withUiSuffix(mapped.toObject().value(QLatin1String(kxname::ui)).toString());
    return withUiSuffix(mapped.isUndefined() ? key : mapped.toString());
}

// Only plain QWidget elements can be include placeholders. An include property wins and is
// resolved against the widgets map the way the loader does it. Without one, the loader decides
// from the object name. An empty result with problem set means the include is refused. An empty
// result with problem empty means this is not an include, or one decided only at load time.
QString QKxFormsChecker::IncludedFileOf(const Element& element, QString* problem) const
{
    // Cleared first, so callers can tell "not an include" apart from an include the loader
    // refuses.
    problem->clear();
    if (element.action || element.className != QLatin1String("QWidget"))
        return QString();
    for (const Property& property : element.properties) {
        if (property.name != QLatin1String(kxname::kx_prop_string_include_ui_file) || property.value.isEmpty())
            continue;
        // A file chosen by a parameter is known only when the form is loaded.
        if (property.value.contains(QLatin1String("${")))
            return QString();
        // No macro values are known here, so the target is computed without substitutions. A value
        // holding "${" has already returned above.
        QKxFormMacros::Values values;
        return QKxUiLoader::IncludeTarget(m_directory, m_description.value(QStringLiteral("widgets")).toObject(),
                                          property.value, &values, problem);
    }
    return QKxUiLoader::IncludedFile(m_directory, element.name, problem);
}

// These names count as given for every form and seed each GivenParameters result.
void QKxFormsChecker::SetGivenParameters(const QStringList& names)
{
    m_givenParameters = names;
}

// Names given by the description's entries for the file, by the include placeholders
// that load it and by whatever gives a value to the forms that include or open it.
void QKxFormsChecker::CollectGivenParameters(const QString& fileName, QSet<QString>& names, QSet<QString>& visited)
{
    // Marks the file as visited before anything else, so include or open cycles end. A file
    // reached along two routes is also walked only once.
    if (visited.contains(fileName))
        return;
    visited.insert(fileName);
    const QJsonObject widgets = m_description.value(QStringLiteral("widgets")).toObject();
    QSet<QString> keys; // the widget keys that open the file
    // Every widget key that resolves to this file counts as opening it, and the names of its
    // macros object count as given. A string entry has no macros, since toObject on a string gives
    // an empty object.
    for (auto it = widgets.constBegin(); it != widgets.constEnd(); ++it) {
        if (FormFileOfKey(it.key()) != fileName)
            continue;
        keys.insert(it.key());
        const QJsonObject macros = it.value().toObject().value(QLatin1String(kxname::macros)).toObject();
        for (auto name = macros.constBegin(); name != macros.constEnd(); ++name)
            names.insert(name.key());
    }
    // The file's own base name is also a key that opens it, unless the description maps that key
    // elsewhere. For "dialog.ui" that key is "dialog". The last three characters are assumed to be
    // the suffix.
    if (!widgets.contains(fileName.left(fileName.size() - 3)))
        keys.insert(fileName.left(fileName.size() - 3));

    // Every form that includes this file, or opens it through one of those keys, passes on what it
    // is given. Such forms are then walked in turn.
    const QStringList files = QDir(m_directory).entryList({ QStringLiteral("*.ui") }, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const Form& form = ParsedForm(file);
        bool passesOn = false;
        for (const Element& element : form.elements) {
            QString problem;
            // An include of this file supplies the names in its macros property as given
            // parameters.
            if (IncludedFileOf(element, &problem) == fileName) {
                passesOn = true;
                for (const Property& property : element.properties) {
                    QKxFormMacros::Values values;
                    if (property.name == QLatin1String(kxname::kx_prop_string_macros)
                        && QKxFormMacros::ParseValues(property.value, &values, &problem)) {
                        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                            names.insert(it.key());
                    }
                }
            }
            // A click or double-click property whose value is one of the keys opens this file.
            // Only the parameters of the opening form then flow down, through the recursion below.
            for (const Property& property : element.properties) {
                if ((property.name == QLatin1String(kxname::kx_prop_string_clicked_to_open_ui_file)
                     || property.name == QLatin1String(kxname::kx_prop_string_double_clicked_to_open_ui_file))
                    && keys.contains(property.value))
                    passesOn = true;
            }
        }
        // Goes up to the including or opening form. Names from the whole chain above collect in
        // the same set.
        if (passesOn)
            CollectGivenParameters(file, names, visited);
    }
}

// Builds a fresh visited set each time, so nothing is cached between files and every call walks
// the forms again.
QSet<QString> QKxFormsChecker::GivenParameters(const QString& fileName)
{
    QSet<QString> names(m_givenParameters.begin(), m_givenParameters.end());
    QSet<QString> visited;
    CollectGivenParameters(fileName, names, visited);
    return names;
}

// A parameter with a default is never listed in form.parameters, so only names without a default
// can draw this warning.
void QKxFormsChecker::CheckParameters(const QString& fileName, const Form& form)
{
    if (form.parameters.isEmpty())
        return;
    // Skipped entirely when the form has no parameters, which avoids walking every form in the
    // directory.
    const QSet<QString> given = GivenParameters(fileName);
    for (const Property& parameter : form.parameters) {
        if (!given.contains(parameter.name)) {
            Add(fileName, parameter.line, parameter.column, false,
                QStringLiteral("parameter '${%1}' has no value: no description entry, include or default gives one")
                    .arg(parameter.name));
        }
    }
}

// --- reading a form -------------------------------------------------------------------

const QKxFormsChecker::Form& QKxFormsChecker::ParsedForm(const QString& fileName)
{
    // Each file is parsed once per checker and kept, failures included. Later calls return the
    // stored form with its failure set.
    auto found = m_forms.find(fileName);
    if (found != m_forms.end())
        return found->second;
    // The entry is created before reading, so every early return below hands back the cached entry
    // with its failure.
    Form& form = m_forms[fileName];

    QByteArray data;
    QString reason;
    // The reason completes the sentence "it ...", so the loader's wording and this message have to
    // fit together.
    if (!ReadRegularFile(m_directory + fileName, MaxFileSize, &data, &reason)) {
        form.failure = QStringLiteral("cannot read the form: it %1").arg(reason);
        return form;
    }
    // read means the bytes were read. valid is set only once the XML has been parsed to the end
    // with a <ui> root.
    form.read = true;

    const QString text = QString::fromUtf8(data);
    // Offsets come from one decoded text. Those of QXmlStreamReader on a QString and those of
    // indexOf are both in characters of this text, so lines.At converts either one.
    const LineIndex lines(text);
    QXmlStreamReader xml(text);
    bool rootSeen = false;
    // Holds the tags the reader is inside, except those consumed whole below (properties and
    // customwidget children). Their end tags are never seen by the loop.
    QStringList open; // tags of the elements we are in
    QString customClass;
    QString customExtends;
    // Indices into form.elements of the widgets and actions that are still open, innermost last.
    QVector<int> ownerStack; // indices of the open widgets and actions
    // The open layouts: name, and for a QFormLayout the cells its items hold
    // ("row:label", "row:field"; an item spanning both columns holds both).
    struct OpenLayout
    {
        QString name;
        bool form = false;
        QSet<QString> cells;
    };
    QVector<OpenLayout> layouts;

    // Just after a start tag is read, the character offset lies past its '>'. The last '<' at or
    // before the character before that offset is where the tag starts. For a tag from offset 40 to
    // 70 the result is offset 40.
    auto positionOfTag = [&](int* line, int* column) {
        const int end = static_cast<int>(xml.characterOffset());
        lines.At(text.lastIndexOf(QLatin1Char('<'), std::max(0, end - 1)), line, column);
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString tag = xml.name().toString();
            // Only the first start element is checked against <ui>. Anything after it is taken as
            // it comes.
            if (!rootSeen) {
                rootSeen = true;
                if (tag != QLatin1String("ui")) {
                    positionOfTag(&form.failureLine, &form.failureColumn);
                    form.failure = QStringLiteral("not a Qt Designer form: the root element is <%1>, not <ui>").arg(tag);
                    return form;
                }
            }
            // The innermost open tag; empty at the root, because value(-1) returns a default
            // string.
            const QString parent = open.value(open.size() - 1);
            // Every layout is pushed, form or not, so each </layout> pops the matching entry.
            if (tag == QLatin1String("layout")) {
                const QXmlStreamAttributes attributes = xml.attributes();
                layouts.append({ attributes.value(QLatin1String("name")).toString(),
                                 attributes.value(QLatin1String("class")) == QLatin1String("QFormLayout"), {} });
            } else if (tag == QLatin1String("item") && parent == QLatin1String("layout") && !layouts.isEmpty()
                       && layouts.last().form) {
                // In a QFormLayout, column 0 is the label and anything else is the field. A
                // colspan above 1 covers both. A missing column reads as 0. For row="2" column="1"
                // the cell is "2:field", and a second item at that cell is recorded as taken.
                const QXmlStreamAttributes attributes = xml.attributes();
                const QString row = attributes.value(QLatin1String("row")).toString();
                const bool spanning = attributes.value(QLatin1String("colspan")).toInt() > 1;
                const bool label = attributes.value(QLatin1String("column")).toInt() == 0;
                QStringList cells;
                if (spanning || label)
                    cells.append(row + QLatin1String(":label"));
                if (spanning || !label)
                    cells.append(row + QLatin1String(":field"));
                // The item counts as taken if any one of its cells already holds an item.
                bool taken = false;
                for (const QString& cell : cells)
                    taken = taken || layouts.last().cells.contains(cell);
                if (taken) {
                    // A Property carries the record: the layout's name, a description of the cell,
                    // and the item's position, for CheckFormContent to report later.
                    Property cell;
                    cell.name = layouts.last().name;
                    cell.value = spanning ? QStringLiteral("row %1, both columns").arg(row)
                                          : QStringLiteral("row %1, column %2").arg(row, label ? QStringLiteral("0")
                                                                                                   : QStringLiteral("1"));
                    positionOfTag(&cell.line, &cell.column);
                    form.takenCells.append(cell);
                }
                // The cells are recorded even when taken. Inserting an existing cell into the set
                // changes nothing.
                for (const QString& cell : cells)
                    layouts.last().cells.insert(cell);
            }
            if (tag == QLatin1String("widget") || tag == QLatin1String("action")) {
                // Widgets and actions become elements in document order. An action's class is
                // always QAction, whatever its attributes say.
                Element element;
                element.action = tag == QLatin1String("action");
                element.className = element.action ? QStringLiteral("QAction")
                                                   : xml.attributes().value(QLatin1String("class")).toString();
                element.name = xml.attributes().value(QLatin1String("name")).toString();
                positionOfTag(&element.line, &element.column);
                form.elements.append(element);
            } else if (tag == QLatin1String("property")
                       && (parent == QLatin1String("widget") || parent == QLatin1String("action"))
                       && !form.elements.isEmpty()) {
                // Only a property directly inside a widget or action gets here. Properties of
                // layouts and items fall through and are pushed onto open like any other tag.
                Property property;
                property.name = xml.attributes().value(QLatin1String("name")).toString();
                positionOfTag(&property.line, &property.column);
                // The value is the property's first child element.
                while (!xml.atEnd()) {
                    // The value is read from the property's first child. For stringlist, pixmap
                    // and iconset the child is skipped and the value stays empty. For others the
                    // child's text is kept, such as the text of <string>, <number> or <bool>.
                    const QXmlStreamReader::TokenType inner = xml.readNext();
                    if (inner == QXmlStreamReader::StartElement) {
                        property.type = xml.name().toString();
                        if (property.type == QLatin1String("stringlist") || property.type == QLatin1String("pixmap")
                            || property.type == QLatin1String("iconset"))
                            xml.skipCurrentElement();
                        else
                            property.value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                        // The reader is at the end of the value element. This skip runs up to
                        // </property>, so the outer loop never sees that end tag.
                        xml.skipCurrentElement(); // the rest of the property
                        break;
                    }
                    // An end tag before any child is an empty property, so both type and value
                    // stay empty.
                    if (inner == QXmlStreamReader::EndElement)
                        break;
                }
                // The property belongs to the innermost open widget or action.
                const int owner = ownerStack.isEmpty() ? form.elements.size() - 1 : ownerStack.last();
                form.elements[owner].properties.append(property);
                // Not pushed onto open, because its end tag was consumed above.
                continue;
            } else if (parent == QLatin1String("customwidget")) {
                if (tag == QLatin1String("class"))
                    customClass = xml.readElementText(QXmlStreamReader::SkipChildElements);
                else if (tag == QLatin1String("extends"))
                    customExtends = xml.readElementText(QXmlStreamReader::SkipChildElements);
                else
                    xml.skipCurrentElement();
                continue;
            }
            // Only tags whose end tags the loop will see get pushed, which keeps open and the
            // EndElement pops in step.
            open.append(tag);
            // A nested widget's properties go to it. After its end tag, they go to the enclosing
            // widget again.
            if (tag == QLatin1String("widget") || tag == QLatin1String("action"))
                ownerStack.append(form.elements.size() - 1);
        } else if (token == QXmlStreamReader::EndElement) {
            // The guard keeps a stray end tag from popping an empty stack. The reader itself flags
            // mismatched tags as an error.
            const QString tag = open.isEmpty() ? QString() : open.takeLast();
            if (tag == QLatin1String("widget") || tag == QLatin1String("action")) {
                if (!ownerStack.isEmpty())
                    ownerStack.removeLast();
            } else if (tag == QLatin1String("layout")) {
                if (!layouts.isEmpty())
                    layouts.removeLast();
            } else if (tag == QLatin1String("customwidget")) {
                // A promoted class maps to the class it extends, and a later <customwidget> for
                // the same class replaces the earlier one. An entry without <class> is dropped.
                // Both fields are cleared for the next entry.
                if (!customClass.isEmpty())
                    form.promotedBase.insert(customClass, customExtends);
                customClass.clear();
                customExtends.clear();
            }
        }
    }
    // The reader stops at the first error, so its offset gives the position reported.
    if (xml.hasError()) {
        lines.At(static_cast<int>(xml.characterOffset()), &form.failureLine, &form.failureColumn);
        form.failure = QStringLiteral("not valid XML: %1").arg(xml.errorString());
        return form;
    }
    // Reached for a file with no element at all, such as an empty file, when the reader reports no
    // error.
    if (!rootSeen) {
        form.failure = QStringLiteral("not a Qt Designer form: the file holds no element");
        return form;
    }
    form.valid = true;

    // Parameters: ${NAME} without a default ("$${" is a literal "${").
    // \G anchors the match at the offset it is asked for (Qt 5 and 6 name that option
    // differently).
    static const QRegularExpression parameter(QStringLiteral("\\G\\$\\{([A-Za-z_][A-Za-z0-9_]*)(=[^}]*)?\\}"));
    // Scans the raw text, attribute values and text alike, for every "${", moving two characters
    // on each time.
    for (int at = text.indexOf(QLatin1String("${")); at >= 0; at = text.indexOf(QLatin1String("${"), at + 2)) {
        // "$${" stands for a literal "${", so the "${" after the first '$' is not a parameter.
        if (at > 0 && text.at(at - 1) == QLatin1Char('$'))
            continue;
        // Anchored at at by \G. The name starts with a letter or underscore. "${TITLE}" adds
        // TITLE. "${TITLE=Main}" has a default and is skipped. "${1X}" does not match at all.
        const QRegularExpressionMatch match = parameter.match(text, at);
        if (!match.hasMatch() || match.capturedLength(2) > 0)
            continue;
        Property found;
        found.name = match.captured(1);
        lines.At(at, &found.line, &found.column);
        form.parameters.append(found);
    }
    return form;
}

void QKxFormsChecker::CollectNames()
{
    // Collected once per checker. Forms read later through ParsedForm come from the same cache, so
    // the set matches them.
    if (m_namesCollected)
        return;
    m_namesCollected = true;
    // Takes every object name of every form in the directory, empty names included.
    const QStringList files = QDir(m_directory).entryList({ QStringLiteral("*.ui") }, QDir::Files | QDir::System, QDir::Name);
    for (const QString& file : files) {
        for (const Element& element : ParsedForm(file).elements)
            m_allNames.insert(element.name);
    }
}

// --- classes ----------------------------------------------------------------------------

// The class whose behaviour an element has: a promoted class counts as the class it
// extends, a class the shell maps as the Qt class it stands for.
QString QKxFormsChecker::ResolvedClass(const QString& className, const Form& form) const
{
    // Follows promotions for up to 8 hops. A class in the Qt table is returned as it is. A class
    // the shell maps counts as QWidget. A class with no promotion, or a chain longer than 8 hops,
    // gives an empty string. A promoted MyButton that extends QPushButton resolves to
    // "QPushButton". A chain A→B→A runs out of hops and gives an empty string.
    QString current = className;
    for (int hop = 0; hop < 8; ++hop) {
        if (qtMetaObject(current))
            return current;
        if (QKxUiLoader::MappedClassNames().contains(current))
            return QStringLiteral("QWidget");
        const auto it = form.promotedBase.constFind(current);
        if (it == form.promotedBase.constEnd())
            return QString();
        current = it.value();
    }
    return QString();
}

// A class can be built when it resolves to a Qt class, or to QWidget through a class the shell
// maps.
bool QKxFormsChecker::ClassBuildable(const QString& className, const Form& form) const
{
    return !ResolvedClass(className, form).isEmpty();
}

namespace {

bool actsOn(const QString& resolvedClass, bool isAction, const QStringList& classes)
{
    // An empty or unknown resolved class returns true, so only the class warning of
    // CheckFormContent is reported, not a second one here.
    const QMetaObject* meta = qtMetaObject(resolvedClass);
    if (!meta)
        return true; // not known here: the class problem is reported on its own
    for (const QString& wanted : classes) {
        // "QWidget" in the list matches any element that is not an action, without walking its
        // bases.
        if (wanted == QLatin1String("QWidget") && !isAction)
            return true;
        // Walks the class and its bases. A QPushButton meets {"QAbstractButton"} on the second
        // step. A QAction's chain has no QWidget, so a row limited to QWidget does nothing on it.
        for (const QMetaObject* m = meta; m; m = m->superClass()) {
            if (wanted == QLatin1String(m->className()))
                return true;
        }
    }
    return false;
}

} // namespace

// --- checking a form --------------------------------------------------------------------

void QKxFormsChecker::CheckFormContent(const QString& fileName)
{
    // An unreadable or invalid form gets one error at the position recorded by ParsedForm, and no
    // other checks.
    const Form& form = ParsedForm(fileName);
    if (!form.valid) {
        Add(fileName, form.failureLine, form.failureColumn, true, form.failure);
        return;
    }

    // Maps each object name to the line of its first element, so a duplicate can point back to it.
    // Elements without a name are not compared.
    QHash<QString, int> firstLine;
    for (const Element& element : form.elements) {
        // Set so every problem found for this element carries its name. It is cleared after the
        // loop, so cell and parameter problems carry none.
        m_object = element.name;
        // Actions are not class-checked, since their class is always QAction.
        if (!element.action && !ClassBuildable(element.className, form)) {
            Add(fileName, element.line, element.column, false,
                QStringLiteral("class '%1' cannot be built: it is no Qt class, no class the shell maps, and not "
                               "promoted to a known base (only the main module could make it)")
                    .arg(element.className));
        }
        if (!element.name.isEmpty()) {
            const auto seen = firstLine.constFind(element.name);
            if (seen != firstLine.constEnd()) {
                Add(fileName, element.line, element.column, false,
                    QStringLiteral("duplicate object name '%1' (also on line %2): look-ups by name find both")
                        .arg(element.name)
                        .arg(seen.value()));
            } else {
                firstLine.insert(element.name, element.line);
            }
        }
        CheckElementNames(fileName, element, form);
        for (const Property& property : element.properties)
            CheckProperty(fileName, element, property, form);
        CheckSignature(fileName, element);
    }
    m_object.clear();
    // Reported as errors after every element, one for each item that landed on a taken form-layout
    // cell.
    for (const Property& cell : form.takenCells) {
        Add(fileName, cell.line, cell.column, true,
            QStringLiteral("form layout '%1': %2 holds an item already; Qt's form loader drops this one")
                .arg(cell.name, cell.value));
    }
    CheckParameters(fileName, form);
}

// The signature properties of one object: a level an account can have, and the
// others only beside a level.
void QKxFormsChecker::CheckSignature(const QString& fileName, const Element& element)
{
    // If the level property appears more than once, the last one is used.
    const Property* level = nullptr;
    for (const Property& property : element.properties) {
        if (property.name == QLatin1String(kxname::kx_prop_int_sign_level))
            level = &property;
    }
    // The range is checked only for a level written as <number> with a value that parses. A level
    // of another type is reported by CheckProperty.
    if (level && level->type == QLatin1String("number")) {
        bool number = false;
        const int value = level->value.trimmed().toInt(&number);
        // The bounds come from the account rules and both ends are allowed.
        if (number && (value < QKxAccountRules::kLowestLevel || value > QKxAccountRules::kHighestLevel)) {
            Add(fileName, level->line, level->column, true,
                QStringLiteral("'%1' is %2, but accounts have levels %3 to %4: nobody could sign")
                    .arg(level->name)
                    .arg(value)
                    .arg(QKxAccountRules::kLowestLevel)
                    .arg(QKxAccountRules::kHighestLevel));
        }
    }
    // With a level present, the companion properties are accepted whatever the level's value.
    if (level)
        return;
    for (const Property& property : element.properties) {
        if (property.name == QLatin1String(kxname::kx_prop_bool_sign_twice)
            || property.name == QLatin1String(kxname::kx_prop_stringlist_sign_reasons)
            || property.name == QLatin1String(kxname::kx_prop_string_sign_meaning)) {
            Add(fileName, property.line, property.column, true,
                QStringLiteral("'%1' does nothing without '%2' on the same object")
                    .arg(property.name, QLatin1String(kxname::kx_prop_int_sign_level)));
        }
    }
}

// A reserved object name is checked against the classes it works on. A reserved name of another
// kind is left alone. An unknown name with the kx_global_ prefix is an error. Another kx_ name
// draws a warning only when it lies within 2 edits of a reserved object name. Any other name is
// ignored.
void QKxFormsChecker::CheckElementNames(const QString& fileName, const Element& element, const Form& form)
{
    const QString& name = element.name;
    const QKxReservedName* row = QKxReservedNames::Find(name);
    // Built on every call, before it is known whether a suggestion is needed.
    const QStringList objectNames = namesOf(QKxReservedNames::OfKind(QKxReservedName::Object));
    if (row && row->kind == QKxReservedName::Object) {
        const QString resolved = ResolvedClass(element.className, form);
        if (!actsOn(resolved, element.action, row->ClassList())) {
            Add(fileName, element.line, element.column, false,
                QStringLiteral("'%1' does nothing on %2: the shell acts on it only on %3")
                    .arg(name, withArticle(element.className), orList(row->ClassList())));
        }
        return;
    }
    if (row)
        return;
    // The kx_global_ prefix marks the name as meant to be reserved, so any name up to 8 edits away
    // is offered as a suggestion.
    if (name.startsWith(QLatin1String("kx_global_"))) {
        Add(fileName, element.line, element.column, true,
            QStringLiteral("unknown reserved object name '%1'%2").arg(name, suggestion(NearestName(name, objectNames, 8))));
    } else if (name.startsWith(QLatin1String("kx_"))) {
        // Plain kx_ names may be the form's own names, so only a near miss draws a warning.
        const QString nearest = NearestName(name, objectNames, 2);
        if (!nearest.isEmpty()) {
            Add(fileName, element.line, element.column, false,
                QStringLiteral("object name '%1' is not a reserved name%2").arg(name, suggestion(nearest)));
        }
    }
}

// Only names starting with kx_ are looked at. The checks run in order: unknown names, then the
// value's type, then the class, then the value itself. A wrong type stops the checks; a class that
// does not fit only warns and the checks go on.
void QKxFormsChecker::CheckProperty(const QString& fileName, const Element& element, const Property& property,
                                    const Form& form)
{
    const QString& name = property.name;
    if (!name.startsWith(QLatin1String("kx_")))
        return;
    const QKxReservedName* row = QKxReservedNames::Find(name);
    if (!row || row->kind != QKxReservedName::Property) {
        const QStringList properties = namesOf(QKxReservedNames::OfKind(QKxReservedName::Property));
        // An unknown name under kx_prop_ is an error. Any other kx_ name warns only when it lies
        // within 3 edits of a reserved property name.
        if (name.startsWith(QLatin1String("kx_prop_"))) {
            Add(fileName, property.line, property.column, true,
                QStringLiteral("unknown property '%1'%2").arg(name, suggestion(NearestName(name, properties, 8))));
        } else {
            const QString nearest = NearestName(name, properties, 3);
            if (!nearest.isEmpty()) {
                Add(fileName, property.line, property.column, false,
                    QStringLiteral("property '%1' is not one the shell reads%2").arg(name, suggestion(nearest)));
            }
        }
        return;
    }

    // Compares the tag of the value element with the type the shell reads. For example, a Bool
    // property written as <string> is an error.
    if (!uiTypeFits(row->type, property.type)) {
        Add(fileName, property.line, property.column, true,
            QStringLiteral("'%1' holds %2, but the shell reads %3")
                .arg(name, uiTypeWord(property.type), withArticle(QKxReservedNames::TypeWord(row->type))));
        return;
    }

    const QString resolved = ResolvedClass(element.className, form);
    if (!actsOn(resolved, element.action, row->ClassList())) {
        Add(fileName, property.line, property.column, false,
            QStringLiteral("'%1' does nothing on %2: the shell reads it only on %3")
                .arg(name, withArticle(element.className), orList(row->ClassList())));
    }

    const QString value = property.value;
    // The macros value only has to parse as a JSON object of strings. It names no target, so the
    // checks end here.
    if (name == QLatin1String(kxname::kx_prop_string_macros)) {
        QKxFormMacros::Values values;
        QString problem;
        if (!QKxFormMacros::ParseValues(value, &values, &problem)) {
            Add(fileName, property.line, property.column, true,
                QStringLiteral("'%1' must be a JSON object of strings: %2").arg(name, problem));
        }
        return;
    }
    // A target chosen by a parameter is known only when the form is loaded.
    if (value.isEmpty() || value.contains(QLatin1String("${")))
        return;
    // A Form target is a widget key resolved through the description, as the shell does it.
    // "settings" looks for settings.ui unless the description maps it elsewhere.
    if (row->target == QKxReservedName::Form) {
        const QString file = FormFileOfKey(value);
        if (!UiFileExists(file)) {
            Add(fileName, property.line, property.column, true,
                QStringLiteral("'%1' opens the form '%2', but there is no file '%3'").arg(name, value, file));
        }
    } else if (row->target == QKxReservedName::Widget) {
        // A Widget target may be any object name in any form of the directory, not only in this
        // one.
        CollectNames();
        if (!m_allNames.contains(value)) {
            Add(fileName, property.line, property.column, true,
                QStringLiteral("'%1' names the widget '%2', but no form has a widget of that name").arg(name, value));
        }
    }
}

// Depth first over the includes; a file met again while it is still on the chain
// closes a cycle.
void QKxFormsChecker::CheckIncludes(const QString& fileName, QStringList& chain, QStringList* files)
{
    // The canonical path is used as the file's identity, so two names for the same file share one
    // state.
    const QString identity = QFileInfo(m_directory + fileName).canonicalFilePath();
    // true means the file is on the current chain. false means it is finished. No entry means it
    // has not been visited yet.
    m_includeState.insert(identity, true);
    chain.append(fileName);
    // With files given, the walk only collects the files it reaches. Every Add below is guarded by
    // !files, so this mode reports nothing.
    if (files)
        files->append(fileName);

    const Form& form = ParsedForm(fileName);
    for (const Element& element : form.elements) {
        QString escape;
        const QString included = IncludedFileOf(element, &escape);
        // Neither an include nor a refused include, so the element is passed over.
        if (included.isEmpty() && escape.isEmpty())
            continue;
        // The loader refuses this include. Its reason is used as the message.
        if (!escape.isEmpty()) {
            if (!files)
                Add(fileName, element.line, element.column, true, QStringLiteral("'%1' is not loaded: %2").arg(element.name, escape));
            continue;
        }
        if (!UiFileExists(included)) {
            if (!files) {
                Add(fileName, element.line, element.column, true,
                    QStringLiteral("'%1' includes '%2', which does not exist").arg(element.name, included));
            }
            continue;
        }
        const QString includedIdentity = QFileInfo(m_directory + included).canonicalFilePath();
        const auto state = m_includeState.constFind(includedIdentity);
        // The included file is on the chain, so it closes a cycle. The chain from its first place
        // onward is shown. With the chain main.ui, a.ui, b.ui and b including a, the message reads
        // "a.ui -> b.ui -> a.ui".
        if (state != m_includeState.constEnd() && state.value()) {
            if (!files) {
                QStringList cycle;
                for (int i = 0; i < chain.size(); ++i) {
                    if (QFileInfo(m_directory + chain.at(i)).canonicalFilePath() == includedIdentity) {
                        cycle = chain.mid(i);
                        break;
                    }
                }
                cycle.append(included);
                Add(fileName, element.line, element.column, true,
                    QStringLiteral("include cycle: %1").arg(cycle.join(QStringLiteral(" -> "))));
            }
            continue;
        }
        // A finished file has been checked already. Each file is walked once per run, however many
        // forms include it.
        if (state != m_includeState.constEnd())
            continue; // done already
        // The chain holds the current file, so its size is the current depth. With a limit of 3
        // and the chain [main, a, b], b's includes are refused.
        if (chain.size() >= kMaxIncludeDepth) {
            if (!files) {
                Add(fileName, element.line, element.column, true,
                    QStringLiteral("includes nest deeper than %1: '%2' is not loaded").arg(kMaxIncludeDepth).arg(included));
            }
            continue;
        }
        CheckIncludes(included, chain, files);
    }
    // Pops the file and marks it finished. A later include of it is then skipped and not taken for
    // a cycle.
    chain.removeLast();
    m_includeState.insert(identity, false);
}

// --- the description --------------------------------------------------------------------

void QKxFormsChecker::CheckDescription()
{
    // m_description is reset first. If the description fails below, FormFileOfKey falls back to
    // plain file names for every key.
    const QString file = m_descriptionFile;
    m_description = QJsonObject();
    // Without a description, the only requirement is a main form. FormFileOfKey with an empty map
    // gives "main.ui".
    if (!QFileInfo::exists(m_directory + file)) {
        if (!UiFileExists(FormFileOfKey(QStringLiteral("main"))))
            Add(FormFileOfKey(QStringLiteral("main")), 1, 1, true,
                QStringLiteral("the main form does not exist (no description, and no main.ui)"));
        return;
    }

    QByteArray data;
    QString reason;
    if (!ReadRegularFile(m_directory + file, MaxFileSize, &data, &reason)) {
        Add(file, 1, 1, true, QStringLiteral("cannot read the description: it %1").arg(reason));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // The parser's offset counts bytes of the raw data, so TextLineColumn works on the same bytes.
    if (parseError.error != QJsonParseError::NoError) {
        int line = 1;
        int column = 1;
        TextLineColumn(data, parseError.offset, &line, &column);
        Add(file, line, column, true,
            QStringLiteral("not valid JSON: %1; the shell ignores the whole description").arg(parseError.errorString()));
        return;
    }
    if (!document.isObject()) {
        Add(file, 1, 1, true, QStringLiteral("the description must be a JSON object"));
        return;
    }
    m_description = document.object();

    auto at = [&](const QStringList& path, const QString& text, bool error) {
        int line = 1;
        int column = 1;
        const int offset = locateKey(data, path);
        if (offset >= 0)
            TextLineColumn(data, offset, &line, &column);
        Add(file, line, column, error, text);
    };

    const QStringList topNames = namesOf(QKxReservedNames::OfKind(QKxReservedName::Description));
    for (auto it = m_description.constBegin(); it != m_description.constEnd(); ++it) {
        const QKxReservedName* row = QKxReservedNames::Find(it.key());
        // A top-level member must be a reserved Description name with no classes. A Description
        // row that names classes counts as unknown here and draws a warning.
        if (!row || row->kind != QKxReservedName::Description || qstrlen(row->classes) != 0) {
            at({ it.key() }, QStringLiteral("unknown member '%1': the shell does not read it%2")
                                 .arg(it.key(), suggestion(NearestName(it.key(), topNames, 3))),
               false);
            continue;
        }
        // A known member with the wrong JSON type is an error, because the shell cannot use it.
        if (!jsonTypeFits(row->type, it.value())) {
            at({ it.key() }, QStringLiteral("member '%1' must be %2, not %3")
                                 .arg(it.key(), withArticle(QKxReservedNames::TypeWord(row->type)), jsonTypeWord(it.value())),
               true);
        }
    }

    const QJsonObject widgets = m_description.value(QStringLiteral("widgets")).toObject();
    for (auto it = widgets.constBegin(); it != widgets.constEnd(); ++it) {
        // An object entry is checked by the loader's own DescribedForm. If it fails, its file is
        // not looked for, since the name is uncertain.
        if (it.value().isObject()) {
            QKxFormMacros::Values values;
            QString problem;
            QKxUiLoader::DescribedForm(it.value(), &values, &problem);
            if (!problem.isEmpty()) {
                at({ QStringLiteral("widgets"), it.key() }, QStringLiteral("widget key '%1': %2").arg(it.key(), problem), true);
                continue;
            }
        } else if (!it.value().isString()) {
            at({ QStringLiteral("widgets"), it.key() },
               QStringLiteral("widget key '%1' must name a .ui file with a string or an object with \"ui\", not %2")
                   .arg(it.key(), jsonTypeWord(it.value())),
               true);
            continue;
        }
        // Both a string entry and a sound object entry must lead to an existing .ui file.
        const QString form = FormFileOfKey(it.key());
        if (!UiFileExists(form)) {
            at({ QStringLiteral("widgets"), it.key() },
               QStringLiteral("widget key '%1' names '%2', which does not exist").arg(it.key(), form), true);
        }
    }
    // The main form can come from a "main" key or from main.ui. A "main" key whose file is missing
    // was already reported above.
    if (!widgets.contains(QStringLiteral("main")) && !UiFileExists(FormFileOfKey(QStringLiteral("main"))))
        at({ QStringLiteral("widgets") }, QStringLiteral("the main form does not exist: no key 'main' and no main.ui"), true);

    const QJsonObject extend = m_description.value(QStringLiteral("extend_widgets")).toObject();
    for (auto it = extend.constBegin(); it != extend.constEnd(); ++it) {
        const QStringList path{ QStringLiteral("extend_widgets"), it.key() };
        // Only the camera grid class has an effect, so other classes draw a warning and are not
        // looked into.
        if (it.key() != kCameraGridClass) {
            at(path, QStringLiteral("class '%1' has no effect: the shell promotes placeholders only to %2")
                         .arg(it.key(), kCameraGridClass),
               false);
            continue;
        }
        if (!it.value().isObject()) {
            at(path, QStringLiteral("'%1' must be an object (object name -> configuration file), not %2")
                         .arg(it.key(), jsonTypeWord(it.value())),
               true);
            continue;
        }
        const QJsonObject grids = it.value().toObject();
        // Each grid key is an object name. A name no form has only warns. The value must be a
        // string naming the configuration file, which CheckCameraFile then reads.
        for (auto grid = grids.constBegin(); grid != grids.constEnd(); ++grid) {
            const QStringList gridPath{ QStringLiteral("extend_widgets"), it.key(), grid.key() };
            CollectNames();
            if (!m_allNames.contains(grid.key()))
                at(gridPath, QStringLiteral("no form has a placeholder named '%1'").arg(grid.key()), false);
            if (!grid.value().isString()) {
                at(gridPath, QStringLiteral("the camera grid '%1' must name its configuration file with a string, not %2")
                                 .arg(grid.key(), jsonTypeWord(grid.value())),
                   true);
                continue;
            }
            int line = 1;
            int column = 1;
            const int offset = locateKey(data, gridPath);
            if (offset >= 0)
                TextLineColumn(data, offset, &line, &column);
            // The grid key's place in the description is passed on, so a configuration that cannot
            // be read is reported there.
            CheckCameraFile(grid.value().toString(), file, line, column);
        }
    }

    // The members a graphics view's configuration may have. Each is also a row that Find returns,
    // which the type check below relies on.
    const QStringList viewKeys = namesOf(QKxReservedNames::OfKind(QKxReservedName::Description, QStringLiteral("extend_graphicsviews")));
    const QJsonObject views = m_description.value(QStringLiteral("extend_graphicsviews")).toObject();
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        const QStringList path{ QStringLiteral("extend_graphicsviews"), it.key() };
        if (!it.value().isObject()) {
            at(path, QStringLiteral("the view '%1' must have an object, not %2").arg(it.key(), jsonTypeWord(it.value())), true);
            continue;
        }
        CollectNames();
        if (!m_allNames.contains(it.key()))
            at(path, QStringLiteral("no form has a graphics view named '%1'").arg(it.key()), false);
        const QJsonObject config = it.value().toObject();
        for (auto member = config.constBegin(); member != config.constEnd(); ++member) {
            const QStringList memberPath = path + QStringList{ member.key() };
            if (!viewKeys.contains(member.key())) {
                at(memberPath, QStringLiteral("unknown member '%1': the shell does not read it%2")
                                   .arg(member.key(), suggestion(NearestName(member.key(), viewKeys, 3))),
                   false);
                continue;
            }
            // Never null here: the name is in viewKeys, which came from the reserved rows.
            const QKxReservedName* row = QKxReservedNames::Find(member.key());
            if (!jsonTypeFits(row->type, member.value())) {
                at(memberPath, QStringLiteral("member '%1' must be %2, not %3")
                                   .arg(member.key(), withArticle(QKxReservedNames::TypeWord(row->type)),
                                        jsonTypeWord(member.value())),
                   true);
            } else if (member.key() == QLatin1String("scene_rect")) {
                const QJsonArray rect = member.value().toArray();
                // Needs at least four numbers, and only the first four are checked. [0,0,800]
                // fails. [0,0,800,600,1] passes.
                bool numbers = rect.size() >= 4;
                for (int i = 0; numbers && i < 4; ++i)
                    numbers = rect.at(i).isDouble();
                if (!numbers)
                    at(memberPath, QStringLiteral("'scene_rect' needs four numbers: x, y, width, height"), true);
            }
        }
    }

    // Each of these arrays must hold strings. A non-string entry is an error at the array's key,
    // since an entry has no key to find. A resource must also exist relative to the ui directory,
    // or a warning is given.
    for (const QString& arrayName : { QStringLiteral("resources"), QStringLiteral("dll_paths"), QStringLiteral("keyboard_arguments") }) {
        const QJsonArray entries = m_description.value(arrayName).toArray();
        for (int i = 0; i < entries.size(); ++i) {
            if (!entries.at(i).isString()) {
                at({ arrayName }, QStringLiteral("entry %1 of '%2' is %3, not a string: the shell skips it")
                                      .arg(i + 1)
                                      .arg(arrayName, jsonTypeWord(entries.at(i))),
                   true);
            } else if (arrayName == QLatin1String("resources")
                       && !QFileInfo(m_directory + entries.at(i).toString()).isFile()) {
                at({ arrayName }, QStringLiteral("resource file '%1' does not exist").arg(entries.at(i).toString()), false);
            }
        }
    }

    // Sections whose members the shell reads itself; other members are the module's.
    for (const QString& sectionName : { QStringLiteral("user"), QStringLiteral("users") }) {
        // Only the reserved members of each section are type-checked. Any other member is left to
        // the module.
        const QJsonObject section = m_description.value(sectionName).toObject();
        for (const QKxReservedName* row : QKxReservedNames::OfKind(QKxReservedName::Description, sectionName)) {
            const QString key = QString::fromLatin1(row->name);
            if (section.contains(key) && !jsonTypeFits(row->type, section.value(key))) {
                at({ sectionName, key }, QStringLiteral("member '%1' must be %2, not %3")
                                             .arg(key, withArticle(QKxReservedNames::TypeWord(row->type)),
                                                  jsonTypeWord(section.value(key))),
                   true);
            }
        }
    }

    // How the arrangement is kept: known members of the right type, a sensible level.
    const QStringList layoutKeys = namesOf(QKxReservedNames::OfKind(QKxReservedName::Description, QStringLiteral("layout")));
    // Layout members must be known names of the right type. An Int member must also be a whole
    // number of at least 0.
    const QJsonObject layout = m_description.value(QStringLiteral("layout")).toObject();
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it) {
        const QStringList path{ QStringLiteral("layout"), it.key() };
        if (!layoutKeys.contains(it.key())) {
            at(path, QStringLiteral("unknown member '%1': the shell does not read it%2")
                         .arg(it.key(), suggestion(NearestName(it.key(), layoutKeys, 3))),
               false);
            continue;
        }
        const QKxReservedName* row = QKxReservedNames::Find(it.key());
        if (!jsonTypeFits(row->type, it.value())) {
            at(path, QStringLiteral("member '%1' must be %2, not %3")
                         .arg(it.key(), withArticle(QKxReservedNames::TypeWord(row->type)), jsonTypeWord(it.value())),
               true);
        } else if (row->type == QKxReservedName::Int
                   && (it.value().toDouble() < 0 || it.value().toDouble() != it.value().toInt())) {
            // A fraction fails because its toInt differs from the value. So 2.5 fails, and so does
            // -1.
            at(path, QStringLiteral("'%1' must be a whole number from 0").arg(it.key()), true);
        }
    }

    // Placements on monitors: a form the description knows, a monitor by index or name.
    const QStringList screenKeys = namesOf(QKxReservedNames::OfKind(QKxReservedName::Description, QStringLiteral("screens")));
    // Each key must be a widget key the description knows, or one whose own file exists. The
    // placement must be an object of known members.
    const QJsonObject screens = m_description.value(QStringLiteral("screens")).toObject();
    for (auto it = screens.constBegin(); it != screens.constEnd(); ++it) {
        const QStringList path{ QStringLiteral("screens"), it.key() };
        // A key that names no form only warns. Its placement is still checked.
        if (!widgets.contains(it.key()) && !UiFileExists(FormFileOfKey(it.key())))
            at(path, QStringLiteral("widget key '%1' names no form").arg(it.key()), false);
        if (!it.value().isObject()) {
            at(path, QStringLiteral("the placement of '%1' must be an object, not %2").arg(it.key(), jsonTypeWord(it.value())),
               true);
            continue;
        }
        const QJsonObject placement = it.value().toObject();
        for (auto member = placement.constBegin(); member != placement.constEnd(); ++member) {
            const QStringList memberPath = path + QStringList{ member.key() };
            if (!screenKeys.contains(member.key())) {
                at(memberPath, QStringLiteral("unknown member '%1': the shell does not read it%2")
                                   .arg(member.key(), suggestion(NearestName(member.key(), screenKeys, 3))),
                   false);
                continue;
            }
            const QJsonValue value = member.value();
            if (member.key() == QLatin1String("screen")) {
                // The monitor may be given as a whole index from 0 or as a non-empty name. 1 and
                // "HDMI-1" pass. 1.5, -1 and "" fail.
                const bool index = value.isDouble() && value.toDouble() >= 0 && value.toDouble() == value.toInt();
                const bool name = value.isString() && !value.toString().isEmpty();
                if (!index && !name) {
                    at(memberPath, QStringLiteral("'screen' must be a monitor's index from 0 or its name, not %1")
                                       .arg(jsonTypeWord(value)),
                       true);
                }
                continue;
            }
            const QKxReservedName* row = QKxReservedNames::Find(member.key());
            if (!jsonTypeFits(row->type, value)) {
                at(memberPath, QStringLiteral("member '%1' must be %2, not %3")
                                   .arg(member.key(), withArticle(QKxReservedNames::TypeWord(row->type)), jsonTypeWord(value)),
                   true);
            }
        }
    }
    // The product's languages: codes, and translation files present in i18n/.
    for (const QKxFormsTranslations::Finding& finding : QKxFormsTranslations(m_directory, m_description).CheckLanguages())
        at(finding.path, finding.text, finding.error);
}

// A configuration file that cannot be read is reported at the description's grid key. Parse and
// shape problems are reported at lines of the configuration file itself.
void QKxFormsChecker::CheckCameraFile(const QString& fileName, const QString& descriptionFile, int line, int column)
{
    QByteArray data;
    QString reason;
    if (!ReadRegularFile(m_directory + fileName, MaxFileSize, &data, &reason)) {
        Add(descriptionFile, line, column, true,
            QStringLiteral("camera grid configuration '%1' %2").arg(fileName, reason));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        int errorLine = 1;
        int errorColumn = 1;
        TextLineColumn(data, parseError.offset, &errorLine, &errorColumn);
        Add(fileName, errorLine, errorColumn, true, QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
        return;
    }
    // If the document is not an object, object() gives an empty one, and the missing member is
    // reported as "nothing".
    const QJsonValue cameras = document.object().value(QStringLiteral("cameraes"));
    if (!cameras.isObject()) {
        int cameraLine = 1;
        int cameraColumn = 1;
        const int offset = locateKey(data, { QStringLiteral("cameraes") });
        if (offset >= 0)
            TextLineColumn(data, offset, &cameraLine, &cameraColumn);
        Add(fileName, cameraLine, cameraColumn, true,
            QStringLiteral("a camera grid configuration needs an object 'cameraes' (camera key -> tile), not %1")
                .arg(jsonTypeWord(cameras)));
        return;
    }
    const QJsonObject tiles = cameras.toObject();
    // Each camera entry must be an object. Each one that is not is reported at its own key.
    for (auto it = tiles.constBegin(); it != tiles.constEnd(); ++it) {
        if (it.value().isObject())
            continue;
        int tileLine = 1;
        int tileColumn = 1;
        const int offset = locateKey(data, { QStringLiteral("cameraes"), it.key() });
        if (offset >= 0)
            TextLineColumn(data, offset, &tileLine, &tileColumn);
        Add(fileName, tileLine, tileColumn, true,
            QStringLiteral("camera '%1' must be an object, not %2").arg(it.key(), jsonTypeWord(it.value())));
    }
}

// --- entry points -------------------------------------------------------------------------

namespace {

// Orders problems by file, line and column. The sort is stable, so problems at the same place keep
// the order they were added in.
void sortProblems(QVector<QKxFormsProblem>& problems)
{
    std::stable_sort(problems.begin(), problems.end(), [](const QKxFormsProblem& a, const QKxFormsProblem& b) {
        if (a.file != b.file)
            return a.file < b.file;
        if (a.line != b.line)
            return a.line < b.line;
        return a.column < b.column;
    });
}

} // namespace

// The description is checked first, so every key lookup in the form checks resolves as the shell
// would. Then each form's content is checked. Then the includes are walked from each form not yet
// reached. Untranslated text is checked last, and only on request.
QVector<QKxFormsProblem> QKxFormsChecker::CheckAll()
{
    m_problems.clear();
    CheckDescription();
    const QStringList files = QDir(m_directory).entryList({ QStringLiteral("*.ui") }, QDir::Files | QDir::System, QDir::Name);
    for (const QString& file : files)
        CheckFormContent(file);
    // Cleared so a state left by an earlier call does not skip files in this run.
    m_includeState.clear();
    for (const QString& file : files) {
        // A form already reached through another form's includes was checked then, so it is not
        // walked again.
        if (m_includeState.contains(QFileInfo(m_directory + file).canonicalFilePath()))
            continue;
        QStringList chain;
        CheckIncludes(file, chain);
    }
    if (m_translations)
        m_problems += QKxFormsTranslations(m_directory, m_description).Untranslated(files);
    sortProblems(m_problems);
    return m_problems;
}

QStringList QKxFormsChecker::FormKeys()
{
    CheckDescription();
    m_problems.clear();
    QStringList keys;
    const QJsonObject widgets = m_description.value(QStringLiteral("widgets")).toObject();
    for (auto it = widgets.constBegin(); it != widgets.constEnd(); ++it) {
        if (UiFileExists(FormFileOfKey(it.key())))
            keys.append(it.key());
    }
    const QStringList files = QDir(m_directory).entryList({ QStringLiteral("*.ui") }, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString key = file.left(file.size() - 3);
        // A key the description maps elsewhere does not open the file of that name.
        if (!widgets.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

// Every non-empty object name in the directory's forms except exceptFile, each name once, sorted.
QStringList QKxFormsChecker::ObjectNames(const QString& exceptFile)
{
    QSet<QString> names;
    const QStringList files = QDir(m_directory).entryList({ QStringLiteral("*.ui") }, QDir::Files | QDir::System, QDir::Name);
    for (const QString& file : files) {
        if (file == exceptFile)
            continue;
        for (const Element& element : ParsedForm(file).elements) {
            if (!element.name.isEmpty())
                names.insert(element.name);
        }
    }
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted;
}

bool QKxFormsChecker::IsValidForm(const QString& fileName)
{
    // Parses the form on first use. An unreadable file or invalid XML gives false.
    return ParsedForm(fileName).valid;
}

// Walks in collect mode. The result is the file followed by every file its includes reach, depth
// first and each file once. Refused, missing, too deep and cyclic includes are left out.
QStringList QKxFormsChecker::FormFiles(const QString& fileName)
{
    QStringList files;
    QStringList chain;
    m_includeState.clear();
    CheckIncludes(fileName, chain, &files);
    m_includeState.clear();
    return files;
}

// Only the forms reachable from this file through includes are checked, and the include walk
// starts from it alone.
QVector<QKxFormsProblem> QKxFormsChecker::CheckForm(const QString& fileName)
{
    m_problems.clear();
    // Widget keys resolve through the description, as in the shell.
    CheckDescription();
    // The description's own problems are dropped, so only this form and its includes are reported.
    m_problems.clear();
    const QStringList files = FormFiles(fileName);
    for (const QString& file : files)
        CheckFormContent(file);
    QStringList chain;
    m_includeState.clear();
    CheckIncludes(fileName, chain);
    m_includeState.clear();
    sortProblems(m_problems);
    return m_problems;
}
