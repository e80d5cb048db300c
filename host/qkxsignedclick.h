// SPDX-License-Identifier: MIT
#pragma once

#include "users/qkxsignature.h"

class QObject;
class QKxUsersControl;

// The hold of a signed click (kx_prop_int_sign_level) while the executable's filter
// runs its hook: made first in the hook, it asks the users controller for the
// signature. Refused or cancelled, the click is swallowed and a checkable sender's
// checked state put back; given, the signature is the active one (*active) until the
// hook ends, so that the module's hooks can ask who signed. Nested signed clicks each
// see their own.
class QKxSignedClick
{
public:
    QKxSignedClick(QKxUsersControl* users, QObject* sender, const QKxSignature** active);
    ~QKxSignedClick();
    QKxSignedClick(const QKxSignedClick&) = delete;
    QKxSignedClick& operator=(const QKxSignedClick&) = delete;

    // False when the click must not go on.
    bool Given() const { return m_given; }

private:
    QKxSignature m_signature;
    const QKxSignature** m_active = nullptr;
    const QKxSignature* m_previous = nullptr;
    bool m_given = true;
    bool m_signed = false;
};
