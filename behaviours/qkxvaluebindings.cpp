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

#include <algorithm>

namespace {

const auto& kPropEditToSlider = kxname::kx_prop_string_edit_value_slide;
const auto& kPropSliderToEdit = kxname::kx_prop_string_slide_value_edit;

} // namespace

// The value of a binding property: what QObject::property gives, without asking the
// class on every change. Designers set these names as dynamic properties, and most
// sources carry none; QObject::property would first scan every property the class
// declares, for every value an edit or spin box takes. Whether a class declares a
// property of that name never changes, so that is asked once per class.
QString QKxValueBindings::BindingName(const QObject* source, const char* property) const
{
    const QMetaObject* meta = source->metaObject();
    auto known = m_declares.constFind({ meta, property });
    if (known == m_declares.constEnd())
        known = m_declares.insert({ meta, property }, meta->indexOfProperty(property) >= 0);
    if (!known.value()) {
        const QList<QByteArray> dynamic = source->dynamicPropertyNames();
        if (std::none_of(dynamic.cbegin(), dynamic.cend(), [property](const QByteArray& name) { return name == property; }))
            return QString();
    }
    return source->property(property).toString();
}

// Targets of a binding sit beside the source: under its parent, or anywhere for a
// top-level source.
QList<QWidget*> QKxValueBindings::TargetsOf(QObject* source, const char* property) const
{
    const QString name = BindingName(source, property);
    if (name.isEmpty())
        return {};
    return m_directory->FindWidgets(name, source->parent());
}

// A slider set here emits valueChanged but not sliderMoved, so the reverse binding
// does not fire and the two never feed each other.
void QKxValueBindings::BindEditToSliders(QObject* source) const
{
    if (!m_directory || !source)
        return;
    // The targets first: a source without the binding needs no value.
    const QList<QWidget*> targets = TargetsOf(source, kPropEditToSlider);
    if (targets.isEmpty())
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
    for (QWidget* target : targets) {
        if (auto* slider = qobject_cast<QSlider*>(target))
            slider->setValue(value);
    }
}

void QKxValueBindings::BindSliderToEdits(QObject* source, int value) const
{
    if (!m_directory || !source)
        return;
    for (QWidget* target : TargetsOf(source, kPropSliderToEdit)) {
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
