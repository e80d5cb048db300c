// SPDX-License-Identifier: MIT
#pragma once

#include <QSpinBox>

// A QSpinBox that hands each of its signals to the current filter.
class QKxSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit QKxSpinBox(QWidget* parent = nullptr);

public slots:
    void OnValueChanged(int i);
    void OnValueChanged(const QString& text);
};
