// SPDX-License-Identifier: MIT
// The loader's decisions for every element of a form, through the container.
#include "composition/qkxcameraeswindow.h"
#include "composition/qkxgraphicsview.h"
#include "composition/qkxuicontainer.h"
#include "composition/qkxuiloader.h"
#include "recordingfilter.h"
#include "uifixture.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each test writes its forms into a fresh temporary directory and loads them through a container
// built from that directory and the recording filter, then checks which class and which children
// the loader gave each element.
class TestUiLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void includes_data();
    void includes();
    void includeCycles_data();
    void includeCycles();
    void includeDepthBound();
    void includeReadAndCheckedAgainByTheNextLoad();
    void formSizeLimit_data();
    void formSizeLimit();
    void mappedClasses_data();
    void mappedClasses();
    void standardClassesStayQt();
    void createHookWins();
    void graphicsViews();
    void cameraGridPromotion();

private:
    // Resolves a name inside this test's ui directory; sub-paths such as "parts/panel.ui" are kept
    // as given.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Builds a new container on every call, and resetting the old one deletes it, so nothing from
    // an earlier load in the same test is reused; the tests take ownership of the returned widget
    // by wrapping it in a QScopedPointer.
    QWidget* load(const QString& key)
    {
        m_container.reset(new QKxUiContainer(m_dir->path(), &m_filter));
        return m_container->GetWidget(key);
    }
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<QKxUiContainer> m_container;
    // The same filter is passed to every container; only createHookWins gives it a create hook.
    RecordingFilter m_filter;
};

void TestUiLoader::init()
{
    // A new directory per test and per data row, so files written by one row are never seen by the
    // next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Clears any hook left by createHookWins, whose lambda captures a local list that no longer
    // exists once that test returns.
    m_filter.create = nullptr;
}

void TestUiLoader::cleanup()
{
    // The container goes first, while the filter and the directory it was built with still exist;
    // the process-wide current filter is then reset so the next test starts without one.
    m_container.reset();
    QKxFilter::setCurrent(nullptr);
    m_dir.reset();
}

void TestUiLoader::includes_data()
{
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("included");
    QTest::addColumn<bool>("outside"); // the file is a link to a form outside the ui directory

    // The prefix is matched in either case and the rest of the name is the path below the ui
    // directory, so "WIDGET_UI_FILE_panel" looks for panel.ui.
    QTest::addRow("upper case prefix") << "WIDGET_UI_FILE_panel" << "panel.ui" << true << false;
    QTest::addRow("lower case prefix") << "widget_ui_file_panel" << "panel.ui" << true << false;
    QTest::addRow(".UI suffix kept") << "WIDGET_UI_FILE_panel.UI" << "panel.UI" << true << false;
    // An empty file means nothing is written, so the placeholder names a form that does not exist.
    QTest::addRow("missing file") << "WIDGET_UI_FILE_panel" << QString() << false << false;
    QTest::addRow("in a sub-directory") << "WIDGET_UI_FILE_parts/panel" << "parts/panel.ui" << true << false;
    // Includes stay inside the ui directory, whatever the path spells.
    QTest::addRow("'..' step") << "WIDGET_UI_FILE_parts/../panel" << "panel.ui" << false << false;
    // panel.ui in the ui directory is a symbolic link to a form written in another temporary
    // directory.
    QTest::addRow("link leading out") << "WIDGET_UI_FILE_panel" << "panel.ui" << false << true;
}

