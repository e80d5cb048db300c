// SPDX-License-Identifier: MIT
#include "composition/qkxtablewidget.h"

#include "behaviours/qkxfilter.h"

QKxTableWidget::QKxTableWidget(QWidget* parent)
    : QTableWidget(parent)
{
    // The signal carries no data, so the filter must read the selection from the table itself.
    connect(this, &QTableWidget::itemSelectionChanged, this, &QKxTableWidget::onItemSelectionChanged);
}

void QKxTableWidget::onItemSelectionChanged()
{
    // Dropped when no filter is current.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnTableSelectionChanged(this);
}
