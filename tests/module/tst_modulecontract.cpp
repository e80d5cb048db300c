// SPDX-License-Identifier: MIT
// The contract between the shell and a main module, seen from a module that was built
// only against the installed SDK: which module positions each hook reaches, with which
// arguments and in which order, what the hook then returns, the callbacks, the shell's
// services and the failures of a start.
#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"
#include "behaviours/qkxlanguages.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"
#include "link/qkxappctrl.h"
#include "users/qkxaudittrail.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersmanager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

// Declared here because tableMatchesSdk raises hooks before raise is defined further down.
static bool raise(QKxFilter* filter, const QString& hook, QObject* target);

namespace {
// Both point to objects on main's stack that live for the whole run; main sets them before qExec.
QKxExeFilter* g_filter = nullptr;
QKxExeApplication* g_app = nullptr;

using Answers = QMap<int, bool>;
}
// Lets the answers map be a data column of QTest.
Q_DECLARE_METATYPE(Answers)

class TestModuleContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadOrder();
    void startupWiring();
    void tableMatchesSdk();
    void chaining_data();
    void chaining();
    void realEvents();
    void noModule();
    void callbacks();
    void ipcResponse();
    void languageChange();
    void updateFromWorker();

    void thumbnails_data();
    void thumbnails();
    void statusText();
    void signedClick_data();
    void signedClick();
    void comboItems();
    void captionSwap_data();
    void captionSwap();
    void openImages();
    void zoom_data();
    void zoom();
    void zoomPreparation();

    void sdkRefusesOtherQt();
    void failedStart_data();
    void failedStart();
    void executableExitsQuietly_data();
    void executableExitsQuietly();
    void popupLoginQuits();

private:
    // The module's call log, read through the "calls" command.
    QStringList calls();
    QVariantList callModule(const QString& name, QVariantList args = {});
    void answer(int position, bool value);
    QObject* find(const QString& name);

    // Holds the installed SDK, the probe's build directory and the files the tests write; it is
    // removed when the test object is destroyed.
    QTemporaryDir m_tmp;
    // The probe's build directory is also the directory the shell was started on, so the users
    // table and audit.jsonl of signedClick live there.
    QString m_probeDir;
    QString m_prefix;
    QMainWindow* m_main = nullptr;
    // What the module saw while the main form was loaded; 845 holds what it saw while the form was
    // first shown.
    QStringList m_loadCalls;
    QStringList m_showCalls;
};

QStringList TestModuleContract::calls()
{
    return callModule(QStringLiteral("calls")).value(0).toStringList();
}

// args is taken by value, so the caller's list is unchanged; the module's reply is returned.
QVariantList TestModuleContract::callModule(const QString& name, QVariantList args)
{
    g_filter->CallMainFilter(name, args);
    return args;
}

void TestModuleContract::answer(int position, bool value)
{
    callModule(QStringLiteral("answer"), { position, value });
}

// Looks at the main window itself first, then any descendant by name. A missing name aborts with
// qFatal, since the form no longer matches what the tests expect.
QObject* TestModuleContract::find(const QString& name)
{
    QObject* object = m_main->objectName() == name ? m_main : m_main->findChild<QObject*>(name);
    if (!object)
        qFatal("fixture object %s missing", qPrintable(name));
    return object;
}

// Builds the probe against a fresh install of this build tree, then starts it.
void TestModuleContract::initTestCase()
{
    // Installs this build tree into a temporary prefix, builds the probe against that prefix
    // alone, and starts the shell on the probe's directory. Every later test then talks to a
    // module built only from the installed SDK.
    QVERIFY(m_tmp.isValid());
    const QString prefix = m_tmp.filePath(QStringLiteral("sdk"));
    m_prefix = prefix;
    m_probeDir = m_tmp.filePath(QStringLiteral("probe"));

    // Runs cmake with stdout and stderr merged and a 400 second limit. A timeout, crash or
    // non-zero exit prints cmake's output and fails.
    const auto run = [](const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KX_CMAKE_COMMAND), args);
        const bool finished = process.waitForFinished(400000);
        const QByteArray output = process.readAll();
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning().noquote() << "cmake" << args.join(' ') << "\n" << output;
            return false;
        }
        return true;
    };
    QVERIFY(run({ "--install", KX_BUILD_DIR, "--prefix", prefix }));
    QVERIFY(QFile::exists(prefix + "/include/kxshell/imainfilter.h"));
    // CMAKE_PREFIX_PATH points only at the fresh install, so the probe finds the SDK headers and
    // package from there.
    QVERIFY(run({ "-S", KX_TEST_SOURCE_DIR "/abiprobe", "-B", m_probeDir, "-DCMAKE_BUILD_TYPE=Release",
                  "-DCMAKE_PREFIX_PATH=" + prefix }));
    QVERIFY(run({ "--build", m_probeDir }));

    // The start logs these four warnings; each ignored message must also appear.
    QTest::ignoreMessage(QtWarningMsg, "Install Translator Success");
    QTest::ignoreMessage(QtWarningMsg, "Load Main.dll");
    QTest::ignoreMessage(QtWarningMsg, "Get filter from main.dll");
    QTest::ignoreMessage(QtWarningMsg, "Init MainFilter");
    QVERIFY(g_filter->OnAppIn({ m_probeDir + QLatin1Char('/') }));
    // The translator installed during the start already translates this test's context.
    QCOMPARE(QCoreApplication::translate("TestModuleContract", "Hello"), QStringLiteral("你好"));
    QVERIFY(g_filter->Module());
    // Only Init has reached the module so far.
    QCOMPARE(calls(), QStringList{ "1" });

    // The users controller is created and its level signal reaches the application.
    QVERIFY(g_filter->UsersControl());
    // disconnect returns true only for a connection that existed, which proves the start wired the
    // users controller to the level gate. The next line restores it.
    QVERIFY(QObject::disconnect(g_filter->UsersControl(), &QKxUsersControl::sgUpdateWidgetsStateByLevel,
                                g_app->LevelGate(), &QKxLevelGate::UpdateWidgetsStateByLevel));
    QVERIFY(QObject::connect(g_filter->UsersControl(), &QKxUsersControl::sgUpdateWidgetsStateByLevel,
                             g_app->LevelGate(), &QKxLevelGate::UpdateWidgetsStateByLevel));

    // Reset before the form is fetched, so m_loadCalls holds only what loading the form produced.
    callModule(QStringLiteral("reset"));
    m_main = qobject_cast<QMainWindow*>(g_app->GetWidget(QStringLiteral("main")));
    QVERIFY(m_main);
    m_loadCalls = calls();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    m_showCalls = calls();
}

// Before each test function the log and the answers are cleared, so every hook starts out
// answering false.
void TestModuleContract::init()
{
    callModule(QStringLiteral("reset"));
}

// The loader offers every element to the module before creating it, outermost first.
void TestModuleContract::loadOrder()
{
    // Only the OnCreateWidget offers, position 3, from the load.
    const QStringList offers = m_loadCalls.filter(QRegularExpression("^3 "));
    QVERIFY2(offers.size() >= 12, qPrintable(m_loadCalls.join(", ")));
    // The main window is offered first, with no parent.
    QCOMPARE(offers.first(), QStringLiteral("3 QMainWindow null kx_test_main"));
    QVERIFY(offers.contains("3 QPushButton centralwidget kx_button_plain"));
    // Two list widgets share this name, and each is offered once.
    QCOMPARE(offers.filter("kx_global_listwidget_thumbnail").size(), 2);

    // Shown at once, polished when the event loop handles the polish request: the main
    // form's show comes first, then its main-widget polish, then its polish.
    const int shown = m_showCalls.indexOf("35 kx_test_main 17");
    const int mainPolished = m_showCalls.indexOf("10 kx_test_main");
    const int polished = m_showCalls.indexOf("8 kx_test_main 74");
    QVERIFY2(shown >= 0 && shown < mainPolished && mainPolished < polished, qPrintable(m_showCalls.join(", ")));

    QWidget* form = g_app->GetWidget(QStringLiteral("main"));
    QCOMPARE(form, static_cast<QWidget*>(m_main));
    // Asked for the interface by name, qt_metacast hands back the filter as its IMainCallback
    // part.
    QVERIFY(g_filter->qt_metacast("IMainCallback") == static_cast<IMainCallback*>(g_filter));

    // A command the probe does not know: logged at position 40 with its name and argument count,
    // with "seen" appended.
    QVariantList args{ 1, QStringLiteral("two") };
    g_filter->CallMainFilter(QStringLiteral("custom"), args);
    QCOMPARE(args.size(), 3);
    QCOMPARE(args.last().toString(), QStringLiteral("seen"));
    QCOMPARE(calls(), QStringList{ "40 custom 2" });
}

