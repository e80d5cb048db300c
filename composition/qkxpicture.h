// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>

// The picture area of a camera tile.
class QKxPicture : public QFrame
{
    Q_OBJECT
public:
    explicit QKxPicture(QWidget* parent = nullptr);
};
