// SPDX-License-Identifier: MIT
#include "users/qkxuserscontrol.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxvaluebindings.h"
#include "behaviours/qkxwidgetdirectory.h"
#include "users/qkxaccountrules.h"
#include "users/qkxusersaudit.h"
#include "users/qkxusersstore.h"
#include "users/qkxuserssettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>

#include <sodium.h>

namespace {

// The logged-out user name. Logout writes it into m_currentUser, and only users other than this
// one are audited, touched or announced as leaving.
const QString kNoUser = QStringLiteral("nouser");
// The result Logout ends the login dialog with; the start-up login goes on only then.
const int kLogoutResult = 12;
// The separator between id and level in list entries. EntryId splits at its last occurrence, so
// for "a | b | X" it returns "a | b", and an id that contains the separator comes back whole.
const QString kEntrySeparator = QStringLiteral(" | ");

// Green text written into kx_login_warning after a successful login; kLoginFailed below is the red
// text for a plain wrong id or password.
const QString kLoginSucceeded = QStringLiteral(
    "<html><head / ><body><p><span style = color:#00ff00;>log in successful< / span>< / p>< / body>< / html>");
const QString kLoginFailed = QStringLiteral(
    "<html><head / ><body><p><span style = color:#ff0000;>log in failed< / span>< / p>< / body>< / html>");
// A shared account server, or the accounts service, that cannot be reached is not a
// wrong password; neither is a check refused after too many failures.
QString loginWarning(const QString& text)
{
    // The text is HTML-escaped, so angle brackets or ampersands in a service message show as
    // characters instead of being read as markup.
    return QStringLiteral("<html><head / ><body><p><span style = color:#ff0000;>") + text.toHtmlEscaped()
        + QStringLiteral("< / span>< / p>< / body>< / html>");
}

// The message of a password change that passed every check but could not be stored.
const QString kPasswordNotSaved = QStringLiteral("failed to change password, the old one is still valid!");

// The "users" section of the description the dialogs come from.
QKxUsersSettings settingsOf(QKxWidgetDirectory* widgets)
{
    // Without a widget directory the settings are default-constructed, so values such as
    // FirstPassword come from QKxUsersSettings' defaults.
    return widgets ? QKxUsersSettings::FromDescription(widgets->Description()) : QKxUsersSettings();
}

// Overwrites the characters of a typed secret before its memory is given back.
void wipe(QString& secret)
{
    // The byte count is characters times sizeof(QChar): 8 typed characters are 16 bytes. An empty
    // string is only cleared.
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

// The first widget of the name under dialog (the dialog is no keyed form when it is the
// built-in one, so the widget directory does not know it).
QWidget* signField(QDialog* dialog, const char* name)
{
    // findChild searches every descendant, not only direct children, and returns the first match.
    // A null dialog gives null.
    return dialog ? dialog->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

// Reads a sign field whatever its type: a line edit's text or a combo's current text. Null or any
// other widget gives an empty string.
QString fieldText(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return QString();
}

// For a combo, the index is set to -1 and then the edit text is emptied, so an editable combo
// loses both its selection and any typed text. Other widget types are left as they are.
void clearField(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->clear();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(-1), combo->setEditText(QString());
}

// Labels and line edits take the text. Other widgets, and null, are ignored.
void setLabel(QWidget* widget, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
}

// The widget whose form a signed click's dialog is modal to.
QWidget* widgetOf(QObject* sender)
{
    // A widget sender gives its top-level window directly. A non-widget sender, such as a QAction,
    // climbs its parent chain to the first widget. Null comes back when there is none.
    if (auto* widget = qobject_cast<QWidget*>(sender))
        return widget->window();
    for (QObject* object = sender ? sender->parent() : nullptr; object; object = object->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            return widget->window();
    }
    return nullptr;
}

// The signature dialog of a product that ships no form "sign": the same reserved
// names, in a plain layout.
QDialog* builtInSignDialog()
{
    // No parent: the dialog belongs to the caller, which keeps it in m_builtInSignDialog and
    // deletes it in the destructor.
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("sign"));
    dialog->setWindowTitle(QCoreApplication::translate("QKxUsersControl", "Signature"));
    auto* meaning = new QLabel(dialog);
    meaning->setObjectName(QLatin1String(kxname::kx_sign_meaning));
    meaning->setWordWrap(true);
    // The id is a non-editable combo, so a signer can only be chosen from the ids AskSigner puts
    // in.
    auto* id = new QComboBox(dialog);
    id->setObjectName(QLatin1String(kxname::kx_sign_id));
    auto* password = new QLineEdit(dialog);
    password->setObjectName(QLatin1String(kxname::kx_sign_password));
    password->setEchoMode(QLineEdit::Password);
    auto* reason = new QComboBox(dialog);
    reason->setObjectName(QLatin1String(kxname::kx_sign_reason));
    // An editable reason combo: AskSigner lists suggested reasons, but free text is accepted too.
    reason->setEditable(true);
    auto* warning = new QLabel(dialog);
    warning->setObjectName(QLatin1String(kxname::kx_sign_warning));
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* sign = buttons->addButton(QCoreApplication::translate("QKxUsersControl", "Sign"),
                                           QDialogButtonBox::AcceptRole);
    sign->setObjectName(QLatin1String(kxname::kx_button_sign));
    // Sign is not made an auto-default button, so it is pressed by a click rather than picked up
    // as the dialog's default.
    sign->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QLatin1String(kxname::kx_button_sign_cancel));
    // The buttons' roles are the shell's: the reserved names decide what they do.
    QObject::disconnect(buttons, nullptr, dialog, nullptr);
    // Rows are labelled through translate with the same context as the other dialog texts, so one
    // translation file covers them.
    auto* form = new QFormLayout;
    form->addRow(QCoreApplication::translate("QKxUsersControl", "Id"), id);
    form->addRow(QCoreApplication::translate("QKxUsersControl", "Password"), password);
    form->addRow(QCoreApplication::translate("QKxUsersControl", "Reason"), reason);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(meaning);
    layout->addLayout(form);
    layout->addWidget(warning);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

// The store is built from the directory and the "users" settings. On failure only a warning is
// logged. Open still runs, so the signal connection exists, but with a null store almost every
// entry point returns at once.
QKxUsersControl::QKxUsersControl(const QString& directory, QKxWidgetDirectory* widgets, QObject* parent)
    : QObject(parent)
    , m_widgets(widgets)
{
    QString error;
    QKxUsersStore* store = QKxUsersStore::Create(directory, settingsOf(m_widgets), &error);
    if (!store)
        qWarning() << "users:" << error;
    Open(store);
}

// The control takes ownership of store: Open deletes it when its table cannot be initialised, and
// the destructor deletes it otherwise.
QKxUsersControl::QKxUsersControl(QKxUsersStore* store, QKxWidgetDirectory* widgets, QObject* parent)
    : QObject(parent)
    , m_widgets(widgets)
{
    Open(store);
}

void QKxUsersControl::Open(QKxUsersStore* store)
{
    // The password every account created by AddUser starts with.
    m_firstPassword = settingsOf(m_widgets).Value(QKxUsersSettings::FirstPassword);
    m_store = store;
    if (!m_store) {
        // Said by the caller.
    } else if (!m_store->InitTable()) {
        qWarning() << "users: cannot open the user database" << m_store->Location() << ":" << m_store->LastErrorText();
        // A store whose table cannot be initialised is deleted and dropped. From then on every
        // handler sees a null m_store and does nothing.
        delete m_store;
        m_store = nullptr;
    } else if (m_store->Unreachable()) {
        // An unreachable store is kept, unlike a failed table. Login and OnUpdateUserList read
        // Unreachable() again each time and report it in the dialog.
        qWarning() << "users: the account server cannot be reached now:" << m_store->LastErrorText();
    } else {
        qInfo().noquote() << "users: account store:" << m_store->Location();
    }
    // Emitting sgUpdateUserList refreshes the login combos. ShowLoginDialog, AddUser and a
    // deletion emit it.
    connect(this, &QKxUsersControl::sgUpdateUserList, this, &QKxUsersControl::OnUpdateUserList);
}

QKxUsersControl::~QKxUsersControl()
{
    // Only the built-in sign dialog is deleted here. A product form found through the widget
    // directory is not.
    delete m_builtInSignDialog;
    delete m_store;
}

QString QKxUsersControl::LevelName(int level)
{
    // Any level IsAdministrator rejects gets the second label. There is no third label.
    return QKxAccountRules::IsAdministrator(level) ? QStringLiteral("管理员") : QStringLiteral("操作员");
}

// --- widget helpers ------------------------------------------------------------------

// All widgets of the name under parent (the parent itself last), or among every keyed
// widget of the container when parent is null.
QList<QWidget*> QKxUsersControl::Find(const QString& name, QWidget* parent) const
{
    return m_widgets ? m_widgets->FindWidgets(name, parent) : QList<QWidget*>();
}

// The first line edit or combo of the name decides. An invalid QVariant means no such field
// exists; an empty string means it exists but is empty. ChangePassword and AddUser rely on this
// difference.
QVariant QKxUsersControl::GetWidgetText(const QString& name, QWidget* parent) const
{
    for (QWidget* widget : Find(name, parent)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->currentText();
    }
    return QVariant();
}

// The current item's Qt::UserRole data. No combo at all gives a valid 0. A combo with no current
// item gives an invalid QVariant.
QVariant QKxUsersControl::GetComboData(const QString& name, QWidget* parent) const
{
    for (QWidget* widget : Find(name, parent)) {
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->currentData(Qt::UserRole);
    }
    return QVariant(0);
}

// Every widget of the name is written, not only the first. Combos get an item appended rather than
// replaced, so repeated calls grow the combo.
void QKxUsersControl::SetWidgetValue(const QVariant& value, const QString& name, QWidget* parent) const
{
    for (QWidget* widget : Find(name, parent)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value.toString());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(value.toString());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->addItem(value.toString(), value);
    }
}

// The user labels of every kx_logout widget that exists, kept current after its polish
// wrote them first.
void QKxUsersControl::ShowCurrentUser() const
{
    // Without a directory there are no panels to update.
    if (!m_widgets)
        return;
    for (QWidget* panel : Find(QLatin1String(kxname::kx_logout), nullptr))
        QKxValueBindings(m_widgets).SetWidgetValueByName(QLatin1String(kxname::kx_label_user), m_currentUser, panel);
}

void QKxUsersControl::ShowFirstWarning(QWidget* parent) const
{
    // Only the first warning widget is made visible, while SetWidgetValue writes its text into
    // every widget of that name.
    const QList<QWidget*> warnings = Find(QLatin1String(kxname::kx_login_warning), parent);
    if (!warnings.isEmpty())
        warnings.first()->show();
}

QString QKxUsersControl::EntryText(const QString& id, int level) const
{
    // For example, id "alice" with an administrator level becomes "alice | " followed by the
    // administrator label. EntryId turns it back into "alice".
    return id + kEntrySeparator + LevelName(level);
}

// An entry without separator is an id as a whole.
QString QKxUsersControl::EntryId(const QString& entry)
{
    const int separator = entry.lastIndexOf(kEntrySeparator);
    return separator < 0 ? entry : entry.left(separator);
}

// --- entry points --------------------------------------------------------------------

void QKxUsersControl::HandleButtonClicked(const QString& objectName)
{
    // With no store, every button of the user forms is ignored.
    if (!m_store)
        return;
    // The operator is at work: the service keeps the session.
    if (m_currentUser != kNoUser)
        m_store->Touch();

    if (objectName == QLatin1String(kxname::kx_button_login)) {
        Login();
    } else if (objectName == QLatin1String(kxname::kx_button_login_cancel)) {
        Logout();
    } else if (objectName == QLatin1String(kxname::kx_button_change_ps)) {
        QString message;
        // PasswordNotChanged is returned only when there is no manager dialog, no store or no
        // old-password field. Every other code comes with a message for the error label.
        if (ChangePassword(message) != PasswordNotChanged)
            SetWidgetValue(message, QLatin1String(kxname::kx_label_show_error), m_managerDialog);
    } else if (objectName == QLatin1String(kxname::kx_button_add_user)) {
        AddUser();
    } else if (objectName == QLatin1String(kxname::kx_button_logout)) {
        // The close guard reads m_logoutDialog, which is set only by ExecLogoutDialog.
        if (m_logoutDialog)
            ConfirmClose();
    }
}

void QKxUsersControl::HandleWidgetPolish(QWidget* widget)
{
    if (!m_store || !widget)
        return;

    const QString name = widget->objectName();
    if (name == QLatin1String(kxname::kx_user_manager)) {
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            // The manager dialog is remembered for later lookups and its tabs are set for the
            // current level at once.
            m_managerDialog = dialog;
            UpdateManagerTabs();
        }
    } else if (name == QLatin1String(kxname::kx_listwidget_users)) {
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            m_userList = list;
            // UniqueConnection keeps a second polish of the same list from connecting the slot
            // twice.
            connect(list, &QListWidget::itemDoubleClicked, this, &QKxUsersControl::OnListWidgetItemDoubleClicked,
                    Qt::UniqueConnection);
            // Each id from GetUserIds(1) is shown with its level, in the form EntryId later
            // splits.
            for (const QString& id : m_store->GetUserIds(1))
                list->addItem(EntryText(id, m_store->GetUserLevel(id)));
        }
    } else if (name == QLatin1String(kxname::kx_logout)) {
        if (m_widgets)
            QKxValueBindings(m_widgets).SetWidgetValueByName(QLatin1String(kxname::kx_label_user), m_currentUser, widget);
    }
}