// What start-up built reaches each other once the first form exists: the container is
// the filter's widget directory, the level gate hears the filter and the users
// controller, and the filter sits on the form's objects.
void TestModuleContract::startupWiring()
{
    QCOMPARE(QKxFilter::current(), static_cast<QKxFilter*>(g_filter));
    QCOMPARE(g_filter->directory(), static_cast<QKxWidgetDirectory*>(g_app->Container()));
    QVERIFY(g_app->LevelGate());
    QCOMPARE(g_filter->levelGate(), g_app->LevelGate());
    QVERIFY(g_app->EditPersistence());

    // A resize event sent through Qt's dispatch reaches position 26 with type 14, which shows the
    // filter sits on the form's objects.
    QResizeEvent resize(QSize(300, 200), m_main->size());
    QApplication::sendEvent(find("kx_edit"), &resize);
    QCOMPARE(calls(), QStringList{ "26 kx_edit 14" });

    // A level change of the users controller reaches the gate, which gates the form.
    auto* edit = qobject_cast<QWidget*>(find("kx_edit"));
    // The current level must be below 5, so that the level property of 5 disables the edit.
    const int before = g_app->LevelGate()->CurrentLevel();
    QVERIFY(before < 5);
    edit->setProperty("kx_prop_int_user_level", 5);
    QVERIFY(!edit->isEnabled());
    // Emitting level 9 from the users controller reaches the gate, which enables the edit again.
    emit g_filter->UsersControl()->sgUpdateWidgetsStateByLevel(9);
    QCOMPARE(g_app->LevelGate()->CurrentLevel(), 9);
    QVERIFY(edit->isEnabled());
    // The level, the property and the enabled state are put back, so later tests see the form as
    // it was.
    emit g_filter->UsersControl()->sgUpdateWidgetsStateByLevel(before);
    edit->setProperty("kx_prop_int_user_level", QVariant());
    edit->setEnabled(true);
}

// behaviours/hooks.table against the installed SDK header: the header declares the
// module's members in the table's order (the declaration order is the order of the
// virtual table), and every chained hook reaches the module at its row's position.
void TestModuleContract::tableMatchesSdk()
{
    // One row per entry of hooks.table. chained marks a hook the filter passes on to the module;
    // module-only rows are only checked for their place in the header.
    struct Row
    {
        const char* name;
        int position;
        bool chained;
    };
    // Each KX_HOOK and KX_MODULE_HOOK line of the table expands to one Row, in the table's order.
    const Row rows[] = {
#define KX_HOOK(name, filterNumber, modulePosition, ...) { #name, modulePosition, true },
#define KX_MODULE_HOOK(name, modulePosition, ...) { #name, modulePosition, false },
#include "behaviours/hooks.table"
#undef KX_HOOK
#undef KX_MODULE_HOOK
    };

    QFile header(m_prefix + "/include/kxshell/imainfilter.h");
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    // The class is found by its exact text, with the brace on the next line. If that text is
    // absent, begin is -1 and the QVERIFY at 1008 fails.
    const int begin = text.indexOf("class IMainFilter\n{");
    const int end = text.indexOf("\n};", begin);
    QVERIFY(begin >= 0 && end > begin);
    QStringList declared;
    // The lazy prefix and backtracking capture the last word before '(' on each line starting with
    // "virtual". For example, "virtual bool OnPaint(QWidget* w" captures "OnPaint".
    QRegularExpression member(QStringLiteral("^\\s*virtual\\b[^(]*?(\\w+)\\s*\\("),
                              QRegularExpression::MultilineOption);
    for (auto it = member.globalMatch(text.mid(begin, end - begin)); it.hasNext();)
        declared.append(it.next().captured(1));
    // Three members come before the table's rows, so the first row's position is 3 and each row's
    // position equals the number of names listed before it.
    QStringList expected{ "SdkVersion", "Init", "Reserved2" };
    for (const Row& row : rows) {
        QCOMPARE(row.position, expected.size());
        expected.append(QString::fromLatin1(row.name));
    }
    QCOMPARE(declared, expected);

    // Each chained hook is raised on the filter on its own; the first line the module logs must
    // carry the row's position, with or without arguments.
    for (const Row& row : rows) {
        if (!row.chained)
            continue;
        callModule(QStringLiteral("reset"));
        const QString name = QString::fromLatin1(row.name);
        // OnCreateWidget is called directly because raise has no branch for it. OnMainWidgetPolish
        // is raised on the main window and every other hook on kx_edit.
        if (name == "OnCreateWidget")
            QVERIFY(!g_filter->OnCreateWidget("QPushButton", nullptr, "x"));
        else
            raise(g_filter, name, name == "OnMainWidgetPolish" ? static_cast<QObject*>(m_main) : find("kx_edit"));
        const QString first = calls().value(0);
        QVERIFY2(first == QString::number(row.position) || first.startsWith(QString::number(row.position) + ' '),
                 qPrintable(name + ": " + first));
    }
}

