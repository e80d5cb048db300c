// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

class QObject;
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
    const QKxWidgetDirectory* m_directory;
};
