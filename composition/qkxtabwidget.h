// SPDX-License-Identifier: MIT
#pragma once

#include <QTabWidget>

// A QTabWidget that hands each of its signals to the current filter.
class QKxTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit QKxTabWidget(QWidget* parent = nullptr);

public slots:
    void OnCurrentChanged(int index);
};
