// SPDX-License-Identifier: MIT
// The container on small forms written into a scratch ui directory.
#include "composition/qkxuicontainer.h"
#include "recordingfilter.h"
#include "uifixture.h"

#include <QFile>
#include <QAction>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Tests QKxUiContainer on small forms in a scratch directory; init writes the two common forms
// before each test, and cleanup undoes the shared state after it.
class TestUiContainer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadsOnceAndKeys();
    void fileNameMapping_data();
    void fileNameMapping();
    void missingFileGivesNullAndRetries();
    void removeAndClose();
    void mainWidgetRule();
    void nestedGetWidget();
    void finds();
    void findsByNameAfterTreeChanges_data();
    void findsByNameAfterTreeChanges();
    void filterOnEveryObject();
    void descriptionPrecedence();
    void resourcesSkipNonStrings();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // QVERIFY here returns only from this helper; the failure is still recorded, but the calling
    // test goes on.
    void writeDescription(const QByteArray& json, const QString& name = QStringLiteral("app.json"))
    {
        QVERIFY(writeTextFile(path(name), json));
    }
    // A new directory for each test; resetting it in cleanup deletes the directory and the files
    // in it.
    QScopedPointer<QTemporaryDir> m_dir;
    // Shared by all tests; the container makes it the current filter, so cleanup clears that
    // before the next test.
    RecordingFilter m_filter;
};

void TestUiContainer::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // "title" occurs three times across the two forms: once in MainForm, and in SecondForm both
    // directly and inside its group box.
    QVERIFY(writeUiFile(path("main.ui"), "QWidget", "MainForm",
                        uiChild("QLabel", "title") + uiChild("QLabel", "value_1") + uiChild("QLineEdit", "value_2")));
    QVERIFY(writeUiFile(path("second.ui"), "QWidget", "SecondForm",
                        uiChild("QLabel", "title") + uiChild("QGroupBox", "box", uiChild("QLabel", "title"))));
}

void TestUiContainer::cleanup()
{
    // The container set this filter as current; clearing it keeps a later test from seeing a
    // filter whose test has ended.
    QKxFilter::setCurrent(nullptr);
    m_dir.reset();
}

void TestUiContainer::loadsOnceAndKeys()
{
    QKxUiContainer container(m_dir->path(), &m_filter);
    QCOMPARE(QKxFilter::current(), &m_filter);
    QSignalSpy restore(&container, &QKxUiContainer::sgnRestoreEdit);

    QWidget* main = container.GetWidget("main");
    QVERIFY(main);
    QCOMPARE(main->objectName(), QString("MainForm"));
    // The key a widget was loaded under is stored on it as a string property.
    QCOMPARE(main->property("kx_prop_string_widget_key").toString(), QString("main"));
    QVERIFY(main->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY(!main->isVisible());
    // sgnRestoreEdit fires once, with the new widget as its argument.
    QCOMPARE(restore.count(), 1);
    QCOMPARE(restore.at(0).at(0).value<QWidget*>(), main);

    // A second request for the same key returns the cached widget and emits nothing.
    QCOMPARE(container.GetWidget("main"), main);
    QCOMPARE(restore.count(), 1);
    // The caller owns the widget and deletes it.
    delete main;
}

void TestUiContainer::fileNameMapping_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("loads");

    // Without a mapping, the key plus ".ui" is the file name.
    QTest::addRow("no widgets member") << QByteArray("{}") << "main.ui" << true;
    QTest::addRow("mapped without suffix") << QByteArray(R"({"widgets":{"main":"frm_main"}})") << "frm_main.ui" << true;
    // An existing suffix in another case is kept as it is, not doubled.
    QTest::addRow("mapped with .UI") << QByteArray(R"({"widgets":{"main":"frm_main.UI"}})") << "frm_main.UI" << true;
    // A null or numeric mapping makes the container look for a file named just ".ui".
    QTest::addRow("mapped to null, .ui exists") << QByteArray(R"({"widgets":{"main":null}})") << ".ui" << true;
    QTest::addRow("mapped to number, .ui exists") << QByteArray(R"({"widgets":{"main":3}})") << ".ui" << true;
    QTest::addRow("mapped to null, no .ui") << QByteArray(R"({"widgets":{"main":null}})") << QString() << false;
}

