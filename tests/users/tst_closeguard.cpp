// SPDX-License-Identifier: MIT
// The guard on closing the main window while somebody is logged in, through the
// executable's own filter and the demo product's dialogs.
#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersmanager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

QKxExeFilter* g_filter = nullptr;
QKxExeApplication* g_app = nullptr;

template <typename T>
T* child(QWidget* root, const char* name)
{
    return root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
}

void click(QWidget* root, const char* name)
{
    if (QAbstractButton* button = child<QAbstractButton>(root, name))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Runs script once the next modal dialog's event loop has started.
void whenDialogRuns(const std::function<void()>& script)
{
    QTimer::singleShot(0, script);
}

} // namespace

class TestCloseGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void closeToDeleteMainWidget_data();
    void closeToDeleteMainWidget();

private:
    QTemporaryDir m_dir;
};

void TestCloseGuard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString directory = m_dir.path() + QLatin1Char('/');
    {
        QKxUsersManager seed(directory);
        QVERIFY(seed.InitTable());
        QVERIFY(seed.SaveUser(QStringLiteral("boss"), QStringLiteral("bosspass"), 6));
    }
    g_app->setQuitOnLastWindowClosed(false);
    // The first form created is the main widget.
    QVERIFY(g_app->GetWidget(QStringLiteral("main")));
    // No main module lies in the directory: the start fails after the users
    // controller exists, which is all this test needs of it.
    g_filter->OnAppIn({ directory });
    QKxUsersControl* users = g_filter->UsersControl();
    QVERIFY(users && users->Store());

    whenDialogRuns([] {
        QWidget* dialog = g_app->GetWidget(QStringLiteral("users_manager"));
        auto* combo = child<QComboBox>(dialog, "kx_combobox_user");
        combo->setCurrentIndex(combo->findText(QStringLiteral("boss")));
        QTest::keyClicks(child<QLineEdit>(dialog, "kx_edit_password"), QStringLiteral("bosspass"));
        click(dialog, "kx_button_login");
        click(dialog, "button_login_close");
    });
    users->ShowLoginDialog();
    QCOMPARE(users->CurrentUser(), QStringLiteral("boss"));
}

void TestCloseGuard::cleanupTestCase()
{
    g_filter->OnAppOut();
}

void TestCloseGuard::closeToDeleteMainWidget_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("alive");

    // Rows in this order: the refused close must leave the window for the next row.
    QTest::addRow("wrong password, then stay") << "rootpass" << true;
    QTest::addRow("right password") << "bosspass" << false;
}

void TestCloseGuard::closeToDeleteMainWidget()
{
    QFETCH(QString, password);
    QFETCH(bool, alive);

    QPointer<QWidget> main = g_app->GetWidget(QStringLiteral("main"));
    QVERIFY(main);
    QCOMPARE(g_app->MainWidget(), main.data());
    main->setProperty("kx_prop_bool_close_to_delete", true);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));

    whenDialogRuns([password] {
        QWidget* dialog = g_app->GetWidget(QStringLiteral("logout"));
        auto* edit = child<QLineEdit>(dialog, "kx_edit_password");
        edit->clear();
        QTest::keyClicks(edit, password);
        click(dialog, "kx_button_logout");
        if (dialog->isVisible())
            click(dialog, "button_logout_stay");
    });
    QCOMPARE(main->close(), !alive);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    QCOMPARE(!main.isNull(), alive);
    if (alive) {
        // Still the main widget, still the one its key gives, still on screen.
        QCOMPARE(g_app->MainWidget(), main.data());
        QCOMPARE(g_app->GetWidget(QStringLiteral("main")), main.data());
        QVERIFY(main->isVisible());
    }
}

int main(int argc, char** argv)
{
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);
    g_filter = &filter;
    g_app = &app;
    TestCloseGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closeguard.moc"
