// SPDX-License-Identifier: MIT
#pragma once

#include <QTableWidget>

// A QTableWidget that hands each of its signals to the current filter.
class QKxTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    explicit QKxTableWidget(QWidget* parent = nullptr);

public slots:
    void onItemSelectionChanged();
};
