// SPDX-License-Identifier: MIT
#include "kxdemotrend.h"

#include "imaincallback.h"

#include <QRandomGenerator>
#include <QWidget>
#include <qcustomplot.h>

#include <cmath>

namespace {
// Seconds of history the chart shows.
constexpr double kWindowSeconds = 60.0;
}

KxDemoTrend::KxDemoTrend(IMainCallback* shell, QObject* parent)
    : QObject(parent)
    , m_shell(shell)
{
    connect(&m_timer, &QTimer::timeout, this, &KxDemoTrend::OnTick);
}

// The plot belongs to the shell and outlives this library: only its own classes are
// left behind in it (no tickers or lambdas made here), and the graph is taken out.
KxDemoTrend::~KxDemoTrend()
{
    m_timer.stop();
    if (m_plot)
        m_plot->clearGraphs();
}

bool KxDemoTrend::Attach(const QString& plotName, int intervalMs)
{
    for (QWidget* widget : m_shell->FindWidgets(plotName, nullptr)) {
        m_plot = qobject_cast<QCustomPlot*>(widget);
        if (m_plot)
            break;
    }
    if (!m_plot) {
        m_shell->LogString(QString::fromUtf8("No chart named %1").arg(plotName));
        return false;
    }
    // Texts built at run time: the plot keeps them after this library is unloaded.
    const QColor text(0xb8, 0xc2, 0xcc);
    const QColor grid(0x3a, 0x44, 0x50);
    m_plot->setBackground(QBrush(QColor(0x16, 0x1b, 0x21)));
    for (QCPAxis* axis : { m_plot->xAxis, m_plot->yAxis }) {
        axis->setBasePen(QPen(grid));
        axis->setTickPen(QPen(grid));
        axis->setSubTickPen(QPen(grid));
        axis->setTickLabelColor(text);
        axis->setLabelColor(text);
        axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    }
    m_plot->xAxis->setLabel(QString::fromUtf8("s"));
    m_plot->yAxis->setLabel(QString::fromUtf8("units/h"));
    m_plot->clearGraphs();
    QCPGraph* graph = m_plot->addGraph();
    graph->setName(QString::fromUtf8("Line output"));
    graph->setPen(QPen(QColor(0x8f, 0xb6, 0xe0), 2));
    graph->setBrush(QBrush(QColor(0x3d, 0x6f, 0xa8, 60)));
    m_plot->yAxis->setRange(1100, 1450);
    m_points = 0;
    m_timer.start(qMax(50, intervalMs));
    return true;
}

void KxDemoTrend::OnTick()
{
    if (!m_plot || m_plot->graphCount() == 0) {
        m_timer.stop();
        return;
    }
    const double t = m_points * m_timer.interval() / 1000.0;
    // A slow swing, a faster ripple and a random walk around the nominal rate.
    m_level += (QRandomGenerator::global()->generateDouble() - 0.5) * 12.0 + (1284.0 - m_level) * 0.05;
    const double value = m_level + 60.0 * std::sin(t / 9.0) + 15.0 * std::sin(t * 1.7);
    QCPGraph* graph = m_plot->graph(0);
    graph->addData(t, value);
    graph->data()->removeBefore(t - kWindowSeconds);
    ++m_points;
    m_plot->xAxis->setRange(qMax(0.0, t - kWindowSeconds), qMax(kWindowSeconds, t));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}
