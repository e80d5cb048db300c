// SPDX-License-Identifier: MIT
#include "composition/qkxpicture.h"

// Adds nothing to QFrame and is not connected to the filter.
QKxPicture::QKxPicture(QWidget* parent)
    : QFrame(parent)
{
}
