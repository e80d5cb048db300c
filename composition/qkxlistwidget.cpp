// SPDX-License-Identifier: MIT
#include "composition/qkxlistwidget.h"

#include "behaviours/qkxfilter.h"

QKxListWidget::QKxListWidget(QWidget* parent)
    : QListWidget(parent)
{
    // Only currentRowChanged is connected. The new row index goes to the same filter entry that
    // QKxTabWidget uses for its index.
    connect(this, &QListWidget::currentRowChanged, this, &QKxListWidget::onCurrentRowChanged);
}

void QKxListWidget::onCurrentRowChanged(int index)
{
    // -1 passes through when the list has no current row.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnCurrentIndexChanged(this, index);
}

void QKxListWidget::onItemSelectionChanged()
{
}
