// SPDX-License-Identifier: MIT
#pragma once

#include <qcustomplot.h>

// The plot widget of the shell's forms.
class QKxCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit QKxCustomPlot(QWidget* parent = nullptr);
};
