// SPDX-License-Identifier: MIT
// Window layouts over a real container with the shell's filter: the last arrangement
// comes back in a new shell over the same directory, parts that no longer fit the form
// keep the designed arrangement, named layouts are saved, applied and reset, the lock
// below the level holds until a login at or above it, and a writer killed at any
// moment leaves a complete layout.json.
#include "behaviours/jsonfile.h"
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"
#include "../composition/uifixture.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

QString dockXml(const QString& name, int area)
{
    return QStringLiteral("<widget class=\"QDockWidget\" name=\"%1\"><attribute name=\"dockWidgetArea\"><number>%2</number>"
                          "</attribute><widget class=\"QWidget\" name=\"%1_body\"/></widget>\n").arg(name).arg(area);
}

// A main window with a splitter of parts, a table of columns, a tool bar, docks, and
// the three layout entries in a menu.
QString mainBody(const QStringList& docks, int parts = 2, int columns = 3)
{
    QString splitter;
    for (int i = 0; i < parts; ++i)
        splitter += uiChild(QStringLiteral("QWidget"), QStringLiteral("part%1").arg(i));
    QString table = QStringLiteral("<widget class=\"QTableWidget\" name=\"table\">");
    for (int i = 0; i < columns; ++i)
        table += QStringLiteral("<column><property name=\"text\"><string>c%1</string></property></column>").arg(i);
    table += QStringLiteral("</widget>");
    QString body = QStringLiteral(
        "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>640</width><height>480</height></rect></property>"
        "<widget class=\"QWidget\" name=\"central\"><layout class=\"QVBoxLayout\" name=\"box\">"
        "<item><widget class=\"QSplitter\" name=\"split\"><property name=\"orientation\"><enum>Qt::Horizontal</enum></property>%1</widget></item>"
        "<item>%2</item></layout></widget>"
        "<widget class=\"QMenuBar\" name=\"menubar\"><widget class=\"QMenu\" name=\"menu_view\">"
        "<widget class=\"QMenu\" name=\"kx_global_menu_layouts\"/>"
        "<addaction name=\"kx_global_action_save_layout\"/><addaction name=\"kx_global_menu_layouts\"/>"
        "<addaction name=\"kx_global_action_reset_layout\"/></widget><addaction name=\"menu_view\"/></widget>"
        "<widget class=\"QToolBar\" name=\"tools\"><attribute name=\"toolBarArea\"><enum>TopToolBarArea</enum></attribute>"
        "<attribute name=\"toolBarBreak\"><bool>false</bool></attribute></widget>"
        "<action name=\"kx_global_action_save_layout\"/><action name=\"kx_global_action_reset_layout\"/>")
                       .arg(splitter, table);
    for (const QString& dock : docks)
        body += dockXml(dock, 2);
    return body;
}

// The shell's parts as the application object makes them, over one directory.
struct Shell
{
    explicit Shell(const QString& dir)
        : container(dir, &filter)
        , edits(dir, &container)
        , gate(&container, &filter)
        , layouts(dir, &container)
    {
    }
    ~Shell()
    {
        layouts.SaveAll();
        for (QWidget* w : container.AllWidgets())
            delete w;
    }
    QMainWindow* Main() { return qobject_cast<QMainWindow*>(container.GetWidget(QStringLiteral("main"))); }
    QMainWindow* ShownMain()
    {
        QMainWindow* window = Main();
        if (window) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window))
                return nullptr;
        }
        return window;
    }
    QKxFilter filter;
    QKxUiContainer container;
    QKxEditPersistence edits;
    QKxLevelGate gate;
    QKxLayouts layouts;
};

template <typename T>
T* child(QWidget* form, const char* name)
{
    return form->findChild<T*>(QLatin1String(name));
}

// An arrangement far from the designed one: dock_a floated, the splitter moved, a
// column widened, dock_b hidden.
void arrange(QMainWindow* window)
{
    auto* dock = child<QDockWidget>(window, "dock_a");
    dock->setFloating(true);
    dock->setGeometry(300, 200, 180, 150);
    child<QDockWidget>(window, "dock_b")->hide();
    child<QSplitter>(window, "split")->setSizes({ 90, 400 });
    child<QTableWidget>(window, "table")->horizontalHeader()->resizeSection(1, 211);
    window->setGeometry(40, 30, 600, 420);
}

