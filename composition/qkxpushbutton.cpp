// SPDX-License-Identifier: MIT
#include "composition/qkxpushbutton.h"

#include "behaviours/qkxfilter.h"

QKxPushButton::QKxPushButton(QWidget* parent)
    : QPushButton(parent)
{
    // clicked carries the checked state, which is false for a button that cannot be checked.
    connect(this, &QPushButton::clicked, this, &QKxPushButton::OnClicked);
}

void QKxPushButton::OnClicked(bool checked)
{
    // Dropped when no filter is current.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnButtonClicked(this, checked);
}
