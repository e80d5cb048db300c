// SPDX-License-Identifier: MIT
// The filter's property-driven default behaviours and the value bindings, driven
// through real forms loaded by a QKxApplication from the fixture's ui directory.
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxkeyboard.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxapplication.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

// Any class name other than "QDockWidget" keeps the title bar.
class ToolDock : public QDockWidget
{
    Q_OBJECT
};

// Qt Test object whose private slots run in declaration order against one filter and one
// application. Later tests reuse forms that earlier ones showed or changed, so a slot's starting
// state can depend on those before it.
class TestDefaultBehaviours : public QObject
{
    Q_OBJECT
public:
    // Neither pointer is owned: both objects live in main and outlive qExec.
    TestDefaultBehaviours(QKxFilter* filter, QKxApplication* app)
        : m_filter(filter)
        , m_app(app)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainWindowFirstPolish();
    void firstPolishSettings();
    void startToHideParentlessWidget();
    void hideTitleOnlyForExactDockClass();

    void fullScreenActionTogglesAndSwapsCaption();
    void fullScreenButtonInChildTogglesTopLevel();
    void dialogButtons_data();
    void dialogButtons();
    void okOutsideDialogStillHandled();

    void actionTogglesDockBeforeOpening();
    void actionOpensForm();
    void buttonDoesNotToggleDocks();
    void clickOpensSameFormOnTop();
    void missingFormFallsThrough();
    void doubleClickOpensForm();
    void closeToDeleteLoadsAfresh();
    void hooksWithoutApplication();

    void editDrivesSliderUnderItsParent_data();
    void editDrivesSliderUnderItsParent();
    void spinBoxDrivesSlider();
    void bindingSetOrRemovedLaterIsFollowed();
    void sliderDragDrivesEditWithoutLoop();
    void sliderSetValueLeavesEdit();
    void setWidgetValueByName_data();
    void setWidgetValueByName();
    void setWidgetValueByNameWritesEveryMatch();

    void keyboardMissingProgramWarns();
    void keyboardRunsDetached();

private:
    // Finds a descendant of form by object name. On a miss it logs the name and returns null, so
    // the caller's QVERIFY fails with the missing widget named in the log.
    template <typename T>
    T* child(QWidget* form, const char* name)
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qWarning() << "missing" << name;
        return found;
    }
    // The tests rely on GetWidget returning the same widget for a key while it lives, and a new
    // one once it has been deleted (see closeToDeleteLoadsAfresh). A null result logs the key.
    QWidget* form(const char* key)
    {
        QWidget* widget = m_app->GetWidget(QString::fromLatin1(key));
        if (!widget)
            qWarning() << "form" << key << "did not load";
        return widget;
    }

    QKxFilter* m_filter;
    QKxApplication* m_app;
    // A QPointer, so a main window deleted during the run reads as null instead of dangling.
    QPointer<QMainWindow> m_main;
};

void TestDefaultBehaviours::initTestCase()
{
    // The keyboard fixture uses paths relative to the test's own directory.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // Stale markers from an earlier run would let keyboardRunsDetached see "started marker" or
    // "done marker" before its own script ran.
    QDir(QStringLiteral("kbd")).removeRecursively();
    m_main = qobject_cast<QMainWindow*>(form("main"));
    QVERIFY(m_main);
    // The "main" form must be the one the application reports as its main widget; the dock and
    // action tests below take their widgets from it.
    QCOMPARE(m_app->MainWidget(), m_main.data());
}

void TestDefaultBehaviours::cleanupTestCase()
{
    // Deletes every widget the container still holds while the application object in main is still
    // alive.
    qDeleteAll(m_app->Container()->AllWidgets());
    QDir(QStringLiteral("kbd")).removeRecursively();
}

