// SPDX-License-Identifier: MIT
#include "behaviours/qkxuictrl.h"

#include "composition/qkxuicontainer.h"

// TODO(behaviours): edit persistence and level gating land with their issue.
QKxUiCtrl::QKxUiCtrl(const QString& uiDirectory, QKxUiContainer* container)
    : m_uiDirectory(uiDirectory)
    , m_container(container)
{
}

QKxUiCtrl::~QKxUiCtrl() = default;

void QKxUiCtrl::UpdateWidgetsStateByLevel(int) {}
QJsonValue QKxUiCtrl::SaveWidgetValue(QWidget*) { return QJsonValue(); }
void QKxUiCtrl::RestoreWidgetValue(QWidget*, const QJsonValue&) {}
void QKxUiCtrl::OnSaveUiEdit() {}
void QKxUiCtrl::OnRestoreEdit(QWidget*) {}
