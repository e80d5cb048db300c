// SPDX-License-Identifier: MIT
#include "composition/qkxuicontainer.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/jsonfile.h"
#include "behaviours/regularfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>
#include <QResource>
#include <QVariant>
#include <QWidget>

namespace {
// The property where each created widget keeps its key. CloseWidget and OpenFormFrom read it back.
const auto& kWidgetKeyProperty = kxname::kx_prop_string_widget_key;
}

// The filter becomes the process-wide current one before any form loads, so every widget created
// later sends its signals to it.
QKxUiContainer::QKxUiContainer(const QString& uiDirectory, QKxFilter* filter)
    : m_filter(filter)
{
    QKxFilter::setCurrent(filter);
    if (filter)
        filter->setDirectory(this);

    m_uiDirectory = uiDirectory;
    // Paths are built by concatenation, so "forms" becomes "forms/" while "forms\\" is left as it
    // is.
    if (!m_uiDirectory.endsWith(QLatin1Char('/')) && !m_uiDirectory.endsWith(QLatin1Char('\\')))
        m_uiDirectory += QLatin1Char('/');

    m_loader.SetUiDirectory(m_uiDirectory);
    m_loader.setWorkingDirectory(QDir(m_uiDirectory));

    // For an application named "viewer", "viewer.json" is looked for first, and "app.json" only
    // when that file does not exist.
    QString descriptionPath = m_uiDirectory + QCoreApplication::applicationName() + QStringLiteral(".json");
    if (!QFile::exists(descriptionPath))
        descriptionPath = m_uiDirectory + QStringLiteral("app.json");
    QString problem;
    m_description = ReadJsonFile(descriptionPath, nullptr, &problem);
    // Existence is checked again so that a missing file and an unreadable one give different
    // warnings.
    if (!QFileInfo::exists(descriptionPath))
        qWarning().noquote() << "No application description:" << QDir::toNativeSeparators(descriptionPath) << "not found";
    else if (!problem.isEmpty())
        qWarning().noquote() << "Application description" << QDir::toNativeSeparators(descriptionPath)
                             << "not used:" << problem;

    // QJsonValue::toObject gives an empty object for an absent section, so the loader always gets
    // an object.
    m_loader.SetExtendWidgets(m_description.value(QLatin1String(kxname::extend_widgets)).toObject());
    m_loader.SetDescribedWidgets(m_description.value(QLatin1String(kxname::widgets)).toObject());
    m_loader.SetGraphicsViewConfigs(m_description.value(QLatin1String(kxname::extend_graphicsviews)).toObject());

    const QJsonArray resources = m_description.value(QLatin1String(kxname::resources)).toArray();
    // Entries are relative to the ui directory. Entries that are not strings are skipped.
    for (const QJsonValue& entry : resources) {
        if (entry.isString())
            QResource::registerResource(m_uiDirectory + entry.toString());
    }
}

// Keyed widgets are not owned: they go only through CloseWidget, RemoveWidget or with
// the application.
QKxUiContainer::~QKxUiContainer()
{
    // The filter outlives the container; it must not keep a pointer to it.
    if (m_filter && m_filter->directory() == this)
        m_filter->setDirectory(nullptr);
}

// A live cached widget is returned at once. A null QPointer means the widget is gone, and the form
// is loaded again.
QWidget* QKxUiContainer::GetWidget(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_widgets.constFind(key);
        if (it != m_widgets.constEnd() && it.value())
            return it.value();
    }

    QString fileName;
    QKxFormMacros::Values values;
    if (!ResolveKey(key, &fileName, &values))
        return nullptr;

    // The mutex is not held while the form loads.
    QWidget* widget = m_loader.LoadUiFile(fileName, nullptr, values);
    if (!widget)
        return nullptr;

    // The filter is installed on the whole tree before the widget is registered under its key.
    InstallFilter(widget);
    {
        QMutexLocker lock(&m_mutex);
        m_widgets.insert(key, widget);
        m_nameIndexValid = false;
    }
    // Only freshly created widgets get the key, the values property and sgnRestoreEdit. A cached
    // widget is returned before these steps.
    widget->setProperty(kWidgetKeyProperty, key);
    // An instance keeps its values: its remembered values go under its key, and the
    // forms it opens get them too.
    widget->setProperty(kxname::kx_prop_string_macros,
                        values.isEmpty() ? QVariant() : QVariant(QKxFormMacros::ValuesText(values)));

    // The first widget ever created is the main widget. A widget created again under
    // its key takes its place: the old one was closed or removed to get here, even when
    // its deletion is still pending.
    if (!m_mainSet || key == m_mainKey) {
        m_mainWidget = widget;
        m_mainKey = key;
        m_mainSet = true;
    }

    // Adds the minimize and maximize buttons to whatever flags the form already has.
    widget->setWindowFlags(widget->windowFlags() | Qt::WindowMinMaxButtonsHint);
    emit sgnRestoreEdit(widget);
    return widget;
}

