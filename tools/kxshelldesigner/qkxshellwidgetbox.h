// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVector>

class QDesignerWidgetBoxInterface;

// One entry of the "Shell" group of Designer's widget box: a plain Qt widget with the
// class, object name and properties that make the shell act on it, so that a form built
// from it stays loadable by any form loader and by Designer without the plug-in.
struct QKxShellWidgetBoxEntry
{
    QString title;
    QString domXml; // the <ui> fragment Designer creates the widget from
};

class QKxShellWidgetBox
{
public:
    static QString GroupName();
    static QVector<QKxShellWidgetBoxEntry> Entries();
    // Adds the group (once: entries already there are left alone).
    static void AddTo(QDesignerWidgetBoxInterface* widgetBox);
};
