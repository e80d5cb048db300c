// SPDX-License-Identifier: MIT
#include "composition/qkxcheckbox.h"

#include "behaviours/qkxfilter.h"

QKxCheckBox::QKxCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    // Every state change, whether from the user or from code, goes to OnStateChanged.
    connect(this, &QCheckBox::stateChanged, this, &QKxCheckBox::OnStateChanged);
}

// Forwards the box and its new Qt::CheckState value only while a filter is current.
void QKxCheckBox::OnStateChanged(int nState)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnCheckStateChanged(this, nState);
}
