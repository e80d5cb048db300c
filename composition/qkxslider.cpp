// SPDX-License-Identifier: MIT
#include "composition/qkxslider.h"

#include "behaviours/qkxfilter.h"

QKxSlider::QKxSlider(QWidget* parent)
    : QSlider(parent)
{
    // valueChanged fires for every change, including changes made in code and by the keyboard.
    // sliderMoved fires only while the handle is dragged.
    connect(this, &QSlider::valueChanged, this, &QKxSlider::OnValueChanged);
    connect(this, &QSlider::sliderMoved, this, &QKxSlider::OnSliderMoved);
}

void QKxSlider::OnValueChanged(int value)
{
    // Shares OnIntValueChanged with QKxSpinBox.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnIntValueChanged(this, value);
}

void QKxSlider::OnSliderMoved(int value)
{
    // Dragged values go to their own entry, so the filter can tell a drag from other changes.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnSliderDragged(this, value);
}
