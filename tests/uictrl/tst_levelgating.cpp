// SPDX-License-Identifier: MIT
// Level gating over forms of a real container with the shell's filter installed: a
// form is gated when it is made, and objects a module gives a level later are gated at
// once and on every change after.
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"
#include "../composition/uifixture.h"

#include <QAction>
#include <QGroupBox>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// Name of the dynamic property the gate reads. Forms get it through levelProp in their .ui text,
// and module steps set it at run time with setProperty.
const char kLevel[] = "kx_prop_int_user_level";

// Builds a Designer dynamic property element. stdset="0" tells the loader to apply it with
// setProperty rather than through a Q_PROPERTY setter. For example, prop("a",
// "<number>5</number>") gives <property name="a" stdset="0"><number>5</number></property>.
QString prop(const char* name, const QString& typedValue)
{
    return QStringLiteral("<property name=\"%1\" stdset=\"0\">%2</property>").arg(name, typedValue);
}

// levelProp(5) yields the level property holding <number>5</number>, which the form loader turns
// into an int property of value 5.
QString levelProp(int level)
{
    return prop(kLevel, QStringLiteral("<number>%1</number>").arg(level));
}

// The shell's parts as the application object makes them.
struct Shell
{
    // Members are built in declaration order: filter, container, edits, gate. So &filter and
    // &container already point at constructed objects when they are passed on here.
    explicit Shell(const QString& dir)
        : container(dir, &filter)
        , edits(dir, &container)
        , gate(&container, &filter)
    {
    }
    // The body runs before any member is destroyed. Every form listed by AllWidgets is therefore
    // deleted while gate, edits and container still exist to see it go.
    ~Shell()
    {
        for (QWidget* w : container.AllWidgets())
            delete w;
    }
    // Keep this declaration order. The initialiser list above hands each later member a pointer to
    // an earlier one.
    QKxFilter filter;
    QKxUiContainer container;
    QKxEditPersistence edits;
    QKxLevelGate gate;
};

// What a module does to an open form; returns the object whose gating is checked.
using ModuleStep = std::function<QObject*(QWidget* form)>;

// QActions are asked directly. Anything else is cast to QWidget unchecked, so every module step
// must return either an action or a widget.
bool enabledOf(QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object))
        return action->isEnabled();
    return static_cast<QWidget*>(object)->isEnabled();
}

} // namespace

// Registers the std::function type so QTest can hold it as a data column.
Q_DECLARE_METATYPE(ModuleStep)

class TestLevelGating : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void gating_data();
    void gating();
    void loginCaptionsOfObjectsAddedLater();
    void setMatchesFullWalk();

private:
    QTemporaryDir m_dir;
};

void TestLevelGating::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // gate.ui: admin_btn needs level 5. ui_disabled needs 5 and is also disabled in the form. free
    // has no level. inner_btn needs 5 inside the group box. admin_act needs 5 and sits on the tool
    // bar.
    const QString body =
        uiChild("QWidget", "central",
                "<layout class=\"QVBoxLayout\" name=\"layout\">"
                "<item>" + uiChild("QPushButton", "admin_btn", levelProp(5)) + "</item>"
                "<item>" + uiChild("QPushButton", "ui_disabled", levelProp(5)
                                   + "<property name=\"enabled\"><bool>false</bool></property>") + "</item>"
                "<item>" + uiChild("QPushButton", "free") + "</item>"
                "<item>" + uiChild("QGroupBox", "box", uiChild("QPushButton", "inner_btn", levelProp(5))) + "</item>"
                "</layout>")
        + uiChild("QToolBar", "toolbar",
                  "<attribute name=\"toolBarArea\"><enum>TopToolBarArea</enum></attribute>"
                  "<attribute name=\"toolBarBreak\"><bool>false</bool></attribute>"
                  "<addaction name=\"admin_act\"/>")
        + "<action name=\"admin_act\">" + levelProp(5) + "</action>";
    QVERIFY(writeUiFile(m_dir.filePath("gate.ui"), "QMainWindow", "Gate", body));
    // other.ui adds a second form: other_btn needs level 3, and panel_btn inside panel has no
    // level. It is used by the random walk below.
    QVERIFY(writeUiFile(m_dir.filePath("other.ui"), "QWidget", "Other",
                        uiChild("QPushButton", "other_btn", levelProp(3))
                            + uiChild("QWidget", "panel", uiChild("QPushButton", "panel_btn"))));
}

