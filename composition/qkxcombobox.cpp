// SPDX-License-Identifier: MIT
#include "composition/qkxcombobox.h"

#include "behaviours/qkxfilter.h"

QKxComboBox::QKxComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // QOverload selects the int form of currentIndexChanged, so the slot receives the index and
    // not the text.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QKxComboBox::onSetCurrentIndex);
}

// Without a current filter the change is dropped; otherwise the box and its new index are passed
// on.
void QKxComboBox::onSetCurrentIndex(int index)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnComboIndexChanged(this, index);
}