// Each row raises one hook with fixed arguments, sets the module's answers, and gives the lines
// the module must log and the result the filter must return.
void TestModuleContract::chaining_data()
{
    QTest::addColumn<QString>("hook");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("result");

    // Event types: Paint 12, Polish request 74, double click 4, press 2, release 3, move 5,
    // non-client move 173, non-client press 174, key press 6, key release 7, resize 14,
    // close 19, deferred delete 52, show 17, hide 18.
    QTest::addRow("action: module's result") << "OnActionTriggered" << "kx_button_plain" << Answers{ { 4, true } }
                                             << QStringList{ "4 kx_button_plain true" } << true;
    // The module answers true, yet the filter returns false.
    QTest::addRow("paint: always false") << "OnPaint" << "kx_edit" << Answers{ { 5, true } }
                                         << QStringList{ "5 kx_edit 12" } << false;
    QTest::addRow("click: module false") << "OnButtonClicked" << "kx_button_plain" << Answers{}
                                         << QStringList{ "6 kx_button_plain false" } << false;
    // The module's true ends the click, and the filter returns true.
    QTest::addRow("click: module true ends it") << "OnButtonClicked" << "kx_button_plain" << Answers{ { 6, true } }
                                                << QStringList{ "6 kx_button_plain false" } << true;
    // On this button the filter returns false even though the module answered true.
    QTest::addRow("click: opening button goes on") << "OnButtonClicked" << "kx_button_opens" << Answers{ { 6, true } }
                                                   << QStringList{ "6 kx_button_opens false" } << false;
    QTest::addRow("toggled") << "OnButtonToggled" << "kx_button_plain" << Answers{ { 7, true } }
                             << QStringList{ "7 kx_button_plain true" } << true;
    QTest::addRow("polish: module's result") << "OnPolish" << "kx_edit" << Answers{ { 8, true } }
                                             << QStringList{ "8 kx_edit 74" } << true;
    QTest::addRow("combo index: always false") << "OnComboIndexChanged" << "kx_combo" << Answers{ { 9, true } }
                                               << QStringList{ "9 kx_combo 3" } << false;
    QTest::addRow("main polish: module true") << "OnMainWidgetPolish" << "kx_test_main" << Answers{ { 10, true } }
                                              << QStringList{ "10 kx_test_main" } << true;
    QTest::addRow("main polish: module false") << "OnMainWidgetPolish" << "kx_test_main" << Answers{}
                                               << QStringList{ "10 kx_test_main" } << false;
    QTest::addRow("reserved 1") << "OnReserved1" << "" << Answers{ { 11, true } } << QStringList{ "11" } << true;
    QTest::addRow("reserved 2") << "OnReserved2" << "" << Answers{ { 12, true } } << QStringList{ "12" } << true;
    QTest::addRow("spin text") << "OnSpinTextChanged" << "kx_edit" << Answers{ { 13, true } }
                               << QStringList{ "13 kx_edit 4.5" } << true;
    QTest::addRow("double value") << "OnDoubleValueChanged" << "kx_edit" << Answers{ { 14, true } }
                                  << QStringList{ "14 kx_edit 4.5" } << true;
    // The module answers true, yet the slider's change returns false.
    QTest::addRow("int value: the default's result") << "OnIntValueChanged" << "kx_slider" << Answers{ { 15, true } }
                                                     << QStringList{ "15 kx_slider 3" } << false;
    QTest::addRow("check state") << "OnCheckStateChanged" << "kx_edit" << Answers{ { 16, true } }
                                 << QStringList{ "16 kx_edit 3" } << true;
    QTest::addRow("current index") << "OnCurrentIndexChanged" << "kx_combo" << Answers{ { 17, true } }
                                   << QStringList{ "17 kx_combo 3" } << true;
    QTest::addRow("double click") << "OnMouseDoubleClick" << "kx_edit" << Answers{ { 18, true } }
                                  << QStringList{ "18 kx_edit 4" } << true;
    QTest::addRow("press") << "OnMousePress" << "kx_edit" << Answers{ { 19, true } } << QStringList{ "19 kx_edit 2" } << true;
    QTest::addRow("release") << "OnMouseRelease" << "kx_edit" << Answers{ { 20, true } } << QStringList{ "20 kx_edit 3" } << true;
    QTest::addRow("move") << "OnMouseMove" << "kx_edit" << Answers{ { 21, true } } << QStringList{ "21 kx_edit 5" } << true;
    QTest::addRow("nc move") << "OnNonClientMouseMove" << "kx_edit" << Answers{ { 22, true } }
                             << QStringList{ "22 kx_edit 173" } << true;
    QTest::addRow("nc press") << "OnNonClientMousePress" << "kx_edit" << Answers{ { 23, true } }
                              << QStringList{ "23 kx_edit 174" } << true;
    QTest::addRow("key press") << "OnKeyPress" << "kx_edit" << Answers{ { 24, true } } << QStringList{ "24 kx_edit 6" } << true;
    QTest::addRow("key release") << "OnKeyRelease" << "kx_edit" << Answers{ { 25, true } } << QStringList{ "25 kx_edit 7" } << true;
    QTest::addRow("resize") << "OnResize" << "kx_edit" << Answers{ { 26, true } } << QStringList{ "26 kx_edit 14" } << true;
    QTest::addRow("close: module refuses") << "OnClose" << "kx_edit" << Answers{ { 27, true } }
                                           << QStringList{ "27 kx_edit 19" } << true;
    // Nobody is logged in: the main widget closes without the logout dialog.
    QTest::addRow("close main, logged out") << "OnClose" << "kx_test_main" << Answers{}
                                            << QStringList{ "27 kx_test_main 19" } << false;
    QTest::addRow("deferred delete") << "OnDeferredDelete" << "kx_edit" << Answers{ { 28, true } }
                                     << QStringList{ "28 kx_edit 52" } << true;
    QTest::addRow("reserved 3") << "OnReserved3" << "" << Answers{ { 29, true } } << QStringList{ "29" } << true;
    QTest::addRow("cursor") << "OnEditCursorPositionChanged" << "kx_edit" << Answers{ { 30, true } }
                            << QStringList{ "30 kx_edit 1 2" } << true;
    QTest::addRow("edit finished") << "OnEditFinished" << "kx_edit" << Answers{ { 31, true } }
                                   << QStringList{ "31 kx_edit" } << true;
    QTest::addRow("selection") << "OnEditSelectionChanged" << "kx_edit" << Answers{ { 32, true } }
                               << QStringList{ "32 kx_edit" } << true;
    QTest::addRow("text changed") << "OnEditTextChanged" << "kx_edit" << Answers{ { 33, true } }
                                  << QStringList{ "33 kx_edit 4.5" } << true;
    QTest::addRow("text edited") << "OnEditTextEdited" << "kx_edit" << Answers{ { 34, true } }
                                 << QStringList{ "34 kx_edit 4.5" } << true;
    QTest::addRow("show: module's result") << "OnShow" << "kx_edit" << Answers{ { 35, true } }
                                           << QStringList{ "35 kx_edit 17" } << true;
    QTest::addRow("hide: always false") << "OnHide" << "kx_edit" << Answers{ { 36, true } }
                                        << QStringList{ "36 kx_edit 18" } << false;
    // Answers are set for positions 37 and 38, so a hook routed to either would show up in the
    // log; the log must stay empty.
    QTest::addRow("reserved 4 never reaches the module") << "OnReserved4" << "" << Answers{ { 37, true }, { 38, true } }
                                                         << QStringList{} << false;
    QTest::addRow("slider dragged never reaches the module") << "OnSliderDragged" << "kx_slider"
                                                             << Answers{ { 37, true }, { 38, true } } << QStringList{} << false;
    // The module answers true, yet the filter returns false.
    QTest::addRow("table selection: always false") << "OnTableSelectionChanged" << "kx_edit" << Answers{ { 38, true } }
                                                   << QStringList{ "38 kx_edit" } << false;
}

