// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// The title of a camera tile.
class QKxLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QKxLabel(QWidget* parent = nullptr);
};
