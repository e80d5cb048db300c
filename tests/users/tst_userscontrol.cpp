// SPDX-License-Identifier: MIT
// The login and administration flows, clicked through the demo product's own dialogs.
#include "behaviours/qkxfilter.h"
#include "host/qkxapplication.h"
#include "composition/qkxuicontainer.h"
#include "users/qkxuserscontrol.h"
#include "accountsservice.h"
#include "users/qkxusersmanager.h"
#include "users/qkxusersservicestore.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// The hooks the executable's filter hands to the users controller, and nothing else.
class UsersFilter : public QKxFilter
{
public:
    // Null between cases and while the controller is replaced, so the hooks then do nothing.
    QKxUsersControl* users = nullptr;

    // Passes on the sender's object name; false is returned whether or not a controller is set.
    bool OnButtonClicked(QObject* sender, bool) override
    {
        if (users)
            users->HandleButtonClicked(sender->objectName());
        return false;
    }
    // The base polish runs first and fillComboValues only adds data still missing, so data from
    // the base is kept; the controller then sees combos with their item data.
    bool OnPolish(QWidget* watched, QEvent* event) override
    {
        QKxFilter::OnPolish(watched, event);
        fillComboValues(watched);
        if (users)
            users->HandleWidgetPolish(watched);
        return false;
    }
    // Passes the combo and its new index on to the controller.
    bool OnComboIndexChanged(QObject* sender, int index) override
    {
        if (users)
            users->HandleUserComboChanged(sender, index);
        return false;
    }

private:
    // The item data that the filter's polish default gives a combobox from its
    // kx_prop_stringlist_combobox_values; filled here only where it is still missing.
    static void fillComboValues(QWidget* widget)
    {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            return;
        const QStringList values = combo->property("kx_prop_stringlist_combobox_values").toStringList();
        // qMin limits the loop to the shorter list: 3 values and 5 items fill items 0 to 2, and
        // values without an item are ignored.
        for (int i = 0; i < qMin(values.size(), combo->count()); ++i) {
            if (!combo->itemData(i).isValid())
                combo->setItemData(i, values.at(i));
        }
    }
};

// Answers every message box that shows up with one button, and keeps their texts.
class BoxAnswerer : public QObject
{
public:
    // A 5 ms timer keeps polling, and it also fires inside the nested event loop of a modal box,
    // so boxes opened during a click get answered.
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(5);
    }
    // "title|text" of every visible box, in the order answered.
    QStringList seen;

private:
    void answer()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible())
                continue;
            seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
            // A box without the chosen button is rejected, so no unexpected box keeps a test
            // waiting.
            if (QAbstractButton* button = box->button(m_answer))
                button->click();
            else
                box->reject();
        }
    }
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// The password the add rows expect a newly added account to verify with.
const QString kFirstPassword = QStringLiteral("470819");

// Every message of the running case, passed on to the test's own handler as well.
QStringList g_messages;
// Kept so messages still reach the handler that was installed before, and reinstalled by the
// Restore guards.
QtMessageHandler g_previousHandler = nullptr;
// Only warnings are collected; the AUDIT lines are looked for among them.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_messages.append(text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

struct Account
{
    const char* id;
    const char* password;
    int level;
};
// Seeded into a fresh database before every case; the levels 9, 6, 3 and 1 drive the gated and
// ungated rows.
const Account kAccounts[] = {
    { "root", "rootpass", 9 },
    { "boss", "bosspass", 6 },
    { "op", "oppass", 3 },
    { "low", "lowpass", 1 },
};