void QKxUsersControl::HandleUserComboChanged(QObject* sender, int)
{
    // Only the login user combo is handled. Other combos reporting a change are ignored.
    if (!m_store || !sender || sender->objectName() != QLatin1String(kxname::kx_combobox_user))
        return;
    const QString id = GetWidgetText(QLatin1String(kxname::kx_combobox_user), m_loginDialog).toString();
    // The level label is written in every widget of that name in the container, since the parent
    // is null.
    SetWidgetValue(LevelName(m_store->GetUserLevel(id)), QLatin1String(kxname::kx_label_user_level_str), nullptr);
}

bool QKxUsersControl::ShowLoginDialog()
{
    if (!m_store)
        return false;

    bool firstShowing = false;
    if (!m_loginDialog) {
        // The login form is looked up once and kept. If it is missing, nothing is shown and false
        // is returned.
        auto* dialog = qobject_cast<QDialog*>(m_widgets ? m_widgets->GetWidget(QLatin1String(kxname::users_manager)) : nullptr);
        if (!dialog)
            return false;
        m_loginDialog = dialog;
        firstShowing = true;
    }

    const QList<QWidget*> warnings = Find(QLatin1String(kxname::kx_login_warning), m_loginDialog);
    // A warning left from the previous opening is hidden, so each opening starts clean.
    if (!warnings.isEmpty())
        warnings.first()->hide();

    if (firstShowing) {
        m_userComboBoxes.clear();
        // The user combos are collected only at the first showing. OnUpdateUserList refills
        // exactly these.
        for (QWidget* combo : Find(QLatin1String(kxname::kx_combobox_user), m_loginDialog))
            m_userComboBoxes.append(combo);
    }
    // Accounts of a shared store change at other stations, and a list read while the
    // server was away is empty: such a list is read anew at every opening.
    if (firstShowing || m_store->IsShared())
        emit sgUpdateUserList();

    // Any password typed at an earlier opening is cleared before the dialog runs.
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_password), m_loginDialog);

    QPointer<QDialog> dialog = m_loginDialog;
    dialog->setModal(true);
    const int result = dialog->exec();
    // Accepted and rejected both give false. True means only that Logout ended the dialog with
    // done(kLogoutResult).
    return result == kLogoutResult;
}