void TestUiLoader::includes()
{
    QFETCH(QString, placeholder);
    QFETCH(QString, file);
    QFETCH(bool, included);
    QFETCH(bool, outside);

    // Used only by the "link leading out" row; it lives until the end of the test, so the link
    // target exists while the form loads.
    QTemporaryDir elsewhere;
    if (outside) {
        QVERIFY(writeUiFile(elsewhere.filePath(file), "QFrame", "Panel", uiChild("QPushButton", "panel_button")));
        QVERIFY(QFile::link(elsewhere.filePath(file), path(file)));
    } else if (!file.isEmpty()) {
        // Creates "parts" for the sub-directory row; for the other rows the directory already
        // exists.
        QDir().mkpath(QFileInfo(path(file)).absolutePath());
        QVERIFY(writeUiFile(path(file), "QFrame", "Panel", uiChild("QPushButton", "panel_button")));
    }
    // The main form holds one plain QWidget whose name is the placeholder under test.
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main", uiChild("QWidget", placeholder)));

    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);
    auto* slot = main->findChild<QWidget*>(placeholder);
    QVERIFY(slot);
    // The widget found under the placeholder's name is a direct child of the main form, both when
    // the include replaced it and when it was left as it was.
    QCOMPARE(slot->parent(), main.data());
    if (included) {
        // The included form takes the placeholder's place and name; its elements go
        // through the same class mapping.
        QCOMPARE(slot->metaObject()->className(), "QFrame");
        QVERIFY(slot->findChild<QWidget*>("panel_button"));
        QCOMPARE(slot->findChild<QWidget*>("panel_button")->metaObject()->className(), "QKxPushButton");
    } else {
        // A refused or missing include leaves the placeholder exactly as written: a bare QWidget
        // with no children.
        QCOMPARE(slot->metaObject()->className(), "QWidget");
        QVERIFY(slot->children().isEmpty());
    }
}

void TestUiLoader::includeCycles_data()
{
    QTest::addColumn<QString>("key");
    QTest::addRow("self include") << "self";
    QTest::addRow("two-file cycle") << "a";
}

// self.ui includes itself; a.ui includes b.ui and b.ui includes a.ui. Loading "a" gives a → b (a
// QFrame in place of WIDGET_UI_FILE_b) → a placeholder that is not followed again because a is
// already being loaded.
void TestUiLoader::includeCycles()
{
    QFETCH(QString, key);
    QVERIFY(writeUiFile(path("self.ui"), "QWidget", "Self", uiChild("QWidget", "WIDGET_UI_FILE_self")));
    QVERIFY(writeUiFile(path("a.ui"), "QWidget", "A", uiChild("QWidget", "WIDGET_UI_FILE_b")));
    QVERIFY(writeUiFile(path("b.ui"), "QFrame", "B", uiChild("QWidget", "WIDGET_UI_FILE_a")));

    QScopedPointer<QWidget> top(load(key));
    QVERIFY(top);
    // The placeholder that would close the cycle stays a plain, empty QWidget.
    const QString closing = key == "self" ? "WIDGET_UI_FILE_self" : "WIDGET_UI_FILE_a";
    auto* stop = top->findChild<QWidget*>(closing);
    QVERIFY(stop);
    QCOMPARE(stop->metaObject()->className(), "QWidget");
    QVERIFY(stop->children().isEmpty());
    if (key == "a")
        QCOMPARE(top->findChild<QWidget*>("WIDGET_UI_FILE_b")->metaObject()->className(), "QFrame");
}

void TestUiLoader::includeDepthBound()
{
    // Four files more than the bound, so the chain goes on past the point where the loader stops,
    // and the refusal comes from depth and not from a missing file.
    const int files = QKxUiLoader::MaxIncludeDepth + 4;
    for (int i = 0; i < files; ++i) {
        // File d<i> holds label_<i> and a placeholder for d<i+1>; the last placeholder names a
        // file that is never written.
        QVERIFY(writeUiFile(path(QStringLiteral("d%1.ui").arg(i)), "QWidget", QStringLiteral("D%1").arg(i),
                            uiChild("QLabel", QStringLiteral("label_%1").arg(i))
                                + uiChild("QWidget", QStringLiteral("WIDGET_UI_FILE_d%1").arg(i + 1))));
    }
    QScopedPointer<QWidget> top(load("d0"));
    QVERIFY(top);
    // If MaxIncludeDepth were 3, d0, d1 and d2 would load, label_2 would be found, label_3 would
    // not, and the placeholder for d3 inside d2 would stay empty.
    const int last = QKxUiLoader::MaxIncludeDepth - 1;
    QVERIFY(top->findChild<QLabel*>(QStringLiteral("label_%1").arg(last)));
    QVERIFY(!top->findChild<QLabel*>(QStringLiteral("label_%1").arg(last + 1)));
    auto* refused = top->findChild<QWidget*>(QStringLiteral("WIDGET_UI_FILE_d%1").arg(last + 1));
    QVERIFY(refused);
    QVERIFY(refused->children().isEmpty());
}

