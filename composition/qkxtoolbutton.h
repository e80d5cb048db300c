// SPDX-License-Identifier: MIT
#pragma once

#include <QToolButton>

// A QToolButton that hands each of its signals to the current filter.
class QKxToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit QKxToolButton(QWidget* parent = nullptr);

public slots:
    void OnClicked(bool checked = false);
};
