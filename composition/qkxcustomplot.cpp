// SPDX-License-Identifier: MIT
#include "composition/qkxcustomplot.h"

// Only passes the parent on to QCustomPlot; it adds no behaviour of its own.
QKxCustomPlot::QKxCustomPlot(QWidget* parent)
    : QCustomPlot(parent)
{
}