// Each row: the levels applied before the form opens (none: nobody has logged in since
// start), what a module then does, the object checked and its state right after. Every
// row then goes through a login at 9 and a logout, which the object must follow.
void TestLevelGating::gating_data()
{
    // enabled is the object's state right after the step. required is the level the object needs
    // from then on, checked through the login and logout loop.
    QTest::addColumn<QList<int>>("levelsBefore");
    QTest::addColumn<ModuleStep>("step");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("required");

    // The step only looks the object up. findChild also finds admin_act, because the loader makes
    // a form's actions its children.
    const auto named = [](const char* name) {
        return ModuleStep([name](QWidget* form) -> QObject* { return form->findChild<QObject*>(name); });
    };
    // With no level ever applied, an object needing 5 is expected disabled.
    QTest::newRow("start, nobody logged in") << QList<int>() << named("admin_btn") << false << 5;
    QTest::newRow("start, action") << QList<int>() << named("admin_act") << false << 5;
    QTest::newRow("start, nested widget") << QList<int>() << named("inner_btn") << false << 5;
    QTest::newRow("opened after a login") << QList<int>{5} << named("admin_btn") << true << 5;
    // Expected enabled even though the form itself says disabled: at level 5 the gate's decision
    // wins over the .ui value.
    QTest::newRow("opened after a login, disabled in the form") << QList<int>{5} << named("ui_disabled") << true << 5;
    QTest::newRow("opened after a login too low") << QList<int>{4} << named("admin_btn") << false << 5;
    // Only the last level applied counts: 1 comes after 9, so an object needing 5 stays disabled.
    QTest::newRow("opened after a logout") << QList<int>{9, 1} << named("admin_act") << false << 5;

    // The form is already open at level 4 when free first gets a level. The gate must disable it
    // at once, not only at the next level change.
    QTest::newRow("module sets a level on a form widget") << QList<int>{4} << ModuleStep([](QWidget* form) -> QObject* {
        QObject* free = form->findChild<QObject*>("free");
        free->setProperty(kLevel, 5);
        return free;
    }) << false << 5;
    // Lowering admin_btn from 5 to 2 while at level 4 must enable it. The required column is 2, so
    // the loop later checks it at 2 and at 1.
    QTest::newRow("module lowers a level") << QList<int>{4} << ModuleStep([](QWidget* form) -> QObject* {
        QObject* admin = form->findChild<QObject*>("admin_btn");
        admin->setProperty(kLevel, 2);
        return admin;
    }) << true << 2;
    // The button joins the form first and only then gets its level.
    QTest::newRow("module adds a widget, level set after") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        auto* button = new QPushButton(form->findChild<QWidget*>("box"));
        button->setProperty(kLevel, 5);
        return button;
    }) << false << 5;
    // The level is set while panel has no parent. The button reaches the form only when addWidget
    // reparents panel into central.
    QTest::newRow("module adds a gated subtree") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        auto* panel = new QWidget;
        auto* button = new QPushButton(panel);
        button->setProperty(kLevel, 5);
        form->findChild<QWidget*>("central")->layout()->addWidget(panel);
        return button;
    }) << false << 5;
    // The gated button is two widgets below the one attached to the form, and gets its level after
    // the whole chain is attached.
    QTest::newRow("grandchild of a widget the module added") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        auto* panel = new QWidget(form->findChild<QWidget*>("central"));
        auto* inner = new QWidget(panel);
        auto* button = new QPushButton(inner);
        button->setProperty(kLevel, 5);
        return button;
    }) << false << 5;
    // A form-owned action gets its level before the tool bar shows it.
    QTest::newRow("module adds a gated action") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        auto* action = new QAction(form);
        action->setProperty(kLevel, 5);
        form->findChild<QToolBar*>("toolbar")->addAction(action);
        return action;
    }) << false << 5;
    // The level is set after addAction, on an action owned by the application object.
    QTest::newRow("module gates an action it added before") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        // Not a child of the form: only its tool bar knows it.
        auto* action = new QAction(QStringLiteral("later"), qApp);
        form->findChild<QToolBar*>("toolbar")->addAction(action);
        action->setProperty(kLevel, 5);
        return action;
    }) << false << 5;
    // Deleting box also deletes inner_btn. The later level changes must not reach the destroyed
    // child. admin_btn is outside box and is the object checked.
    QTest::newRow("gated widget destroyed before the next change") << QList<int>() << ModuleStep([](QWidget* form) -> QObject* {
        // The box and its gated child go without the child announcing anything.
        delete form->findChild<QWidget*>("box");
        return form->findChild<QObject*>("admin_btn");
    }) << false << 5;
}

