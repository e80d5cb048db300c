// SPDX-License-Identifier: MIT
#include "composition/qkxuiloader.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/jsonfile.h"
#include "behaviours/regularfile.h"
#include "composition/qkxaction.h"
#include "composition/qkxcameraeswindow.h"
#include "composition/qkxcheckbox.h"
#include "composition/qkxcombobox.h"
#include "composition/qkxcustomplot.h"
#include "composition/qkxdoublespinbox.h"
#include "composition/qkxgraphicsview.h"
#include "composition/qkxlineedit.h"
#include "composition/qkxlistwidget.h"
#include "composition/qkxmainwindow.h"
#include "composition/qkxpushbutton.h"
#include "composition/qkxradiobutton.h"
#include "composition/qkxslider.h"
#include "composition/qkxspinbox.h"
#include "composition/qkxtablewidget.h"
#include "composition/qkxtabwidget.h"
#include "composition/qkxtoolbutton.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace {

// Object names that start with this prefix, in any letter case, are include placeholders: the rest
// of the name is a form file to load in their place.
const QString kIncludePrefix = QStringLiteral("WIDGET_UI_FILE_");
// The class name under which SetExtendWidgets lists camera grid widgets, and the value
// m_classByName gives for them.
const QString kCameraGridClass = QStringLiteral("QKxCameraesWindow");