// Looks in order at instances registered by OpenFormInstance and OpenFormFrom, then the
// description's widgets section, then the key itself. A key the description does not mention, such
// as "settings.ui", is used as the file name.
bool QKxUiContainer::ResolveKey(const QString& key, QString* file, QKxFormMacros::Values* values) const
{
    {
        QMutexLocker lock(&m_mutex);
        const auto instance = m_instances.constFind(key);
        if (instance != m_instances.constEnd()) {
            *file = instance->file;
            *values = instance->values;
            return true;
        }
    }
    const QJsonValue mapped = m_description.value(QLatin1String(kxname::widgets)).toObject().value(key);
    QString problem;
    *file = QKxUiLoader::DescribedForm(mapped, values, &problem);
    // A described entry that DescribedForm rejects makes the key fail; it does not fall back to
    // the key as a file name.
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Widget key" << key << "of the application description not used:" << problem;
        return false;
    }
    if (mapped.isUndefined())
        *file = key;
    return true;
}

// A live widget under the key is returned as it is, and the given values are ignored then. uiFile
// is checked like an include, so only a file of the ui directory can be opened.
QWidget* QKxUiContainer::OpenFormInstance(const QString& key, const QString& uiFile,
                                          const QMap<QString, QString>& values)
{
    if (key.isEmpty())
        return nullptr;
    {
        QMutexLocker lock(&m_mutex);
        auto alive = m_widgets.constFind(key);
        if (alive != m_widgets.constEnd() && alive.value())
            return alive.value();
    }
    // The same rule as for includes: a file of the ui directory.
    QString problem;
    const QString file = QKxUiLoader::IncludedFile(m_uiDirectory, QStringLiteral("WIDGET_UI_FILE_") + uiFile, &problem);
    if (!problem.isEmpty() || file.isEmpty()) {
        qWarning().noquote() << "Form instance" << key << "not opened:" << problem;
        return nullptr;
    }
    QKxFormMacros::Values own;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // A bad name drops only that value; the instance still opens with the others.
        if (QKxFormMacros::IsName(it.key()))
            own.insert(it.key(), it.value());
        else
            qWarning().noquote() << "Form instance" << key << ": '" + it.key() + "' is no parameter name, not used";
    }
    // What the description says about the key comes first.
    QString describedFile;
    QKxFormMacros::Values described;
    const QJsonValue mapped = m_description.value(QLatin1String(kxname::widgets)).toObject().value(key);
    // Only the described values are used here; the file and problem from this call are ignored.
    QKxUiLoader::DescribedForm(mapped, &described, &problem);
    {
        QMutexLocker lock(&m_mutex);
        // The description wins: described A=1 with given A=2 and B=3 gives A=1 and B=3. An earlier
        // record under the key is replaced.
        m_instances.insert(key, Instance{ file, QKxFormMacros::Merge({ described, own }) });
    }
    return GetWidget(key);
}

namespace {

// Whether a form file uses parameters, itself or through what it includes.
bool usesParameters(const QString& path)
{
    // Scans the raw bytes. A file that cannot be read or is too large counts as using no
    // parameters. Include markers count because an included form may use parameters.
    QByteArray data;
    QString problem;
    if (!ReadRegularFile(path, QKxUiLoader::MaxFormSize, &data, &problem))
        return false;
    return data.contains("${") || data.contains(kxname::kx_prop_string_include_ui_file)
        || data.contains("WIDGET_UI_FILE_");
}

} // namespace

