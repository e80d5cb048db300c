// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QObject;
class QWidget;
struct QMetaObject;
class QKxWidgetDirectory;

// Moves a value from one widget into the widgets named by its kx_prop_ binding
// properties, and writes one value into every widget of a name, found in the widget
// directory it is made with (nothing happens without one).
class QKxValueBindings
{
public:
    explicit QKxValueBindings(const QKxWidgetDirectory* directory = nullptr)
        : m_directory(directory)
    {
    }

    void BindEditToSliders(QObject* source) const;
    void BindSliderToEdits(QObject* source, int value) const;
    void SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root) const;

private:
    QString BindingName(const QObject* source, const char* property) const;
    QList<QWidget*> TargetsOf(QObject* source, const char* property) const;

    const QKxWidgetDirectory* m_directory;
    // Whether a class declares a binding property itself (class, property name).
    mutable QHash<QPair<const QMetaObject*, const char*>, bool> m_declares;
};
