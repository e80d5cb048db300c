// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>

// A main window of the shell; its first polish is where the main-window behaviours act.
class QKxMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QKxMainWindow(QWidget* parent = nullptr);
};