void TestDefaultBehaviours::mainWindowFirstPolish()
{
    // QTRY_ keeps processing events until the condition holds or the default timeout passes,
    // because the window is only maximised once queued events have run.
    QTRY_VERIFY(m_main->isMaximized());
    for (const char* name : {"dock_tools", "dock_plain"}) {
        auto* dock = child<QDockWidget>(m_main, name);
        QVERIFY(dock);
        // Both docks end with no features at all: they cannot be closed, moved or floated.
        QCOMPARE(dock->features(), QDockWidget::NoDockWidgetFeatures);
    }
    auto* titled = child<QDockWidget>(m_main, "dock_tools");
    // A hidden title shows up as a title bar widget installed in place of the default bar.
    // dock_plain keeps the default bar, so its titleBarWidget stays null.
    QTRY_VERIFY(titled->titleBarWidget());
    QVERIFY(!child<QDockWidget>(m_main, "dock_plain")->titleBarWidget());
}

void TestDefaultBehaviours::firstPolishSettings()
{
    QWidget* polish = form("polish");
    QVERIFY(polish);
    polish->show();
    auto* combo = child<QComboBox>(polish, "combo_values");
    // The item data are filled in when the form is first polished, which happens from the event
    // loop after show returns, hence the wait.
    QTRY_COMPARE(combo->itemData(2).toString(), QStringLiteral("v2"));
    QCOMPARE(combo->itemData(0).toString(), QStringLiteral("v0"));
    QCOMPARE(combo->count(), 3);

    // Maximised, not full screen; its own start-to-hide is ignored.
    QTRY_VERIFY(polish->isMaximized());
    // A maximised window is not full screen, and it must stay visible.
    QVERIFY(!polish->isFullScreen());
    QVERIFY(polish->isVisible());
    // Combo boxes ignore start-to-hide; other children hide; a child's full screen is ignored.
    QTRY_VERIFY(child<QLabel>(polish, "label_hidden")->isHidden());
    // The combo box stays visible: start-to-hide does not apply to combo boxes.
    QVERIFY(!child<QComboBox>(polish, "combo_hidden")->isHidden());
    // frame_full asked for full screen, but as a child it is left as it is.
    QVERIFY(!child<QWidget>(polish, "frame_full")->isMaximized());
}

void TestDefaultBehaviours::startToHideParentlessWidget()
{
    QWidget* hidden = form("hidden");
    QVERIFY(hidden);
    hidden->show();
    // The parentless form hides itself once its first polish has run, even though show was just
    // called.
    QTRY_VERIFY(hidden->isHidden());
}

void TestDefaultBehaviours::hideTitleOnlyForExactDockClass()
{
    // A subclass of QDockWidget: even with the property set it must keep its default title bar.
    ToolDock sub;
    sub.setProperty("kx_prop_bool_hide_title_widget", true);
    QDockWidget plain;
    plain.setProperty("kx_prop_bool_hide_title_widget", true);
    QDockWidget unset;
    // OnPolish is called directly with a synthetic PolishRequest. It returns false in each case,
    // so the event would still reach the widget.
    QEvent polish(QEvent::PolishRequest);
    QVERIFY(!m_filter->OnPolish(&sub, &polish));
    QVERIFY(!m_filter->OnPolish(&plain, &polish));
    QVERIFY(!m_filter->OnPolish(&unset, &polish));
    QVERIFY(!sub.titleBarWidget());
    // Only the exact QDockWidget with the property gets a title bar widget, and that widget is
    // parented to the dock, so the dock owns it.
    QVERIFY(plain.titleBarWidget());
    QCOMPARE(plain.titleBarWidget()->parent(), &plain);
    // Without the property nothing is installed.
    QVERIFY(!unset.titleBarWidget());
}

void TestDefaultBehaviours::fullScreenActionTogglesAndSwapsCaption()
{
    QWidget* window = form("fullscreen");
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* action = window->findChild<QAction*>(QStringLiteral("kx_global_action_full_screen"));
    QVERIFY(action);

    // Each toggle swaps the action's text with the caption stored in kx_prop_string_shilft.
    // Starting from "Full screen" with "Leave full screen" stored, one trigger shows "Leave full
    // screen" and stores "Full screen"; a second trigger swaps them back.
    action->trigger();
    QVERIFY(window->isFullScreen());
    QCOMPARE(action->text(), QStringLiteral("Leave full screen"));
    QCOMPARE(action->property("kx_prop_string_shilft").toString(), QStringLiteral("Full screen"));

    action->trigger();
    QVERIFY(!window->isFullScreen());
    QCOMPARE(action->text(), QStringLiteral("Full screen"));
    QCOMPARE(action->property("kx_prop_string_shilft").toString(), QStringLiteral("Leave full screen"));
}