void QKxUsersControl::ConfirmLogout()
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("确认登出 %1 ?").arg(m_currentUser),
                    QMessageBox::Ok | QMessageBox::Cancel, m_widgets ? m_widgets->MainWidget() : nullptr);
    // Cancel is the default, so Enter does not log anyone out. Only Ok reaches Logout.
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() == QMessageBox::Ok)
        Logout();
}

int QKxUsersControl::ExecLogoutDialog()
{
    // The logout form is looked up at every call and stored for ConfirmClose.
    auto* dialog = qobject_cast<QDialog*>(m_widgets ? m_widgets->GetWidget(QLatin1String(kxname::logout)) : nullptr);
    m_logoutDialog = dialog;
    if (!dialog)
        return 1;
    // Each guarded close starts afresh, as the login dialog does: no password typed
    // for an earlier close, no warning from it.
    const QList<QWidget*> warnings = Find(QLatin1String(kxname::kx_login_warning), dialog);
    if (!warnings.isEmpty())
        warnings.first()->hide();
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_password), dialog);
    return dialog->exec();
}

// --- the algorithms behind the buttons -----------------------------------------------

void QKxUsersControl::Login()
{
    if (!m_loginDialog)
        return;

    const QString id = GetWidgetText(QLatin1String(kxname::kx_combobox_user), m_loginDialog).toString();
    const QString password = GetWidgetText(QLatin1String(kxname::kx_edit_password), m_loginDialog).toString();
    // The password field is cleared in every widget of that name right after it is read, before
    // the store checks it.
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_password), nullptr);

    const int oldLevel = m_currentLevel;
    // The store writes the account's level into level only when the login succeeds. Until then it
    // keeps the current level, which is what gets assigned.
    int level = m_currentLevel;
    // An empty id or password skips the store call. The branches below then judge by the store's
    // state as it already stands.
    if (!id.isEmpty() && !password.isEmpty() && m_store->Login(id, password, level)) {
        m_currentLevel = level;
        m_currentUser = id;
        QKxUsersAudit::Login(id, true, level);
        ShowCurrentUser();
        // Tabs and widget states change only when the level changes. Switching to another user of
        // the same level skips both.
        if (m_currentLevel != oldLevel) {
            UpdateManagerTabs();
            emit sgUpdateWidgetsStateByLevel(m_currentLevel);
        }
        // Before the result is shown: a login may switch the language, and the dialog's
        // texts with it.
        emit sgLoggedIn(id);
        SetWidgetValue(kLoginSucceeded, QLatin1String(kxname::kx_login_warning), m_loginDialog);
    } else if (m_store->Unreachable()) {
        // Also with an empty id: the id list could not be read from the server.
        QKxUsersAudit::Login(id, false, 0, m_store->LastErrorText());
        SetWidgetValue(loginWarning(m_store->UnreachableText()), QLatin1String(kxname::kx_login_warning),
                       m_loginDialog);
    } else if (m_store->RetryAfterSeconds() > 0) {
        QKxUsersAudit::Login(id, false, 0, m_store->LastErrorText());
        SetWidgetValue(loginWarning(QStringLiteral("too many failed attempts, try again in %1 s")
                                        .arg(m_store->RetryAfterSeconds())),
                       QLatin1String(kxname::kx_login_warning), m_loginDialog);
    } else {
        QKxUsersAudit::Login(id, false);
        SetWidgetValue(kLoginFailed, QLatin1String(kxname::kx_login_warning), m_loginDialog);
    }
    // Runs on every outcome: the success text and each failure text become visible in the same
    // warning widget.
    ShowFirstWarning(m_loginDialog);
}