// One load checks an include text once, however often the form includes it; the next
// load of the same container checks it again.
// One load reads and checks an included file once, however often and however deep it
// is included; the next load reads and checks it again.
void TestUiLoader::includeReadAndCheckedAgainByTheNextLoad()
{
    // A second way to include: a plain widget named "second" whose include property names panel,
    // without the placeholder prefix.
    const QString includePanel = "<property name=\"kx_prop_string_include_ui_file\" stdset=\"0\"><string>panel</string></property>";
    QVERIFY(writeUiFile(path("panel.ui"), "QFrame", "Panel", uiChild("QPushButton", "panel_button")));
    // middle.ui includes panel again one level deeper, so one load of main reaches panel three
    // times: directly, through the property and through middle.
    QVERIFY(writeUiFile(path("middle.ui"), "QFrame", "Middle", uiChild("QWidget", "WIDGET_UI_FILE_panel")));
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main",
                        uiChild("QWidget", "WIDGET_UI_FILE_panel") + uiChild("QWidget", "second", includePanel)
                        + uiChild("QWidget", "WIDGET_UI_FILE_middle")));
    m_container.reset(new QKxUiContainer(m_dir->path(), &m_filter));
    QWidget* first = m_container->GetWidget("main");
    QVERIFY(first);
    QCOMPARE(first->findChildren<QWidget*>("panel_button").size(), 3);
    // The widget is deleted and its key removed, so the next GetWidget on the same container
    // builds main again from the files on disk.
    delete first;
    QVERIFY(m_container->RemoveWidget("main"));

    // panel.ui is rewritten between loads; all three includes must show the new button and none
    // the old one.
    QVERIFY(writeUiFile(path("panel.ui"), "QFrame", "Panel", uiChild("QPushButton", "edited_button")));
    QWidget* edited = m_container->GetWidget("main");
    QVERIFY(edited);
    QCOMPARE(edited->findChildren<QWidget*>("edited_button").size(), 3);
    QVERIFY(edited->findChildren<QWidget*>("panel_button").isEmpty());
    delete edited;
    QVERIFY(m_container->RemoveWidget("main"));

    QTemporaryDir elsewhere;
    QVERIFY(writeUiFile(elsewhere.filePath("panel.ui"), "QFrame", "Panel", uiChild("QPushButton", "panel_button")));
    // panel.ui is replaced by a link to a copy outside the ui directory; the next load checks the
    // file again and refuses it at all three places.
    QVERIFY(QFile::remove(path("panel.ui")));
    QVERIFY(QFile::link(elsewhere.filePath("panel.ui"), path("panel.ui")));
    QScopedPointer<QWidget> second(m_container->GetWidget("main"));
    QVERIFY(second);
    QVERIFY(second->findChildren<QWidget*>("panel_button").isEmpty());
}

void TestUiLoader::formSizeLimit_data()
{
    QTest::addColumn<bool>("asInclude");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("loaded");

    const qint64 limit = QKxUiLoader::MaxFormSize;
    QTest::addRow("form at the limit") << false << limit << true;
    QTest::addRow("form one byte over") << false << limit + 1 << false;
    QTest::addRow("include at the limit") << true << limit << true;
    QTest::addRow("include one byte over") << true << limit + 1 << false;
}