void TestUiContainer::fileNameMapping()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, fileName);
    QFETCH(bool, loads);

    writeDescription(description);
    // main.ui is removed so that only the row's mapped file can load.
    QFile::remove(path("main.ui"));
    if (!fileName.isEmpty())
        QVERIFY(writeUiFile(path(fileName), "QWidget", "Loaded"));

    QKxUiContainer container(m_dir->path(), &m_filter);
    QScopedPointer<QWidget> widget(container.GetWidget("main"));
    QCOMPARE(bool(widget), loads);
    if (loads)
        QCOMPARE(widget->objectName(), QString("Loaded"));
}

void TestUiContainer::missingFileGivesNullAndRetries()
{
    // A file that exists but is not XML fails like a missing one.
    writeTextFile(path("broken.ui"), "not xml at all");
    QKxUiContainer container(m_dir->path(), &m_filter);
    QSignalSpy restore(&container, &QKxUiContainer::sgnRestoreEdit);
    QVERIFY(!container.GetWidget("later"));
    QVERIFY(!container.GetWidget("broken"));
    QVERIFY(container.AllWidgets().isEmpty());
    QVERIFY(!container.MainWidget());
    // A failed load caches nothing and emits no restore signal.
    QCOMPARE(restore.count(), 0);

    // The earlier failure is not remembered: the same key loads once its file exists.
    QVERIFY(writeUiFile(path("later.ui"), "QWidget", "Later"));
    QScopedPointer<QWidget> later(container.GetWidget("later"));
    QVERIFY(later);
}

void TestUiContainer::removeAndClose()
{
    QKxUiContainer container(m_dir->path(), &m_filter);
    QPointer<QWidget> main = container.GetWidget("main");
    QPointer<QWidget> second = container.GetWidget("second");

    // RemoveWidget returns whether the key was present, so removing twice gives false the second
    // time.
    QVERIFY(!container.RemoveWidget("absent"));
    QVERIFY(container.RemoveWidget("second"));
    QVERIFY(!container.RemoveWidget("second"));
    // Deletion is deferred, so QTRY_VERIFY runs the event loop until the guarded pointer becomes
    // null.
    QTRY_VERIFY(!second);

    // Closing by pointer drops the widget's key as well.
    QVERIFY(container.CloseWidget(main.data()));
    QCOMPARE(container.AllWidgets(), QList<QWidget*>());
    QTRY_VERIFY(!main);

    // A fresh widget from the file once the key is gone.
    QSignalSpy restore(&container, &QKxUiContainer::sgnRestoreEdit);
    QPointer<QWidget> again = container.GetWidget("main");
    QVERIFY(again);
    QCOMPARE(restore.count(), 1);

    // Not keyed: deleted all the same, but no entry is dropped.
    QPointer<QWidget> loose = new QWidget;
    // An unkeyed widget is still deleted, but the call returns false.
    QVERIFY(!container.CloseWidget(loose.data()));
    QTRY_VERIFY(!loose);
    QVERIFY(!container.CloseWidget(nullptr));
    QCOMPARE(container.AllWidgets(), QList<QWidget*>{again.data()});
    delete again.data();
}

// The first widget ever created is the main widget, whatever its key. Once deleted it
// is never handed out; the next widget created under its key takes its place.
void TestUiContainer::mainWidgetRule()
{
    QKxUiContainer container(m_dir->path(), &m_filter);
    QVERIFY(!container.MainWidget());
    // "second" is created first, so it becomes the main widget although "main" follows.
    QWidget* second = container.GetWidget("second");
    QWidget* main = container.GetWidget("main");
    QCOMPARE(container.MainWidget(), second);

    QVERIFY(container.CloseWidget(second));
    // Once the closed widget is deleted, MainWidget gives null.
    QTRY_VERIFY(!container.MainWidget());

    QVERIFY(container.RemoveWidget("main"));
    QPointer<QWidget> guard = main;
    QTRY_VERIFY(!guard);
    // The "main" key was never the main widget's key, so a new widget under it does not take that
    // place.
    QWidget* otherKey = container.GetWidget("main");
    QVERIFY(!container.MainWidget());

    QWidget* again = container.GetWidget("second");
    QCOMPARE(container.MainWidget(), again);

    // Closed and opened again in one handler, before the old one's deletion has run:
    // the new one is the main widget at once, and stays it.
    QPointer<QWidget> old = again;
    // Closing and reopening with no event loop in between: the old widget is still alive, yet the
    // new one is already the main widget.
    QVERIFY(container.CloseWidget(again));
    QWidget* reopened = container.GetWidget("second");
    QVERIFY(reopened != again);
    QCOMPARE(container.MainWidget(), reopened);
    QTRY_VERIFY(!old);
    QCOMPARE(container.MainWidget(), reopened);

    delete otherKey;
    delete reopened;
    // Deleting the main widget directly clears MainWidget too.
    QVERIFY(!container.MainWidget());
}

