// SPDX-License-Identifier: MIT
#pragma once

#include <QSlider>

// A QSlider that hands each of its signals to the current filter.
class QKxSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QKxSlider(QWidget* parent = nullptr);

public slots:
    void OnValueChanged(int value);
    void OnSliderMoved(int value);
};
