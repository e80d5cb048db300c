// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class IMainCallback;
class QCustomPlot;

// The demo's chart of live values: finds the plot by object name, gives it one graph and
// appends a synthetic line output every tick on the GUI thread, keeping a sliding window.
class KxDemoTrend final : public QObject
{
    Q_OBJECT
public:
    explicit KxDemoTrend(IMainCallback* shell, QObject* parent = nullptr);
    ~KxDemoTrend() override;

    // Looks the plot up and starts feeding it; false when no plot carries the name.
    bool Attach(const QString& plotName, int intervalMs);
    int PointCount() const { return m_points; }

private slots:
    void OnTick();

private:
    IMainCallback* m_shell;
    QPointer<QCustomPlot> m_plot;
    QTimer m_timer;
    int m_points = 0;
    double m_level = 1284.0;
};