void QKxUsersControl::Logout()
{
    const int oldLevel = m_currentLevel;
    // The leaving user is captured before the reset, so the audit entry and sgLoggedOut can still
    // name them.
    const QString leaving = m_currentUser;
    if (m_currentUser != kNoUser)
        QKxUsersAudit::Logout(m_currentUser);
    if (m_store)
        m_store->Logout();
    m_currentUser = kNoUser;
    m_currentLevel = kxname::logged_out_level;
    ShowCurrentUser();
    if (m_loginDialog)
        m_loginDialog->done(kLogoutResult);
    // A logout while already logged out leaves tabs and widget states alone and emits no
    // sgLoggedOut.
    if (oldLevel != kxname::logged_out_level) {
        UpdateManagerTabs();
        emit sgUpdateWidgetsStateByLevel(kxname::logged_out_level);
    }
    if (leaving != kNoUser)
        emit sgLoggedOut(leaving);
}

// The close guard: the current user's password lets the main widget close. It does
// not log anybody out.
void QKxUsersControl::ConfirmClose()
{
    const QString password = GetWidgetText(QLatin1String(kxname::kx_edit_password), m_logoutDialog).toString();
    int ignored = 0;
    // Only the current user's password is checked. The level VerifyUser writes is not used.
    const bool right = m_store->VerifyUser(m_currentUser, password, ignored);
    QKxUsersAudit::CloseConfirmation(m_currentUser, right);
    if (right)
        m_logoutDialog->done(1);
    else
        ShowFirstWarning(m_logoutDialog);
}

