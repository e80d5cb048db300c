// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>

// A QCheckBox that hands each of its signals to the current filter.
class QKxCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit QKxCheckBox(QWidget* parent = nullptr);

public slots:
    void OnStateChanged(int nState);
};