// Raises one hook on the filter with real widgets and events; returns its result.
static bool raise(QKxFilter* filter, const QString& hook, QObject* target)
{
    // widget is null when the target is null or not a widget; the widget hooks then receive null.
    QWidget* widget = qobject_cast<QWidget*>(target);
    const QString text = QStringLiteral("4.5");
    // Every event is built on each call and lives until raise returns, so any branch can pass its
    // address.
    QEvent paint(QEvent::Paint), polish(QEvent::PolishRequest), close(QEvent::Close), deferred(QEvent::DeferredDelete),
        show(QEvent::Show), hide(QEvent::Hide);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A release names the released button, with no buttons still held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent ncMove(QEvent::NonClientAreaMouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent ncPress(QEvent::NonClientAreaMouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QKeyEvent keyPress(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QKeyEvent keyRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QResizeEvent resize(QSize(10, 10), QSize(5, 5));

    if (hook == "OnActionTriggered") return filter->OnActionTriggered(target, true);
    if (hook == "OnPaint") return filter->OnPaint(widget, &paint);
    if (hook == "OnButtonClicked") return filter->OnButtonClicked(target, false);
    if (hook == "OnButtonToggled") return filter->OnButtonToggled(target, true);
    if (hook == "OnPolish") return filter->OnPolish(widget, &polish);
    if (hook == "OnComboIndexChanged") return filter->OnComboIndexChanged(target, 3);
    if (hook == "OnMainWidgetPolish") return filter->OnMainWidgetPolish(target);
    if (hook == "OnReserved1") return filter->OnReserved1();
    if (hook == "OnReserved2") return filter->OnReserved2();
    if (hook == "OnSpinTextChanged") return filter->OnSpinTextChanged(target, text);
    if (hook == "OnDoubleValueChanged") return filter->OnDoubleValueChanged(target, 4.5);
    if (hook == "OnIntValueChanged") return filter->OnIntValueChanged(target, 3);
    if (hook == "OnCheckStateChanged") return filter->OnCheckStateChanged(target, 3);
    if (hook == "OnCurrentIndexChanged") return filter->OnCurrentIndexChanged(target, 3);
    if (hook == "OnMouseDoubleClick") return filter->OnMouseDoubleClick(target, &dbl);
    if (hook == "OnMousePress") return filter->OnMousePress(target, &press);
    if (hook == "OnMouseRelease") return filter->OnMouseRelease(target, &release);
    if (hook == "OnMouseMove") return filter->OnMouseMove(target, &move);
    if (hook == "OnNonClientMouseMove") return filter->OnNonClientMouseMove(target, &ncMove);
    if (hook == "OnNonClientMousePress") return filter->OnNonClientMousePress(target, &ncPress);
    if (hook == "OnKeyPress") return filter->OnKeyPress(target, &keyPress);
    if (hook == "OnKeyRelease") return filter->OnKeyRelease(target, &keyRelease);
    if (hook == "OnResize") return filter->OnResize(widget, &resize);
    if (hook == "OnClose") return filter->OnClose(widget, &close);
    if (hook == "OnDeferredDelete") return filter->OnDeferredDelete(target, &deferred);
    if (hook == "OnReserved3") return filter->OnReserved3();
    if (hook == "OnEditCursorPositionChanged") return filter->OnEditCursorPositionChanged(target, 1, 2);
    if (hook == "OnEditFinished") return filter->OnEditFinished(target);
    if (hook == "OnEditSelectionChanged") return filter->OnEditSelectionChanged(target);
    if (hook == "OnEditTextChanged") return filter->OnEditTextChanged(target, text);
    if (hook == "OnEditTextEdited") return filter->OnEditTextEdited(target, text);
    if (hook == "OnShow") return filter->OnShow(widget, &show);
    if (hook == "OnHide") return filter->OnHide(widget, &hide);
    if (hook == "OnReserved4") return filter->OnReserved4();
    if (hook == "OnSliderDragged") return filter->OnSliderDragged(target, 3);
    if (hook == "OnTableSelectionChanged") return filter->OnTableSelectionChanged(target);
    // An unknown hook name in the data aborts the run; the return after it is never reached.
    qFatal("unknown hook %s", qPrintable(hook));
    return false;
}

void TestModuleContract::chaining()
{
    QFETCH(QString, hook);
    QFETCH(QString, target);
    QFETCH(Answers, answers);
    QFETCH(QStringList, expected);
    QFETCH(bool, result);

    // The answers are set after init's reset, so only this row's positions answer true.
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it)
        answer(it.key(), it.value());
    // An empty target gives null, for the reserved hooks that take no object.
    QObject* object = target.isEmpty() ? nullptr : find(target);
    QCOMPARE(raise(g_filter, hook, object), result);
    // The log must hold exactly the expected lines, in order.
    QCOMPARE(calls(), expected);
}

// The same chain reached the way an operator reaches it.
void TestModuleContract::realEvents()
{
    auto* button = qobject_cast<QAbstractButton*>(find("kx_button_plain"));
    // A real click through QTest reaches the module at position 6 with checked false.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(calls().contains("6 kx_button_plain false"), qPrintable(calls().join(", ")));

    // A wheel event reaches position 37 first, then the ordinary dispatch goes on.
    QWidget* slider = qobject_cast<QWidget*>(find("kx_slider"));
    callModule(QStringLiteral("reset"));
    QWheelEvent wheel(QPointF(2, 2), slider->mapToGlobal(QPoint(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);
    // The module hears the wheel first, as position 37 on the slider.
    QCOMPARE(calls().value(0), QStringLiteral("37 kx_slider 31"));

    // A module that refuses the close keeps the widget open; the next close goes through.
    QWidget loose;
    loose.setObjectName("kx_loose");
    // The loose widget has no parent, so the filter is installed on it by hand.
    QVERIFY(g_filter->InstallFilter(&loose));
    loose.show();
    // While position 27 answers true, close leaves the widget visible; with false the second close
    // goes through. Both closes are logged.
    answer(27, true);
    loose.close();
    QVERIFY(loose.isVisible());
    answer(27, false);
    loose.close();
    QVERIFY(!loose.isVisible());
    QVERIFY(calls().count("27 kx_loose 19") == 2);
}

// Before a start (and after a failed one) only the shell's own part runs.
void TestModuleContract::noModule()
{
    // A filter that was never started: only the shell's own part answers, and the running module
    // must hear nothing from it.
    QKxExeFilter bare;
    QVERIFY(!bare.OnIntValueChanged(find("kx_slider"), 3));
    QVERIFY(bare.OnMainWidgetPolish(m_main));
    QVERIFY(!bare.OnButtonClicked(find("kx_button_plain"), false));
    QVERIFY(!bare.OnCreateWidget("QPushButton", nullptr, "x"));

    QString user = "untouched", level = "untouched";
    // Without a module, GetCurrentUser fails and leaves both strings as they were.
    QVERIFY(!bare.GetCurrentUser(user, level));
    QCOMPARE(user, QStringLiteral("untouched"));

    QVariantList args{ 1 };
    // No module appended "seen", so the list comes back unchanged.
    bare.CallMainFilter("custom", args);
    QCOMPARE(args, QVariantList{ 1 });
    // The running probe's log is empty, so the bare filter reached no module.
    QVERIFY(calls().isEmpty());
}

void TestModuleContract::callbacks()
{
    // The module reads the user section of the product configuration through the callback.
    const QVariantMap config = callModule("config").value(0).toMap();
    QCOMPARE(config.value("main_dll").toString(), QStringLiteral("kxAbiProbe"));
    QCOMPARE(config.value("probe_setting").toInt(), 7);

    QCOMPARE(callModule("dllpaths").value(0).toStringList(), g_app->DllPaths());
    // Nobody is logged in, yet GetCurrentUser succeeds with "nouser" and level "1".
    QCOMPARE(callModule("user"), (QVariantList{ true, "nouser", "1" }));
    QCOMPARE(callModule("reserved"), (QVariantList{ false, false }));
    // Two lists share the name; FindObjects concatenates the two lookups.
    QCOMPARE(callModule("count", { "kx_global_listwidget_thumbnail" }), (QVariantList{ 2, 4 }));

    // SDK 1.2: a form file opened as an instance under the module's key, with values.
    auto* instance = qobject_cast<QWidget*>(
        callModule("instance", { "probe_instance", "main", QVariantMap{ { "DEVICE", "P3" } } }).value(0).value<QObject*>());
    QVERIFY(instance);
    QVERIFY(instance != m_main);
    QCOMPARE(instance->property("kx_prop_string_widget_key").toString(), QStringLiteral("probe_instance"));
    // The values reach the instance as a JSON object in its macros property.
    QCOMPARE(instance->property("kx_prop_string_macros").toString(), QStringLiteral(R"({"DEVICE":"P3"})"));
    // The instance is registered under the module's key.
    QCOMPARE(g_filter->GetWidget("probe_instance"), instance);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Form instance outside not opened: .* steps out"));
    // A form path that steps out of the form directory is refused with a warning, and null comes
    // back.
    QVERIFY(!callModule("instance", { "outside", "../main", QVariantMap{} }).value(0).value<QObject*>());
    // The instance is removed, so later tests see no extra widget.
    QVERIFY(g_filter->RemoveWidget("probe_instance"));
}

void TestModuleContract::ipcResponse()
{
    auto message = QSharedPointer<KX_PROTOCOL_MESSAGE>::create();
    message->json.insert("cmd", 5);
    // The application controller's response signal reaches position 39 with the message's cmd.
    emit QKxAppCtrl::GetInstance()->sigIPCResponse(message);
    QCOMPARE(calls(), QStringList{ "39 5" });
}

// A product with "i18n" and no languages keeps its one file: nothing to switch to. A
// switch reaches the module at position 41 with the new code.
void TestModuleContract::languageChange()
{
    QKxLanguages* languages = g_app->Languages();
    QVERIFY(languages && !languages->Enabled());
    // Languages are disabled, so the current language is empty and SetLanguage returns false.
    QCOMPARE(callModule("language", { "de" }), (QVariantList{ QString(), false }));
    QCOMPARE(tr("Hello"), QString::fromUtf8("你好"));
    // The signal is emitted by hand, since no real switch can happen in this product.
    emit languages->sgLanguageChanged(QStringLiteral("de"));
    QCOMPARE(calls(), QStringList{ "41 de" });
}

// A repaint asked for from a worker arrives on the GUI thread, and never for a widget
// that was deleted in between.
void TestModuleContract::updateFromWorker()
{
    // Checks that repaints and log lines asked for from a worker are delivered later on the GUI
    // thread, and that a widget deleted in between is never announced.
    QSignalSpy spy(g_filter, &QKxFilter::sgUpdateWidget);
    auto* alive = new QWidget;
    auto* gone = new QWidget;
    QThread* worker = QThread::create([alive, gone] {
        g_filter->UpdateWidget(alive);
        g_filter->UpdateWidget(gone);
        g_filter->LogString(QStringLiteral("from a worker"));
    });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(spy.isEmpty());
    // gone is deleted before the event loop runs the queued repaint.
    delete gone;

    // QTRY_COMPARE spins the event loop; only alive's repaint arrives.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QWidget*>(), alive);
    auto* bar = m_main->findChild<QStatusBar*>("statusbar");
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("from a worker"));
    // A short wait more, to catch a late second delivery.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
    delete alive;
}

void TestModuleContract::thumbnails_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("lists");

    QTest::addRow("a list directly") << QByteArray("kx_list_direct") << QStringList{ "kx_list_direct" };
    // Both lists named kx_global_listwidget_thumbnail get the item; every other list stays empty.
    QTest::addRow("a frame holding two lists") << QByteArray("kx_frame_thumbs")
                                               << QStringList{ "kx_global_listwidget_thumbnail" };
    QTest::addRow("no such widget") << QByteArray("kx_nothing") << QStringList{};
}

void TestModuleContract::thumbnails()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, lists);

    // Every list is cleared first, so each count afterwards comes from this one call.
    QList<QListWidget*> all = m_main->findChildren<QListWidget*>();
    for (QListWidget* list : all)
        list->clear();
    callModule("thumb", { name, "frame 1" });

    // Each list named in the row holds exactly the new item, and every other list holds none.
    for (QListWidget* list : all) {
        const int expected = lists.contains(list->objectName()) ? 1 : 0;
        QCOMPARE(list->count(), expected);
        if (expected)
            QCOMPARE(list->item(0)->text(), QStringLiteral("frame 1"));
    }
}