// The value at a path of member names.
QJsonValue member(const QJsonObject& object, const QStringList& path)
{
    QJsonValue value = object;
    for (const QString& name : path)
        value = value.toObject().value(name);
    return value;
}

QList<int> splitterSizes(QWidget* form)
{
    return child<QSplitter>(form, "split")->sizes();
}

} // namespace

class TestLayouts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void lastLayoutComesBack();
    void partsThatNoLongerFit_data();
    void partsThatNoLongerFit();
    void hostileFileGivesDesignedLayout();
    void placementOnMissingMonitor();
    void namedLayouts();
    void hostileNamesAreData_data();
    void hostileNamesAreData();
    void lockBelowLevel();
    void perAccountLayouts();
    void killedWriterLeavesCompleteFile();
    void writerLoop();

private:
    void writeMain(const QStringList& docks, int parts = 2, int columns = 3)
    {
        QVERIFY(writeUiFile(m_dir->filePath(QStringLiteral("main.ui")), QStringLiteral("QMainWindow"),
                            QStringLiteral("MainForm"), mainBody(docks, parts, columns)));
    }
    void writeDescription(const QJsonObject& description)
    {
        QVERIFY(WriteJsonFile(m_dir->filePath(QStringLiteral("app.json")), description));
    }
    QString layoutFile() const { return m_dir->filePath(QStringLiteral("layout.json")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLayouts::init()
{
    if (qEnvironmentVariableIsSet("KX_LAYOUT_WRITER_DIR"))
        return;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeMain({ QStringLiteral("dock_a"), QStringLiteral("dock_b") });
}

// Every part of the arrangement is put back when the form is made, before it is shown;
// the file is private.
void TestLayouts::lastLayoutComesBack()
{
    QList<int> sizes;
    {
        Shell shell(m_dir->path());
        QMainWindow* window = shell.ShownMain();
        QVERIFY(window);
        arrange(window);
        sizes = splitterSizes(window);
        QVERIFY(window->close());
    }
    QVERIFY(QFile::exists(layoutFile()));
    QCOMPARE(QFileInfo(layoutFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    Shell shell(m_dir->path());
    QMainWindow* window = shell.Main();
    QVERIFY(!window->isVisible());
    QCOMPARE(window->geometry(), QRect(40, 30, 600, 420));
    QVERIFY(child<QDockWidget>(window, "dock_a")->isFloating());
    QCOMPARE(child<QTableWidget>(window, "table")->horizontalHeader()->sectionSize(1), 211);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!child<QDockWidget>(window, "dock_b")->isVisible());
    QCOMPARE(child<QDockWidget>(window, "dock_a")->geometry(), QRect(300, 200, 180, 150));
    QCOMPARE(splitterSizes(window), sizes);
}

// A .ui that changed since the save: the parts that do not fit keep their designed
// arrangement, the others come back.
void TestLayouts::partsThatNoLongerFit_data()
{
    QTest::addColumn<QStringList>("docks");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("docksBack");
    QTest::addColumn<bool>("splitterBack");
    QTest::addColumn<bool>("headerBack");
    const QStringList both{ QStringLiteral("dock_a"), QStringLiteral("dock_b") };
    QTest::newRow("unchanged") << both << 2 << 3 << true << true << true;
    QTest::newRow("lost a dock") << QStringList{ QStringLiteral("dock_a") } << 2 << 3 << false << true << true;
    QTest::newRow("gained a dock") << (both + QStringList{ QStringLiteral("dock_c") }) << 2 << 3 << false << true << true;
    QTest::newRow("splitter of three") << both << 3 << 3 << true << false << true;
    QTest::newRow("table of two columns") << both << 2 << 2 << true << true << false;
}

void TestLayouts::partsThatNoLongerFit()
{
    QFETCH(QStringList, docks);
    QFETCH(int, parts);
    QFETCH(int, columns);
    QFETCH(bool, docksBack);
    QFETCH(bool, splitterBack);
    QFETCH(bool, headerBack);
    QList<int> arranged;
    {
        Shell shell(m_dir->path());
        QMainWindow* window = shell.ShownMain();
        QVERIFY(window);
        arrange(window);
        arranged = splitterSizes(window);
    }
    writeMain(docks, parts, columns);

    Shell shell(m_dir->path());
    QMainWindow* window = shell.ShownMain();
    QVERIFY(window);
    QCOMPARE(window->geometry(), QRect(40, 30, 600, 420));
    QCOMPARE(child<QDockWidget>(window, "dock_a")->isFloating(), docksBack);
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        if (!docksBack)
            QVERIFY2(dock->isVisible() && !dock->isFloating(), qPrintable(dock->objectName()));
    }
    // The central part may be wider with other docks: the proportion comes back.
    const QList<int> sizes = splitterSizes(window);
    const double share = double(sizes.value(0)) / (sizes.value(0) + sizes.value(1));
    const double arrangedShare = double(arranged.value(0)) / (arranged.value(0) + arranged.value(1));
    QCOMPARE(qAbs(share - arrangedShare) < 0.03, splitterBack);
    QCOMPARE(child<QTableWidget>(window, "table")->horizontalHeader()->sectionSize(1) == 211, headerBack);
}

// Bytes an outsider or a broken disk left in layout.json never break a form.
void TestLayouts::hostileFileGivesDesignedLayout()
{
    const QJsonObject garbage{ { "last", QJsonObject{ { "main", QJsonObject{
        { "geometry", QJsonArray{ 1e300, "x", -5, 0 } },
        { "state", 17 },
        { "window", QStringLiteral("AAAA////not state") },
        { "docks", QJsonArray{ "dock_a", "dock_b" } },
        { "tool_bars", QJsonArray{ "tools" } },
        { "splitters", QJsonObject{ { "split", QJsonObject{ { "count", 2 }, { "data", "%%%" } } } } },
        { "headers", QJsonObject{ { "table", "not an object" } } } } } } },
        { "named", QJsonArray{ 1, 2 } } };
    QVERIFY(WriteJsonFile(layoutFile(), garbage));
    Shell shell(m_dir->path());
    QMainWindow* window = shell.ShownMain();
    QVERIFY(window);
    QVERIFY(!child<QDockWidget>(window, "dock_a")->isFloating());
    QCOMPARE(window->size(), QSize(640, 480));
    QVERIFY(shell.layouts.NamedLayouts().isEmpty());

    // A file that is not JSON at all.
    QVERIFY(writeTextFile(layoutFile(), QByteArray("{\"last\": {\"main\": ")));
    Shell again(m_dir->path());
    QVERIFY(again.ShownMain());
}

// The description places a form on a monitor that is not there: the primary one, and
// a warning naming the key and the monitor. A saved place beyond every monitor comes
// back fully visible.
void TestLayouts::placementOnMissingMonitor()
{
    writeDescription({ { "screens", QJsonObject{ { "main", QJsonObject{ { "screen", "HDMI-9" } } } } } });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"main\".*\"HDMI-9\".*primary")));
    {
        Shell shell(m_dir->path());
        QMainWindow* window = shell.Main();
        const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(primary.contains(window->geometry()));
        QCOMPARE(window->geometry().center(), primary.center());
        window->setGeometry(5000, 4000, 500, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    QCOMPARE(member(ReadJsonFile(layoutFile()), { "last", "main", "geometry" }).toArray(),
             (QJsonArray{ 5000, 4000, 500, 400 }));

    Shell shell(m_dir->path());
    QMainWindow* window = shell.Main();
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(window->geometry()));
    QCOMPARE(window->size(), QSize(500, 400));
}

