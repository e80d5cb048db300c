// SPDX-License-Identifier: MIT
// Row 1: a generated form of 2,000 widgets of the mapped classes, created through the
// UI container with a filter installed, against a bare QUiLoader::load of the file.
// Row 1m: the same form with a parameter in every widget's text, opened as an instance
// with its value, against a bare load of the file with the value written in.
#include "benchforms.h"

#include "behaviours/qkxfilter.h"
#include "composition/qkxuicontainer.h"

#include "benchcollect.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QWidget>

namespace {

constexpr int kWidgets = 2000;

struct LoadFixture
{
    QTemporaryDir dir;
    QByteArray ui;
    bool ok = false;

    LoadFixture()
    {
        ui = BenchForms::GenerateUi(QStringLiteral("bench_form"), BenchForms::LoadableMappedClasses(), kWidgets);
        ok = dir.isValid() && BenchForms::WriteUiDirectory(dir.path(), QStringLiteral("bench_form"), ui);
    }
};

LoadFixture& fixture()
{
    static LoadFixture f;
    return f;
}

// Times making a form: create() is timed, drop() and the delete are not.
template <typename Create, typename Drop>
void timeForms(benchmark::State& state, const char* nullError, Create create, Drop drop)
{
    BenchCollect::Region region;
    for (auto _ : state) {
        QWidget* widget = create();
        KX_BENCH_PAUSE(state);
        if (!widget) {
            state.SkipWithError(nullError);
            break;
        }
        delete widget;
        drop();
        KX_BENCH_RESUME(state);
    }
    state.counters["widgets"] = kWidgets;
}

// The baseline: a bare QUiLoader reading the file, as the container does.
void timeBareLoads(benchmark::State& state, const QString& path)
{
    QUiLoader loader;
    timeForms(state, "QUiLoader::load returned null", [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return loader.load(&file);
    }, [] {});
}

void BM_LoadForm_Container(benchmark::State& state)
{
    LoadFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    QKxFilter filter;
    QKxUiContainer container(f.dir.path(), &filter);
    const QString key = QStringLiteral("bench_form");
    timeForms(state, "GetWidget returned null", [&] { return container.GetWidget(key); },
              [&] { container.RemoveWidget(key); });
}

void BM_LoadForm_Bare(benchmark::State& state)
{
    LoadFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    timeBareLoads(state, f.dir.path() + QStringLiteral("/bench_form.ui"));
}

struct MacroFixture
{
    QTemporaryDir dir;
    bool ok = false;

    MacroFixture()
    {
        const QByteArray plain = BenchForms::GenerateUi(QStringLiteral("bench_macros"),
                                                        BenchForms::LoadableMappedClasses(), kWidgets);
        // Every leaf gets a text with the parameter.
        QString text = QString::fromUtf8(plain);
        text.replace(QRegularExpression(QStringLiteral("(<widget class=\"[^\"]+\" name=\"w_(\\d+)\")/>")),
                     QStringLiteral("\\1><property name=\"toolTip\"><string>${DEVICE} part \\2</string></property></widget>"));
        const QByteArray withParameters = text.toUtf8();
        QByteArray written = withParameters;
        written.replace("${DEVICE}", "P3");
        QFile bare(dir.path() + QStringLiteral("/bench_macros_bare.ui"));
        ok = dir.isValid() && withParameters.count("${DEVICE}") == kWidgets
            && BenchForms::WriteUiDirectory(dir.path(), QStringLiteral("bench_macros"), withParameters)
            && bare.open(QIODevice::WriteOnly) && bare.write(written) == written.size();
    }
};

MacroFixture& macroFixture()
{
    static MacroFixture f;
    return f;
}

void BM_LoadMacroForm_Container(benchmark::State& state)
{
    MacroFixture& f = macroFixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    QKxFilter filter;
    QKxUiContainer container(f.dir.path(), &filter);
    const QString key = QStringLiteral("pump3");
    const QMap<QString, QString> values{ { QStringLiteral("DEVICE"), QStringLiteral("P3") } };
    timeForms(state, "OpenFormInstance returned null",
              [&] { return container.OpenFormInstance(key, QStringLiteral("bench_macros"), values); },
              [&] { container.RemoveWidget(key); });
}

void BM_LoadMacroForm_Bare(benchmark::State& state)
{
    MacroFixture& f = macroFixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    timeBareLoads(state, f.dir.path() + QStringLiteral("/bench_macros_bare.ui"));
}

} // namespace

BENCHMARK(BM_LoadMacroForm_Container)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadMacroForm_Bare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadForm_Container)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadForm_Bare)->Unit(benchmark::kMillisecond)->Iterations(3);
