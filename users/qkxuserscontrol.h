// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "behaviours/qkxreservednames.h"
#include "users/qkxsignature.h"

class QDialog;
class QListWidget;
class QListWidgetItem;
class QWidget;
class QKxWidgetDirectory;
class QKxUsersStore;

// Who is logged in, at which level; the login, logout and administration dialogs of
// the application's .ui files, found by object name or widget key.
class QKxUsersControl : public QObject
{
    Q_OBJECT
public:
    // directory: where users.db lives, ending in a separator. widgets: where the
    // dialogs are found, and whose description holds the users settings; without it
    // no dialog is found.
    QKxUsersControl(const QString& directory, QKxWidgetDirectory* widgets, QObject* parent = nullptr);
    // The same over a store made by the caller, which the control takes over (null:
    // no store, as when the description names none that works).
    QKxUsersControl(QKxUsersStore* store, QKxWidgetDirectory* widgets, QObject* parent = nullptr);
    ~QKxUsersControl() override;

    QString CurrentUser() const { return m_currentUser; }
    int CurrentLevel() const { return m_currentLevel; }
    QKxUsersStore* Store() const { return m_store; }

    // Entry points for the executable's filter.
    void HandleButtonClicked(const QString& objectName);
    void HandleWidgetPolish(QWidget* widget);
    void HandleUserComboChanged(QObject* sender, int index);
    bool ShowLoginDialog();
    void ConfirmLogout();
    int ExecLogoutDialog();

    // The signature a click of sender needs before it goes on (kx_prop_int_sign_level):
    // the signature dialog, modal to sender's form, once or (kx_prop_bool_sign_twice)
    // twice for two different accounts. True with the signature in *signature when
    // every signer was accepted; false when the dialog was cancelled, a password was
    // wrong, a level too low or the same account signed twice. Every signer's check is
    // an audit event; the logged-in account and level stay as they are.
    bool Sign(QObject* sender, QKxSignature* signature);
    // Whether sender's clicks need a signature.
    static bool NeedsSignature(const QObject* sender);

    static QString LevelName(int level);

    // Codes of a password change. PasswordNotSaved: every check passed but the store
    // could not write the new password (database locked or read-only); the old
    // password stays valid.
    enum ChangePasswordCode {
        PasswordNotChanged = 0,
        PasswordChanged = 1,
        StoreUnreachable = 250, // the account server could not be reached or refused
        PasswordNotSaved = 251,
        NoMatchingRepeat = 252,
        NewPasswordTooShort = 253,
        NoNewPassword = 254,
        WrongOldPassword = 255,
    };

signals:
    void sgUpdateWidgetsStateByLevel(int nLevel);
    void sgUpdateUserList();
    // An operator logged in, and the one logged in logged out.
    void sgLoggedIn(const QString& id);
    void sgLoggedOut(const QString& id);
    // A signed click was refused: text says why, for the status bar.
    void sgSignatureRefused(const QString& text);

public slots:
    void OnListWidgetItemDoubleClicked(QListWidgetItem* item);
    void OnUpdateUserList();

private slots:
    void OnSignAccepted();

private:
    void Open(QKxUsersStore* store);
    QDialog* SignDialog();
    // One signer: the dialog until it is signed or cancelled; false on cancel.
    bool AskSigner(QWidget* over, const QStringList& reasons, const QString& meaning, int minimumLevel,
                   QString* id, QString* password, QString* reason);
    void Login();
    void Logout();
    int ChangePassword(QString& message);
    void AddUser();
    void UpdateManagerTabs();
    void ConfirmClose();

    QList<QWidget*> Find(const QString& name, QWidget* parent) const;
    QVariant GetWidgetText(const QString& name, QWidget* parent) const;
    QVariant GetComboData(const QString& name, QWidget* parent) const;
    void SetWidgetValue(const QVariant& value, const QString& name, QWidget* parent) const;
    void ShowFirstWarning(QWidget* parent) const;
    void ShowCurrentUser() const;
    QString EntryText(const QString& id, int level) const;
    static QString EntryId(const QString& entry);

    QString m_currentUser = QStringLiteral("nouser");
    int m_currentLevel = kxname::logged_out_level;
    QKxUsersStore* m_store = nullptr;
    // Guarded: every dialog belongs to the UI container, which may delete it (for
    // example a form closed for good); a deleted dialog is looked up again.
    QPointer<QDialog> m_loginDialog;
    QPointer<QDialog> m_managerDialog;
    QPointer<QDialog> m_logoutDialog;
    QPointer<QDialog> m_signDialog;
    // The built-in signature dialog, made when the product has no form "sign".
    QDialog* m_builtInSignDialog = nullptr;
    bool m_signFormLooked = false;
    QPointer<QListWidget> m_userList;
    QList<QPointer<QWidget>> m_userComboBoxes;
    QKxWidgetDirectory* const m_widgets;
    QString m_firstPassword;
};
