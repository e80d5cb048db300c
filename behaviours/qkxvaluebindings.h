// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

class QObject;
class QKxApplication;

// Moves a value from one widget into the widgets named by its kx_prop_ binding
// properties, and writes one value into every widget of a name.
class QKxValueBindings
{
public:
    static void BindEditToSliders(QKxApplication* app, QObject* source);
    static void BindSliderToEdits(QKxApplication* app, QObject* source, int value);
    static void SetWidgetValueByName(QKxApplication* app, const QString& name, const QVariant& value,
                                     QObject* root);
};