void TestLevelGating::gating()
{
    QFETCH(QList<int>, levelsBefore);
    QFETCH(ModuleStep, step);
    QFETCH(bool, enabled);
    QFETCH(int, required);

    // A fresh shell per row, so no level from an earlier row carries over.
    Shell shell(m_dir.path());
    // Levels are applied before the form is made, so the form must be gated as it is created.
    for (int level : levelsBefore)
        shell.gate.UpdateWidgetsStateByLevel(level);
    QWidget* form = shell.container.GetWidget("gate");
    QVERIFY(form);
    // QPointer turns null if the gate or a step destroys the object, which the QVERIFYs catch
    // before it is dereferenced.
    QPointer<QObject> object = step(form);
    QVERIFY(object);
    QCOMPARE(enabledOf(object), enabled);

    // Probes both sides of the boundary. With required 5, the object must be enabled at 9,
    // disabled at 1, enabled at 5 and disabled at 4.
    for (int level : {9, 1, required, required - 1}) {
        shell.gate.UpdateWidgetsStateByLevel(level);
        QVERIFY(object);
        QCOMPARE(enabledOf(object), level >= required);
    }
    // A widget without a level is never touched.
    QVERIFY(form->findChild<QWidget*>("central")->isEnabled());
    // When free is itself the object it has a level, so the no-level check does not apply to it.
    if (object->objectName() != "free")
        QVERIFY(form->findChild<QWidget*>("free")->isEnabled());
    // Deleting the object, then changing the level, checks that the gate does not use an object
    // that is gone. It also frees the action parented to qApp.
    delete object.data();
    shell.gate.UpdateWidgetsStateByLevel(9);
}

// The login button and action are known by name, also when a module adds them.
void TestLevelGating::loginCaptionsOfObjectsAddedLater()
{
    Shell shell(m_dir.path());
    QWidget* form = shell.container.GetWidget("gate");
    QVERIFY(form);
    // The login button is recognised by its object name. kx_prop_string_shilft holds the caption
    // it must show while someone is logged in.
    auto* button = new QPushButton(QStringLiteral("Log in"), form->findChild<QWidget*>("central"));
    button->setObjectName(QStringLiteral("kx_global_button_login"));
    button->setProperty("kx_prop_string_shilft", QStringLiteral("Log out"));
    form->show();
    auto* action = new QAction(QStringLiteral("Log in"), form);
    action->setObjectName(QStringLiteral("kx_global_action_login"));
    action->setProperty("kx_prop_string_shilft", QStringLiteral("Log out"));
    form->findChild<QToolBar*>("toolbar")->addAction(action);
    // Delivers the pending events for the new button and action before the first level change.
    QApplication::processEvents();

    // Any login (level 5 here) switches both captions to the logged-in text.
    shell.gate.UpdateWidgetsStateByLevel(5);
    QCOMPARE(button->text(), QString("Log out"));
    QCOMPARE(action->text(), QString("Log out"));

    // Added while somebody is logged in: it offers to log out from the start, and a
    // second account at another level switches nothing.
    auto* later = new QPushButton(QStringLiteral("Log in"), form->findChild<QWidget*>("central"));
    later->setProperty("kx_prop_string_shilft", QStringLiteral("Log out"));
    later->setObjectName(QStringLiteral("kx_global_button_login"));
    later->show();
    QApplication::processEvents();
    // Created after a login, the button must show the logged-in caption as soon as its events are
    // delivered, with no level change in between.
    QCOMPARE(later->text(), QString("Log out"));
    // A second login at level 7 must keep both captions, so the switch is not a toggle.
    shell.gate.UpdateWidgetsStateByLevel(7);
    QCOMPARE(later->text(), QString("Log out"));
    QCOMPARE(button->text(), QString("Log out"));

    // Level 1 counts as logged out here, as in the gating rows, and every caption returns to its
    // original text.
    shell.gate.UpdateWidgetsStateByLevel(1);
    QCOMPARE(button->text(), QString("Log in"));
    QCOMPARE(action->text(), QString("Log in"));
    QCOMPARE(later->text(), QString("Log in"));
}

