// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QObject>
#include <QPointer>
#include <QRegExp>
#include <QString>

#include "behaviours/qkxwidgetdirectory.h"
#include "composition/qkxuiloader.h"

class QWidget;
class QKxFilter;

// Turns widget keys such as "main" into live top-level widgets loaded from the .ui
// files of the ui directory, keeps the key table, installs the current filter on
// every created object and offers lookups by object name over everything it made.
class QKxUiContainer : public QKxWidgetDirectory
{
    Q_OBJECT
public:
    QKxUiContainer(const QString& uiDirectory, QKxFilter* filter);
    ~QKxUiContainer() override;

    QWidget* GetWidget(const QString& key) override;
    QWidget* OpenFormInstance(const QString& key, const QString& uiFile, const QMap<QString, QString>& values) override;
    QWidget* OpenFormFrom(const QString& key, QObject* opener) override;
    bool RemoveWidget(const QString& key) override;
    bool CloseWidget(QObject* widget) override;

    using QKxWidgetDirectory::FindObjects;
    using QKxWidgetDirectory::FindWidgets;
    QList<QObject*> FindObjects(const QString& name) const override;
    QList<QWidget*> FindWidgets(const QString& name) const override;
    QList<QWidget*> FindWidgets(const QRegExp& pattern) const override;
    QList<QWidget*> AllWidgets() const override;

    QWidget* MainWidget() const override;
    QJsonObject Description() const override;
    QString UiDirectory() const { return m_uiDirectory; }

    void InstallFilter(QObject* object) override;
    void WidgetTreeChanged(QWidget* joined) override;

protected:
    // Widgets that joined a form after it was made, and what joins them later: the
    // shell's filter is not on them, so the container watches their children itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The index of the forms' widgets by object name that FindWidgets(name) answers from,
    // built on the first look-up after a change: the forms' trees, walked in the order
    // the walk of every form would find them. Forms created or dropped, widgets joining
    // or leaving a filtered object (the filter reports it) or a widget added since (the
    // container watches those) and renames of indexed widgets drop it; a hit whose widget has gone or changed its name rebuilds it, and a name
    // it does not hold is looked for by a walk.
    void BuildNameIndex() const;
    void NameChanged();
    QList<QWidget*> WalkForWidgets(const QString& name) const;

    // Every keyed form that matches, each followed by what below(form) finds under it.
    template <typename T, typename Matches, typename Below>
    QList<T*> FindInForms(Matches matches, Below below) const
    {
        QList<T*> result;
        for (QWidget* form : m_widgets) {
            if (!form)
                continue;
            if (matches(form))
                result.append(form);
            result.append(below(form));
        }
        return result;
    }

    // A widget key opened with values of its own: by the main module, or from inside a
    // form with values. Its file and its values, every source already merged.
    struct Instance
    {
        QString file;
        QKxFormMacros::Values values;
    };
    // The file and values of a widget key; false (with a warning) when the
    // description's entry for it is of the wrong shape.
    bool ResolveKey(const QString& key, QString* file, QKxFormMacros::Values* values) const;

    QKxUiLoader m_loader;
    QMap<QString, Instance> m_instances;
    // Guarded pointers: a keyed widget deleted behind the container's back (for example
    // with WA_DeleteOnClose) must not leave a dangling entry for the lookups.
    QMap<QString, QPointer<QWidget>> m_widgets;
    mutable QRecursiveMutex m_mutex;
    QString m_uiDirectory;
    QJsonObject m_description;
    // Guarded: the main widget can be deleted through CloseWidget or RemoveWidget,
    // and callers use it as a dialog parent.
    QPointer<QWidget> m_mainWidget;
    QString m_mainKey;
    bool m_mainSet = false;
    mutable QHash<QString, QList<QPointer<QWidget>>> m_widgetsByName;
    mutable bool m_nameIndexValid = false;
    // The filter this container handed itself to as widget directory.
    QPointer<QKxFilter> m_filter;
};
