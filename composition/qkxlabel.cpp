// SPDX-License-Identifier: MIT
#include "composition/qkxlabel.h"

// Adds nothing to QLabel and is not connected to the filter.
QKxLabel::QKxLabel(QWidget* parent)
    : QLabel(parent)
{
}