// Random changes to forms, widgets, actions, properties and levels. After each, a full
// walk over every form (what gating did before the set existed) would change nothing.
void TestLevelGating::setMatchesFullWalk()
{
    Shell shell(m_dir.path());
    // Fixed seed: the same 3000 changes run every time, so a failure reproduces.
    QRandomGenerator random(1312);
    // Until the first level change the check compares against this value, so the test expects the
    // gate to act as at level 1 before any login.
    int level = 1;
    QStringList keys{"gate", "other"};
    for (const QString& key : keys)
        QVERIFY(shell.container.GetWidget(key));

    // Rebuilt on every use because rounds add, move and delete widgets. It includes both top-level
    // forms, so pick never gets an empty list.
    const auto allWidgets = [&] {
        QList<QWidget*> widgets;
        for (QWidget* form : shell.container.AllWidgets()) {
            widgets.append(form);
            widgets.append(form->findChildren<QWidget*>());
        }
        return widgets;
    };
    const auto pick = [&](const auto& list) { return list.at(int(random.bounded(list.size()))); };
    // Levels 0 to 9.
    const auto someLevel = [&] { return int(random.bounded(10)); };

    // Widgets of the forms and those added here; Qt's own parts of a tool bar or main
    // window are not the module's to delete or move.
    const auto ours = [](QWidget* w) {
        const QString name = w->objectName();
        return !name.isEmpty() && !name.startsWith("qt_") && name != "toolbar" && name != "central";
    };
    int made = 0;

    for (int round = 0; round < 3000; ++round) {
        const QList<QWidget*> widgets = allWidgets();
        QWidget* widget = pick(widgets);
        QString what;
        // Cases 0 and 1 change the level, about one round in five.
        switch (random.bounded(10)) {
        case 0:
        case 1:
            level = someLevel();
            shell.gate.UpdateWidgetsStateByLevel(level);
            what = "level";
            break;
        case 2:
            // A tool button that shows an action takes its enabled state from the action.
            if (!qobject_cast<QToolButton*>(widget) || !static_cast<QToolButton*>(widget)->defaultAction()) {
                widget->setProperty(kLevel, someLevel());
                what = "set property";
            }
            break;
        case 3:
            widget->setProperty(kLevel, QVariant());
            what = "remove property";
            break;
        case 4: {
            // Level before or after the widget joins the form, alone or with a child.
            const bool before = random.bounded(2);
            auto* added = new QPushButton(before ? nullptr : widget);
            added->setObjectName(QStringLiteral("added_%1").arg(++made));
            if (random.bounded(2))
                (new QWidget(added))->setProperty(kLevel, someLevel());
            if (random.bounded(3))
                added->setProperty(kLevel, someLevel());
            if (before)
                added->setParent(widget);
            what = "add widget";
            break;
        }
        case 5:
            // The parent check keeps top-level forms out. Forms are replaced only through case 8.
            if (widget->parent() && ours(widget)) {
                delete widget;
                what = "delete widget";
            }
            break;
        case 6: {
            QWidget* target = pick(widgets);
            // Moving a widget into itself or into one of its descendants would make a parent
            // cycle, so those targets are skipped.
            if (widget->parent() && ours(widget) && target != widget && !widget->isAncestorOf(target)) {
                widget->setParent(target);
                what = "move widget";
            }
            break;
        }
        case 7: {
            const QList<QAction*> actions = widget->actions();
            if (!actions.isEmpty() && random.bounded(2)) {
                QAction* action = pick(actions);
                if (random.bounded(3))
                    action->setProperty(kLevel, someLevel());
                else
                    action->setProperty(kLevel, QVariant());
                what = "action property";
            } else {
                // The level is set before addAction, after it, both or neither, at random.
                auto* action = new QAction(widget);
                if (random.bounded(2))
                    action->setProperty(kLevel, someLevel());
                widget->addAction(action);
                if (random.bounded(2))
                    action->setProperty(kLevel, someLevel());
                what = "add action";
            }
            break;
        }
        case 8: {
            // A form closed and opened again.
            const QString key = pick(keys);
            QWidget* form = shell.container.GetWidget(key);
            // The form is removed from the container and deleted. GetWidget must then give a new
            // form, which the check walks like any other.
            shell.container.RemoveWidget(key);
            delete form;
            QVERIFY(shell.container.GetWidget(key));
            what = "reopen form";
            break;
        }
        case 9:
            // Runs pending deleteLater deletions, so objects scheduled for deletion actually go
            // within this round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            what = "events";
            break;
        }

        for (QWidget* w : allWidgets()) {
            const QVariant required = w->property(kLevel);
            // WA_ForceDisabled marks a widget explicitly disabled, unlike isEnabled, which also
            // follows disabled parents. With level 4 and required 5 the attribute must be set; at
            // level 5 it must be clear.
            if (required.isValid() && w->testAttribute(Qt::WA_ForceDisabled) != (level < required.toInt()))
                QFAIL(qPrintable(QStringLiteral("round %1 (%2): widget %3 level %4 at %5 is %6")
                                     .arg(round).arg(what, w->metaObject()->className())
                                     .arg(required.toInt()).arg(level)
                                     .arg(w->testAttribute(Qt::WA_ForceDisabled) ? "disabled" : "enabled")));
            for (QAction* action : w->actions()) {
                const QVariant actionRequired = action->property(kLevel);
                // Only actions with a level are checked: enabled exactly when the current level
                // reaches the required one.
                if (actionRequired.isValid() && action->isEnabled() != (level >= actionRequired.toInt()))
                    QFAIL(qPrintable(QStringLiteral("round %1 (%2): action level %3 at %4")
                                         .arg(round).arg(what).arg(actionRequired.toInt()).arg(level)));
            }
        }
    }
}

// Widgets need a QApplication, hence QTEST_MAIN rather than a GUI-less main.
QTEST_MAIN(TestLevelGating)
#include "tst_levelgating.moc"
