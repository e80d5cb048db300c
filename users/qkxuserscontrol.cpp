// SPDX-License-Identifier: MIT
#include "users/qkxuserscontrol.h"

// TODO(users): the user store and the dialogs land with their issue.
QKxUsersControl::QKxUsersControl(const QString&, QObject* parent)
    : QObject(parent)
{
}

QKxUsersControl::~QKxUsersControl() = default;

void QKxUsersControl::HandleButtonClicked(const QString&, QKxApplication*) {}
void QKxUsersControl::HandleWidgetPolish(QWidget*, QKxApplication*) {}
void QKxUsersControl::HandleUserComboChanged(QObject*, int, QKxApplication*) {}
bool QKxUsersControl::ShowLoginDialog(QKxApplication*) { return false; }
void QKxUsersControl::ConfirmLogout(QKxApplication*) {}
int QKxUsersControl::ExecLogoutDialog(QKxApplication*) { return 1; }
QString QKxUsersControl::LevelName(int level)
{
    return level >= 5 ? QStringLiteral("管理员") : QStringLiteral("操作员");
}
void QKxUsersControl::OnListWidgetItemDoubleClicked(QListWidgetItem*) {}
void QKxUsersControl::OnUpdateUserList() {}