// A GetWidget from inside OnCreateWidget loads another form while the outer one is
// half built. The outer form keeps its button group and its buddy, which a shared
// loader's reset would wipe; a form asking for itself gets nothing instead of looping.
void TestUiContainer::nestedGetWidget()
{
    // Gives both radio buttons the button group "group" declared at the end of outer.ui.
    const QString radio = QStringLiteral("<attribute name=\"buttonGroup\"><string notr=\"true\">group</string></attribute>");
    QVERIFY(writeTextFile(path("outer.ui"), QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>Outer</class>\n"
        " <widget class=\"QWidget\" name=\"Outer\">\n%1%2%3%4%5 </widget>\n"
        " <buttongroups><buttongroup name=\"group\"/></buttongroups>\n</ui>\n")
        .arg(uiChild("QLabel", "nest"), uiChild("QLabel", "self"),
             uiChild("QLabel", "caption", "<property name=\"buddy\"><cstring>edit</cstring></property>"),
             uiChild("QRadioButton", "one", radio) + uiChild("QRadioButton", "two", radio),
             uiChild("QLineEdit", "edit")).toUtf8()));

    QKxUiContainer container(m_dir->path(), &m_filter);
    QWidget* inner = nullptr;
    QWidget* self = nullptr;
    bool selfAsked = false;
    // Runs for each child as it is created: "nest" loads another form in the middle of outer's
    // load, and "self" asks for outer itself while it is still being loaded.
    m_filter.create = [&](const QString&, QWidget*, const QString& name) -> QWidget* {
        if (name == QLatin1String("nest"))
            inner = container.GetWidget("second");
        else if (name == QLatin1String("self"))
            self = container.GetWidget("outer"), selfAsked = true;
        return nullptr;
    };
    // QtTest fails the test if no warning matching this is received.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cycle.*outer\\.ui"));
    QScopedPointer<QWidget> outer(container.GetWidget("outer"));
    // Cleared so that later GetWidget calls in this test do not re-enter the callback.
    m_filter.create = nullptr;
    QVERIFY(outer);
    QScopedPointer<QWidget> second(inner);
    QVERIFY(second);
    QCOMPARE(second->objectName(), QString("SecondForm"));
    // The nested load is keyed like any other, so asking again returns the same widget.
    QCOMPARE(container.GetWidget("second"), second.data());
    QVERIFY(selfAsked);
    QVERIFY(!self);

    // The group and the buddy resolved after the nested load are checked to be intact.
    auto* one = outer->findChild<QRadioButton*>("one");
    auto* two = outer->findChild<QRadioButton*>("two");
    QVERIFY(one && two);
    QVERIFY(one->group());
    QCOMPARE(two->group(), one->group());
    QCOMPARE(outer->findChild<QLabel*>("caption")->buddy(), outer->findChild<QLineEdit*>("edit"));
}