// Walks the opener's parents up to its window. The nearest macros property that parses gives the
// values. Each widget below the window with a macros property adds its object name to the path.
// For window key "main", include widgets "left" then "cam" and key "tile", the instance key is
// "main/left/cam/tile".
QWidget* QKxUiContainer::OpenFormFrom(const QString& key, QObject* opener)
{
    // The nearest values above the opener, and the path of the includes it sits in.
    QKxFormMacros::Values values;
    bool found = false;
    QStringList path;
    QString formKey;
    for (QObject* object = opener; object; object = object->parent()) {
        if (!object->isWidgetType())
            continue;
        const auto* widget = static_cast<QWidget*>(object);
        const QString text = widget->property(kxname::kx_prop_string_macros).toString();
        if (widget->isWindow()) {
            formKey = widget->property(kWidgetKeyProperty).toString();
            if (!found && !text.isEmpty()) {
                QString problem;
                // A parse failure leaves found false, so a level further up can still supply
                // values.
                found = QKxFormMacros::ParseValues(text, &values, &problem);
            }
            // The walk stops at the first window, so nothing above it is looked at.
            break;
        }
        if (!text.isEmpty()) {
            path.prepend(widget->objectName());
            QString problem;
            if (!found)
                found = QKxFormMacros::ParseValues(text, &values, &problem);
        }
    }
    // Without values or a window key the form is shared under its plain key.
    if (!found || values.isEmpty() || formKey.isEmpty())
        return GetWidget(key);

    const QString instanceKey = formKey + QLatin1Char('/') + (path.isEmpty() ? QString() : path.join(QLatin1Char('/')) + QLatin1Char('/')) + key;
    {
        QMutexLocker lock(&m_mutex);
        // An instance opened before under this path is reused with its stored values.
        if (m_instances.contains(instanceKey))
            return GetWidget(instanceKey);
    }
    QString file;
    QKxFormMacros::Values described;
    if (!ResolveKey(key, &file, &described))
        return nullptr;
    // A form without parameters is one form, whoever opens it.
    if (!usesParameters(m_loader.FilePathFor(file)))
        return GetWidget(key);
    {
        QMutexLocker lock(&m_mutex);
        // Here the opener's values win over the description's, the reverse of OpenFormInstance.
        m_instances.insert(instanceKey, Instance{ file, QKxFormMacros::Merge({ values, described }) });
    }
    return GetWidget(instanceKey);
}

// Returns true even when the widget was already gone. An instance record under the key stays, so a
// later GetWidget recreates the form with the same values.
bool QKxUiContainer::RemoveWidget(const QString& key)
{
    QWidget* widget = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_widgets.find(key);
        if (it == m_widgets.end())
            return false;
        widget = it.value().data();
        m_widgets.erase(it);
        m_nameIndexValid = false;
    }
    if (widget)
        widget->deleteLater();
    return true;
}

// Deletion is scheduled even when the key is not registered, and the call then returns false. The
// key can still be read because deleteLater defers the deletion.
bool QKxUiContainer::CloseWidget(QObject* widget)
{
    if (!widget)
        return false;
    widget->deleteLater();
    const QString key = widget->property(kWidgetKeyProperty).toString();
    QMutexLocker lock(&m_mutex);
    auto it = m_widgets.find(key);
    if (it == m_widgets.end())
        return false;
    m_widgets.erase(it);
    m_nameIndexValid = false;
    return true;
}

// Gives FindInForms a test on a form's own name and a search of its descendants by exact name.
QList<QObject*> QKxUiContainer::FindObjects(const QString& name) const
{
    return FindInForms<QObject>([&name](const QWidget* w) { return w->objectName() == name; },
                                [&name](const QWidget* w) { return w->findChildren<QObject*>(name); });
}

QList<QWidget*> QKxUiContainer::WalkForWidgets(const QString& name) const
{
    return FindInForms<QWidget>([&name](const QWidget* w) { return w->objectName() == name; },
                                [&name](const QWidget* w) { return w->findChildren<QWidget*>(name); });
}

namespace {

// Pre-order, as findChildren recurses: every widget below object with a name.
void indexBelow(const QObject* object, QHash<QString, QList<QPointer<QWidget>>>& index, QList<QWidget*>& named)
{
    for (QObject* child : object->children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty()) {
            auto* widget = static_cast<QWidget*>(child);
            index[widget->objectName()].append(widget);
            named.append(widget);
        }
        indexBelow(child, index, named);
    }
}

} // namespace

