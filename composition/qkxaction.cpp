// SPDX-License-Identifier: MIT
#include "composition/qkxaction.h"

#include "behaviours/qkxfilter.h"

// Connecting its own triggered signal at construction makes every trigger reach OnTriggered.
QKxAction::QKxAction(QObject* parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, &QKxAction::OnTriggered);
}

// Nothing happens while no filter is current; otherwise the filter gets the action and its checked
// state.
void QKxAction::OnTriggered(bool bChecked)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnActionTriggered(this, bChecked);
}
