// SPDX-License-Identifier: MIT
#include "composition/qkxmainwindow.h"

// Adds nothing to QMainWindow and is not connected to the filter.
QKxMainWindow::QKxMainWindow(QWidget* parent)
    : QMainWindow(parent)
{
}