// Adds ".ui" unless the path already ends in it, in any case: "panel" becomes "panel.ui" and
// "Top.UI" stays as it is.
QString withUiSuffix(const QString& path)
{
    if (path.endsWith(QLatin1String(".ui"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".ui");
}

using Factory = QWidget* (*)(QWidget*);

// One row of the class table: the class name a form file uses, and the function that builds the
// shell widget for it.
struct MappedClass
{
    const char* designerClass;
    Factory create;
};

// Each table row becomes an entry whose lambda captures nothing, so it converts to the plain
// Factory pointer.
#define KX_WIDGET_CLASS(designer, shell) \
    { #designer, [](QWidget* parent) -> QWidget* { return new shell(parent); } },
const MappedClass kMappedClasses[] = {
#include "composition/widgetclasses.table"
};
#undef KX_WIDGET_CLASS

// Built on the first call only (static local initialisation) and keyed by the form's class name;
// if the table names one class twice, the later row wins because insert replaces.
const QHash<QString, Factory>& factories()
{
    static const QHash<QString, Factory> table = [] {
        QHash<QString, Factory> map;
        for (const MappedClass& entry : kMappedClasses)
            map.insert(QString::fromLatin1(entry.designerClass), entry.create);
        return map;
    }();
    return table;
}

} // namespace

QKxUiLoader::QKxUiLoader(QObject* parent)
    : QUiLoader(parent)
{
    // Every form keeps its translatable texts and translates them again when the
    // language changes; included forms are loaded by loaders made here too.
    setLanguageChangeEnabled(true);
}

QKxUiLoader::~QKxUiLoader() = default;

// In table order, with any repeats kept, unlike the lookup hash.
QStringList QKxUiLoader::MappedClassNames()
{
    QStringList names;
    for (const MappedClass& entry : kMappedClasses)
        names.append(QString::fromLatin1(entry.designerClass));
    return names;
}

void QKxUiLoader::SetUiDirectory(const QString& directory)
{
    m_uiDirectory = directory;
}

// The object maps a class name to an object whose keys are widget names. m_classByName inverts
// that: {"QKxCameraesWindow": {"grid1": "grid.json"}} gives grid1 -> QKxCameraesWindow. A name
// listed under two classes ends with the class iterated last; a value that is not an object adds
// nothing.
void QKxUiLoader::SetExtendWidgets(const QJsonObject& object)
{
    m_extendWidgets = object;
    m_classByName.clear();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject names = it.value().toObject();
        for (auto name = names.begin(); name != names.end(); ++name)
            m_classByName.insert(name.key(), it.key());
    }
}

// Unlike SetExtendWidgets nothing is cleared: earlier names stay and repeated names are replaced.
// A value that is not an object is stored as an empty object, which createWidget treats as no
// configuration.
void QKxUiLoader::SetGraphicsViewConfigs(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        m_viewConfigByName.insert(it.key(), it.value().toObject());
}

// Joined as text with no separator added: "ui/" and "main" give "ui/main.ui".
QString QKxUiLoader::FilePathFor(const QString& name) const
{
    return withUiSuffix(m_uiDirectory + name);
}

// The same checks with the root found from uiDirectory itself and no real path wanted.
QString QKxUiLoader::IncludedFile(const QString& uiDirectory, const QString& objectName, QString* problem)
{
    return IncludedFileIn(uiDirectory, QString(), objectName, problem, nullptr);
}

// root is the real place of uiDirectory when the caller knows it (empty: found here);
// *real, when given, gets the real place of an existing file.
QString QKxUiLoader::IncludedFileIn(const QString& uiDirectory, const QString& root, const QString& objectName,
                                    QString* problem, QString* real)
{
    // problem must point somewhere; real is optional.
    problem->clear();
    if (real)
        real->clear();
    // A name without the prefix is no include: an empty file with an empty problem, which callers
    // tell apart from a refusal.
    if (!objectName.startsWith(kIncludePrefix, Qt::CaseInsensitive))
        return QString();
    // "WIDGET_UI_FILE_panels/top" leaves "panels/top".
    const QString part = objectName.mid(kIncludePrefix.size());
    if (part.isEmpty()) {
        *problem = QStringLiteral("it names no file");
        return QString();
    }
    // Absolute paths, leading separators and any colon (a drive letter or a scheme) are refused.
    if (QDir::isAbsolutePath(part) || part.startsWith(QLatin1Char('/')) || part.startsWith(QLatin1Char('\\'))
        || part.contains(QLatin1Char(':'))) {
        *problem = QStringLiteral("'%1' is an absolute path; includes stay inside the ui directory").arg(part);
        return QString();
    }
    // Either separator splits; no pattern is compiled for it on every include.
    const QStringList steps = QString(part).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    // Only a whole ".." step is refused: "a\..\b" splits into a, .., b and fails, while "..x/b"
    // passes.
    if (steps.contains(QStringLiteral(".."))) {
        *problem = QStringLiteral("'%1' steps out with '..'; includes stay inside the ui directory").arg(part);
        return QString();
    }
    const QString file = withUiSuffix(part);
    const QFileInfo info(uiDirectory + file);
    // A link is checked even when its target is missing; its canonical path is then empty and it
    // is refused below.
    if (info.exists() || info.isSymLink()) {
        // The trailing slash keeps a root "/srv/ui" from accepting "/srv/ui2/x". When the ui
        // directory does not exist its canonical path is empty, the root is just "/", and the size
        // test refuses everything.
        const QString rootPath = (root.isEmpty() ? QFileInfo(uiDirectory).canonicalFilePath() : root) + QLatin1Char('/');
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || rootPath.size() < 2 || !canonical.startsWith(rootPath)) {
            *problem = QStringLiteral("'%1' is a link leading out of the ui directory").arg(file);
            return QString();
        }
        if (real)
            *real = canonical;
    }
    // A file that does not exist passes with no problem and its name relative to the ui directory;
    // the read in LoadFile then fails and warns.
    return file;
}

// No canonical path is known, so LoadFile works it out from the path.
QWidget* QKxUiLoader::LoadUiFile(const QString& name, QWidget* parent)
{
    return LoadFile(FilePathFor(name), parent, QKxFormMacros::Values(), QString());
}

QWidget* QKxUiLoader::LoadUiFile(const QString& name, QWidget* parent, const QKxFormMacros::Values& values)
{
    return LoadFile(FilePathFor(name), parent, values, QString());
}

void QKxUiLoader::SetDescribedWidgets(const QJsonObject& widgets)
{
    m_describedWidgets = widgets;
}

