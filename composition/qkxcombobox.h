// SPDX-License-Identifier: MIT
#pragma once

#include <QComboBox>

// A QComboBox that hands each of its signals to the current filter.
class QKxComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit QKxComboBox(QWidget* parent = nullptr);

public slots:
    void onSetCurrentIndex(int index);
};