void TestDefaultBehaviours::fullScreenButtonInChildTogglesTopLevel()
{
    QWidget* window = form("fullscreen");
    window->show();
    // The button sits inside the child frame fs_frame. Its click must switch the top-level window,
    // not the frame, and swap the button's own caption between "Go full screen" and "Back to
    // window".
    auto* button = child<QPushButton>(window, "kx_global_button_full_screen");
    QWidget* frame = child<QWidget>(window, "fs_frame");
    QVERIFY(button && frame);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window->isFullScreen());
    QVERIFY(!frame->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Back to window"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!window->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Go full screen"));
}

void TestDefaultBehaviours::dialogButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    // Two rows: the OK button must give Accepted and the Cancel button Rejected, and in both cases
    // the dialog ends hidden.
    QTest::addRow("ok accepts") << "kx_global_dialog_pushbutton_ok" << int(QDialog::Accepted);
    QTest::addRow("cancel rejects") << "kx_global_dialog_pushbutton_cancel" << int(QDialog::Rejected);
}

void TestDefaultBehaviours::dialogButtons()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    auto* dialog = qobject_cast<QDialog*>(form("dialog"));
    QVERIFY(dialog);
    // -1 is neither Accepted nor Rejected, so a matching result proves that this click set it.
    dialog->setResult(-1);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* pushButton = dialog->findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(dialog->result(), result);
    QVERIFY(dialog->isHidden());
}

void TestDefaultBehaviours::okOutsideDialogStillHandled()
{
    QWidget* opener = form("opener");
    auto* ok = child<QPushButton>(opener, "kx_global_dialog_pushbutton_ok");
    QVERIFY(ok);
    opener->show();
    // An OK button on a form that is not a dialog is still handled (true), and its window stays
    // visible.
    QVERIFY(m_filter->OnButtonClicked(ok, false));
    QVERIFY(opener->isVisible());
}

void TestDefaultBehaviours::actionTogglesDockBeforeOpening()
{
    auto* dock = child<QDockWidget>(m_main, "dock_tools");
    auto* action = m_main->findChild<QAction*>(QStringLiteral("act_dock"));
    QVERIFY(dock && action);
    m_main->show();
    const bool hidden = dock->isHidden();
    // A direct call toggles the dock once and reports the action handled. The real trigger then
    // toggles it back, which shows the triggered signal reaches the same path.
    QVERIFY(m_filter->OnActionTriggered(action, false));
    QCOMPARE(dock->isHidden(), !hidden);
    action->trigger();
    QCOMPARE(dock->isHidden(), hidden);
    // Its form was never opened: toggling took the click.
    QVERIFY(m_app->FindWidgets(QStringLiteral("never_opened_form")).isEmpty());

    // A name that matches nothing falls through to opening, which is not configured.
    QVERIFY(!m_filter->OnActionTriggered(m_main->findChild<QAction*>(QStringLiteral("act_nothing")), false));
}

void TestDefaultBehaviours::actionOpensForm()
{
    auto* action = m_main->findChild<QAction*>(QStringLiteral("act_open"));
    QVERIFY(action);
    // The action opens the details form and stores the opener's object name in
    // kx_prop_string_opened_by_object.
    action->trigger();
    QWidget* details = form("details");
    QVERIFY(details);
    QVERIFY(details->isVisible());
    QCOMPARE(details->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("act_open"));
    // details deletes itself on close (see closeToDeleteLoadsAfresh), so a later request for it
    // may get a newly loaded widget.
    details->close();
}

void TestDefaultBehaviours::buttonDoesNotToggleDocks()
{
    auto* dock = child<QDockWidget>(m_main, "dock_tools");
    auto* button = child<QPushButton>(m_main, "btn_dock");
    QVERIFY(dock && button);
    const bool hidden = dock->isHidden();
    // For a button, a dock name is not acted on: the direct call returns false, and a real click
    // also leaves the dock as it was.
    QVERIFY(!m_filter->OnButtonClicked(button, false));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dock->isHidden(), hidden);
}