// A string entry is the file name itself, with no values; an object must give "ui" as a non-empty
// string and may give "macros".
QString QKxUiLoader::DescribedForm(const QJsonValue& entry, QKxFormMacros::Values* values, QString* problem)
{
    problem->clear();
    values->clear();
    if (entry.isString())
        return entry.toString();
    // Anything else names the file "" as it always did (kxforms check reports it).
    if (!entry.isObject())
        return QString();
    const QJsonObject object = entry.toObject();
    const QJsonValue ui = object.value(QLatin1String(kxname::ui));
    if (!ui.isString() || ui.toString().isEmpty()) {
        *problem = QStringLiteral("\"ui\" is not a file name");
        return QString();
    }
    const QJsonValue macros = object.value(QLatin1String(kxname::macros));
    // Missing "macros" is allowed; present but not an object, or with values that do not parse,
    // refuses the whole entry.
    if (!macros.isUndefined()) {
        QString valuesProblem;
        if (!macros.isObject() || !QKxFormMacros::ValuesFromObject(macros.toObject(), values, &valuesProblem)) {
            *problem = QStringLiteral("\"macros\" is not an object of strings%1")
                           .arg(valuesProblem.isEmpty() ? QString() : QStringLiteral(": ") + valuesProblem);
            return QString();
        }
    }
    return ui.toString();
}

QString QKxUiLoader::IncludeTarget(const QString& uiDirectory, const QJsonObject& widgets, const QString& text,
                                   QKxFormMacros::Values* values, QString* problem)
{
    return IncludeTargetIn(uiDirectory, QString(), widgets, text, values, problem, nullptr);
}

QString QKxUiLoader::IncludeTargetIn(const QString& uiDirectory, const QString& root, const QJsonObject& widgets,
                                     const QString& text, QKxFormMacros::Values* values, QString* problem, QString* real)
{
    // A text that is a key of the described widgets resolves to that entry's file and values; any
    // other text is taken as a file name. Both then pass the same containment checks through the
    // prefix.
    values->clear();
    QString file = text;
    const auto entry = widgets.constFind(text);
    if (entry != widgets.constEnd()) {
        file = DescribedForm(entry.value(), values, problem);
        if (!problem->isEmpty())
            return QString();
    }
    return IncludedFileIn(uiDirectory, root, kIncludePrefix + file, problem, real);
}