// Forms with an empty name are left out of the index, but their named descendants are still
// indexed. UniqueConnection keeps a rebuild from stacking a second connection on the same widget.
void QKxUiContainer::BuildNameIndex() const
{
    m_widgetsByName.clear();
    QList<QWidget*> named;
    for (QWidget* form : m_widgets) {
        if (!form)
            continue;
        if (!form->objectName().isEmpty()) {
            m_widgetsByName[form->objectName()].append(form);
            named.append(form);
        }
        indexBelow(form, m_widgetsByName, named);
    }
    auto* self = const_cast<QKxUiContainer*>(this);
    for (QWidget* widget : named)
        connect(widget, &QObject::objectNameChanged, self, &QKxUiContainer::NameChanged, Qt::UniqueConnection);
    m_nameIndexValid = true;
}

void QKxUiContainer::NameChanged()
{
    m_nameIndexValid = false;
}

// The event filter goes on the new widget and on all its widget descendants, so children added
// further down are noticed too. A removal only marks the index stale.
void QKxUiContainer::WidgetTreeChanged(QWidget* joined)
{
    m_nameIndexValid = false;
    if (!joined)
        return;
    joined->installEventFilter(this);
    for (QWidget* below : joined->findChildren<QWidget*>())
        below->installEventFilter(this);
}

bool QKxUiContainer::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only children that are widgets count, so adding or removing another QObject child leaves the
    // index valid.
    if ((type == QEvent::ChildAdded || type == QEvent::ChildRemoved)
        && static_cast<QChildEvent*>(event)->child()->isWidgetType())
        WidgetTreeChanged(type == QEvent::ChildAdded ? static_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()) : nullptr);
    return QKxWidgetDirectory::eventFilter(watched, event);
}

// At most two rounds. A stale or renamed entry marks the index invalid, and the next round
// rebuilds it and returns. A miss right after a rebuild returns empty without a walk.
QList<QWidget*> QKxUiContainer::FindWidgets(const QString& name) const
{
    // A null name matches every widget in a walk, an empty one the unnamed ones.
    if (name.isEmpty())
        return WalkForWidgets(name);
    for (;;) {
        const bool fresh = !m_nameIndexValid;
        if (fresh)
            BuildNameIndex();
        const auto hit = m_widgetsByName.constFind(name);
        if (hit == m_widgetsByName.constEnd()) {
            if (fresh)
                return {};
            break;
        }
        QList<QWidget*> result;
        result.reserve(hit->size());
        for (const QPointer<QWidget>& widget : *hit) {
            if (!widget || widget->objectName() != name) {
                m_nameIndexValid = false;
                break;
            }
            result.append(widget.data());
        }
        if (m_nameIndexValid || fresh)
            return result;
    }
    // Not in the index: a widget added under one the filter does not watch may still
    // carry the name.
    QList<QWidget*> found = WalkForWidgets(name);
    // A hit that the index missed marks it stale, so the next call rebuilds and finds the widget
    // by index.
    if (!found.isEmpty())
        m_nameIndexValid = false;
    return found;
}

QList<QWidget*> QKxUiContainer::FindWidgets(const QRegExp& pattern) const
{
    return FindInForms<QWidget>([&pattern](const QWidget* w) { return pattern.indexIn(w->objectName()) >= 0; },
                                [&pattern](const QWidget* w) { return FindChildWidgets(w, pattern); });
}

// Only form roots; their children are not included.
QList<QWidget*> QKxUiContainer::AllWidgets() const
{
    QList<QWidget*> result;
    for (QWidget* widget : m_widgets) {
        if (widget)
            result.append(widget);
    }
    return result;
}

QWidget* QKxUiContainer::MainWidget() const
{
    return m_mainWidget.data();
}

QJsonObject QKxUiContainer::Description() const
{
    return m_description;
}

// Uses the filter that is current at call time, not m_filter. Children are handled first, then the
// object itself.
void QKxUiContainer::InstallFilter(QObject* object)
{
    QKxFilter* filter = QKxFilter::current();
    if (!filter || !object)
        return;
    for (QObject* child : object->children())
        InstallFilter(child);
    object->installEventFilter(filter);
}
