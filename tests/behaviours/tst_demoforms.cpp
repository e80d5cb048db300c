// SPDX-License-Identifier: MIT
// The demo product's forms load and show every default behaviour they advertise.
#include "behaviours/qkxfilter.h"
#include "composition/qkxcameraeswindow.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxapplication.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

// Each slot finds its widgets by object name in the demo forms that the QKxApplication returns
// from GetWidget, so renaming an object in a form breaks the matching check here.
class TestDemoForms : public QObject
{
    Q_OBJECT
public:
    explicit TestDemoForms(QKxApplication* app)
        : m_app(app)
    {
    }

private slots:
    void initTestCase()
    {
        // The later slots all dereference m_main, so a main form that is not a QMainWindow gives a
        // null cast and must stop the run here.
        m_main = qobject_cast<QMainWindow*>(m_app->GetWidget(QStringLiteral("main")));
        QVERIFY(m_main);
        m_main->show();
        // Later clicks and full-screen toggles need the window mapped, even under the offscreen
        // platform.
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
    }
    // Deletes every widget the container still holds, including forms opened by the slots, while
    // the application object still exists.
    void cleanupTestCase() { qDeleteAll(m_app->Container()->AllWidgets()); }

    void mainWindowParts()
    {
        QCOMPARE(m_main->objectName(), QStringLiteral("kx_main_window"));
        QVERIFY(m_main->findChild<QStatusBar*>(QStringLiteral("statusbar")));
        auto* login = m_main->findChild<QAction*>(QStringLiteral("kx_global_action_login"));
        QVERIFY(login);
        QCOMPARE(login->text(), QStringLiteral("Log in"));
        // The property holds the alternate caption; the login action and its button must both
        // carry it.
        QCOMPARE(login->property("kx_prop_string_shilft").toString(), QStringLiteral("Log out"));
        auto* loginButton = m_main->findChild<QPushButton*>(QStringLiteral("kx_global_button_login"));
        QVERIFY(loginButton);
        QCOMPARE(loginButton->property("kx_prop_string_shilft").toString(), QStringLiteral("Log out"));

        auto* grid = m_main->findChild<QKxCameraesWindow*>(QStringLiteral("camera_grid"));
        QVERIFY(grid);
        // The demo camera grid is expected to hold exactly four cameras.
        QCOMPARE(grid->Cameras().size(), 4);
    }

    void fullScreenAndDock()
    {
        auto* fullScreen = m_main->findChild<QAction*>(QStringLiteral("kx_global_action_full_screen"));
        auto* tools = m_main->findChild<QAction*>(QStringLiteral("action_toggle_tools"));
        auto* dock = m_main->findChild<QDockWidget*>(QStringLiteral("dock_tools"));
        QVERIFY(fullScreen && tools && dock);
        // A second trigger must bring this caption back, so the toggle restores the text and does
        // not just swap it once.
        const QString caption = fullScreen->text();
        fullScreen->trigger();
        QVERIFY(m_main->isFullScreen());
        QVERIFY(fullScreen->text() != caption);
        fullScreen->trigger();
        QVERIFY(!m_main->isFullScreen());
        QCOMPARE(fullScreen->text(), caption);

        // The dock's start state is read, not assumed, so the check holds whether the form starts
        // with the dock shown or hidden.
        const bool hidden = dock->isHidden();
        tools->trigger();
        QCOMPARE(dock->isHidden(), !hidden);
        tools->trigger();
        QCOMPARE(dock->isHidden(), hidden);
    }

    void formsOpenByClickAndDoubleClick()
    {
        QTest::mouseClick(m_main->findChild<QPushButton*>(QStringLiteral("button_settings")), Qt::LeftButton);
        auto* settings = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("form_settings")));
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        // The dialog's reserved OK button must hide it and leave result() at Accepted.
        QTest::mouseClick(settings->findChild<QPushButton*>(QStringLiteral("kx_global_dialog_pushbutton_ok")),
                          Qt::LeftButton);
        QVERIFY(settings->isHidden());
        QCOMPARE(settings->result(), int(QDialog::Accepted));

        QWidget* frame = m_main->findChild<QWidget*>(QStringLiteral("frame_line_status"));
        QVERIFY(frame);
        QTest::mouseDClick(frame, Qt::LeftButton);
        QWidget* details = m_app->GetWidget(QStringLiteral("form_details"));
        QVERIFY(details);
        // The check polls, since the form may be shown only after the double click has returned.
        QTRY_VERIFY(details->isVisible());
        // The opened form records the object name of the widget whose double click opened it.
        QCOMPARE(details->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("frame_line_status"));

        // The two filling heads are one file with two sets of values; each opens its own details.
        auto* headB = details->findChild<QGroupBox*>(QStringLiteral("head_b"));
        QVERIFY(headB);
        QCOMPARE(details->findChild<QGroupBox*>(QStringLiteral("head_a"))->title(), QStringLiteral("Filling head A"));
        QCOMPARE(headB->title(), QStringLiteral("Filling head B"));
        QTest::mouseClick(headB->findChild<QPushButton*>(QStringLiteral("button_head_details")), Qt::LeftButton);
        // The head's details form is reached by a path of form, group box and form names, and its
        // label must show head B's values, not head A's.
        QWidget* headDetails = m_app->GetWidget(QStringLiteral("form_details/head_b/form_head_details"));
        QVERIFY(headDetails);
        QCOMPARE(headDetails->findChild<QLabel*>(QStringLiteral("label_head_details"))->text(),
                 QStringLiteral("Filling head B, nozzle DN25: ready"));
    }

    void speedSliderAndEditFollowEachOther()
    {
        auto* slider = m_main->findChild<QSlider*>(QStringLiteral("slider_speed"));
        auto* edit = m_main->findChild<QLineEdit*>(QStringLiteral("edit_speed"));
        QVERIFY(slider && edit);
        // Setting the text in code, with no keystrokes, must already move the slider.
        edit->setText(QStringLiteral("73"));
        QCOMPARE(slider->value(), 73);
        // The slider is held down around the position change, as in a drag; the edit must follow
        // once it is released.
        slider->setSliderDown(true);
        slider->setSliderPosition(12);
        slider->setSliderDown(false);
        QCOMPARE(edit->text(), QStringLiteral("12"));
    }

private:
    QKxApplication* m_app;
    QMainWindow* m_main = nullptr;
};

int main(int argc, char** argv)
{
    // Set before QKxApplication creates the GUI application, which picks its platform at that
    // point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QKxFilter filter;
    // The filter is constructed first, so it outlives both the application and the test object
    // when main's locals are destroyed.
    QKxApplication app(&filter, argc, argv);
    TestDemoForms test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demoforms.moc"