void TestUiContainer::finds()
{
    QKxUiContainer container(m_dir->path(), &m_filter);
    QScopedPointer<QWidget> second(container.GetWidget("second"));
    QScopedPointer<QWidget> main(container.GetWidget("main"));
    // Key order: "main" before "second".
    QCOMPARE(container.AllWidgets(), (QList<QWidget*>{main.data(), second.data()}));

    const QList<QWidget*> titles = container.FindWidgets(QStringLiteral("title"));
    // Three titles: one in MainForm and two in SecondForm, the one inside the group box included.
    QCOMPARE(titles.size(), 3);
    QCOMPARE(titles.at(0)->parent(), main.data());
    for (QWidget* w : titles)
        QCOMPARE(w->objectName(), QString("title"));

    QCOMPARE(container.FindWidgets(QStringLiteral("MainForm")), QList<QWidget*>{main.data()});
    QCOMPARE(container.FindObjects(QStringLiteral("SecondForm")), QList<QObject*>{second.data()});
    // Matching by name is case-sensitive.
    QVERIFY(container.FindWidgets(QStringLiteral("Title")).isEmpty());

    // Objects that are not widgets are found by FindObjects only.
    auto* timer = new QObject(main->findChild<QLineEdit*>("value_2"));
    timer->setObjectName("title");
    QCOMPARE(container.FindObjects(QStringLiteral("title")).size(), 4);
    QCOMPARE(container.FindWidgets(QStringLiteral("title")).size(), 3);

    // A search, not a full match; the keyed widget itself comes first.
    const QList<QWidget*> values = container.FindWidgets(QRegExp("value_\\d"));
    QCOMPARE(values.size(), 2);
    const QList<QWidget*> forms = container.FindWidgets(QRegExp("Form"));
    QCOMPARE(forms, (QList<QWidget*>{main.data(), second.data()}));
    // An empty pattern matches every name, so the result holds both forms and all of their child
    // widgets.
    const QList<QWidget*> all = container.FindWidgets(QRegExp());
    QCOMPARE(all.size(), 2 + main->findChildren<QWidget*>().size() + second->findChildren<QWidget*>().size());
    QCOMPARE(all.first(), main.data());
}

// Look-ups by name come from an index of the forms: after each change between two
// look-ups the answer is still exactly what a walk of the forms finds, in its order.
void TestUiContainer::findsByNameAfterTreeChanges_data()
{
    // The integer picks a branch of the switch in the test slot.
    QTest::addColumn<int>("change");
    QTest::addRow("widget deleted") << 0;
    QTest::addRow("widget renamed away") << 1;
    QTest::addRow("widget renamed to a known name") << 2;
    QTest::addRow("widget added to a form") << 3;
    QTest::addRow("widget added under a widget the module added") << 4;
    QTest::addRow("widget moved out of the forms") << 5;
    QTest::addRow("form removed") << 6;
}

void TestUiContainer::findsByNameAfterTreeChanges()
{
    QFETCH(int, change);
    QKxUiContainer container(m_dir->path(), &m_filter);
    QScopedPointer<QWidget> second(container.GetWidget("second"));
    QPointer<QWidget> main(container.GetWidget("main"));
    // A widget added by the test itself, not loaded from the form file; case 4 puts a label under
    // it.
    QPointer<QWidget> own = new QWidget(main);
    QScopedPointer<QWidget> moved;
    // The reference answer: forms in AllWidgets order, each form itself first, then its children
    // in findChildren order.
    auto walk = [&](const QString& name) {
        QList<QWidget*> found;
        for (QWidget* form : container.AllWidgets()) {
            if (form->objectName() == name)
                found.append(form);
            found += form->findChildren<QWidget*>(name);
        }
        return found;
    };
    // Compared once before the change as well, so the index is already built when the change
    // happens.
    for (const char* name : {"title", "value_1", "other", "box"})
        QCOMPARE(container.FindWidgets(QString::fromLatin1(name)), walk(QString::fromLatin1(name)));

    auto* mainTitle = main->findChild<QLabel*>("title");
    switch (change) {
    case 0:
        delete mainTitle;
        break;
    case 1:
        mainTitle->setObjectName("other");
        break;
    case 2:
        main->findChild<QLabel*>("value_1")->setObjectName("title");
        break;
    case 3:
        (new QLabel(main))->setObjectName("title");
        break;
    case 4:
        (new QLabel(own))->setObjectName("title");
        break;
    case 5:
        // The group box leaves the form with its inner title; moved deletes it at the end.
        moved.reset(second->findChild<QWidget*>("box"));
        moved->setParent(nullptr);
        break;
    case 6:
        QVERIFY(container.RemoveWidget("main"));
        delete main.data();
        break;
    }
    for (const char* name : {"title", "value_1", "other", "box"})
        QCOMPARE(container.FindWidgets(QString::fromLatin1(name)), walk(QString::fromLatin1(name)));
    // Deleting through a null QPointer does nothing, so this is harmless after case 6.
    delete main.data();
}