void TestDefaultBehaviours::clickOpensSameFormOnTop()
{
    QWidget* opener = form("opener");
    auto* button = child<QPushButton>(opener, "btn_open");
    QVERIFY(button);
    opener->show();

    QTest::mouseClick(button, Qt::LeftButton);
    // A QPointer, so the checks below would fail cleanly if the widget were deleted between the
    // clicks.
    QPointer<QWidget> details = form("details");
    QVERIFY(details);
    QVERIFY(details->isVisible());
    QCOMPARE(details->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("btn_open"));
    // The flags are replaced, not added to: the widget ends up with what Qt makes of
    // the stay-on-top hint alone on a window (Qt completes a window's decorations when
    // no decoration hint is given, so this is not the container's set plus one flag).
    QWidget probe;
    probe.setWindowFlags(Qt::WindowStaysOnTopHint);
    QCOMPARE(details->windowFlags(), probe.windowFlags());
    QVERIFY(details->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The opener record is cleared and the widget given other flags, so the second click is shown
    // to rewrite both instead of leaving what the first click set.
    details->setProperty("kx_prop_string_opened_by_object", QString());
    details->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    QVERIFY(m_filter->OnButtonClicked(button, false));
    // The second click reuses the open instance; no second copy is loaded.
    QCOMPARE(form("details"), details.data());
    QVERIFY(details->isVisible());
    QCOMPARE(details->windowFlags(), probe.windowFlags());
    QCOMPARE(details->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("btn_open"));
    details->close();
}

void TestDefaultBehaviours::missingFormFallsThrough()
{
    QWidget* opener = form("opener");
    // When no form is configured, both the click hook and a double-click through eventFilter
    // return false, so the event is left to other handlers.
    QVERIFY(!m_filter->OnButtonClicked(child<QPushButton>(opener, "btn_missing"), false));
    QEvent doubleClick(QEvent::MouseButtonDblClick);
    QVERIFY(!m_filter->eventFilter(child<QLabel>(opener, "lbl_double_missing"), &doubleClick));
}

void TestDefaultBehaviours::doubleClickOpensForm()
{
    QWidget* opener = form("opener");
    auto* label = child<QLabel>(opener, "lbl_double");
    QVERIFY(label);
    opener->show();
    QVERIFY(QTest::qWaitForWindowExposed(opener));
    // mouseDClick delivers a double-click event to the label; the form is waited for with QTRY
    // because it may appear only after events are processed.
    QTest::mouseDClick(label, Qt::LeftButton);
    QWidget* details = form("details");
    QTRY_VERIFY(details->isVisible());
    QCOMPARE(details->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("lbl_double"));
    details->close();
}

void TestDefaultBehaviours::closeToDeleteLoadsAfresh()
{
    QPointer<QWidget> details = form("details");
    QVERIFY(details);
    details->show();
    QVERIFY(details->close());
    // With its close-to-delete property the widget is scheduled for deletion. QTRY runs the event
    // loop until the deferred delete happens and the QPointer turns null.
    QTRY_VERIFY(details.isNull());
    QWidget* again = form("details");
    QVERIFY(again);
    // The freshly loaded copy starts hidden.
    QVERIFY(again->isHidden());

    // Without the property the same close keeps the widget.
    QPointer<QWidget> opener = form("opener");
    opener->show();
    QVERIFY(opener->close());
    // Deferred deletes are flushed by hand, so if this close had scheduled a deletion the QPointer
    // would already be null on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(opener);
    QCOMPARE(form("opener"), opener.data());
}

void TestDefaultBehaviours::hooksWithoutApplication()
{
    // A filter with no application: each hook returns false, even for object names that the
    // application-bound filter handles.
    QKxFilter bare;
    QPushButton button;
    button.setObjectName(QStringLiteral("kx_global_dialog_pushbutton_ok"));
    QAction action(nullptr);
    action.setObjectName(QStringLiteral("kx_global_action_full_screen"));
    QVERIFY(!bare.OnButtonClicked(&button, false));
    QVERIFY(!bare.OnActionTriggered(&action, false));
    // A null event is passed, so this hook must return before using it.
    QVERIFY(!bare.OnMouseDoubleClick(&button, nullptr));
}

void TestDefaultBehaviours::editDrivesSliderUnderItsParent_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("slider");
    // The slider follows integer text and is clamped to its range, whose maximum is 100 here (500
    // gives 100). Text that is not an integer, including "4.5", leaves the slider at the 7 set
    // below.
    QTest::addRow("integer") << "42" << 42;
    QTest::addRow("clamped to the range") << "500" << 100;
    QTest::addRow("not an integer") << "4x" << 7;
    QTest::addRow("decimal fraction") << "4.5" << 7;
}