void TestModuleContract::statusText()
{
    auto* bar = m_main->findChild<QStatusBar*>("statusbar");
    QVERIFY(bar);
    bar->clearMessage();
    callModule("log", { "first" });
    callModule("log", { "second" });
    // Queued even on the GUI thread.
    QCOMPARE(bar->currentMessage(), QString());
    // Both texts arrive in order, and the last one stays.
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("second"));
}

namespace {

// One signer as the test types it into the signature dialog; an empty id cancels.
struct Signer
{
    // An empty id makes SignerBot cancel that dialog.
    QString id;
    QString password;
    QString reason;
};

// Plays the signers into every signature dialog that opens, one each, and cancels a
// dialog that is still open once they are used up (a refused form, a missing reason).
class SignerBot : public QObject
{
public:
    // Polls every 10 ms, because the signature dialog is modal and runs its own event loop while
    // the click waits.
    explicit SignerBot(const QList<Signer>& signers)
        : m_signers(signers)
    {
        connect(&m_timer, &QTimer::timeout, this, &SignerBot::Play);
        m_timer.start(10);
    }
    // How many signature dialogs were played or cancelled.
    int dialogs = 0;

private:
    void Play()
    {
        // Only a visible modal widget named "sign" is played.
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("sign") || !dialog->isVisible())
            return;
        // The same dialog is still open after its click, so it is cancelled. For example, a reason
        // of only spaces keeps the dialog open.
        if (dialog == m_last && m_played) {
            // Still open after a click: nothing more to type.
            dialog->findChild<QAbstractButton*>(QStringLiteral("kx_button_sign_cancel"))->click();
            m_played = false;
            return;
        }
        m_last = dialog;
        m_played = true;
        ++dialogs;
        // With no signer left, or an empty id, the signer is dropped and the dialog cancelled.
        if (m_signers.isEmpty() || m_signers.first().id.isEmpty()) {
            if (!m_signers.isEmpty())
                m_signers.removeFirst();
            dialog->findChild<QAbstractButton*>(QStringLiteral("kx_button_sign_cancel"))->click();
            m_played = false;
            return;
        }
        const Signer signer = m_signers.takeFirst();
        auto* id = dialog->findChild<QComboBox*>(QStringLiteral("kx_sign_id"));
        // The list offers only accounts that may sign; a typed id reaches the check all the same.
        if (id->findText(signer.id) < 0)
            id->addItem(signer.id);
        id->setCurrentIndex(id->findText(signer.id));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("kx_sign_password")), signer.password);
        auto* reason = dialog->findChild<QComboBox*>(QStringLiteral("kx_sign_reason"));
        // A reason not in the list is typed into the editable text instead.
        reason->setCurrentIndex(reason->findText(signer.reason));
        if (reason->currentIndex() < 0)
            reason->setEditText(signer.reason);
        // If the click closed the dialog, m_played is cleared, so the next dialog counts as new
        // even at the same address.
        QWidget* shownDialog = dialog;
        dialog->findChild<QAbstractButton*>(QStringLiteral("kx_button_sign"))->click();
        if (!shownDialog->isVisible())
            m_played = false;
    }

    QList<Signer> m_signers;
    QTimer m_timer;
    // The last dialog played, compared by address only.
    QWidget* m_last = nullptr;
    bool m_played = false;
};

// Gives an empty array when the file does not exist yet, so a line count before the first trail
// line is 0.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(QList<Signer>)

void TestModuleContract::signedClick_data()
{
    // twice sets the button to need two signers. checkable makes it a checked toggle before the
    // click.
    QTest::addColumn<bool>("twice");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QList<Signer>>("signers");
    QTest::addColumn<QString>("module");   // what the module's hook saw of the signature; empty: no hook ran
    QTest::addColumn<QStringList>("trail"); // event and result of each new line of audit.jsonl

    const Signer op{ "op", "oppass", "Quality checks passed" };
    const Signer boss{ "boss", "bosspass", "Second check" };
    // op has level 3 and the button needs level 3.
    QTest::addRow("right signer") << false << false << QList<Signer>{ op }
                                  << "signed op 3 Quality checks passed Release batch 7"
                                  << QStringList{ "signature ok" };
    // low has level 1, below the button's 3.
    QTest::addRow("level too low") << false << false << QList<Signer>{ { "low", "lowpass", "Typed" } } << QString()
                                   << QStringList{ "signature_refused level too low" };
    QTest::addRow("wrong password") << false << false << QList<Signer>{ { "op", "nope", "Typed" } } << QString()
                                    << QStringList{ "signature_refused wrong password" };
    // One signer with an empty id: the single dialog is cancelled and nothing is written.
    QTest::addRow("cancel") << false << false << QList<Signer>{ {} } << QString() << QStringList();
    // A reason of only spaces writes no trail line; the bot then cancels the dialog still open.
    QTest::addRow("no reason") << false << false << QList<Signer>{ { "op", "oppass", "  " } } << QString()
                               << QStringList();
    // op (level 3) and boss (level 6) sign in turn; the module sees both in each list.
    QTest::addRow("two signers") << true << false << QList<Signer>{ op, boss }
                                 << "signed op|boss 3|6 Quality checks passed|Second check Release batch 7"
                                 << QStringList{ "signature ok", "signature ok" };
    // The second signature by the same account is refused, and no hook runs.
    QTest::addRow("the same person twice") << true << false << QList<Signer>{ op, op } << QString()
                                           << QStringList{ "signature ok", "signature_refused same signer" };
    QTest::addRow("second signer cancels") << true << false << QList<Signer>{ op, {} } << QString()
                                           << QStringList{ "signature ok" };
    QTest::addRow("checked button put back") << false << true << QList<Signer>{ { "op", "nope", "Typed" } }
                                             << QString() << QStringList{ "signature_refused wrong password" };
    QTest::addRow("checked button signed") << false << true << QList<Signer>{ op }
                                           << "signed op 3 Quality checks passed Release batch 7"
                                           << QStringList{ "signature ok" };
}

