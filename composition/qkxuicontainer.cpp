// SPDX-License-Identifier: MIT
#include "composition/qkxuicontainer.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/jsonfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>
#include <QResource>
#include <QVariant>
#include <QWidget>

namespace {
const auto& kWidgetKeyProperty = kxname::kx_prop_string_widget_key;
}

QKxUiContainer::QKxUiContainer(const QString& uiDirectory, QKxFilter* filter)
    : m_filter(filter)
{
    QKxFilter::setCurrent(filter);
    if (filter)
        filter->setDirectory(this);

    m_uiDirectory = uiDirectory;
    if (!m_uiDirectory.endsWith(QLatin1Char('/')) && !m_uiDirectory.endsWith(QLatin1Char('\\')))
        m_uiDirectory += QLatin1Char('/');

    m_loader.SetUiDirectory(m_uiDirectory);
    m_loader.setWorkingDirectory(QDir(m_uiDirectory));

    QString descriptionPath = m_uiDirectory + QCoreApplication::applicationName() + QStringLiteral(".json");
    if (!QFile::exists(descriptionPath))
        descriptionPath = m_uiDirectory + QStringLiteral("app.json");
    QString problem;
    m_description = ReadJsonFile(descriptionPath, nullptr, &problem);
    if (!QFileInfo::exists(descriptionPath))
        qWarning().noquote() << "No application description:" << QDir::toNativeSeparators(descriptionPath) << "not found";
    else if (!problem.isEmpty())
        qWarning().noquote() << "Application description" << QDir::toNativeSeparators(descriptionPath)
                             << "not used:" << problem;

    m_loader.SetExtendWidgets(m_description.value(QLatin1String(kxname::extend_widgets)).toObject());
    m_loader.SetGraphicsViewConfigs(m_description.value(QLatin1String(kxname::extend_graphicsviews)).toObject());

    const QJsonArray resources = m_description.value(QLatin1String(kxname::resources)).toArray();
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

QWidget* QKxUiContainer::GetWidget(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_widgets.constFind(key);
        if (it != m_widgets.constEnd() && it.value())
            return it.value();
    }

    const QJsonValue mapped = m_description.value(QLatin1String(kxname::widgets)).toObject().value(key);
    const QString fileName = mapped.isUndefined() ? key : mapped.toString();

    QWidget* widget = m_loader.LoadUiFile(fileName, nullptr);
    if (!widget)
        return nullptr;

    InstallFilter(widget);
    {
        QMutexLocker lock(&m_mutex);
        m_widgets.insert(key, widget);
    }
    widget->setProperty(kWidgetKeyProperty, key);

    // The first widget ever created is the main widget. A widget created again under
    // its key takes its place: the old one was closed or removed to get here, even when
    // its deletion is still pending.
    if (!m_mainSet || key == m_mainKey) {
        m_mainWidget = widget;
        m_mainKey = key;
        m_mainSet = true;
    }

    widget->setWindowFlags(widget->windowFlags() | Qt::WindowMinMaxButtonsHint);
    emit sgnRestoreEdit(widget);
    return widget;
}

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
    }
    if (widget)
        widget->deleteLater();
    return true;
}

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
    return true;
}

QList<QObject*> QKxUiContainer::FindObjects(const QString& name) const
{
    return FindInForms<QObject>([&name](const QWidget* w) { return w->objectName() == name; },
                                [&name](const QWidget* w) { return w->findChildren<QObject*>(name); });
}

QList<QWidget*> QKxUiContainer::FindWidgets(const QString& name) const
{
    return FindInForms<QWidget>([&name](const QWidget* w) { return w->objectName() == name; },
                                [&name](const QWidget* w) { return w->findChildren<QWidget*>(name); });
}

QList<QWidget*> QKxUiContainer::FindWidgets(const QRegExp& pattern) const
{
    return FindInForms<QWidget>([&pattern](const QWidget* w) { return pattern.indexIn(w->objectName()) >= 0; },
                                [&pattern](const QWidget* w) { return FindChildWidgets(w, pattern); });
}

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

void QKxUiContainer::InstallFilter(QObject* object)
{
    QKxFilter* filter = QKxFilter::current();
    if (!filter || !object)
        return;
    for (QObject* child : object->children())
        InstallFilter(child);
    object->installEventFilter(filter);
}