void TestDefaultBehaviours::editDrivesSliderUnderItsParent()
{
    QFETCH(QString, typed);
    QFETCH(int, slider);
    QWidget* bindings = form("bindings");
    auto* edit = child<QLineEdit>(bindings, "edit_a");
    auto* boxA = child<QWidget>(bindings, "box_a");
    auto* boxOther = child<QWidget>(bindings, "box_other");
    auto* target = child<QSlider>(boxA, "slider_a");
    // Two sliders share the name slider_a. Only the one under the edit's own parent box_a follows;
    // the one under box_other must keep 3.
    auto* elsewhere = child<QSlider>(boxOther, "slider_a");
    QVERIFY(edit && target && elsewhere);
    // The edit is cleared before the slider is set to 7, so whatever clearing does to the slider
    // is overwritten. Each row therefore starts from 7 and 3.
    edit->clear();
    target->setValue(7);
    elsewhere->setValue(3);

    edit->setText(typed);
    QCOMPARE(target->value(), slider);
    QCOMPARE(elsewhere->value(), 3);
}

void TestDefaultBehaviours::spinBoxDrivesSlider()
{
    QWidget* bindings = form("bindings");
    auto* spin = child<QSpinBox>(bindings, "spin_b");
    auto* slider = child<QSlider>(bindings, "slider_b");
    QVERIFY(spin && slider);
    spin->setValue(17);
    QCOMPARE(slider->value(), 17);

    // Holding the slider down and moving it emits sliderMoved, and the spin box must follow the
    // drag, so the binding works in both directions.
    slider->setSliderDown(true);
    slider->setSliderPosition(61);
    slider->setSliderDown(false);
    QCOMPARE(spin->value(), 61);
}

// A binding property the module sets or removes while the form runs counts from the
// next change on, for a source whose class has already been seen without it.
void TestDefaultBehaviours::bindingSetOrRemovedLaterIsFollowed()
{
    QWidget* bindings = form("bindings");
    auto* spin = child<QSpinBox>(bindings, "spin_b");
    auto* slider = child<QSlider>(bindings, "slider_b");
    QVERIFY(spin && slider);
    const char* const property = "kx_prop_string_edit_value_slide";
    const QVariant designed = spin->property(property);
    QVERIFY(designed.isValid());

    // An invalid QVariant removes the property. From the next change on, the spin box no longer
    // drives the slider, which keeps 5.
    spin->setProperty(property, QVariant());
    slider->setValue(5);
    spin->setValue(23);
    QCOMPARE(slider->value(), 5);

    // Putting back the designed value makes the next change drive the slider again.
    spin->setProperty(property, designed);
    spin->setValue(24);
    QCOMPARE(slider->value(), 24);
}

// Dragging sets the edit, whose text change sets the slider to the value it already
// has: one emission of each signal, no ping-pong.
void TestDefaultBehaviours::sliderDragDrivesEditWithoutLoop()
{
    QWidget* bindings = form("bindings");
    auto* edit = child<QLineEdit>(child<QWidget>(bindings, "box_a"), "edit_a");
    auto* slider = child<QSlider>(child<QWidget>(bindings, "box_a"), "slider_a");
    QVERIFY(edit && slider);
    // The start value is set before the spies exist, so it is not counted.
    slider->setValue(5);
    QSignalSpy moved(slider, &QSlider::sliderMoved);
    QSignalSpy values(slider, &QSlider::valueChanged);
    QSignalSpy texts(edit, &QLineEdit::textChanged);

    // While held down, each new position emits sliderMoved and, with tracking on, valueChanged,
    // and the edit follows each move. Two positions (30, then 31) give two of each signal.
    // Releasing at 31 emits nothing more, because the value is already 31.
    slider->setSliderDown(true);
    slider->setSliderPosition(30);
    QCOMPARE(edit->text(), QStringLiteral("30"));
    slider->setSliderPosition(31);
    slider->setSliderDown(false);
    QCOMPARE(edit->text(), QStringLiteral("31"));
    QCOMPARE(slider->value(), 31);
    QCOMPARE(moved.count(), 2);
    QCOMPARE(values.count(), 2);
    QCOMPARE(texts.count(), 2);
}

