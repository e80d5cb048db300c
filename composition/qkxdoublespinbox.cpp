// SPDX-License-Identifier: MIT
#include "composition/qkxdoublespinbox.h"

#include "behaviours/qkxfilter.h"

// Each slot below asks QKxFilter::current() for the filter when the signal fires, so a filter set
// after construction still gets the signals.
QKxDoubleSpinBox::QKxDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    // QOverload picks the double form on both sides, because QDoubleSpinBox::valueChanged and
    // OnValueChanged each exist in a double and a text form.
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, QOverload<double>::of(&QKxDoubleSpinBox::OnValueChanged));
    // Qt 5.14 renamed the text form of valueChanged to textChanged; both are
    // emitted at the same moment.
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    connect(this, &QDoubleSpinBox::textChanged, this, QOverload<const QString&>::of(&QKxDoubleSpinBox::OnValueChanged));
#else
    connect(this, QOverload<const QString&>::of(&QDoubleSpinBox::valueChanged), this, QOverload<const QString&>::of(&QKxDoubleSpinBox::OnValueChanged));
#endif
}

void QKxDoubleSpinBox::OnValueChanged(double v)
{
    // With no current filter the change is dropped and is not kept for a later filter.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnDoubleValueChanged(this, v);
}

void QKxDoubleSpinBox::OnValueChanged(const QString& text)
{
    // The text form goes to OnSpinTextChanged, the same entry that QKxSpinBox uses for its text.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnSpinTextChanged(this, text);
}
