// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

// A QPushButton that hands each of its signals to the current filter.
class QKxPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QKxPushButton(QWidget* parent = nullptr);

public slots:
    void OnClicked(bool checked = false);
};
