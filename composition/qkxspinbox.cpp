// SPDX-License-Identifier: MIT
#include "composition/qkxspinbox.h"

#include "behaviours/qkxfilter.h"

QKxSpinBox::QKxSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, QOverload<int>::of(&QKxSpinBox::OnValueChanged));
    // Qt 5.14 renamed the text form of valueChanged to textChanged; both are
    // emitted at the same moment.
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    connect(this, &QSpinBox::textChanged, this, QOverload<const QString&>::of(&QKxSpinBox::OnValueChanged));
#else
    connect(this, QOverload<const QString&>::of(&QSpinBox::valueChanged), this, QOverload<const QString&>::of(&QKxSpinBox::OnValueChanged));
#endif
}

void QKxSpinBox::OnValueChanged(int i)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnIntValueChanged(this, i);
}

void QKxSpinBox::OnValueChanged(const QString& text)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnSpinTextChanged(this, text);
}
