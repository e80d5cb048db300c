// SPDX-License-Identifier: MIT
#pragma once

#include <QDoubleSpinBox>

// A QDoubleSpinBox that hands each of its signals to the current filter.
class QKxDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit QKxDoubleSpinBox(QWidget* parent = nullptr);

public slots:
    void OnValueChanged(double v);
    void OnValueChanged(const QString& text);
};