// The loader reads a form up to one byte past its size limit: a form of exactly the
// limit loads, one byte more is refused, as the outer form and as an include.
void TestUiLoader::formSizeLimit()
{
    QFETCH(bool, asInclude);
    QFETCH(qint64, size);
    QFETCH(bool, loaded);

    // A valid form with one button, followed by an opened XML comment, so the padding lies inside
    // the comment and does not change what the form builds.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>Big</class>\n"
                            " <widget class=\"QFrame\" name=\"Big\">\n"
                            "  <widget class=\"QPushButton\" name=\"big_button\"/>\n </widget>\n<!-- ";
    const QByteArray tail = " -->\n</ui>\n";
    QByteArray form = head;
    // The padding is the target size minus head and tail, so the file is exactly the limit or one
    // byte over, as the comparison below confirms.
    form.append(QByteArray(int(size - head.size() - tail.size()), 'x'));
    form.append(tail);
    QCOMPARE(qint64(form.size()), size);
    QVERIFY(writeTextFile(path(asInclude ? "big.ui" : "main.ui"), form));
    if (asInclude)
        QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main", uiChild("QWidget", "WIDGET_UI_FILE_big")));

    // QtTest fails the test if an ignored message is never emitted, so this also checks that a
    // refused form is reported with a warning.
    if (!loaded)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot load form .*larger than"));
    QScopedPointer<QWidget> main(load("main"));
    // An oversized include does not stop the outer form: main still loads and only the big form's
    // button is missing.
    if (asInclude)
        QVERIFY(main);
    else
        QCOMPARE(bool(main), loaded);
    QCOMPARE(main && main->findChild<QWidget*>("big_button") != nullptr, loaded);
}

void TestUiLoader::mappedClasses_data()
{
    QTest::addColumn<QString>("className");
    const QStringList names = QKxUiLoader::MappedClassNames();
    // The count is pinned, so adding a mapped class or dropping one fails here until the test is
    // updated.
    QCOMPARE(names.size(), 14);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestUiLoader::mappedClasses()
{
    QFETCH(QString, className);
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main", uiChild(className, "w")));
    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);
    QWidget* w = main->findChild<QWidget*>("w");
    QVERIFY(w);
    // The mapped class name is "QKx" followed by the Qt name without its leading "Q", e.g.
    // QPushButton becomes QKxPushButton.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), "QKx" + className.mid(1));
    // The mapped class still inherits the Qt class named in the form, so code that casts to the Qt
    // type keeps working.
    QVERIFY(w->inherits(qPrintable(className)));
}

void TestUiLoader::standardClassesStayQt()
{
    const QStringList classes{"QLabel", "QGroupBox", "QFrame", "QTextEdit", "QGraphicsView", "QWidget"};
    QString body;
    for (const QString& c : classes)
        body += uiChild(c, "w_" + c);
    // The top-level QMainWindow and the action are checked as well as the six children: both are
    // mapped, while the children keep their Qt classes.
    QVERIFY(writeUiFile(path("main.ui"), "QMainWindow", "Main",
                        uiChild("QWidget", "central", body) + "<action name=\"act\"/>"));
    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);
    QCOMPARE(main->metaObject()->className(), "QKxMainWindow");
    for (const QString& c : classes) {
        QWidget* w = main->findChild<QWidget*>("w_" + c);
        QVERIFY2(w, qPrintable(c));
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), c);
    }
    QAction* action = main->findChild<QAction*>("act");
    QVERIFY(action);
    QCOMPARE(action->metaObject()->className(), "QKxAction");
}

void TestUiLoader::createHookWins()
{
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main",
                        uiChild("QPushButton", "btn") + uiChild("QPushButton", "other")));
    QStringList asked;
    // Records each request as "class:name" and replaces only "btn"; returning nullptr leaves the
    // element to the loader's own mapping.
    m_filter.create = [&asked](const QString& className, QWidget* parent, const QString& name) -> QWidget* {
        asked.append(className + ':' + name);
        if (name == "btn")
            return new QLabel(parent);
        return nullptr;
    };
    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);
    // The hook is asked for the top-level element first and then for the children in document
    // order.
    QCOMPARE(asked, (QStringList{"QWidget:Main", "QPushButton:btn", "QPushButton:other"}));
    // The QLabel made by the hook was created without a name, yet it is found under "btn", so the
    // loader names the widget the hook returns.
    QCOMPARE(main->findChild<QWidget*>("btn")->metaObject()->className(), "QLabel");
    QCOMPARE(main->findChild<QWidget*>("other")->metaObject()->className(), "QKxPushButton");
}