int QKxUsersControl::ChangePassword(QString& message)
{
    message.clear();
    if (!m_managerDialog || !m_store)
        return PasswordNotChanged;

    const QVariant oldPassword = GetWidgetText(QLatin1String(kxname::kx_edit_old_password), nullptr);
    // isValid is false only when no old-password field exists. An empty typed old password is
    // valid and goes to VerifyUser.
    if (!oldPassword.isValid())
        return PasswordNotChanged;

    int code = PasswordChanged;
    int ignored = 0;
    const QVariant newPassword = GetWidgetText(QLatin1String(kxname::kx_edit_new_password), nullptr);
    const QVariant again = GetWidgetText(QLatin1String(kxname::kx_edit_new_password_again), nullptr);
    // Checks run in order: old password, new password present, length, repeat. For example, new
    // "secret1" with repeat "secret2" stops at NoMatchingRepeat.
    if (!m_store->VerifyUser(m_currentUser, oldPassword.toString(), ignored)) {
        // Unreachable wins over the retry delay, as in Login.
        code = m_store->Unreachable() ? StoreUnreachable : WrongOldPassword;
        if (code == StoreUnreachable)
            message = m_store->UnreachableText() + QLatin1Char('!');
        else if (m_store->RetryAfterSeconds() > 0)
            message = QStringLiteral("too many failed attempts, try again in %1 s").arg(m_store->RetryAfterSeconds());
        else
            message = QStringLiteral("wrong password!");
    } else if (!newPassword.isValid()) {
        code = NoNewPassword;
        message = QStringLiteral("please enter new password!");
    } else if (newPassword.toString().size() < QKxAccountRules::kMinimumLength) {
        code = NewPasswordTooShort;
        message = QStringLiteral("password isn't less than 3 charactor!");
    } else if (!again.isValid() || again.toString() != newPassword.toString()) {
        code = NoMatchingRepeat;
        message = QStringLiteral("The tow new passwords do not matched!");
    }
    // Each refused change is audited with its code, the current user being both the account and
    // the actor.
    if (code != PasswordChanged) {
        QKxUsersAudit::PasswordChange(m_currentUser, false, code, m_currentUser);
        return code;
    }

    // A store that cannot write leaves the old password valid: the operator is told
    // so and keeps what was typed, to try again.
    if (!m_store->ChangeOwnPassword(m_currentUser, oldPassword.toString(), newPassword.toString(), m_currentLevel)) {
        qWarning().noquote() << "users: cannot save the new password:" << m_store->LastErrorText();
        // A write failure is still told apart: an unreachable service gives StoreUnreachable,
        // anything else PasswordNotSaved.
        code = m_store->Unreachable() ? StoreUnreachable : PasswordNotSaved;
        QKxUsersAudit::PasswordChange(m_currentUser, false, code, m_currentUser);
        message = code == StoreUnreachable ? m_store->UnreachableText() + QLatin1Char('!') : kPasswordNotSaved;
        return code;
    }
    QKxUsersAudit::PasswordChange(m_currentUser, true, code, m_currentUser);
    // The three fields are cleared only after a stored change. Failures keep what was typed.
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_new_password), nullptr);
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_new_password_again), nullptr);
    SetWidgetValue(QString(), QLatin1String(kxname::kx_edit_old_password), nullptr);
    message = QStringLiteral("success to change password!");
    return PasswordChanged;
}