template <typename T>
T* child(QWidget* root, const char* name)
{
    return root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Clears and then types key by key, so the edit reacts as to typing; a failed QVERIFY2 only
// returns from this helper.
void typeInto(QWidget* root, const char* name, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(root, name);
    QVERIFY2(edit, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

// A real mouse click, so the button's clicked signal reaches the filter's hook.
void click(QWidget* root, const char* name)
{
    QAbstractButton* button = child<QAbstractButton>(root, name);
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TestUsersControl : public QObject
{
    Q_OBJECT
public:
    TestUsersControl(UsersFilter* filter, QKxApplication* app)
        : m_filter(filter)
        , m_app(app)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void flows_data();
    void flows();
    void storeLocked_data();
    void storeLocked();
    void withoutStore();
    void throughService();

private:
    // One visit of the login dialog: choose the id, type the password, click log in,
    // then leave by the close button or by log out.
    struct LoginVisit
    {
        // What ShowLoginDialog returned for this visit.
        bool result = false;
        // True only if the "stale" text put in before the visit was gone when the dialog opened.
        bool passwordEmptyAtOpen = false;
        bool passwordEmptyAfter = false;
        bool warningVisible = false;
        QString warning;
        // What the dialog showed before anything was typed.
        bool warningVisibleAtOpen = false;
        QString warningAtOpen;
        // Number of ids in the user combo when the dialog opened.
        int idsAtOpen = 0;
        // Text of the level label after the id was chosen, before logging in.
        QString levelText;
    };
    LoginVisit visitLogin(const QString& id, const QString& password, bool leaveByLogout);
    QDialog* openAdmin();
    int execWithScript(const std::function<int()>& exec, const std::function<void()>& script);

    UsersFilter* m_filter;
    QKxApplication* m_app;
    // Replaced in each init and dropped in cleanup, so every case works on its own database.
    std::unique_ptr<QTemporaryDir> m_dir;
    QKxUsersControl* m_users = nullptr;
    // Records every level signal the current controller emits.
    std::unique_ptr<QSignalSpy> m_levels;
};

void TestUsersControl::initTestCase()
{
    // Saved edit values of an earlier run would pre-fill the dialogs.
    QFile::remove(m_app->AppDir() + QStringLiteral("ui/uiedit.json"));
    // The main form exists before any case, so init can reach its operator panel.
    QVERIFY(m_app->GetWidget(QStringLiteral("main")));
}

// Keyed widgets are not the container's to delete.
void TestUsersControl::cleanupTestCase()
{
    // Removed from the container and its deferred deletion run before the application goes.
    m_app->RemoveWidget(QStringLiteral("main"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestUsersControl::init()
{
    // A fresh database directory per case.
    m_dir.reset(new QTemporaryDir);
    {
        QKxUsersManager seed(m_dir->path() + QLatin1Char('/'));
        QVERIFY(seed.InitTable());
        for (const Account& account : kAccounts)
            QVERIFY(seed.SaveUser(QString::fromUtf8(account.id), QString::fromUtf8(account.password), account.level));
    }
    // The controller works on the seeded directory and the application's container.
    m_users = new QKxUsersControl(m_dir->path() + QLatin1Char('/'), m_app->Container());
    QVERIFY(m_users->Store());
    m_filter->users = m_users;
    // The spy is made after construction, so only signals from the case's own actions are counted.
    m_levels.reset(new QSignalSpy(m_users, &QKxUsersControl::sgUpdateWidgetsStateByLevel));
    // What an earlier case's login left in the operator panel.
    child<QLabel>(m_app->GetWidget(QStringLiteral("main")), "kx_label_user")->setText(QStringLiteral("nouser"));
}

void TestUsersControl::cleanup()
{
    // The hook is cleared before the controller is deleted, so no hook reaches a deleted one.
    m_filter->users = nullptr;
    delete m_users;
    m_users = nullptr;
    m_levels.reset();
    // The dialogs are removed and their deletions run, so the next case builds them afresh.
    for (const char* key : { "users_manager", "logout", "user_admin" })
        m_app->RemoveWidget(QString::fromLatin1(key));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The directory goes last, after the controller that used its database.
    m_dir.reset();
}

// Runs exec (a dialog's event loop) with script run inside it.
int TestUsersControl::execWithScript(const std::function<int()>& exec, const std::function<void()>& script)
{
    bool ran = false;
    // A zero timer fires only once an event loop runs, here the dialog's own loop, so script runs
    // while the dialog is open.
    QTimer::singleShot(0, [&] {
        ran = true;
        script();
    });
    // Blocks until script closes the dialog.
    const int result = exec();
    if (!ran)
        qWarning("the dialog did not run its event loop");
    return result;
}

TestUsersControl::LoginVisit TestUsersControl::visitLogin(const QString& id, const QString& password,
                                                          bool leaveByLogout)
{
    LoginVisit visit;
    // value(0) is null before the first visit; a dialog from an earlier visit gets a stale
    // password, so passwordEmptyAtOpen shows that opening clears it.
    if (QWidget* known = m_app->FindWidgets(QStringLiteral("users_manager")).value(0))
        child<QLineEdit>(known, "kx_edit_password")->setText(QStringLiteral("stale"));

    visit.result = execWithScript([&] { return m_users->ShowLoginDialog() ? 1 : 0; },
                                  [&] {
                                      QWidget* dialog = m_app->GetWidget(QStringLiteral("users_manager"));
                                      auto* combo = child<QComboBox>(dialog, "kx_combobox_user");
                                      auto* edit = child<QLineEdit>(dialog, "kx_edit_password");
                                      visit.passwordEmptyAtOpen = edit->text().isEmpty();
                                      auto* shown = child<QLabel>(dialog, "kx_login_warning");
                                      visit.warningAtOpen = shown->text();
                                      visit.warningVisibleAtOpen = shown->isVisible();
                                      visit.idsAtOpen = combo->count();
                                      // An empty id selects no entry (index -1), which the "empty
                                      // id" row uses.
                                      combo->setCurrentIndex(id.isEmpty() ? -1 : combo->findText(id));
                                      visit.levelText = child<QLabel>(dialog, "kx_label_user_level_str")->text();
                                      QTest::keyClicks(edit, password);
                                      click(dialog, "kx_button_login");
                                      // Read right after the click: a login attempt must clear the
                                      // password.
                                      visit.passwordEmptyAfter = edit->text().isEmpty();
                                      auto* warning = child<QLabel>(dialog, "kx_login_warning");
                                      visit.warning = warning->text();
                                      visit.warningVisible = warning->isVisible();
                                      // The close button ends the visit as closed; the cancel
                                      // button ends it by logging out.
                                      click(dialog, leaveByLogout ? "kx_button_login_cancel" : "button_login_close");
                                  });
    return visit;
}

QDialog* TestUsersControl::openAdmin()
{
    // GetWidget builds or returns the keyed dialog; showing it and running events lays out the
    // list that the delete action clicks on.
    auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("user_admin")));
    if (!dialog)
        return nullptr;
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
}

void TestUsersControl::flows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("loginText");     // part of the login warning
    QTest::addColumn<QString>("user");          // current user at the end
    QTest::addColumn<QList<int>>("levels");     // every level signal
    QTest::addColumn<bool>("usersTab");         // users tab enabled at the end
    QTest::addColumn<QStringList>("boxes");     // "title|text" of every message box
    QTest::addColumn<QString>("error");         // kx_label_show_error at the end
    QTest::addColumn<int>("result");            // result of the dialog of the action
    QTest::addColumn<QStringList>("verify");    // id, password, level it verifies with (-1: it must not)
    QTest::addColumn<QString>("listed");        // entry of the user list; "!" in front: must be absent
    QTest::addColumn<QString>("audit");         // audit line of the action

    const QString ok = QStringLiteral("log in successful");
    const QString failed = QStringLiteral("log in failed");
    const QString warning = QStringLiteral("Warning|");
    const QStringList none;
    using L = QList<int>;

    // A right password emits level 9 once and enables the users tab; the list entry pairs the id
    // with a level name.
    QTest::addRow("right password") << "root" << "rootpass" << "" << none << ok << "root" << L{ 9 } << true
                                    << none << "" << -1 << QStringList{ "root", "rootpass", "9" } << "root | 管理员" << "";
    // A wrong password emits nothing and leaves "nouser".
    QTest::addRow("wrong password") << "op" << "wrong" << "" << none << failed << "nouser" << L{} << false << none
                                    << "" << -1 << none << "" << "";
    QTest::addRow("empty id") << "" << "rootpass" << "" << none << failed << "nouser" << L{} << false << none << ""
                              << -1 << none << "" << "";
    QTest::addRow("empty password") << "root" << "" << "" << none << failed << "nouser" << L{} << false << none
                                    << "" << -1 << none << "" << "";
    QTest::addRow("operator: users tab gated") << "op" << "oppass" << "" << none << ok << "op" << L{ 3 } << false
                                               << none << "" << -1 << none << "" << "";
    // A level 1 login from no user emits no signal; logging out from level 9 does emit 1, as the
    // logout rows show.
    QTest::addRow("level 1 account emits nothing") << "low" << "lowpass" << "" << none << ok << "low" << L{}
                                                   << false << none << "" << -1 << none << "" << "";
    // Logging in as the same account again does not emit a second time.
    QTest::addRow("same account twice emits once") << "root" << "rootpass" << "login" << QStringList{ "root", "rootpass" }
                                                   << ok << "root" << L{ 9 } << true << none << "" << -1 << none << "" << "";
    // Switching emits the new level after the old one: 9, then 6.
    QTest::addRow("switch account") << "root" << "rootpass" << "login" << QStringList{ "boss", "bosspass" } << ok
                                    << "boss" << L{ 9, 6 } << true << none << "" << -1 << none << "" << "";
    QTest::addRow("switch to operator") << "root" << "rootpass" << "login" << QStringList{ "op", "oppass" } << ok
                                        << "op" << L{ 9, 3 } << false << none << "" << -1 << none << "" << "";

    // args are the new id and the level item's data; the short id is neither listed nor
    // verifiable.
    QTest::addRow("add a short id") << "root" << "rootpass" << "add" << QStringList{ "ab", "7" } << ok << "root"
                                    << L{ 9 } << true << none << "" << -1 << QStringList{ "ab", kFirstPassword, "-1" }
                                    << "!ab | " << "";
    // An existing id is not replaced: op keeps its password and level 3.
    QTest::addRow("add an existing id") << "root" << "rootpass" << "add" << QStringList{ "op", "7" } << ok << "root"
                                        << L{ 9 } << true << none << "" << -1 << QStringList{ "op", "oppass", "3" }
                                        << "op | 操作员" << "";
    // A successful add writes an audit line naming the administrator in by=.
    QTest::addRow("add an administrator") << "root" << "rootpass" << "add" << QStringList{ "newbie", "7" } << ok
                                          << "root" << L{ 9 } << true << none << "" << -1
                                          << QStringList{ "newbie", kFirstPassword, "7" } << "newbie | 管理员" << "AUDIT account_added result=ok id=\"newbie\" level=7 by=\"root\"";
    QTest::addRow("add an operator with a quote") << "boss" << "bosspass" << "add" << QStringList{ "o'hara", "2" }
                                                  << ok << "boss" << L{ 6 } << true << none << "" << -1
                                                  << QStringList{ "o'hara", kFirstPassword, "2" } << "o'hara | 操作员" << "AUDIT account_added result=ok id=\"o'hara\" level=2 by=\"boss\"";

    // Deleting root or the current user only shows a warning, and the account stays.
    QTest::addRow("delete root") << "root" << "rootpass" << "delete" << QStringList{ "root", "ok" } << ok << "root"
                                 << L{ 9 } << true << QStringList{ warning + "Can't delete the root user!" } << ""
                                 << -1 << QStringList{ "root", "rootpass", "9" } << "root | 管理员" << "";
    QTest::addRow("delete the current user")
        << "boss" << "bosspass" << "delete" << QStringList{ "boss", "ok" } << ok << "boss" << L{ 6 } << true
        << QStringList{ warning + "Can't delete the current user!" } << "" << -1
        << QStringList{ "boss", "bosspass", "6" } << "boss | 管理员" << "";
    // A confirmed delete of another user removes it from the store and the list.
    QTest::addRow("delete another user") << "root" << "rootpass" << "delete" << QStringList{ "op", "ok" } << ok
                                         << "root" << L{ 9 } << true
                                         << QStringList{ warning + "Are you sure to delete the user:op?" } << ""
                                         << -1 << QStringList{ "op", "oppass", "-1" } << "!op | " << "AUDIT account_deleted result=ok id=\"op\" by=\"root\"";
    // "cancel" in args makes the answerer press Cancel, and op stays.
    QTest::addRow("delete cancelled") << "root" << "rootpass" << "delete" << QStringList{ "op", "cancel" } << ok
                                      << "root" << L{ 9 } << true
                                      << QStringList{ warning + "Are you sure to delete the user:op?" } << "" << -1
                                      << QStringList{ "op", "oppass", "3" } << "op | 操作员" << "";

    // The number in each row name is the result code; the audit line carries it as code=, here 255
    // for a wrong old password.
    QTest::addRow("password: wrong old (255)")
        << "root" << "rootpass" << "passwd" << QStringList{ "nope", "newpass", "newpass" } << ok << "root" << L{ 9 }
        << true << none << "wrong password!" << -1 << QStringList{ "root", "rootpass", "9" } << "" << "AUDIT password_change result=failed id=\"root\" code=255";
    // This action deletes the new-password edit, so the change runs without that field.
    QTest::addRow("password: no new field (254)")
        << "root" << "rootpass" << "passwd-without-new" << QStringList{ "rootpass", "", "" } << ok << "root" << L{ 9 }
        << true << none << "please enter new password!" << -1 << QStringList{ "root", "rootpass", "9" } << "" << "";
    QTest::addRow("password: too short (253)")
        << "root" << "rootpass" << "passwd" << QStringList{ "rootpass", "ab", "ab" } << ok << "root" << L{ 9 } << true
        << none << "password isn't less than 3 charactor!" << -1 << QStringList{ "root", "rootpass", "9" } << "" << "";
    QTest::addRow("password: repeat differs (252)")
        << "root" << "rootpass" << "passwd" << QStringList{ "rootpass", "newpass", "newpasz" } << ok << "root"
        << L{ 9 } << true << none << "The tow new passwords do not matched!" << -1
        << QStringList{ "root", "rootpass", "9" } << "" << "";
    QTest::addRow("password: changed (1)")
        << "op" << "oppass" << "passwd" << QStringList{ "oppass", "newpass", "newpass" } << ok << "op" << L{ 3 }
        << false << none << "success to change password!" << -1 << QStringList{ "op", "newpass", "3" } << "" << "AUDIT password_change result=ok id=\"op\" code=1";

    // A confirmed logout emits level 1 after 9 and returns to "nouser".
    QTest::addRow("confirm logout") << "root" << "rootpass" << "confirm-logout" << QStringList{ "ok" } << ok
                                    << "nouser" << L{ 9, 1 } << false
                                    << QStringList{ warning + QString::fromUtf8("确认登出 root ?") } << "" << -1
                                    << none << "" << "AUDIT logout id=\"root\"";
    QTest::addRow("logout not confirmed") << "root" << "rootpass" << "confirm-logout" << QStringList{ "cancel" } << ok
                                          << "root" << L{ 9 } << true
                                          << QStringList{ warning + QString::fromUtf8("确认登出 root ?") } << ""
                                          << -1 << none << "" << "";
    // Leaving the login dialog by logout makes ShowLoginDialog return true, so the result is 1.
    QTest::addRow("log out in the login dialog") << "root" << "rootpass" << "login-then-logout"
                                                 << QStringList{ "root", "rootpass" } << ok << "nouser" << L{ 9, 1 }
                                                 << false << none << "" << 1 << none << "" << "AUDIT logout id=\"root\"";
    // The guard takes the password of the account logged in: root's password passes for root but
    // gives 0 and a failed audit line for boss.
    QTest::addRow("close guard, right password") << "root" << "rootpass" << "close-guard" << QStringList{ "rootpass" }
                                                 << ok << "root" << L{ 9 } << true << none << "" << 1 << none << "" << "";
    QTest::addRow("close guard, wrong password") << "boss" << "bosspass" << "close-guard" << QStringList{ "rootpass" }
                                                 << ok << "boss" << L{ 6 } << true << none << "" << 0 << none << "" << "AUDIT close_confirmation result=failed id=\"boss\"";
}

void TestUsersControl::flows()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, action);
    QFETCH(QStringList, args);
    QFETCH(QString, loginText);
    QFETCH(QString, user);
    QFETCH(QList<int>, levels);
    QFETCH(bool, usersTab);
    QFETCH(QStringList, boxes);
    QFETCH(QString, error);
    QFETCH(int, result);
    QFETCH(QStringList, verify);
    QFETCH(QString, listed);
    QFETCH(QString, audit);

    // Each case starts with no messages; the Restore guard reinstalls the previous handler on
    // every way out, a failed QVERIFY's early return included.
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(captureMessage);
    struct Restore
    {
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;

    const LoginVisit visit = visitLogin(id, password, false);
    // Leaving by the close button makes ShowLoginDialog return false, even after a successful
    // login.
    QVERIFY(!visit.result);
    QVERIFY(visit.passwordEmptyAtOpen);
    QVERIFY(visit.passwordEmptyAfter);
    QVERIFY(visit.warningVisible);
    QVERIFY2(visit.warning.contains(loginText), qPrintable(visit.warning));
    // The level label must show the level name the store gives the chosen id.
    QCOMPARE(visit.levelText, QKxUsersControl::LevelName(m_users->Store()->GetUserLevel(id)));

    QDialog* admin = openAdmin();
    QVERIFY(admin);
    QCOMPARE(child<QLabel>(admin, "kx_label_show_user")->text(), m_users->CurrentUser());
    auto* tabs = child<QTabWidget>(admin, "kx_tab_manager");
    auto* list = child<QListWidget>(admin, "kx_listwidget_users");
    QVERIFY(tabs && list);

    // The confirm-logout rows give their answer as args[0], the delete rows as args[1].
    BoxAnswerer answerer(args.value(1) == QLatin1String("cancel") || args.value(0) == QLatin1String("cancel")
                             ? QMessageBox::Cancel
                             : QMessageBox::Ok);
    // Stays -1 unless the action runs a dialog whose result the row checks.
    int actionResult = -1;
    if (action == QLatin1String("login")) {
        const LoginVisit again = visitLogin(args.at(0), args.at(1), false);
        QVERIFY(again.passwordEmptyAtOpen);
        QVERIFY(again.warning.contains(loginText));
    } else if (action == QLatin1String("login-then-logout")) {
        const LoginVisit again = visitLogin(args.at(0), args.at(1), true);
        actionResult = again.result ? 1 : 0;
    } else if (action == QLatin1String("add")) {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_users"));
        typeInto(admin, "kx_edit_new_user", args.at(0));
        auto* level = child<QComboBox>(admin, "kx_cmb_add_user_level");
        // Level items carry the level as data, so "7" picks the level 7 item; an index of -1 would
        // mean no such item.
        level->setCurrentIndex(level->findData(args.at(1)));
        QVERIFY(level->currentIndex() >= 0);
        click(admin, "kx_button_add_user");
    } else if (action == QLatin1String("delete")) {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_users"));
        // Entries read "id | level name", so the prefix "op | " matches op and not an id that only
        // starts with "op".
        const QList<QListWidgetItem*> items =
            list->findItems(args.at(0) + QStringLiteral(" | "), Qt::MatchStartsWith);
        QCOMPARE(items.size(), 1);
        // Events are run so the tab switch lays out the list before item geometry is read.
        QCoreApplication::processEvents();
        QVERIFY(list->isVisible());
        const QPoint at = list->visualItemRect(items.first()).center();
        QVERIFY(list->viewport()->rect().contains(at));
        // A double click begins with a press on the same item.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else if (action.startsWith(QLatin1String("passwd"))) {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_password"));
        // With the edit deleted, the lookup below returns null and nothing is typed into it.
        if (action == QLatin1String("passwd-without-new"))
            delete child<QLineEdit>(admin, "kx_edit_new_password");
        typeInto(admin, "kx_edit_old_password", args.at(0));
        if (QLineEdit* edit = child<QLineEdit>(admin, "kx_edit_new_password"))
            QTest::keyClicks(edit, args.at(1));
        typeInto(admin, "kx_edit_new_password_again", args.at(2));
        click(admin, "kx_button_change_ps");
        // The old-password field is cleared only when the change succeeds.
        const bool changed = error.startsWith(QLatin1String("success"));
        QCOMPARE(child<QLineEdit>(admin, "kx_edit_old_password")->text().isEmpty(), changed);
    } else if (action == QLatin1String("confirm-logout")) {
        m_users->ConfirmLogout();
    } else if (action == QLatin1String("close-guard")) {
        bool warned = false;
        actionResult = execWithScript([&] { return m_users->ExecLogoutDialog(); },
                                      [&] {
                                          QWidget* dialog = m_app->GetWidget(QStringLiteral("logout"));
                                          typeInto(dialog, "kx_edit_password", args.at(0));
                                          click(dialog, "kx_button_logout");
                                          if (dialog->isVisible()) {
                                              warned = child<QLabel>(dialog, "kx_login_warning")->isVisible();
                                              click(dialog, "button_logout_stay");
                                          }
                                      });
        // The warning is seen only when a wrong password kept the dialog open.
        QCOMPARE(warned, result == 0);

        // The next guarded close opens afresh: nothing typed, no warning.
        bool typed = true;
        bool warning = true;
        execWithScript([&] { return m_users->ExecLogoutDialog(); },
                       [&] {
                           QWidget* dialog = m_app->GetWidget(QStringLiteral("logout"));
                           typed = !child<QLineEdit>(dialog, "kx_edit_password")->text().isEmpty();
                           warning = child<QLabel>(dialog, "kx_login_warning")->isVisible();
                           click(dialog, "button_logout_stay");
                       });
        QVERIFY(!typed);
        QVERIFY(!warning);
    }

    QCOMPARE(m_users->CurrentUser(), user);
    // The operator panel of the main form follows the login, not only its first polish.
    QCOMPARE(child<QLabel>(m_app->GetWidget(QStringLiteral("main")), "kx_label_user")->text(), user);
    QList<int> emitted;
    // Each signal's first argument is the level it carried.
    for (const QList<QVariant>& signal : *m_levels)
        emitted.append(signal.at(0).toInt());
    QCOMPARE(emitted, levels);
    QCOMPARE(tabs->isTabEnabled(tabs->indexOf(child<QWidget>(admin, "tab_users"))), usersTab);
    QCOMPARE(answerer.seen, boxes);
    QCOMPARE(child<QLabel>(admin, "kx_label_show_error")->text(), error);
    QCOMPARE(actionResult, result);

    // One audit line for the login and one for the action; no password in any message.
    const QString loginAudit = QStringLiteral("AUDIT login result=%1 id=\"%2\"")
                                   .arg(loginText.contains(QLatin1String("successful")) ? "ok" : "failed", id);
    auto logged = [](const QString& line) {
        for (const QString& message : g_messages) {
            if (message.startsWith(line))
                return true;
        }
        return false;
    };
    QVERIFY2(logged(loginAudit), qPrintable(g_messages.join(QLatin1Char('\n'))));
    if (!audit.isEmpty())
        QVERIFY2(logged(audit), qPrintable(g_messages.join(QLatin1Char('\n'))));
    // The login password is always secret; args are too for the password and close-guard actions,
    // which type passwords, while other rows' args are ids or answers.
    for (const QString& secret : QStringList{ password } + (action.startsWith(QLatin1String("passwd")) || action == QLatin1String("close-guard") ? args : QStringList())) {
        if (secret.isEmpty())
            continue;
        for (const QString& message : g_messages)
            QVERIFY2(!message.contains(secret), qPrintable(message));
    }

    if (!verify.isEmpty()) {
        int level = -1;
        // Checked through the controller's own store, which saw the action.
        const bool verifies = m_users->Store()->VerifyUser(verify.at(0), verify.at(1), level);
        QCOMPARE(verifies ? level : -1, verify.at(2).toInt());
    }
    if (!listed.isEmpty()) {
        QStringList entries;
        for (int row = 0; row < list->count(); ++row)
            entries.append(list->item(row)->text());
        // "!op | " fails if any entry still starts with "op | ".
        if (listed.startsWith(QLatin1Char('!'))) {
            for (const QString& entry : entries)
                QVERIFY2(!entry.startsWith(listed.mid(1)), qPrintable(entry));
        } else {
            QVERIFY2(entries.contains(listed), qPrintable(entries.join(QLatin1Char(','))));
        }
    }

    // The login dialog's user list follows the accounts.
    auto* combo = child<QComboBox>(m_app->GetWidget(QStringLiteral("users_manager")), "kx_combobox_user");
    QStringList comboIds;
    for (int i = 0; i < combo->count(); ++i)
        comboIds.append(combo->itemText(i));
    QStringList storedIds = m_users->Store()->GetUserIds(-1);
    // Sorted first, so the order of the combo does not matter.
    comboIds.sort();
    storedIds.sort();
    QCOMPARE(comboIds, storedIds);
    admin->hide();
}

// Another connection holds the database's write lock: every change fails, and the
// operator, the accounts and the audit trail all see it as failed.
void TestUsersControl::storeLocked_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("audit");

    QTest::addRow("password change") << "passwd" << "AUDIT password_change result=failed id=\"root\" code=251 by=\"root\"";
    QTest::addRow("add account") << "add" << "AUDIT account_added result=failed id=\"newbie\" level=2 by=\"root\"";
    QTest::addRow("delete account") << "delete" << "AUDIT account_deleted result=failed id=\"op\" by=\"root\"";
}

void TestUsersControl::storeLocked()
{
    QFETCH(QString, action);
    QFETCH(QString, audit);

    // Logged in as root before the lock is taken.
    QVERIFY(visitLogin(QStringLiteral("root"), QStringLiteral("rootpass"), false).warning.contains(
        QLatin1String("successful")));
    QDialog* admin = openAdmin();
    QVERIFY(admin);
    auto* tabs = child<QTabWidget>(admin, "kx_tab_manager");
    auto* list = child<QListWidget>(admin, "kx_listwidget_users");

    // The store waits for a lock before it gives up; a short wait keeps the test quick.
    auto* store = dynamic_cast<QKxUsersManager*>(m_users->Store());
    QVERIFY(store);
    // Connect options take effect when the connection opens, so the store is closed, given a 200
    // ms busy timeout and opened again.
    store->close();
    store->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
    QVERIFY(store->open());
    const QString lockName = QStringLiteral("locker");
    {
        // A second named connection to the same file; BEGIN IMMEDIATE takes the write lock and
        // holds it while that connection stays open, after the local handle goes out of scope.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
        locker.setDatabaseName(m_dir->filePath(QStringLiteral("users.db")));
        QVERIFY(locker.open());
        QVERIFY(QSqlQuery(locker).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    struct Unlock
    {
        QString name;
        // Rolls back and removes the connection even when a check fails; the handle lives in an
        // inner scope so that no copy is alive when removeDatabase runs.
        ~Unlock()
        {
            {
                QSqlDatabase locker = QSqlDatabase::database(name, false);
                QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
                locker.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    } unlock{ lockName };

    // Installed after the lock is taken, so only messages of the action itself are collected.
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(captureMessage);
    struct Restore
    {
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;

    BoxAnswerer answerer(QMessageBox::Ok);
    if (action == QLatin1String("passwd")) {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_password"));
        typeInto(admin, "kx_edit_old_password", QStringLiteral("rootpass"));
        typeInto(admin, "kx_edit_new_password", QStringLiteral("newpass"));
        typeInto(admin, "kx_edit_new_password_again", QStringLiteral("newpass"));
        click(admin, "kx_button_change_ps");
        QCOMPARE(child<QLabel>(admin, "kx_label_show_error")->text(),
                 QStringLiteral("failed to change password, the old one is still valid!"));
        // What was typed stays, to try again.
        QCOMPARE(child<QLineEdit>(admin, "kx_edit_old_password")->text(), QStringLiteral("rootpass"));
        QCOMPARE(child<QLineEdit>(admin, "kx_edit_new_password")->text(), QStringLiteral("newpass"));
        QCOMPARE(child<QLineEdit>(admin, "kx_edit_new_password_again")->text(), QStringLiteral("newpass"));
    } else if (action == QLatin1String("add")) {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_users"));
        typeInto(admin, "kx_edit_new_user", QStringLiteral("newbie"));
        auto* level = child<QComboBox>(admin, "kx_cmb_add_user_level");
        level->setCurrentIndex(level->findData(QStringLiteral("2")));
        click(admin, "kx_button_add_user");
        // The failed add must not show the new account in the list.
        QVERIFY(list->findItems(QStringLiteral("newbie | "), Qt::MatchStartsWith).isEmpty());
    } else {
        tabs->setCurrentWidget(child<QWidget>(admin, "tab_users"));
        QCoreApplication::processEvents();
        const QList<QListWidgetItem*> items = list->findItems(QStringLiteral("op | "), Qt::MatchStartsWith);
        QCOMPARE(items.size(), 1);
        const QPoint at = list->visualItemRect(items.first()).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // One box answered, the delete confirmation, and op is still listed.
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(list->findItems(QStringLiteral("op | "), Qt::MatchStartsWith).size(), 1);
    }

    // Exactly one audit line for the change, and it says what happened.
    QStringList lines;
    for (const QString& message : g_messages) {
        if (message.startsWith(QLatin1String("AUDIT ")))
            lines.append(message);
    }
    // Exactly one AUDIT line, and it must say failed; the password change gives code 251.
    QCOMPARE(lines, QStringList{ audit });
    admin->hide();

    // Once the lock is gone the accounts are what they were.
    {
        QSqlDatabase locker = QSqlDatabase::database(lockName, false);
        // Releases the lock before the accounts are read.
        QVERIFY(QSqlQuery(locker).exec(QStringLiteral("ROLLBACK")));
    }
    int level = -1;
    QVERIFY(store->VerifyUser(QStringLiteral("root"), QStringLiteral("rootpass"), level));
    QVERIFY(!store->VerifyUser(QStringLiteral("root"), QStringLiteral("newpass"), level));
    QVERIFY(store->VerifyUser(QStringLiteral("op"), QStringLiteral("oppass"), level));
    // -1: newbie was never stored.
    QCOMPARE(store->GetUserLevel(QStringLiteral("newbie")), -1);
}

// A database that cannot be opened leaves the controller without store: nothing
// happens and the start-up login gives up.
void TestUsersControl::withoutStore()
{
    // The missing subdirectory makes the database unopenable, so the controller has no store.
    QKxUsersControl users(m_dir->path() + QStringLiteral("/missing/"), m_app->Container());
    QVERIFY(!users.Store());
    QSignalSpy levels(&users, &QKxUsersControl::sgUpdateWidgetsStateByLevel);
    QVERIFY(!users.ShowLoginDialog());
    // The button handlers are called directly; without a store they change nothing and emit
    // nothing.
    users.HandleButtonClicked(QStringLiteral("kx_button_login"));
    users.HandleButtonClicked(QStringLiteral("kx_button_login_cancel"));
    QCOMPARE(users.CurrentUser(), QStringLiteral("nouser"));
    QCOMPARE(levels.count(), 0);
}

// The same dialogs over the accounts service: a login, the lockout after five
// failures, the service away and back.
void TestUsersControl::throughService()
{
    AccountsService service({ "--group", QString::number(::getgid()) });
    // The database seeded by init is copied to the service before it starts, so the same four
    // accounts exist there.
    QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("users.db")), service.Db() + QStringLiteral("/users.db")));
    QVERIFY(service.Start());
    m_filter->users = nullptr;
    delete m_users;
    // The controller is rebuilt over a store that speaks to the service socket, with the hook
    // cleared while the old one is deleted.
    m_users = new QKxUsersControl(new QKxUsersServiceStore(service.Socket()), m_app->Container());
    QVERIFY(m_users->Store());
    m_filter->users = m_users;

    LoginVisit visit = visitLogin(QStringLiteral("root"), QStringLiteral("rootpass"), false);
    QVERIFY2(visit.warning.contains(QStringLiteral("log in successful")), qPrintable(visit.warning));
    QCOMPARE(m_users->CurrentUser(), QStringLiteral("root"));
    // Five failed logins as op; the sixth, with the right password, must get the lockout message
    // instead.
    for (int i = 0; i < 5; ++i) {
        visit = visitLogin(QStringLiteral("op"), QStringLiteral("wrong"), false);
        QVERIFY2(visit.warning.contains(QStringLiteral("log in failed")), qPrintable(visit.warning));
    }
    visit = visitLogin(QStringLiteral("op"), QStringLiteral("oppass"), false);
    QVERIFY2(visit.warning.contains(QStringLiteral("too many failed attempts, try again in")), qPrintable(visit.warning));
    // A failed login leaves the session of the one before.
    QCOMPARE(m_users->CurrentUser(), QStringLiteral("root"));
    // Holder, given the store's token, reports who holds its session: still root.
    auto* store = static_cast<QKxUsersServiceStore*>(m_users->Store());
    QString holder;
    int level = 0;
    QVERIFY(store->Holder(store->Token(), holder, level));
    QCOMPARE(holder, QStringLiteral("root"));

    // Values from the lockout visit: the service was reachable, so no warning at open and all four
    // ids listed.
    QVERIFY(!visit.warningVisibleAtOpen);
    QCOMPARE(visit.idsAtOpen, int(sizeof(kAccounts) / sizeof(kAccounts[0])));

    // With the service stopped, the dialog warns as it opens, keeps the ids it had, fails the
    // login with the same text and leaves root logged in.
    service.Stop();
    // The dialog says so as it opens, and keeps the ids it had rather than none.
    visit = visitLogin(QStringLiteral("root"), QStringLiteral("rootpass"), false);
    QVERIFY(visit.warningVisibleAtOpen);
    QVERIFY2(visit.warningAtOpen.contains(QStringLiteral("account service unreachable")), qPrintable(visit.warningAtOpen));
    QCOMPARE(visit.idsAtOpen, int(sizeof(kAccounts) / sizeof(kAccounts[0])));
    QVERIFY2(visit.warning.contains(QStringLiteral("account service unreachable")), qPrintable(visit.warning));
    QCOMPARE(m_users->CurrentUser(), QStringLiteral("root"));
    QVERIFY(service.Start());
    visit = visitLogin(QStringLiteral("boss"), QStringLiteral("bosspass"), false);
    QVERIFY2(visit.warning.contains(QStringLiteral("log in successful")), qPrintable(visit.warning));
    QCOMPARE(m_users->CurrentUser(), QStringLiteral("boss"));
    // The service log may lag behind the login, so QTRY keeps checking for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(service.Log().contains(QStringLiteral("op=login result=ok id=\"boss\"")), 10000);
}

int main(int argc, char** argv)
{
    // Declared before the application, so the filter the application is given outlives it.
    UsersFilter filter;
    QKxApplication app(&filter, argc, argv);
    TestUsersControl test(&filter, &app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userscontrol.moc"
