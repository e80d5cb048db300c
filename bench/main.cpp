// SPDX-License-Identifier: MIT
// The in-process benchmarks run inside one QApplication on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAtomicInt>

#include <cstdio>

namespace {
QAtomicInt g_messages;

// Messages are counted and dropped: writing them to a terminal inside a timed loop
// would measure the terminal. A count above zero is printed at the end.
void countMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_messages.fetchAndAddRelaxed(1) == 0 || type >= QtCriticalMsg)
        std::fprintf(stderr, "kxbench: first/critical Qt message: %s\n", qPrintable(text));
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(countMessage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qInstallMessageHandler(nullptr);
    if (g_messages.loadRelaxed() > 0)
        std::fprintf(stderr, "kxbench: %d Qt messages dropped\n", g_messages.loadRelaxed());
    return 0;
}