void QKxUsersControl::AddUser()
{
    // Called only from HandleButtonClicked, which has already checked m_store. With no manager
    // dialog the search covers the whole container.
    const QVariant idText = GetWidgetText(QLatin1String(kxname::kx_edit_new_user), m_managerDialog);
    const QString id = idText.toString();
    // A missing field, or any problem IdProblem reports, ends the call silently.
    if (!idText.isValid() || !QKxAccountRules::IdProblem(id).isEmpty())
        return;
    // The duplicate check is case sensitive and runs against all ids, GetUserIds(-1), so "Bob" can
    // be added next to "bob".
    if (m_store->GetUserIds(-1).contains(id, Qt::CaseSensitive))
        return;

    const QVariant data = GetComboData(QLatin1String(kxname::kx_cmb_add_user_level), m_managerDialog);
    // With no current level item the account gets level 1. With no level combo, GetComboData's
    // valid 0 is used.
    const int level = data.isValid() ? data.toInt() : 1;

    // Every new account starts with the FirstPassword setting, whatever level it gets.
    const bool saved = m_store->SaveUser(id, m_firstPassword, level);
    QKxUsersAudit::AccountAdded(id, level, saved, m_currentUser);
    // The manager list gains the entry only when it was saved. The combos are refreshed in any
    // case.
    if (saved && m_userList)
        m_userList->addItem(EntryText(id, level));
    emit sgUpdateUserList();
}

void QKxUsersControl::UpdateManagerTabs()
{
    // The manager dialog always shows who is logged in, kNoUser included.
    SetWidgetValue(m_currentUser, QLatin1String(kxname::kx_label_show_user), m_managerDialog);

    QTabWidget* tabs = nullptr;
    for (QWidget* widget : Find(QLatin1String(kxname::kx_tab_manager), m_managerDialog)) {
        // Only the first QTabWidget of the name is used.
        if ((tabs = qobject_cast<QTabWidget*>(widget)))
            break;
    }
    if (!tabs)
        return;
    for (QWidget* page : Find(QLatin1String(kxname::tab_users), tabs)) {
        const int index = tabs->indexOf(page);
        if (index >= 0)
            tabs->setTabEnabled(index, QKxAccountRules::IsAdministrator(m_currentLevel));
    }
}

// --- slots ---------------------------------------------------------------------------

void QKxUsersControl::OnListWidgetItemDoubleClicked(QListWidgetItem* item)
{
    if (!m_store || !item)
        return;
    // The id is recovered from the list text, which EntryText built.
    const QString id = EntryId(item->text());

    // The "root" account and the logged-in account cannot be deleted from the list.
    if (id == QLatin1String("root")) {
        QMessageBox::warning(m_managerDialog, tr("Warning"), tr("Can't delete the root user!"), QMessageBox::Ok);
        return;
    }
    if (id == m_currentUser) {
        QMessageBox::warning(m_managerDialog, tr("Warning"), QStringLiteral("Can't delete the current user!"),
                             QMessageBox::Ok);
        return;
    }
    // Guarded, because the confirmation box runs its own event loop, during which the list may be
    // deleted.
    QPointer<QListWidget> list = item->listWidget();
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        m_managerDialog, tr("Warning"), QStringLiteral("Are you sure to delete the user:%1?").arg(id),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    const bool deleted = m_store->DeleteUser(id);
    QKxUsersAudit::AccountDeleted(id, deleted, m_currentUser);
    if (!deleted)
        return;
    // The box ran an event loop of its own: the list, or the item, may be gone.
    if (list) {
        // The item is found by pointer, not by a remembered row, and removed only if it is still
        // in this list. takeItem releases it, so the delete is needed.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row) == item) {
                delete list->takeItem(row);
                break;
            }
        }
    }
    emit sgUpdateUserList();
}