// Named layouts: saved from the open forms, applied to them and to forms opened later,
// listed in the layouts menu, deleted, and the designed arrangement put back by reset.
void TestLayouts::namedLayouts()
{
    Shell shell(m_dir->path());
    QMainWindow* window = shell.ShownMain();
    QVERIFY(window);
    const QList<int> designedSizes = splitterSizes(window);
    arrange(window);
    const QList<int> commissioning = splitterSizes(window);
    QVERIFY(shell.layouts.SaveNamed(QStringLiteral("commissioning")));
    child<QDockWidget>(window, "dock_a")->setFloating(false);
    child<QSplitter>(window, "split")->setSizes({ 300, 190 });
    const QList<int> production = splitterSizes(window);
    QVERIFY(production != commissioning);
    QVERIFY(shell.layouts.SaveNamed(QStringLiteral("production & more")));

    auto* menu = child<QMenu>(window, "kx_global_menu_layouts");
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && !action->menu())
            shown.append(action->text());
    }
    QCOMPARE(shown, (QStringList{ "commissioning", "production && more" }));

    // Choosing from the menu applies.
    menu->actions().first()->trigger();
    QVERIFY(child<QDockWidget>(window, "dock_a")->isFloating());
    QCOMPARE(splitterSizes(window), commissioning);
    QVERIFY(shell.layouts.ApplyNamed(QStringLiteral("production & more")));
    QVERIFY(!child<QDockWidget>(window, "dock_a")->isFloating());
    QCOMPARE(splitterSizes(window), production);
    QVERIFY(!shell.layouts.ApplyNamed(QStringLiteral("nothing saved")));

    // A form opened later gets the layout chosen last.
    QVERIFY(shell.layouts.ApplyNamed(QStringLiteral("commissioning")));
    delete window;
    window = shell.Main();
    QVERIFY(child<QDockWidget>(window, "dock_a")->isFloating());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    child<QAction>(window, "kx_global_action_reset_layout")->trigger();
    QVERIFY(!child<QDockWidget>(window, "dock_a")->isFloating());
    QVERIFY(child<QDockWidget>(window, "dock_b")->isVisible());
    QCOMPARE(splitterSizes(window), designedSizes);

    // Both survive in the file, and deleting one leaves the other.
    Shell second(m_dir->path());
    QCOMPARE(second.layouts.NamedLayouts(), (QStringList{ "commissioning", "production & more" }));
    QVERIFY(second.layouts.DeleteNamed(QStringLiteral("commissioning")));
    QCOMPARE(Shell(m_dir->path()).layouts.NamedLayouts(), QStringList{ "production & more" });
}

