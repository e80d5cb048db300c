// SPDX-License-Identifier: MIT
// Row 2: 1,000,000 events sent to a widget with the shell's filter installed, against
// the same events sent to a widget without it. One type no hook handles, and one
// (key release) whose hook in the base filter does nothing.
#include "behaviours/qkxfilter.h"

#include "benchcollect.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

constexpr int kEvents = 1000000;

QEvent::Type unhandledType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

template <typename MakeEvent>
void sendEvents(benchmark::State& state, bool filtered, MakeEvent makeEvent)
{
    QKxFilter filter;
    QWidget target;
    if (filtered)
        target.installEventFilter(&filter);
    auto event = makeEvent();
    BenchCollect::Region region;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            benchmark::DoNotOptimize(QCoreApplication::sendEvent(&target, &event));
    }
    state.counters["events"] = kEvents;
}

QEvent makeUnhandled()
{
    return QEvent(unhandledType());
}

QKeyEvent makeKeyRelease()
{
    return QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
}

void BM_Events_Unhandled_Filtered(benchmark::State& state) { sendEvents(state, true, makeUnhandled); }
void BM_Events_Unhandled_Bare(benchmark::State& state) { sendEvents(state, false, makeUnhandled); }
void BM_Events_KeyRelease_Filtered(benchmark::State& state) { sendEvents(state, true, makeKeyRelease); }
void BM_Events_KeyRelease_Bare(benchmark::State& state) { sendEvents(state, false, makeKeyRelease); }

} // namespace

BENCHMARK(BM_Events_Unhandled_Filtered)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Events_Unhandled_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Events_KeyRelease_Filtered)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Events_KeyRelease_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);
