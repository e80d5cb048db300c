// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The signature that let a signed click go on: its signers in order (one, or two
// different accounts), the level each had, the reason each gave, what it means and
// when it was complete (UTC).
struct QKxSignature
{
    QStringList ids;
    QList<int> levels;
    QStringList reasons;
    QString meaning;
    QDateTime time;
};
