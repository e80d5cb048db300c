// SPDX-License-Identifier: MIT
// The demo product's real module on its real panel.
#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"

#include "behaviours/qkxlanguages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QtTest>

namespace {
QKxExeFilter* g_filter = nullptr;
QKxExeApplication* g_app = nullptr;
}

class TestDemoModule : public QObject
{
    Q_OBJECT

private slots:
    void liveFramesAndServices();

private:
    QVariantList status()
    {
        QVariantList args;
        g_filter->CallMainFilter(QStringLiteral("status"), args);
        return args;
    }
};

void TestDemoModule::liveFramesAndServices()
{
    QTest::ignoreMessage(QtWarningMsg, "Load Main.dll");
    QTest::ignoreMessage(QtWarningMsg, "Get filter from main.dll");
    QTest::ignoreMessage(QtWarningMsg, "Init MainFilter");
    QVERIFY(g_filter->OnAppIn({ QStringLiteral(KX_STAGE_DIR "/") }));

    QWidget* panel = g_app->GetWidget(QStringLiteral("main"));
    QVERIFY(panel);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    // Both live frames registered, and frames rendered on the pool reach them.
    QTRY_COMPARE(status().value(1).toInt(), 2);
    QTRY_VERIFY(status().value(0).toInt() >= 3);

    auto* list = panel->findChild<QListWidget*>(QStringLiteral("kx_module_thumbnails"));
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Test chart"));
    auto* snapshot = panel->findChild<QWidget*>(QStringLiteral("kx_module_button_snapshot"));
    QTest::mouseClick(snapshot, Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->item(1)->text().startsWith(QStringLiteral("kx_module_live_")));

    auto* combo = panel->findChild<QComboBox*>(QStringLiteral("kx_module_combo_scene"));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("Moving bars"));

    // A switch: the panel's texts by the shell, the scene names by the module's hook;
    // the chosen scene stays.
    combo->setCurrentIndex(2);
    QKxLanguages* languages = g_app->Languages();
    QVERIFY(languages->Switch(QStringLiteral("de")));
    QCOMPARE(panel->findChild<QAbstractButton*>(QStringLiteral("kx_module_button_snapshot"))->text(),
             QStringLiteral("Momentaufnahme"));
    QCOMPARE(combo->itemText(0), QStringLiteral("Laufende Balken"));
    QCOMPARE(combo->currentIndex(), 2);
    QVERIFY(languages->Switch(QStringLiteral("en")));
    QCOMPARE(combo->itemText(0), QStringLiteral("Moving bars"));

    // Released while the timer keeps queueing jobs: the module waits for its job.
    g_filter->OnAppOut();
    QVERIFY(!g_filter->Module());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    g_app->CloseWidget(panel);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);
    g_filter = &filter;
    g_app = &app;
    TestDemoModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demomodule.moc"
