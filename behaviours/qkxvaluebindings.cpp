// SPDX-License-Identifier: MIT
#include "behaviours/qkxvaluebindings.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxwidgetdirectory.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>

namespace {

const auto& kPropEditToSlider = kxname::kx_prop_string_edit_value_slide;
const auto& kPropSliderToEdit = kxname::kx_prop_string_slide_value_edit;

// Targets of a binding sit beside the source: under its parent, or anywhere for a
// top-level source.
QList<QWidget*> targetsOf(const QKxWidgetDirectory* directory, QObject* source, const char* property)
{
    const QString name = source->property(property).toString();
    if (name.isEmpty())
        return {};
    return directory->FindWidgets(name, source->parent());
}

} // namespace

// A slider set here emits valueChanged but not sliderMoved, so the reverse binding
// does not fire and the two never feed each other.
void QKxValueBindings::BindEditToSliders(QObject* source) const
{
    if (!m_directory || !source)
        return;
    int value = 0;
    bool ok = false;
    if (auto* edit = qobject_cast<QLineEdit*>(source))
        value = edit->text().toInt(&ok, 10);
    if (!ok) {
        auto* spin = qobject_cast<QSpinBox*>(source);
        if (!spin)
            return;
        value = spin->value();
    }
    for (QWidget* target : targetsOf(m_directory, source, kPropEditToSlider)) {
        if (auto* slider = qobject_cast<QSlider*>(target))
            slider->setValue(value);
    }
}

void QKxValueBindings::BindSliderToEdits(QObject* source, int value) const
{
    if (!m_directory || !source)
        return;
    for (QWidget* target : targetsOf(m_directory, source, kPropSliderToEdit)) {
        if (auto* edit = qobject_cast<QLineEdit*>(target))
            edit->setText(QString::number(value));
        else if (auto* spin = qobject_cast<QSpinBox*>(target))
            spin->setValue(value);
    }
}

void QKxValueBindings::SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root) const
{
    if (!m_directory)
        return;
    for (QWidget* widget : m_directory->FindWidgets(name, root)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(value.toString());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value.toString());
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setChecked(value.toBool());
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (ok)
                spin->setValue(number);
        } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget)) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok)
                doubleSpin->setValue(number);
        } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (ok)
                bar->setValue(number);
        } else if (auto* lcd = qobject_cast<QLCDNumber*>(widget)) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok)
                lcd->display(number);
        }
    }
}