void TestDefaultBehaviours::sliderSetValueLeavesEdit()
{
    QWidget* bindings = form("bindings");
    auto* edit = child<QLineEdit>(bindings, "edit_a");
    auto* slider = child<QSlider>(child<QWidget>(bindings, "box_a"), "slider_a");
    edit->setText(QStringLiteral("12"));
    QCOMPARE(slider->value(), 12);
    // Only a user's move drives the edit: a programmatic setValue leaves "12" in place.
    slider->setValue(80);
    QCOMPARE(edit->text(), QStringLiteral("12"));
}

void TestDefaultBehaviours::setWidgetValueByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("after");

    QTest::addRow("line edit") << "v_edit" << QByteArray("text") << QVariant("") << QVariant(12)
                               << QVariant("12");
    QTest::addRow("label") << "v_label" << QByteArray("text") << QVariant("") << QVariant("ready")
                           << QVariant("ready");
    // A check box takes "true" or any non-zero number as checked, and "false" or 0 as unchecked.
    QTest::addRow("check box, true") << "v_check" << QByteArray("checked") << QVariant(false) << QVariant("true")
                                     << QVariant(true);
    QTest::addRow("check box, number") << "v_check" << QByteArray("checked") << QVariant(false) << QVariant(3)
                                       << QVariant(true);
    QTest::addRow("check box, false text") << "v_check" << QByteArray("checked") << QVariant(true)
                                           << QVariant("false") << QVariant(false);
    QTest::addRow("check box, zero") << "v_check" << QByteArray("checked") << QVariant(true) << QVariant(0)
                                     << QVariant(false);
    QTest::addRow("spin box, number text") << "v_spin" << QByteArray("value") << QVariant(1) << QVariant("250")
                                           << QVariant(250);
    // Text that is not a number leaves a spin box, double spin box or progress bar at its previous
    // value.
    QTest::addRow("spin box, not a number") << "v_spin" << QByteArray("value") << QVariant(1) << QVariant("abc")
                                            << QVariant(1);
    QTest::addRow("double spin box") << "v_dspin" << QByteArray("value") << QVariant(1.0) << QVariant("2.5")
                                     << QVariant(2.5);
    QTest::addRow("double spin box, not a number") << "v_dspin" << QByteArray("value") << QVariant(1.0)
                                                   << QVariant("x") << QVariant(1.0);
    QTest::addRow("lcd number") << "v_lcd" << QByteArray("value") << QVariant(0.0) << QVariant(7.25)
                                << QVariant(7.25);
    QTest::addRow("progress bar") << "v_bar" << QByteArray("value") << QVariant(0) << QVariant(42.0)
                                  << QVariant(42);
    QTest::addRow("progress bar, not a number") << "v_bar" << QByteArray("value") << QVariant(5) << QVariant("x")
                                                << QVariant(5);
    // A combo box is not written: its currentIndex stays 0.
    QTest::addRow("combo box is not written") << "v_combo" << QByteArray("currentIndex") << QVariant(0)
                                              << QVariant(2) << QVariant(0);
}

void TestDefaultBehaviours::setWidgetValueByName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, before);
    QFETCH(QVariant, value);
    QFETCH(QVariant, after);
    QWidget* values = form("values");
    QWidget* target = values->findChild<QWidget*>(name);
    QVERIFY(target);
    // setProperty returns true only for a declared property, so this also checks that the row
    // names a real property, and it sets a known start value.
    QVERIFY(target->setProperty(property.constData(), before));

    m_app->SetWidgetValueByName(name, value);
    QCOMPARE(target->property(property.constData()), after);
}