// A name is a key in layout.json and nothing else: no file is made from it, and only
// blank or over-long names are refused.
void TestLayouts::hostileNamesAreData_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("parent path") << QStringLiteral("../../../etc/passwd") << true;
    QTest::newRow("absolute") << QStringLiteral("/tmp/x") << true;
    QTest::newRow("nul and newline") << QStringLiteral("a%1b\nc").arg(QChar(0)) << true;
    QTest::newRow("quotes and escapes") << QStringLiteral("\"},{\\u0000") << true;
    QTest::newRow("64 characters, astral") << QString::fromUcs4(U"\U0001F600").repeated(64) << true;
    QTest::newRow("65 characters") << QStringLiteral("x").repeated(65) << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << QStringLiteral(" \t ") << false;
}

void TestLayouts::hostileNamesAreData()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    {
        Shell shell(m_dir->path());
        QVERIFY(shell.ShownMain());
        QCOMPARE(shell.layouts.SaveNamed(name), valid);
    }
    QStringList after = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("layout.json"));
    after.removeAll(QStringLiteral("uiedit.json"));
    QCOMPARE(after, before);
    Shell shell(m_dir->path());
    QCOMPARE(shell.layouts.NamedLayouts(), valid ? QStringList{ name } : QStringList());
    if (valid)
        QVERIFY(shell.layouts.ApplyNamed(name));
}

