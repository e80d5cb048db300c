// SPDX-License-Identifier: MIT
// The main module of the live-values benchmark: applies the values a controller sends
// (controller messages with "cmd" 2) through the callback API, as a product's module
// would, and answers the controller's "done" with the latencies it saw.
//
// Message: {"cmd": 2, "t": <sender's CLOCK_MONOTONIC in ns>, "v": {"<name>": <number>, ...}}.
// Answer to {"cmd": 2, "done": true}: {"cmd": 7, "bench": {"values": n, "p50_ms": .., "p99_ms": ..}}.
//
// KXBENCH_LIVE_LOOKUP=name (default): every value through SetWidgetValueByName, the
// widget looked up by its name on each value. KXBENCH_LIVE_LOOKUP=pointer: each name is
// looked up once with FindWidgets, then the module keeps the widget.
#include "imaincallback.h"
#include "imainfilter.h"

#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentileMs(std::vector<qint64>& samples, double fraction)
{
    if (samples.empty())
        return -1;
    const size_t index = std::min(samples.size() - 1, size_t(fraction * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(index), samples.end());
    return double(samples[index]) / 1e6;
}

class LiveModule final : public IMainFilter
{
public:
    explicit LiveModule(IMainCallback* shell)
        : m_shell(shell)
        , m_byPointer(qgetenv("KXBENCH_LIVE_LOOKUP") == "pointer")
    {
        m_latencies.reserve(200000);
    }

    bool Init() override { return true; }

    void OnIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> message) override
    {
        const QJsonObject& json = message->json;
        if (json.value(QLatin1String("done")).toBool()) {
            answer();
            return;
        }
        const QJsonObject values = json.value(QLatin1String("v")).toObject();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            if (m_byPointer)
                setByPointer(it.key(), it.value().toInt());
            else
                m_shell->SetWidgetValueByName(it.key(), it.value().toVariant(), nullptr);
            ++m_values;
        }
        const qint64 sent = qint64(json.value(QLatin1String("t")).toDouble());
        m_latencies.push_back(monotonicNs() - sent);
    }

private:
    void setByPointer(const QString& name, int value)
    {
        QPointer<QWidget>& widget = m_widgets[name];
        if (!widget)
            widget = m_shell->FindWidgets(name, nullptr).value(0);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(QString::number(value));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(QString::number(value));
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(value);
        else if (auto* bar = qobject_cast<QProgressBar*>(widget))
            bar->setValue(value);
    }

    void answer()
    {
        QJsonObject figures;
        figures.insert(QStringLiteral("values"), double(m_values));
        figures.insert(QStringLiteral("messages"), double(m_latencies.size()));
        figures.insert(QStringLiteral("p50_ms"), percentileMs(m_latencies, 0.50));
        figures.insert(QStringLiteral("p99_ms"), percentileMs(m_latencies, 0.99));
        KX_PROTOCOL_MESSAGE reply;
        reply.json.insert(QStringLiteral("cmd"), 7);
        reply.json.insert(QStringLiteral("bench"), figures);
        m_shell->SendIPCMessage(reply);
        m_latencies.clear();
        m_values = 0;
    }

    IMainCallback* m_shell;
    const bool m_byPointer;
    QHash<QString, QPointer<QWidget>> m_widgets;
    std::vector<qint64> m_latencies;
    qint64 m_values = 0;
};

} // namespace

KX_MAIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return new LiveModule(callback);
}

KX_MAIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete static_cast<LiveModule*>(filter);
}