void TestUiContainer::filterOnEveryObject()
{
    // Every QObject of the form (layouts and actions too) sees the filter, once.
    struct Probe : RecordingFilter
    {
        // Records each object in the order its key press arrives.
        QList<QObject*> watched;
        // Returns true so the event counts as handled.
        bool OnKeyPress(QObject* w, QEvent*) override { watched.append(w); return true; }
    } probe;
    QVERIFY(writeUiFile(path("laid.ui"), "QWidget", "Laid",
                        "<layout class=\"QVBoxLayout\" name=\"lay\"><item>" + uiChild("QLineEdit", "edit")
                            + "</item></layout><action name=\"act\"/>"));
    QKxUiContainer container(m_dir->path(), &probe);
    QScopedPointer<QWidget> form(container.GetWidget("laid"));
    QVERIFY(form->findChild<QLayout*>("lay"));
    QVERIFY(form->findChild<QAction*>("act"));
    // The form itself comes first, as in the send loop, so the two lists can be compared in order.
    QList<QObject*> all = form->findChildren<QObject*>();
    all.prepend(form.data());
    for (QObject* object : all) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::sendEvent(object, &key);
    }
    // Every object appearing once and in order shows that the filter sits on each of them, layout
    // and action included.
    QCOMPARE(probe.watched, all);
}

void TestUiContainer::descriptionPrecedence()
{
    // app.json is the description when nothing else is there.
    writeDescription(R"({"widgets":{"main":"second"}})");
    QKxUiContainer plain(m_dir->path(), &m_filter);
    QCOMPARE(plain.Description().value("widgets").toObject().value("main").toString(), QString("second"));

    writeDescription(R"({"widgets":{"main":"main"}, "own": true})",
                     QCoreApplication::applicationName() + QStringLiteral(".json"));
    // A file named after the application wins over app.json, and a path ending in a slash works
    // too.
    QKxUiContainer named(m_dir->path() + QStringLiteral("/"), &m_filter);
    QVERIFY(named.Description().value("own").toBool());
    // The mapping from the app-named file wins, so "main" loads main.ui rather than second.ui.
    QScopedPointer<QWidget> w(named.GetWidget("main"));
    QCOMPARE(w->objectName(), QString("MainForm"));

    // A malformed app-named file gives an empty description, even though app.json is still there.
    writeDescription("{ malformed", QCoreApplication::applicationName() + QStringLiteral(".json"));
    QKxUiContainer broken(m_dir->path(), &m_filter);
    QVERIFY(broken.Description().isEmpty());
}

void TestUiContainer::resourcesSkipNonStrings()
{
    // A compiled resource made by Qt's rcc from a tiny .qrc.
    QVERIFY(writeTextFile(path("r.txt"), "hello"));
    QVERIFY(writeTextFile(path("r.qrc"),
                          "<RCC><qresource prefix=\"/kxtest\"><file>r.txt</file></qresource></RCC>"));
    QProcess rcc;
    rcc.setWorkingDirectory(m_dir->path());
    // KX_RCC is the rcc path given at build time.
    rcc.start(QStringLiteral(KX_RCC), {"-binary", "r.qrc", "-o", "r.rcc"});
    QVERIFY(rcc.waitForFinished());
    QCOMPARE(rcc.exitCode(), 0);

    // Non-string entries are skipped; the string is read relative to the ui directory.
    writeDescription(R"({"resources":[12, "r.rcc", null]})");
    // The resource must not be registered before the container is built.
    QVERIFY(!QFile::exists(":/kxtest/r.txt"));
    QKxUiContainer container(m_dir->path(), &m_filter);
    QFile resource(":/kxtest/r.txt");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(resource.readAll(), QByteArray("hello"));
    resource.close();
    // Unregistered so that the registration does not outlive this test.
    QResource::unregisterResource(path("r.rcc"));
}

// QTEST_MAIN builds the application object the widgets need.
QTEST_MAIN(TestUiContainer)
#include "tst_uicontainer.moc"
