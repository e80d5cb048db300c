// SPDX-License-Identifier: MIT
#include "host/qkxsignedclick.h"

#include "users/qkxuserscontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>

namespace {

// Undoes the toggle that came with the click; the module hears of it as of any toggle.
void putBackChecked(QObject* sender)
{
    if (auto* button = qobject_cast<QAbstractButton*>(sender)) {
        if (button->isCheckable())
            button->setChecked(!button->isChecked());
    } else if (auto* action = qobject_cast<QAction*>(sender)) {
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
    }
}

} // namespace

QKxSignedClick::QKxSignedClick(QKxUsersControl* users, QObject* sender, const QKxSignature** active)
    : m_active(active)
{
    if (!QKxUsersControl::NeedsSignature(sender))
        return;
    // The dialog runs an event loop: the sender may be gone when it ends.
    QPointer<QObject> guard(sender);
    m_given = users && users->Sign(sender, &m_signature);
    if (!guard) {
        m_given = false;
        return;
    }
    if (!m_given) {
        putBackChecked(sender);
        return;
    }
    m_signed = true;
    m_previous = *m_active;
    *m_active = &m_signature;
}

QKxSignedClick::~QKxSignedClick()
{
    if (m_signed)
        *m_active = m_previous;
}