// A signed click goes on to the defaults and the module only once signed; the module's
// hook can ask who signed; the trail gets one line per signer's check.
void TestModuleContract::signedClick()
{
    // Seeds three accounts, clicks a button that needs a signature, and checks what the module
    // saw, the state afterwards and the new audit lines.
    QFETCH(bool, twice);
    QFETCH(bool, checkable);
    QFETCH(QList<Signer>, signers);
    QFETCH(QString, module);
    QFETCH(QStringList, trail);

    {
        // The users table is written in its own scope, so the manager is gone before the click.
        QKxUsersManager seed(m_probeDir + QLatin1Char('/'));
        QVERIFY(seed.InitTable());
        QVERIFY(seed.SaveUser(QStringLiteral("op"), QStringLiteral("oppass"), 3));
        QVERIFY(seed.SaveUser(QStringLiteral("boss"), QStringLiteral("bosspass"), 6));
        QVERIFY(seed.SaveUser(QStringLiteral("low"), QStringLiteral("lowpass"), 1));
    }
    const QString trailPath = m_probeDir + QStringLiteral("/audit.jsonl");
    QCOMPARE(QKxAuditTrail::Path(), QDir(m_probeDir + QLatin1Char('/')).filePath(QStringLiteral("audit.jsonl")));
    // Lines already in the trail, so that only this row's new lines are compared.
    const int linesBefore = readAll(trailPath).count('\n');

    QPushButton button(QStringLiteral("Release batch 7"), m_main);
    button.setObjectName(QStringLiteral("kx_button_signed"));
    // The button needs level 3 and offers two reasons.
    button.setProperty("kx_prop_int_sign_level", 3);
    button.setProperty("kx_prop_bool_sign_twice", twice);
    button.setProperty("kx_prop_stringlist_sign_reasons", QStringList{ "Quality checks passed", "Rework done" });
    button.setCheckable(checkable);
    if (checkable)
        button.setChecked(true);

    QKxUsersControl* users = g_filter->UsersControl();
    const int levelBefore = users->CurrentLevel();
    // Once only: a product without a form of its own gets the built-in dialog.
    static bool warned = false;
    if (!warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot open form .*sign\\.ui")));
    warned = true;
    {
        // The bot is destroyed, and its timer with it, once the click returns.
        SignerBot bot(signers);
        // The click runs through every dialog before it returns.
        g_filter->OnButtonClicked(&button, checkable);
        // The cancel row has one empty signer, so at least one dialog always opens.
        QCOMPARE(bot.dialogs, qMax(1, signers.size()));
    }
    const QStringList seen = calls();
    const QStringList signedLines = seen.filter(QRegularExpression(QStringLiteral("^signed ")));
    QCOMPARE(signedLines, module.isEmpty() ? QStringList() : QStringList{ module });
    // Position 6 is logged exactly when the module's hook ran, which is only after a full
    // signature.
    QCOMPARE(seen.contains(QStringLiteral("6 kx_button_signed %1").arg(checkable ? "true" : "false")), !module.isEmpty());
    if (checkable)
        QCOMPARE(button.isChecked(), !module.isEmpty());
    // Signing is no login, and the signature lives only while the hook runs.
    QCOMPARE(users->CurrentLevel(), levelBefore);
    QStringList ids;
    QList<int> levels;
    QStringList reasons;
    QString meaning;
    QDateTime time;
    // The signature can no longer be read after the hook.
    QVERIFY(!g_filter->GetSignature(ids, levels, reasons, meaning, time));

    const QByteArray written = readAll(trailPath);
    // The text ends with '\n', so the split leaves a last empty element, which is skipped.
    const QList<QByteArray> lines = written.split('\n').mid(linesBefore);
    QStringList events;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        QCOMPARE(record.value("meaning").toString(), QStringLiteral("Release batch 7"));
        events.append(record.value("event").toString() + QLatin1Char(' ') + record.value("result").toString());
    }
    QCOMPARE(events, trail);
    // No password, right or wrong, ever reaches the trail.
    QVERIFY(!written.contains("oppass") && !written.contains("nope") && !written.contains("bosspass"));
    QCOMPARE(QKxAuditTrail::Verify(written).result, QKxAuditTrail::Verdict::Intact);
}

void TestModuleContract::comboItems()
{
    auto* combo = qobject_cast<QComboBox*>(find("kx_combo"));
    combo->clear();
    // The keys are passed as "b" then "a" and arrive sorted. Each value becomes the item's text
    // and its key the item's data.
    callModule("combo", { "kx_combo", QVariantMap{ { "b", "Two" }, { "a", "One" } } });
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("One"));
    QCOMPARE(combo->itemData(0).toString(), QStringLiteral("a"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Two"));
    QCOMPARE(combo->itemData(1).toString(), QStringLiteral("b"));
    // The first item is current once the items are set.
    QCOMPARE(combo->currentIndex(), 0);
}

void TestModuleContract::captionSwap_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("moduleEnds"); // the module's click hook returns true
    QTest::addColumn<QStringList>("captions"); // after the first and the second click
    QTest::addColumn<bool>("fullScreen"); // the window is full screen after the first click

    QTest::addRow("two captions") << "kx_button_swap" << false << QStringList{ "Stop", "Start" } << false;
    QTest::addRow("swapped before the module ends the click")
        << "kx_button_swap" << true << QStringList{ "Stop", "Start" } << false;
    // The module ends the click, so no login dialog is raised here.
    QTest::addRow("login button: never swapped on click")
        << "kx_global_button_login" << true << QStringList{ "Login", "Login" } << false;
    QTest::addRow("full screen: swapped once, with the window")
        << "kx_global_button_full_screen" << false << QStringList{ "Leave full screen", "Full screen" } << true;
    QTest::addRow("full screen: the module ends the click")
        << "kx_global_button_full_screen" << true << QStringList{ "Full screen", "Full screen" } << false;
}

void TestModuleContract::captionSwap()
{
    QFETCH(QString, button);
    QFETCH(bool, moduleEnds);
    QFETCH(QStringList, captions);
    QFETCH(bool, fullScreen);

    auto* target = qobject_cast<QAbstractButton*>(find(button));
    const QString first = target->text();
    // The second caption is kept in kx_prop_string_shilft; the two swap on a click.
    const QString other = target->property("kx_prop_string_shilft").toString();
    // Position 6's answer decides whether the module ends the click.
    answer(6, moduleEnds);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(target->text(), captions.at(0));
    QCOMPARE(m_main->isFullScreen(), fullScreen);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(target->text(), captions.at(1));
    QVERIFY(!m_main->isFullScreen());
    // Both captions are still there, whichever shows.
    QCOMPARE(QSet<QString>({ target->text(), target->property("kx_prop_string_shilft").toString() }),
             QSet<QString>({ first, other }));
}

