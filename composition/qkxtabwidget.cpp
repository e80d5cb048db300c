// SPDX-License-Identifier: MIT
#include "composition/qkxtabwidget.h"

#include "behaviours/qkxfilter.h"

QKxTabWidget::QKxTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    // currentChanged gives the new tab index, or -1 when no tab is left.
    connect(this, &QTabWidget::currentChanged, this, &QKxTabWidget::OnCurrentChanged);
}

void QKxTabWidget::OnCurrentChanged(int index)
{
    // Shares OnCurrentIndexChanged with QKxListWidget.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnCurrentIndexChanged(this, index);
}