void QKxUsersControl::OnUpdateUserList()
{
    if (!m_store)
        return;
    // All ids are read, with no level filter.
    const QStringList ids = m_store->GetUserIds(-1);
    if (m_store->Unreachable()) {
        // An empty list would look like a station without accounts: the list stays as
        // it was and the dialog says why it cannot be read.
        qWarning().noquote() << "users: cannot read the account list:" << m_store->LastErrorText();
        if (m_loginDialog) {
            SetWidgetValue(loginWarning(m_store->UnreachableText()), QLatin1String(kxname::kx_login_warning),
                           m_loginDialog);
            ShowFirstWarning(m_loginDialog);
        }
        return;
    }
    // Combos destroyed since the first showing are null in their guards and are skipped.
    for (const QPointer<QWidget>& widget : m_userComboBoxes) {
        auto* combo = qobject_cast<QComboBox*>(widget.data());
        if (!combo)
            continue;
        const QString current = combo->currentText();
        combo->clear();
        combo->addItems(ids);
        // The previous choice is kept when the id still exists. A non-editable combo whose user
        // has gone shows the first id instead.
        combo->setCurrentText(current);
    }
}

// --- signatures ----------------------------------------------------------------------

bool QKxUsersControl::NeedsSignature(const QObject* sender)
{
    // Any valid value of the level property asks for a signature. Sign refuses the click later if
    // the value is not an integer.
    return sender && sender->property(kxname::kx_prop_int_sign_level).isValid();
}

// The product's form "sign" when it has one, else the built-in dialog. A missing form
// is looked for once only.
QDialog* QKxUsersControl::SignDialog()
{
    // A cached dialog is reused for every signature, so AskSigner resets its fields each time.
    if (m_signDialog)
        return m_signDialog;
    if (!m_signFormLooked && m_widgets) {
        // Set before the lookup, so a product without a "sign" form goes straight to the built-in
        // dialog at later calls.
        m_signFormLooked = true;
        m_signDialog = qobject_cast<QDialog*>(m_widgets->GetWidget(QLatin1String(kxname::sign)));
        if (m_signDialog)
            return m_signDialog;
    }
    if (!m_builtInSignDialog)
        m_builtInSignDialog = builtInSignDialog();
    m_signDialog = m_builtInSignDialog;
    return m_signDialog;
}

void QKxUsersControl::OnSignAccepted()
{
    QDialog* dialog = m_signDialog;
    if (!dialog)
        return;
    QString missing;
    // Fields are checked in order: signer, password, reason. Only the first missing one is named.
    // A reason of spaces only counts as missing.
    if (fieldText(signField(dialog, kxname::kx_sign_id)).isEmpty())
        missing = tr("choose the signer");
    else if (fieldText(signField(dialog, kxname::kx_sign_password)).isEmpty())
        missing = tr("enter the password");
    else if (fieldText(signField(dialog, kxname::kx_sign_reason)).trimmed().isEmpty())
        missing = tr("a reason is required");
    if (missing.isEmpty()) {
        // Only presence is checked here. The password itself is checked by CheckSigner in Sign.
        dialog->accept();
        return;
    }
    if (QWidget* warning = signField(dialog, kxname::kx_sign_warning)) {
        setLabel(warning, missing);
        warning->show();
    }
}