// The picker is modal: answer it from a timer, after reading how it was opened.
void TestModuleContract::openImages()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString file = m_tmp.filePath("pick.png");
    QVERIFY(image.save(file));

    QObject* button = find("kx_global_button_open_images");
    button->setProperty("kx_prop_string_dir_path", m_tmp.path());
    QString title;
    QStringList filters;
    QString directory;
    QWidget* parent = nullptr;
    QTimer poll;
    // Answers the modal file picker from a timer, because OnButtonClicked does not return while
    // the dialog is open.
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The dialog may refuse the first accept while its file model is still being
        // filled: keep answering until it has closed.
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        directory = dialog->directory().absolutePath();
        parent = dialog->parentWidget();
        // selectFile leaves the name field alone while it has the focus; type the
        // name into it as an operator would.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(file);
        else
            dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(20);
    // The click returns false once the dialog has closed.
    QVERIFY(!g_filter->OnButtonClicked(button, false));

    QCOMPARE(title, QStringLiteral("Select one or more files to open"));
    QCOMPARE(filters, QStringList{ "Images (*.png *.xpm *.jpg *.bmp)" });
    QCOMPARE(directory, QDir(m_tmp.path()).absolutePath());
    QCOMPARE(parent, static_cast<QWidget*>(m_main));
    // The chosen files end up in the button's property, spelled as the shell spells it.
    QCOMPARE(button->property("kx_prop_stringlist_slected_files").toStringList(), QStringList{ file });
    // The module's hook ran before the picker (what follows are the dialog's events).
    QCOMPARE(calls().value(0), QStringLiteral("6 kx_global_button_open_images false"));
}

void TestModuleContract::zoom_data()
{
    QTest::addColumn<QVariant>("scale");
    QTest::addColumn<bool>("hasImage");
    QTest::addColumn<int>("width"); // 0: nothing painted, size untouched; -1: clamped

    // 101 * 0.5 = 50.5 gives a width of 50, with the height following the image's proportions.
    QTest::addRow("half of 101") << QVariant(0.5) << true << 50;
    QTest::addRow("no scale") << QVariant() << true << 101;
    // A scale that is no number is treated like no scale at all: the image's own width, 101.
    QTest::addRow("scale not a number") << QVariant("wide") << true << 101;
    // Scale 0, a missing image, NaN and negative infinity paint nothing and leave the 30x30 size
    // as it was.
    QTest::addRow("scale 0") << QVariant(0.0) << true << 0;
    QTest::addRow("no image") << QVariant(1.0) << false << 0;
    QTest::addRow("scale NaN") << QVariant(qQNaN()) << true << 0;
    QTest::addRow("scale -inf") << QVariant(-qInf()) << true << 0;
    // Infinity and 1e30 give a bounded size (checked at 1671).
    QTest::addRow("scale inf") << QVariant(qInf()) << true << -1;
    QTest::addRow("scale 1e30") << QVariant(1e30) << true << -1;
}

void TestModuleContract::zoom()
{
    QFETCH(QVariant, scale);
    QFETCH(bool, hasImage);
    QFETCH(int, width);

    QWidget* zoom = qobject_cast<QWidget*>(find("kx_global_widget_zoom_image"));
    // Earlier rows fixed the size, so the limits are cleared before a new fixed size of 30x30 is
    // set.
    zoom->setMinimumSize(0, 0);
    zoom->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    zoom->setFixedSize(30, 30);
    QImage image(101, 41, QImage::Format_RGB32);
    image.fill(Qt::red);
    zoom->setProperty("kx_prop_qimage_for_zoom", hasImage ? QVariant(image) : QVariant());
    zoom->setProperty("kx_prop_float_scale_for_zoom", scale);

    // The sizes are compared after grab, which paints the widget.
    const QImage shot = zoom->grab().toImage();
    if (width < 0) {
        // A bounded image, proportions kept, painted.
        QVERIFY2(zoom->width() > image.width() && zoom->width() <= 16384, qPrintable(QString::number(zoom->width())));
        QVERIFY(qint64(zoom->width()) * zoom->height() <= qint64(1) << 24);
        // The size equals the image scaled to that width, so the proportions are kept.
        QCOMPARE(zoom->size(), image.scaledToWidth(zoom->width(), Qt::SmoothTransformation).size());
        QCOMPARE(QColor(shot.pixel(0, 0)), QColor(Qt::red));
    } else if (width) {
        QCOMPARE(zoom->size(), image.scaledToWidth(width, Qt::SmoothTransformation).size());
        QCOMPARE(zoom->width(), width);
        QCOMPARE(QColor(shot.pixel(0, 0)), QColor(Qt::red));
    } else {
        QCOMPARE(zoom->size(), QSize(30, 30));
        // Nothing red was painted in the corner.
        QVERIFY(QColor(shot.pixel(0, 0)) != QColor(Qt::red));
    }
}

void TestModuleContract::zoomPreparation()
{
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = m_tmp.filePath("zoom.png");
    QVERIFY(image.save(file));

    QWidget loose;
    loose.setObjectName("kx_global_widget_zoom_image");
    loose.setProperty("kx_prop_string_for_zoom", file);
    QEvent show(QEvent::Show);
    g_filter->OnShow(&loose, &show);
    QCOMPARE(loose.property("kx_prop_qimage_for_zoom").value<QImage>().size(), QSize(8, 4));

    // A set image is never replaced by the file.
    QImage set(3, 3, QImage::Format_RGB32);
    set.fill(Qt::green);
    loose.setProperty("kx_prop_qimage_for_zoom", set);
    g_filter->OnShow(&loose, &show);
    QCOMPARE(loose.property("kx_prop_qimage_for_zoom").value<QImage>().size(), QSize(3, 3));

    // With no path, no image is set.
    QWidget noFile;
    noFile.setObjectName("kx_global_widget_zoom_image");
    g_filter->OnShow(&noFile, &show);
    QVERIFY(!noFile.property("kx_prop_qimage_for_zoom").isValid());

    // A path that cannot be read sets no image either.
    QWidget unreadable;
    unreadable.setObjectName("kx_global_widget_zoom_image");
    unreadable.setProperty("kx_prop_string_for_zoom", m_tmp.filePath("missing.png"));
    g_filter->OnShow(&unreadable, &show);
    QVERIFY(!unreadable.property("kx_prop_qimage_for_zoom").isValid());
}

// A module project that finds the other Qt is refused by the SDK's CMake package, with
// a message that says what to change.
void TestModuleContract::sdkRefusesOtherQt()
{
    // Configures a project using the other Qt against the installed SDK; the SDK's package must
    // stop it with a message that names both versions.
    const int other = QT_VERSION_MAJOR == 5 ? 6 : 5;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KX_CMAKE_COMMAND),
                  { "-S", KX_TEST_SOURCE_DIR "/otherqtproject", "-B", m_tmp.filePath("otherqt"),
                    QStringLiteral("-DKX_OTHER_QT=%1").arg(other), "-DCMAKE_PREFIX_PATH=" + m_prefix });
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAll();
    // Without "KxShell" in the output, cmake never reached the SDK's package because the other Qt
    // was not found, so the test is skipped.
    if (!output.contains("KxShell"))
        QSKIP("the other Qt's development files are not installed");
    // The configure step must fail.
    QVERIFY2(process.exitCode() != 0, output.constData());
    QVERIFY2(output.contains(QStringLiteral("this KxShell SDK was built against Qt %1, but the project uses Qt %2")
                                 .arg(QT_VERSION_MAJOR)
                                 .arg(other)
                                 .toUtf8()),
             output.constData());
}

void TestModuleContract::failedStart_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<bool>("created"); // an object made, then released by the destructor

    const QString here = QCoreApplication::applicationDirPath();
    // Each row starts a fresh filter that must fail. Only the "init returns false" row has made a
    // module object, which the filter's destructor must release.
    QTest::addRow("library missing") << here + "/no_such_dir/" << QByteArray() << false;
    QTest::addRow("create export missing") << here + "/nomain/" << QByteArray() << false;
    QTest::addRow("create returns null") << QString() << QByteArray("KX_PROBE_CREATE=null") << false;
    // Create succeeds and Init refuses, so a Probe exists until the filter goes.
    QTest::addRow("init returns false") << QString() << QByteArray("KX_PROBE_INIT=false") << true;
    // The module file names the other Qt's libraries: refused before it is loaded.
    QTest::addRow("built against the other Qt") << here + "/otherqt/" << QByteArray() << false;
}

