// SPDX-License-Identifier: MIT
#pragma once

#include <QListWidget>

// A QListWidget that hands each of its signals to the current filter.
class QKxListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit QKxListWidget(QWidget* parent = nullptr);

public slots:
    void onCurrentRowChanged(int index);
    void onItemSelectionChanged();
};