void TestDefaultBehaviours::setWidgetValueByNameWritesEveryMatch()
{
    QWidget* values = form("values");
    // Two line edits in the form share one object name.
    QList<QLineEdit*> twins = values->findChildren<QLineEdit*>(QStringLiteral("v_twice"));
    QCOMPARE(twins.size(), 2);
    m_app->SetWidgetValueByName(QStringLiteral("v_twice"), QStringLiteral("both"));
    QCOMPARE(twins.at(0)->text(), QStringLiteral("both"));
    QCOMPARE(twins.at(1)->text(), QStringLiteral("both"));

    // Under a root, only that root's widgets.
    m_app->SetWidgetValueByName(QStringLiteral("v_twice"), QStringLiteral("one"),
                                values->findChild<QWidget*>(QStringLiteral("frame_one")));
    // Which twin sits under frame_one is not assumed, so the texts are counted instead of being
    // checked by position.
    const QStringList texts = {twins.at(0)->text(), twins.at(1)->text()};
    QCOMPARE(texts.count(QStringLiteral("one")), 1);
    QCOMPARE(texts.count(QStringLiteral("both")), 1);
}

void TestDefaultBehaviours::keyboardMissingProgramWarns()
{
    // With an empty configuration the keyboard program defaults to "onboard".
    QCOMPARE(QKxKeyboard::Program(QJsonObject()), QStringLiteral("onboard"));
    auto* dialog = qobject_cast<QDialog*>(form("dialog"));
    QVERIFY(dialog);
    dialog->setResult(-1);
    dialog->show();
    auto* keyboard = child<QPushButton>(dialog, "kx_global_dialog_pushbutton_keyboard");
    QVERIFY(keyboard);

    // ignoreMessage makes the warning expected: the test fails if the warning never appears, and
    // it is not reported as an unexpected message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("On-screen keyboard could not be started"));
    // The click is handled, yet the dialog stays open and its result stays -1: the keyboard button
    // neither accepts nor rejects.
    QVERIFY(m_filter->OnButtonClicked(keyboard, false));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), -1);
}

// The script starts, reports it, and waits for the test's release before it ends: a
// click that waited for the program would not return until then.
void TestDefaultBehaviours::keyboardRunsDetached()
{
    // Relative to the test's directory, which initTestCase made current.
    QVERIFY(QDir().mkpath(QStringLiteral("kbd")));
    QFile script(QStringLiteral("kbd/keyboard.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script touches a file named by its first argument, then waits up to 600 × 0.1 s = 60 s
    // for kbd/release, then touches one named by its second. The checks below expect the names
    // "started marker" and "done marker"; the quotes in the script keep each name, with its space,
    // as one argument.
    script.write("#!/bin/sh\n"
                 "touch \"kbd/$1\"\n"
                 "i=0\n"
                 "while [ ! -e kbd/release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                 "touch \"kbd/$2\"\n");
    script.close();
    // Without the owner execute bit the script could not be started.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    auto* dialog = qobject_cast<QDialog*>(form("dialog"));
    dialog->show();
    auto* keyboard = child<QPushButton>(dialog, "kx_global_dialog_pushbutton_keyboard");
    // The real click and the direct call each start the script, so two copies wait on the same
    // release file.
    QTest::mouseClick(keyboard, Qt::LeftButton);
    QVERIFY(m_filter->OnButtonClicked(keyboard, false));
    // The release file does not exist yet, so a done marker here would mean the call had waited
    // for the program to finish.
    QVERIFY(!QFile::exists(QStringLiteral("kbd/done marker")));
    QTRY_VERIFY(QFile::exists(QStringLiteral("kbd/started marker")));
    QVERIFY(dialog->isVisible());

    QFile release(QStringLiteral("kbd/release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    // The longer 20000 ms timeout leaves room for the script to notice the release at its next 0.1
    // s poll and exit.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("kbd/done marker")), 20000);
}

int main(int argc, char** argv)
{
    // The offscreen platform is set before QKxApplication is constructed, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The filter is built before the application that receives it, and it is destroyed after it,
    // in reverse order.
    QKxFilter filter;
    QKxApplication app(&filter, argc, argv);
    TestDefaultBehaviours test(&filter, &app);
    // qExec runs the slots in declaration order and returns the number of failed tests.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_defaultbehaviours.moc"