// Below the lock level nothing can be rearranged or saved; a login at or above it
// unlocks at once, and the logout saves and locks again. The station then shows what
// the account left.
void TestLayouts::lockBelowLevel()
{
    writeDescription({ { "layout", QJsonObject{ { "lock_level", 3 } } } });
    QVERIFY(WriteJsonFile(layoutFile(), QJsonObject{ { "named", QJsonObject{ { "kept", QJsonObject() } } } }));
    const QByteArray seeded = ReadJsonFile(layoutFile()).value("named").toObject().keys().join(QLatin1Char(',')).toUtf8();
    {
        Shell shell(m_dir->path());
        QMainWindow* window = shell.ShownMain();
        QVERIFY(window);
        auto* dock = child<QDockWidget>(window, "dock_a");
        auto* splitter = child<QSplitter>(window, "split");
        auto* save = child<QAction>(window, "kx_global_action_save_layout");
        const QDockWidget::DockWidgetFeatures designed = QDockWidget::DockWidgetClosable
            | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

        auto locked = [&](bool expected) {
            QCOMPARE(shell.layouts.Locked(), expected);
            QCOMPARE(dock->features() == QDockWidget::NoDockWidgetFeatures, expected);
            QCOMPARE(splitter->handle(1)->isEnabled(), !expected);
            QCOMPARE(save->isEnabled(), !expected);
            QCOMPARE(child<QToolBar>(window, "tools")->isMovable(), !expected);
        };
        locked(true);
        QVERIFY(!shell.layouts.SaveNamed(QStringLiteral("mine")));
        QVERIFY(!shell.layouts.DeleteNamed(QStringLiteral("kept")));
        window->setGeometry(10, 10, 300, 300);
        QVERIFY(window->close());
        QVERIFY(!ReadJsonFile(layoutFile()).contains("last"));

        shell.layouts.SetAccount(QStringLiteral("op"), 2);
        locked(true);
        shell.layouts.SetAccount(QStringLiteral("eng"), 3);
        locked(false);
        QCOMPARE(dock->features(), designed);
        window->show();
        arrange(window);
        shell.layouts.SetAccount(QString(), 1);
        locked(true);
        QCOMPARE(member(ReadJsonFile(layoutFile()), { "last", "main", "geometry" }).toArray(),
                 (QJsonArray{ 40, 30, 600, 420 }));
        // Moved while locked: not what the station shows next.
        window->setGeometry(5, 5, 300, 300);
    }
    QCOMPARE(ReadJsonFile(layoutFile()).value("named").toObject().keys().join(QLatin1Char(',')).toUtf8(), seeded);
    Shell shell(m_dir->path());
    QMainWindow* window = shell.Main();
    QCOMPARE(window->geometry(), QRect(40, 30, 600, 420));
    QVERIFY(child<QDockWidget>(window, "dock_a")->isFloating());
}

// Each account gets its own last arrangement; nobody logged in gets the station's.
void TestLayouts::perAccountLayouts()
{
    writeDescription({ { "layout", QJsonObject{ { "per_account", true } } } });
    Shell shell(m_dir->path());
    QMainWindow* window = shell.ShownMain();
    QVERIFY(window);
    window->setGeometry(10, 10, 400, 300);
    shell.layouts.SetAccount(QStringLiteral("anna"), 3);
    QCOMPARE(window->geometry(), QRect(10, 10, 400, 300));
    window->setGeometry(50, 60, 500, 350);
    shell.layouts.SetAccount(QStringLiteral("ben"), 3);
    window->setGeometry(70, 80, 300, 200);
    shell.layouts.SetAccount(QStringLiteral("anna"), 3);
    QCOMPARE(window->geometry(), QRect(50, 60, 500, 350));
    shell.layouts.SetAccount(QString(), 1);
    QCOMPARE(window->geometry(), QRect(10, 10, 400, 300));
    shell.layouts.SetAccount(QStringLiteral("ben"), 3);
    QCOMPARE(window->geometry(), QRect(70, 80, 300, 200));
}

// SIGKILL at any moment of a run of saves leaves the last complete file: the one
// before or the new one, never a truncated one.
void TestLayouts::killedWriterLeavesCompleteFile()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KX_LAYOUT_WRITER_DIR"), m_dir->path());
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.setStandardOutputFile(QProcess::nullDevice());
        writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("writerLoop") });
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(layoutFile()), 20000);
        QTest::qWait(QRandomGenerator::global()->bounded(10, 300));
        writer.kill();
        writer.waitForFinished();

        int error = -1;
        const QJsonObject saved = ReadJsonFile(layoutFile(), &error);
        QCOMPARE(error, 0);
        const QJsonObject named = saved.value("named").toObject();
        QVERIFY(!named.isEmpty());
        for (auto it = named.constBegin(); it != named.constEnd(); ++it)
            QVERIFY2(member(it.value().toObject(), { "main", "geometry" }).toArray().size() == 4, qPrintable(it.key()));
    }
}

// The child of killedWriterLeavesCompleteFile: saves a growing set of named layouts
// until it is killed.
void TestLayouts::writerLoop()
{
    const QString dir = qEnvironmentVariable("KX_LAYOUT_WRITER_DIR");
    if (dir.isEmpty())
        QSKIP("runs as the child of killedWriterLeavesCompleteFile");
    Shell shell(dir);
    QMainWindow* window = shell.ShownMain();
    QVERIFY(window);
    for (int i = 0;; ++i) {
        window->resize(300 + i % 200, 300);
        shell.layouts.SaveNamed(QStringLiteral("layout %1").arg(i % 400));
    }
}

QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