void TestUiLoader::graphicsViews()
{
    // view_a has a full entry, and only the first four numbers of its rectangle are used; view_b
    // has an empty entry; view_c has a three-number rectangle; view_e has a scene name that is not
    // a string; view_d has no entry at all.
    QVERIFY(writeTextFile(path("app.json"), R"({"extend_graphicsviews": {
        "view_a": {"scene_name": "myscene", "scene_rect": [1, 2, 300, 400, 9]},
        "view_b": {},
        "view_c": {"scene_rect": [1, 2, 3]},
        "view_e": {"scene_name": 7}}})"));
    QString body;
    for (const char* name : {"view_a", "view_b", "view_c", "view_d", "view_e"})
        body += uiChild("QGraphicsView", name);
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main", body));
    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);

    auto* a = qobject_cast<QKxGraphicsView*>(main->findChild<QWidget*>("view_a"));
    QVERIFY(a);
    // The view's own accessor and QGraphicsView::scene() return the same scene, and that scene is
    // a child object of the view.
    QCOMPARE(a->scene(), a->Scene());
    QCOMPARE(a->scene()->objectName(), QString("myscene"));
    QCOMPARE(a->findChild<QGraphicsScene*>("myscene"), a->scene());
    QCOMPARE(a->scene()->sceneRect(), QRectF(1, 2, 300, 400));

    // An empty entry, or no entry, leaves the view a plain QGraphicsView.
    for (const char* plain : {"view_b", "view_d"})
        QCOMPARE(main->findChild<QWidget*>(plain)->metaObject()->className(), "QGraphicsView");

    auto* c = qobject_cast<QKxGraphicsView*>(main->findChild<QWidget*>("view_c"));
    QVERIFY(c);
    // A short rectangle is ignored but the view is still promoted, with a scene named "scene".
    QCOMPARE(c->scene()->objectName(), QString("scene"));
    // No rectangle was set: the scene grows with its items.
    c->scene()->addRect(500, 600, 10, 10);
    QVERIFY(c->scene()->sceneRect().contains(QPointF(505, 605)));

    auto* e = qobject_cast<QKxGraphicsView*>(main->findChild<QWidget*>("view_e"));
    QVERIFY(e);
    // A scene name that is not a string falls back to the same name, "scene".
    QCOMPARE(e->scene()->objectName(), QString("scene"));
}

void TestUiLoader::cameraGridPromotion()
{
    // Entries are keyed by class and then by widget name; only the QKxCameraesWindow key applies
    // here, so "other", listed under another class, stays a QWidget.
    QVERIFY(writeTextFile(path("app.json"), R"({"extend_widgets": {
        "QKxCameraesWindow": {"cams": "cams.json", "nocfg": "missing.json"},
        "QOtherClass": {"other": "cams.json"}}})"));
    // Two cameras, k1 and k2, at grid positions (0,0) and (0,1).
    QVERIFY(writeTextFile(path("cams.json"), R"({"cameraes": {
        "k1": {"position": [0, 0], "pic_w": 10, "pic_h": 10},
        "k2": {"position": [0, 1], "pic_w": 10, "pic_h": 10}}})"));
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "Main",
                        uiChild("QWidget", "cams") + uiChild("QWidget", "nocfg") + uiChild("QWidget", "other")
                            + uiChild("QLabel", "cams_label")));
    QScopedPointer<QWidget> main(load("main"));
    QVERIFY(main);

    auto* grid = qobject_cast<QKxCameraesWindow*>(main->findChild<QWidget*>("cams"));
    QVERIFY(grid);
    QCOMPARE(grid->Grid()->count(), 2);
    // The test finds the first camera by its key and the second by its key with a QKxCamera_
    // prefix.
    QVERIFY(main->findChild<QWidget*>("k1"));
    QVERIFY(main->findChild<QWidget*>("QKxCamera_k2"));

    // A config file that does not exist still promotes the widget, but its grid is left empty.
    auto* empty = qobject_cast<QKxCameraesWindow*>(main->findChild<QWidget*>("nocfg"));
    QVERIFY(empty);
    QCOMPARE(empty->Grid()->count(), 0);

    QCOMPARE(main->findChild<QWidget*>("other")->metaObject()->className(), "QWidget");
}

QTEST_MAIN(TestUiLoader)
#include "tst_uiloader.moc"
