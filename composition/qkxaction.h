// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>

// A QAction that hands each of its signals to the current filter.
class QKxAction : public QAction
{
    Q_OBJECT
public:
    explicit QKxAction(QObject* parent = nullptr);

public slots:
    void OnTriggered(bool bChecked);
};
