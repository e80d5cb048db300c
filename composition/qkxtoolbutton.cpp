// SPDX-License-Identifier: MIT
#include "composition/qkxtoolbutton.h"

#include "behaviours/qkxfilter.h"

QKxToolButton::QKxToolButton(QWidget* parent)
    : QToolButton(parent)
{
    // The tool button's clicked signal passes its checked state to the filter.
    connect(this, &QToolButton::clicked, this, &QKxToolButton::OnClicked);
}

void QKxToolButton::OnClicked(bool checked)
{
    // Dropped when no filter is current.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnButtonClicked(this, checked);
}
