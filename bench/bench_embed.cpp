// SPDX-License-Identifier: MIT
// Row 9: a main form embedding 288 forms of 10 widgets each (one panel file included
// under 288 placeholders), created through the UI container, against a bare QUiLoader
// that loads the same panel file into the same parents.
#include "benchcollect.h"

#include "behaviours/qkxfilter.h"
#include "composition/qkxuicontainer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QWidget>

namespace {

// Number of placeholders in the main form. Each one receives exactly one panel, so the finished
// form must hold this many widgets named "start".
constexpr int kEmbedded = 288;
// With 288 placeholders the grid has 18 rows of 16. Placeholder i goes to row i / 16 and column i
// % 16; for example, slot_17 lands at row 1, column 1.
constexpr int kColumns = 16;

// One panel of 10 widgets in a grid layout. Exactly one of them is named "start", and that is what
// timeForms counts.
const char kPanel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>panel</class>
 <widget class="QWidget" name="panel">
  <layout class="QGridLayout" name="panel_layout">
   <item row="0" column="0"><widget class="QLabel" name="title"><property name="text"><string>Pump</string></property></widget></item>
   <item row="0" column="1"><widget class="QLabel" name="state"><property name="text"><string>stopped</string></property></widget></item>
   <item row="1" column="0"><widget class="QLabel" name="speed_caption"><property name="text"><string>Speed</string></property></widget></item>
   <item row="1" column="1"><widget class="QLineEdit" name="speed"/></item>
   <item row="2" column="0"><widget class="QLabel" name="pressure_caption"><property name="text"><string>Pressure</string></property></widget></item>
   <item row="2" column="1"><widget class="QLineEdit" name="pressure"/></item>
   <item row="3" column="0"><widget class="QSpinBox" name="setpoint"/></item>
   <item row="3" column="1"><widget class="QSpinBox" name="limit"/></item>
   <item row="4" column="0"><widget class="QProgressBar" name="level"/></item>
   <item row="4" column="1"><widget class="QPushButton" name="start"><property name="text"><string>Start</string></property></widget></item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

// Builds a grid of plain QWidget placeholders named slot_0 to slot_287. Each carries the dynamic
// string property kx_prop_string_include_ui_file naming panel.ui. The bare loader ignores that
// property and matches the slot_ name instead.
QByteArray mainForm()
{
    QByteArray ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>embed_main</class>\n"
                    " <widget class=\"QWidget\" name=\"embed_main\">\n  <layout class=\"QGridLayout\" name=\"embed_grid\">\n";
    for (int i = 0; i < kEmbedded; ++i) {
        ui += "   <item row=\"" + QByteArray::number(i / kColumns) + "\" column=\"" + QByteArray::number(i % kColumns)
            + "\">\n    <widget class=\"QWidget\" name=\"slot_" + QByteArray::number(i) + "\">\n"
            + "     <property name=\"kx_prop_string_include_ui_file\" stdset=\"0\"><string>panel.ui</string></property>\n"
            + "    </widget>\n   </item>\n";
    }
    ui += "  </layout>\n </widget>\n <resources/>\n <connections/>\n</ui>\n";
    return ui;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // True only if the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Holds a temporary directory with app.json (mapping key "main" to main.ui), main.ui and panel.ui.
// If any step fails, ok stays false and both benchmarks skip.
struct EmbedFixture
{
    QTemporaryDir dir;
    bool ok = false;

    EmbedFixture()
    {
        const QJsonObject description{ { QStringLiteral("widgets"), QJsonObject{ { QStringLiteral("main"), QStringLiteral("main.ui") } } } };
        // The && chain stops at the first failure, so no later file is written after an earlier
        // step failed.
        ok = dir.isValid() && writeFile(dir.filePath(QStringLiteral("app.json")), QJsonDocument(description).toJson())
            && writeFile(dir.filePath(QStringLiteral("main.ui")), mainForm())
            && writeFile(dir.filePath(QStringLiteral("panel.ui")), QByteArray(kPanel));
    }
};

EmbedFixture& fixture()
{
    // Built on first use and shared by both benchmarks, so the files are generated once and
    // outside any timed loop.
    static EmbedFixture f;
    return f;
}

// The bare side: the placeholders are loaded from the panel file, with their parents,
// in their places, by a second plain loader.
class BareEmbeddingLoader : public QUiLoader
{
public:
    explicit BareEmbeddingLoader(const QString& panelPath)
        : m_panelPath(panelPath)
    {
    }

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        // Only slot_ placeholders are replaced. Other widgets fall through to plain creation, as
        // does a slot whose panel file fails to open or load; such a slot stays an empty QWidget
        // and the panel count falls short.
        if (className == QLatin1String("QWidget") && name.startsWith(QLatin1String("slot_"))) {
            QFile panel(m_panelPath);
            if (panel.open(QIODevice::ReadOnly)) {
                // The panel is created under the slot's parent, so it takes the place the
                // placeholder would have had.
                if (QWidget* widget = m_inner.load(&panel, parent))
                    return widget;
            }
        }
        return QUiLoader::createWidget(className, parent, name);
    }

private:
    QString m_panelPath;
    QUiLoader m_inner;
};

template <typename Create, typename Drop>
void timeForms(benchmark::State& state, Create create, Drop drop)
{
    BenchCollect::Region region;
    for (auto _ : state) {
        QWidget* widget = create();
        // Only create() is timed; the check, the delete and drop() run between pause and resume.
        KX_BENCH_PAUSE(state);
        // findChildren searches all descendants, so this finds one "start" per loaded panel. A
        // null form counts as 0.
        const int panels = widget ? widget->findChildren<QWidget*>(QStringLiteral("start")).size() : 0;
        // If even one slot is missing its panel, the run stops with an error instead of timing an
        // incomplete form.
        if (panels != kEmbedded) {
            state.SkipWithError("the main form does not hold 288 panels");
            delete widget;
            break;
        }
        delete widget;
        // The container removes its key here after each form; the bare side keeps nothing, so its
        // drop is empty.
        drop();
        KX_BENCH_RESUME(state);
    }
    state.counters["embedded"] = kEmbedded;
}

void BM_Embed_Container(benchmark::State& state)
{
    EmbedFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    QKxFilter filter;
    QKxUiContainer container(f.dir.path(), &filter);
    const QString key = QStringLiteral("main");
    timeForms(state, [&] { return container.GetWidget(key); }, [&] { container.RemoveWidget(key); });
}

void BM_Embed_Bare(benchmark::State& state)
{
    EmbedFixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the generated ui directory");
        return;
    }
    BareEmbeddingLoader loader(f.dir.filePath(QStringLiteral("panel.ui")));
    const QString path = f.dir.filePath(QStringLiteral("main.ui"));
    // The file is reopened on every iteration. An open failure is not checked here: load then
    // returns null and the count check stops the run.
    timeForms(state, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return loader.load(&file);
    }, [] {});
}

} // namespace

BENCHMARK(BM_Embed_Container)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Embed_Bare)->Unit(benchmark::kMillisecond)->Iterations(10);
