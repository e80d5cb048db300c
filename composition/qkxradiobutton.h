// SPDX-License-Identifier: MIT
#pragma once

#include <QRadioButton>

// A QRadioButton that hands each of its signals to the current filter.
class QKxRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit QKxRadioButton(QWidget* parent = nullptr);

public slots:
    void OnToggled(bool bchecked);
    void OnClicked(bool bchecked = false);
};
