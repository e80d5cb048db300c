// SPDX-License-Identifier: MIT
// Rows 3 and 4 over one generated 5,000-widget form of edit widgets, every tenth of
// them gated by kx_prop_int_user_level:
//  - one edit-persistence save tick with unchanged values and with one changed value,
//    against the 1000 ms save period;
//  - one level change, against a bare recursive findChildren walk over the same form.
#include "benchforms.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"

#include "benchcollect.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace {

constexpr int kWidgets = 5000;
constexpr int kLevelEvery = 10;

// The shell's objects as the application object makes them, with the form created.
struct EditForm
{
    QTemporaryDir dir;
    QKxFilter filter;
    std::unique_ptr<QKxUiContainer> container;
    std::unique_ptr<QKxEditPersistence> edits;
    std::unique_ptr<QKxLevelGate> gate;
    QWidget* form = nullptr;
    QLineEdit* edit = nullptr;

    EditForm()
    {
        const QStringList classes{QStringLiteral("QLineEdit"), QStringLiteral("QComboBox"),
                                  QStringLiteral("QSpinBox"), QStringLiteral("QCheckBox"),
                                  QStringLiteral("QDoubleSpinBox"), QStringLiteral("QPushButton"),
                                  QStringLiteral("QPlainTextEdit"), QStringLiteral("QLabel")};
        const QByteArray ui = BenchForms::GenerateUi(QStringLiteral("edit_form"), classes, kWidgets, kLevelEvery);
        if (!dir.isValid() || !BenchForms::WriteUiDirectory(dir.path(), QStringLiteral("edit_form"), ui))
            return;
        const QString uiDirectory = dir.path() + QLatin1Char('/');
        container = std::make_unique<QKxUiContainer>(uiDirectory, &filter);
        edits = std::make_unique<QKxEditPersistence>(uiDirectory, container.get());
        gate = std::make_unique<QKxLevelGate>(container.get(), &filter);
        form = container->GetWidget(QStringLiteral("edit_form"));
        if (form)
            edit = form->findChild<QLineEdit*>(QStringLiteral("w_0"));
    }

    ~EditForm()
    {
        gate.reset();
        edits.reset();
        delete form;
        container.reset();
    }
};

void BM_SaveTick_Unchanged(benchmark::State& state)
{
    EditForm f;
    if (!f.form) {
        state.SkipWithError("the generated form was not created");
        return;
    }
    f.edits->OnSaveUiEdit(); // the file now holds the current values
    BenchCollect::Region region;
    for (auto _ : state)
        f.edits->OnSaveUiEdit();
    state.counters["widgets"] = kWidgets;
}

void BM_SaveTick_OneChanged(benchmark::State& state)
{
    EditForm f;
    if (!f.form || !f.edit) {
        state.SkipWithError("the generated form was not created");
        return;
    }
    f.edits->OnSaveUiEdit();
    int round = 0;
    BenchCollect::Region region;
    for (auto _ : state) {
        KX_BENCH_PAUSE(state);
        f.edit->setText(QStringLiteral("value %1").arg(++round));
        KX_BENCH_RESUME(state);
        f.edits->OnSaveUiEdit();
    }
    state.counters["widgets"] = kWidgets;
}

void BM_LevelChange(benchmark::State& state)
{
    EditForm f;
    if (!f.form) {
        state.SkipWithError("the generated form was not created");
        return;
    }
    // Alternate below and above the gate so that every gated widget changes state.
    int round = 0;
    BenchCollect::Region region;
    for (auto _ : state)
        f.gate->UpdateWidgetsStateByLevel((++round % 2) ? 1 : 9);
    state.counters["widgets"] = kWidgets;
}

void BM_LevelChange_BareWalk(benchmark::State& state)
{
    EditForm f;
    if (!f.form) {
        state.SkipWithError("the generated form was not created");
        return;
    }
    BenchCollect::Region region;
    for (auto _ : state) {
        int enabled = 0;
        for (QWidget* widget : f.form->findChildren<QWidget*>())
            enabled += widget->isEnabled() ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["widgets"] = kWidgets;
}

} // namespace

BENCHMARK(BM_SaveTick_Unchanged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SaveTick_OneChanged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_LevelChange)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LevelChange_BareWalk)->Unit(benchmark::kMillisecond)->Iterations(10);