// Loads one file, with this loader when it is idle and with a short-lived loader of its
// own otherwise: QUiLoader::load is not re-entrant on one object, and its reset at the
// start of a load would wipe the outer form's button groups and buddies. Loads nest
// through includes and through a GetWidget called from inside the OnCreateWidget hook.
// The chain of files being loaded goes with every nested load, so that a file loading
// itself, directly or through others, is caught.
QWidget* QKxUiLoader::LoadFile(const QString& path, QWidget* parent, const QKxFormMacros::Values& values,
                               const QString& knownCanonical)
{
    // A non-empty chain means a load is already running on this loader, so this one is nested.
    const bool busy = !m_loading.isEmpty();
    // An included file is read once per outermost load, through the file guard; its
    // later includes take the bytes read and checked then.
    const bool remember = busy && m_session && !knownCanonical.isEmpty();
    const auto remembered = remember ? m_session->includedBytes.constFind(knownCanonical) : QHash<QString, QByteArray>::const_iterator();
    QByteArray data;
    if (remember && remembered != m_session->includedBytes.constEnd()) {
        data = *remembered;
    } else {
        QString problem;
        if (!ReadRegularFile(path, MaxFormSize, &data, &problem)) {
            // The size-limit wording is matched to give that case its own warning.
            if (problem == QStringLiteral("is larger than %1 bytes").arg(MaxFormSize))
                qWarning().noquote() << "Cannot load form" << QDir::toNativeSeparators(path)
                                     << QStringLiteral(": larger than %1 bytes").arg(MaxFormSize);
            else
                qWarning().noquote() << "Cannot open form" << QDir::toNativeSeparators(path) << ": it" << problem;
            return nullptr;
        }
        if (remember)
            m_session->includedBytes.insert(knownCanonical, data);
    }
    // One reading checks the limits (Qt's form reader has none), finds the include
    // placeholders and writes the parameters' values in.
    const std::shared_ptr<const QKxFormMacros::Result> processed = ProcessedForm(data, values);
    const QKxFormMacros::Result& form = *processed;
    if (!form.limitProblem.isEmpty()) {
        qWarning().noquote() << "Cannot load form" << QDir::toNativeSeparators(path) << ":" << form.limitProblem;
        return nullptr;
    }
    const QString canonical = knownCanonical.isEmpty() ? QFileInfo(path).canonicalFilePath() : knownCanonical;
    // a.ui including b.ui including a.ui finds a in the chain [a, b] and stops there.
    if (m_loading.contains(canonical)) {
        qWarning() << "Include cycle: not loading" << path << "again inside" << m_loading.last();
        return nullptr;
    }
    // The depth counts every file in the chain, the outermost one included.
    if (m_loading.size() >= MaxIncludeDepth) {
        qWarning() << "Include depth above" << MaxIncludeDepth << ": not loading" << path;
        return nullptr;
    }
    for (const QKxFormMacros::Missing& missing : form.missing)
        qWarning().noquote() << QStringLiteral("Form %1 line %2: ${%3} has no value and no default")
                                    .arg(QDir::toNativeSeparators(path)).arg(missing.line).arg(missing.name);

    QBuffer buffer;
    // An empty rewrite means processing changed nothing, so the bytes as read are loaded.
    buffer.setData(form.rewritten.isEmpty() ? data : form.rewritten);
    buffer.open(QIODevice::ReadOnly);

    // The outermost load opens the session that every nested load shares, with the real ui
    // directory its include checks compare against.
    if (!busy) {
        m_session = std::make_shared<LoadSession>();
        m_session->uiDirectoryReal = QFileInfo(m_uiDirectory).canonicalFilePath();
    }
    // Appended before loading so nested loads see this file in the chain; removed again after
    // either branch.
    m_loading.append(canonical);
    QWidget* widget = nullptr;
    QString error;
    QList<QPair<QPointer<QWidget>, QString>> included;
    if (busy) {
        // One loader serves the includes of this one, one after the other; making a
        // QUiLoader costs a scan of the plug-in paths. A load that starts while it is
        // itself busy (a form created from a hook during an include) gets one of its own.
        std::unique_ptr<QKxUiLoader> spare;
        // Made once, as this loader's child, and reused for later includes.
        if (!m_nested)
            m_nested = new QKxUiLoader(this);
        QKxUiLoader* nested = m_nested;
        // The reused loader is mid-load itself, so a throwaway one takes this load and is deleted
        // when the block ends.
        if (!nested->m_loading.isEmpty()) {
            spare.reset(new QKxUiLoader);
            nested = spare.get();
        }
        // The nested loader gets this loader's settings, the chain so far and the shared session,
        // plus this file's values and placeholders.
        nested->m_uiDirectory = m_uiDirectory;
        nested->m_extendWidgets = m_extendWidgets;
        nested->m_classByName = m_classByName;
        nested->m_viewConfigByName = m_viewConfigByName;
        nested->m_describedWidgets = m_describedWidgets;
        nested->m_loading = m_loading;
        nested->m_session = m_session;
        nested->m_values = values;
        nested->m_includes = form.includes;
        nested->m_included.clear();
        nested->setWorkingDirectory(workingDirectory());
        widget = nested->load(&buffer, parent);
        if (!widget)
            error = nested->errorString();
        // Swapped out before the reset so the included widgets and their values stay with this
        // load.
        included.swap(nested->m_included);
        // Emptying the chain marks the nested loader idle again, which is what the busy test above
        // looks at.
        nested->m_loading.clear();
        nested->m_values.clear();
        nested->m_includes.clear();
        nested->m_session.reset();
    } else {
        m_values = values;
        m_includes = form.includes;
        m_included.clear();
        widget = load(&buffer, parent);
        if (!widget)
            error = errorString();
        included.swap(m_included);
        m_values.clear();
        m_includes.clear();
        // Only the outermost load ends the session; cached bytes and include answers go with it.
        m_session.reset();
    }
    m_loading.removeLast();
    if (!widget) {
        qWarning().noquote() << "Cannot load form" << QDir::toNativeSeparators(path) << ":" << error;
        return nullptr;
    }

    // The form builder gave each included widget the placeholder's properties: it
    // carries the values it was loaded with instead.
    for (const auto& entry : included) {
        // Guarded: an included widget may be deleted before the form load returns.
        if (entry.first)
            entry.first->setProperty(kxname::kx_prop_string_macros, entry.second);
    }
    // The labels the processing listed lose the automatic rich-text guess; a format set explicitly
    // in the form is left alone. findChildren searches the whole tree, and the root itself is
    // checked by name too.
    for (const QString& name : form.plainTextLabels) {
        QList<QLabel*> labels = widget->findChildren<QLabel*>(name);
        if (auto* self = qobject_cast<QLabel*>(widget); self && self->objectName() == name)
            labels.append(self);
        for (QLabel* label : labels) {
            if (label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
    }
    return widget;
}

// The same bytes with the same values are read the same way: the reading is taken from
// an earlier one when it is still kept.
std::shared_ptr<const QKxFormMacros::Result> QKxUiLoader::ProcessedForm(const QByteArray& data,
                                                                        const QKxFormMacros::Values& values)
{
    // Searched newest first; sizes are compared before the full bytes, and a hit moves to the
    // front so the least recently used entries are trimmed first.
    for (int i = 0; i < m_processed.size(); ++i) {
        const Processed& entry = m_processed.at(i);
        if (entry.data.size() == data.size() && entry.values == values && entry.data == data) {
            if (i > 0)
                m_processed.move(i, 0);
            return m_processed.constFirst().result;
        }
    }
    auto result = std::make_shared<const QKxFormMacros::Result>(QKxFormMacros::Process(data, values, MaxFormDepth, MaxFormElements));
    m_processed.prepend(Processed{ data, values, result });
    qint64 bytes = 0;
    // Sizes add up from the newest entry down, and the tail is cut at the first entry past the
    // count or byte limit. The newest entry always stays: with sizes 10, 20, 30 and a byte limit
    // of 25, the running total reaches 30 at the second entry, so only the first is kept.
    for (int i = 0; i < m_processed.size(); ++i) {
        bytes += m_processed.at(i).data.size() + m_processed.at(i).result->rewritten.size();
        if (i > 0 && (i >= ProcessedKept || bytes > ProcessedKeptBytes)) {
            m_processed.erase(m_processed.begin() + i, m_processed.end());
            break;
        }
    }
    return result;
}

QWidget* QKxUiLoader::LoadInclude(const QString& name, const QKxFormMacros::Include& include, QWidget* parent)
{
    QString problem;
    QKxFormMacros::Values described;
    QString file;
    QString real;
    // One load checks each include text once: a form that includes one panel 288 times
    // would otherwise stat and resolve the same path 288 times. The answers go with
    // the load; the next outermost load checks again. Outside a load nothing is kept.
    LoadSession outside;
    // Outside a load the answers go into a local session thrown away on return.
    LoadSession& session = m_session ? *m_session : outside;
    // The 'n' and 'f' prefixes keep a name and a file text with the same spelling from sharing an
    // answer.
    const QString key = include.file.isEmpty() ? QLatin1Char('n') + name : QLatin1Char('f') + include.file;
    const auto checked = session.includeChecks.constFind(key);
    if (checked != session.includeChecks.constEnd()) {
        file = checked->file;
        real = checked->real;
        problem = checked->problem;
        described = checked->described;
    } else {
        if (!include.file.isEmpty())
            file = IncludeTargetIn(m_uiDirectory, session.uiDirectoryReal, m_describedWidgets, include.file, &described, &problem, &real);
        else
            file = IncludedFileIn(m_uiDirectory, session.uiDirectoryReal, name, &problem, &real);
        // Refusals are remembered too, so a bad include is resolved once per load even when it is
        // repeated.
        session.includeChecks.insert(key, IncludeCheck{ file, real, problem, described });
    }
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Include" << name << "refused:" << problem;
        return nullptr;
    }
    // No file and no problem: the name was not an include after all, and createWidget falls back
    // to an ordinary widget.
    if (file.isEmpty())
        return nullptr;
    QKxFormMacros::Values own;
    // Unreadable values text only warns; the include still loads, without its own values.
    if (!include.macrosText.isEmpty() && !QKxFormMacros::ParseValues(include.macrosText, &own, &problem))
        qWarning().noquote() << "Include" << name << QStringLiteral(": %1 not used:").arg(QLatin1String(kxname::kx_prop_string_macros))
                             << problem;
    // The placeholder's own values, then the values of this load, then the described entry's
    // values, merged in that order.
    const QKxFormMacros::Values values = QKxFormMacros::Merge({ own, m_values, described });
    // The real path doubles as the known canonical path; it is empty for a missing file, and
    // LoadFile then finds it itself.
    QWidget* widget = LoadFile(m_uiDirectory + file, parent, values, real);
    // Only includes with values are recorded, so LoadFile can put their values text back on them
    // afterwards.
    if (widget && !values.isEmpty())
        m_included.append({ widget, QKxFormMacros::ValuesText(values) });
    return widget;
}

QWidget* QKxUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    // A widget from the current filter's hook takes the place of everything below.
    if (QKxFilter* filter = QKxFilter::current()) {
        if (QWidget* widget = filter->OnCreateWidget(className, parent, name))
            return widget;
    }

    const bool plainWidget = className == QLatin1String("QWidget");
    if (plainWidget) {
        const auto include = m_includes.constFind(name);
        const bool placeholder = include != m_includes.constEnd() && !include->file.isEmpty();
        // A plain QWidget becomes an include when it is a placeholder naming a file or its name
        // carries the prefix; if the include gives nothing it is built as an ordinary QWidget.
        if (placeholder || name.startsWith(kIncludePrefix, Qt::CaseInsensitive)) {
            const QKxFormMacros::Include entry = include != m_includes.constEnd() ? *include : QKxFormMacros::Include();
            if (QWidget* widget = LoadInclude(name, entry, parent))
                return widget;
        }
    }

    // A plain QWidget listed as a camera grid is built as one, its configuration read from the
    // file named for it under the ui directory.
    if (plainWidget && m_classByName.value(name) == kCameraGridClass) {
        const QString configFile = m_extendWidgets.value(kCameraGridClass).toObject().value(name).toString();
        const QString configPath = m_uiDirectory + configFile;
        QString problem;
        const QJsonObject config = ReadJsonFile(configPath, nullptr, &problem);
        // An unreadable configuration only warns; the grid is still made with whatever the read
        // returned.
        if (!problem.isEmpty())
            qWarning().noquote() << "Camera grid configuration" << QDir::toNativeSeparators(configPath)
                                 << "not used:" << problem;
        return new QKxCameraesWindow(name, config, parent);
    }

    // A QGraphicsView without a configuration goes to the base loader, so the class table is never
    // consulted for it.
    if (className == QLatin1String("QGraphicsView")) {
        const QJsonObject config = m_viewConfigByName.value(name);
        if (!config.isEmpty())
            return new QKxGraphicsView(parent, config);
    } else if (Factory create = factories().value(className)) {
        return create(parent);
    }

    return QUiLoader::createWidget(className, parent, name);
}

// Every action in a form is a QKxAction named as in the form.
QAction* QKxUiLoader::createAction(QObject* parent, const QString& name)
{
    auto* action = new QKxAction(parent);
    action->setObjectName(name);
    return action;
}
