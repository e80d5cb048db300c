// SPDX-License-Identifier: MIT
#include "composition/qkxradiobutton.h"

#include "behaviours/qkxfilter.h"

QKxRadioButton::QKxRadioButton(QWidget* parent)
    : QRadioButton(parent)
{
    // toggled fires for every change of the checked state, including one made by the exclusive
    // group. clicked fires only for a click.
    connect(this, &QRadioButton::toggled, this, &QKxRadioButton::OnToggled);
    connect(this, &QRadioButton::clicked, this, &QKxRadioButton::OnClicked);
}

void QKxRadioButton::OnToggled(bool bchecked)
{
    // Goes to OnButtonToggled, a different entry from the click below.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnButtonToggled(this, bchecked);
}

void QKxRadioButton::OnClicked(bool bchecked)
{
    // Clicks share OnButtonClicked with push buttons and tool buttons.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnButtonClicked(this, bchecked);
}
