// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class IMainCallback;

// Publishes where the product's named widgets are on the screen, so that a script
// driving the real window with input events can find them although layouts move them
// about. The map is a JSON file rewritten (atomically) a few times a second; it is made
// only when the environment variable KX_DEMO_WIDGET_MAP names that file.
class WidgetMap final : public QObject
{
    Q_OBJECT
public:
    WidgetMap(IMainCallback* shell, const QString& path, QObject* parent);

    // A map writing to the file named by KX_DEMO_WIDGET_MAP, or nullptr when it is unset.
    static WidgetMap* FromEnvironment(IMainCallback* shell, QObject* parent);

private:
    void Write();

    IMainCallback* m_shell;
    QString m_path;
    QTimer m_timer;
    int m_serial = 0;
};