bool QKxUsersControl::AskSigner(QWidget* over, const QStringList& reasons, const QString& meaning, int minimumLevel,
                                QString* id, QString* password, QString* reason)
{
    QPointer<QDialog> dialog = SignDialog();
    if (!dialog)
        return false;
    QWidget* idField = signField(dialog, kxname::kx_sign_id);
    if (auto* combo = qobject_cast<QComboBox*>(idField)) {
        // Only accounts from GetUserIds(minimumLevel) are offered, with nothing preselected, so
        // the signer must choose.
        combo->clear();
        combo->addItems(m_store->GetUserIds(minimumLevel));
        combo->setCurrentIndex(-1);
    } else {
        clearField(idField);
    }
    QWidget* reasonField = signField(dialog, kxname::kx_sign_reason);
    if (auto* combo = qobject_cast<QComboBox*>(reasonField)) {
        combo->clear();
        combo->addItems(reasons);
    }
    // Suggested reasons stay in the list, but the reason starts empty.
    clearField(reasonField);
    auto* passwordField = qobject_cast<QLineEdit*>(signField(dialog, kxname::kx_sign_password));
    if (passwordField) {
        // Echo mode is forced even on a product form, so the password never shows.
        passwordField->setEchoMode(QLineEdit::Password);
        passwordField->clear();
    }
    setLabel(signField(dialog, kxname::kx_sign_meaning), meaning);
    if (QWidget* warning = signField(dialog, kxname::kx_sign_warning)) {
        setLabel(warning, QString());
        warning->hide();
    }
    if (auto* sign = qobject_cast<QAbstractButton*>(signField(dialog, kxname::kx_button_sign)))
        connect(sign, &QAbstractButton::clicked, this, &QKxUsersControl::OnSignAccepted, Qt::UniqueConnection);
    if (auto* cancel = qobject_cast<QAbstractButton*>(signField(dialog, kxname::kx_button_sign_cancel)))
        connect(cancel, &QAbstractButton::clicked, dialog.data(), &QDialog::reject, Qt::UniqueConnection);

    // Modal to the form that holds the clicked object, and above it.
    dialog->setWindowModality(Qt::ApplicationModal);
    if (over) {
        // winId creates the native window, so windowHandle exists before exec. The transient
        // parent keeps the dialog above the clicked form's window.
        dialog->winId();
        if (dialog->windowHandle() && over->window()->windowHandle())
            dialog->windowHandle()->setTransientParent(over->window()->windowHandle());
    }
    const int result = dialog->exec();
    // If the dialog was destroyed during exec, false is returned and the outputs are left as they
    // were.
    if (!dialog)
        return false;
    *id = fieldText(idField);
    *reason = fieldText(reasonField).trimmed();
    // The password is copied out and the field cleared at once. On Cancel the copy is wiped too.
    // On acceptance Sign wipes it after CheckSigner.
    if (passwordField) {
        *password = passwordField->text();
        passwordField->clear();
    }
    clearField(reasonField);
    if (result != QDialog::Accepted) {
        wipe(*password);
        return false;
    }
    return true;
}

bool QKxUsersControl::Sign(QObject* sender, QKxSignature* signature)
{
    *signature = QKxSignature();
    // A sender with no sign level property passes with an empty signature.
    if (!NeedsSignature(sender))
        return true;
    bool levelOk = false;
    const int minimumLevel = sender->property(kxname::kx_prop_int_sign_level).toInt(&levelOk);
    // The sign-twice flag asks for two signers, one after another, each in a new dialog.
    const int signers = sender->property(kxname::kx_prop_bool_sign_twice).toBool() ? 2 : 1;
    const QStringList reasons = sender->property(kxname::kx_prop_stringlist_sign_reasons).toStringList();
    QString meaning = sender->property(kxname::kx_prop_string_sign_meaning).toString();
    if (meaning.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(sender))
            meaning = button->text();
        else if (auto* action = qobject_cast<QAction*>(sender))
            meaning = action->text();
        // Only the text taken from the button or action loses its '&' mnemonic markers, so
        // "&Delete" becomes "Delete". A meaning property is used as written.
        meaning.remove(QLatin1Char('&'));
    }
    if (!m_store || !levelOk) {
        // A refusal before any dialog is still audited, with no ids, and announced through
        // sgSignatureRefused.
        QKxUsersAudit::Signature({}, {}, meaning, {}, m_store ? QStringLiteral("invalid level") : QStringLiteral("no account store"));
        emit sgSignatureRefused(tr("signature refused: %1").arg(m_store ? tr("invalid level") : tr("no account store")));
        return false;
    }
    signature->meaning = meaning;
    QWidget* over = widgetOf(sender);
    for (int step = 1; step <= signers; ++step) {
        // With two signers the dialog shows, for example, "Delete (signature 1 of 2)" and then "2
        // of 2".
        const QString shown = signers > 1 ? tr("%1 (signature %2 of %3)").arg(meaning).arg(step).arg(signers) : meaning;
        QString id;
        QString password;
        QString reason;
        if (!AskSigner(over, reasons, shown, minimumLevel, &id, &password, &reason)) {
            qInfo().noquote() << "users: signature cancelled for" << QKxUsersAudit::Quoted(meaning);
            *signature = QKxSignature();
            return false;
        }
        int level = 0;
        // CheckSigner also gets the ids accepted so far, which is empty at the first step. Only
        // the outcome "ok" lets the signature go on.
        const QString outcome = m_store->CheckSigner(id, password, minimumLevel, signature->ids, meaning, reason, &level);
        wipe(password);
        QKxUsersAudit::Signature({ id }, { level }, meaning, { reason }, outcome);
        if (outcome != QLatin1String("ok")) {
            // Any other outcome text is shown in the refusal and the whole signature is reset, so
            // no partial signer list is returned.
            emit sgSignatureRefused(tr("signature refused: %1").arg(outcome));
            *signature = QKxSignature();
            return false;
        }
        // The three lists grow together, one entry per accepted signer, in signing order.
        signature->ids.append(id);
        signature->levels.append(level);
        signature->reasons.append(reason);
    }
    // The time is set only once all signers are accepted, and in UTC.
    signature->time = QDateTime::currentDateTimeUtc();
    return true;
}