void TestModuleContract::failedStart()
{
    QFETCH(QString, dir);
    QFETCH(QByteArray, env);
    QFETCH(bool, created);

    const QString probeDir = m_probeDir + QLatin1Char('/');
    // The other-Qt row is known by its directory, and skipped when that probe was not built.
    const bool otherQt = dir.endsWith(QLatin1String("/otherqt/"));
    if (otherQt && !QDir(dir).exists())
        QSKIP("no probe built against the other Qt here (its development files are missing)");
    // env holds one "NAME=value" pair, set before the start and unset at 1793 so later tests run
    // without it.
    const QList<QByteArray> pair = env.split('=');
    if (!env.isEmpty())
        qputenv(pair.at(0).constData(), pair.at(1));
    // Live count before this start, read through the running module.
    const int live = callModule("live").value(0).toInt();
    {
        QKxExeFilter filter;
        // The local filter uses the application's container as its widget directory, like the one
        // main made.
        filter.setDirectory(g_app->Container());
        QTest::ignoreMessage(QtWarningMsg, "Install Translator Success");
        QTest::ignoreMessage(QtWarningMsg, "Load Main.dll");
        if (!otherQt)
            QTest::ignoreMessage(QtWarningMsg, "Get filter from main.dll");
        if (created)
            QTest::ignoreMessage(QtWarningMsg, "Init MainFilter");
        else if (!dir.isEmpty() && !otherQt)
            QTest::ignoreMessage(QtDebugMsg, "Failed to get the export init function in module init");
        if (otherQt)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Main module refused: .*/otherqt/libkxAbiProbe.so is not "
                                                                   "loaded, it is built against Qt %1, and this shell runs Qt ")
                                                        .arg(QT_VERSION_MAJOR == 5 ? 6 : 5)));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Main module (not created|refused)"));
        // Every row's start fails. A row without a directory starts on the probe's own directory.
        QVERIFY(!filter.OnAppIn({ dir.isEmpty() ? probeDir : dir }));
        QCOMPARE(filter.Module() != nullptr, created);
        // The users controller exists even after a failed start.
        QVERIFY(filter.UsersControl());
        // The Init row left exactly one Probe alive.
        QCOMPARE(callModule("live").value(0).toInt(), live + (created ? 1 : 0));
    }
    if (!env.isEmpty())
        qunsetenv(pair.at(0).constData());
    // The destructor released what the failed start left.
    QCOMPARE(callModule("live").value(0).toInt(), live);
}

void TestModuleContract::executableExitsQuietly_data()
{
    QTest::addColumn<QString>("mainDll");
    QTest::addColumn<QByteArray>("env");

    QTest::addRow("module missing") << "kxNoSuchModule" << QByteArray();
    QTest::addRow("init refuses") << "kxAbiProbe" << QByteArray("KX_PROBE_INIT=false");
    // A module built against the other Qt major version, dropped beside the shell.
    QTest::addRow("module of the other Qt") << "kxOtherQt" << QByteArray();
    // A run that ends normally with objects of the module still about: a widget of its
    // own class in the main form, timers pending on it and on nothing, and a call it
    // queued from Main_Delete. Destroying them runs the module's code.
    QTest::addRow("module objects left at exit")
        << "kxAbiProbe" << QByteArray("KX_PROBE_OWN_WIDGET=kx_edit KX_PROBE_QUIT_MS=300");
}

// The real executable with a module that does not start, or that leaves objects of its
// own behind: exit code 0, no crash and no dump, no dialog to wait for (the test would
// time out), no leak under the sanitizers.
void TestModuleContract::executableExitsQuietly()
{
    QFETCH(QString, mainDll);
    QFETCH(QByteArray, env);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name of its own: the shell ends other copies of its own executable.
    const QString exe = dir.filePath("kxmodulefail");
    QVERIFY(QFile::copy(KX_STAGE_DIR "/kxshell", exe));
    QVERIFY(QDir(dir.path()).mkpath("ui"));
    QFile json(dir.filePath("ui/app.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    // With a translation: its parent, the application, goes before the filter does.
    json.write(QStringLiteral("{\"widgets\": {\"main\": \"main\"}, \"user\": {\"main_dll\": \"%1\", \"i18n\": \"kxprobe\"}}")
                   .arg(mainDll).toUtf8());
    json.close();
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/ui/main.ui", dir.filePath("ui/main.ui")));
    // The probe is copied beside every row's executable; only the rows naming kxAbiProbe load it.
    QVERIFY(QFile::copy(m_probeDir + "/libkxAbiProbe.so", dir.filePath("libkxAbiProbe.so")));
    const QString otherQt = QCoreApplication::applicationDirPath() + "/otherqt/libkxAbiProbe.so";
    if (mainDll == QLatin1String("kxOtherQt")) {
        if (!QFile::exists(otherQt))
            QSKIP("no probe built against the other Qt here (its development files are missing)");
        QVERIFY(QFile::copy(otherQt, dir.filePath("libkxOtherQt.so")));
        // The operator's log configuration, so that the refusal is on record.
        QVERIFY(QFile::copy(KX_STAGE_DIR "/log4cplus.properties", dir.filePath("log4cplus.properties")));
    }
    QVERIFY(QDir(dir.path()).mkpath("i18n"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/i18n/kxprobe.qm", dir.filePath("i18n/kxprobe.qm")));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Each "NAME=value" pair is split at its first '=' into the child's environment.
    for (const QByteArray& pair : env.split(' ')) {
        if (!pair.isEmpty())
            environment.insert(QString::fromUtf8(pair.split('=').at(0)), QString::fromUtf8(pair.split('=').at(1)));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(exe, QStringList());
    // A run that waits on a dialog would exceed the 60 seconds and fail here.
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, output.constData());
    // No dump file may appear in the working directory.
    QVERIFY2(QDir(dir.path()).entryList({"*.dmp"}, QDir::Files).isEmpty(), output.constData());
    if (env.contains("KX_PROBE_OWN_WIDGET"))
        QVERIFY2(output.contains("kxprobe: own widget made"), output.constData());
    if (mainDll == QLatin1String("kxOtherQt"))
        QVERIFY2(output.contains("libkxOtherQt.so is not loaded, it is built against Qt"), output.constData());
}

// Popup login without a users controller tells the application to quit, and the hook
// ends before the module. Runs last: a quit asked for outside the event loop ends every
// later event loop of the process at once.
void TestModuleContract::popupLoginQuits()
{
    QWidget popup;
    popup.setObjectName("kx_popup");
    // With the property false, the main polish goes on and returns true.
    popup.setProperty("kx_prop_bool_popup_login", false);
    QKxExeFilter bare;
    QVERIFY(bare.OnMainWidgetPolish(&popup));

    popup.setProperty("kx_prop_bool_popup_login", true);
    // With popup login and no users controller, the polish returns false and asks the application
    // to quit.
    QVERIFY(!bare.OnMainWidgetPolish(&popup));
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    // -1 means exec returned at once because a quit was already pending. 1 would mean the 10
    // second timer had ended the loop.
    QCOMPARE(loop.exec(), -1);
}

int main(int argc, char** argv)
{
    // The offscreen platform is set before the application is made, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The filter is made first and handed to the application, so it outlives the application.
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);
    g_filter = &filter;
    g_app = &app;
    TestModuleContract test;
    const int result = QTest::qExec(&test, argc, argv);
    // Releases the module after all tests have run.
    filter.OnAppOut();
    return result;
}

#include "tst_modulecontract.moc"
