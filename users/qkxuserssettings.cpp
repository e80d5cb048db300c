// SPDX-License-Identifier: MIT
#include "users/qkxuserssettings.h"
#include "behaviours/qkxreservednames.h"

#include <QJsonValue>

namespace {

// One row of the table: a key, the member name looked up in the "users" section, and the value
// Value falls back to.
struct Setting
{
    QKxUsersSettings::Key key;
    const char* name;
    const char* defaultValue;
};

// Member names of the description's "users" section, with the values an installation
// gets when it sets nothing.
const Setting kSettings[] = {
    { QKxUsersSettings::ConnectionPassword, kxname::connection_password, "mirbelt_gatekeeperxyzq" },
    { QKxUsersSettings::FirstPassword, kxname::first_password, "470819" },
    { QKxUsersSettings::Store, kxname::store, "sqlite" },
    { QKxUsersSettings::Service, kxname::service, "kxshell" },
    { QKxUsersSettings::Socket, kxname::socket, "/run/kxshell/accounts.sock" },
};
// Only the count is checked, so adding a key without its row, or a row without a key, stops the
// build.
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == QKxUsersSettings::KeyCount,
              "every key needs one row");

// Scans the rows in order and returns the first whose key matches.
const Setting& settingOf(QKxUsersSettings::Key key)
{
    for (const Setting& setting : kSettings) {
        if (setting.key == key)
            return setting;
    }
    return kSettings[0];
}

} // namespace

QKxUsersSettings::QKxUsersSettings(const QJsonObject& usersSection)
    : m_section(usersSection)
{
}

QKxUsersSettings QKxUsersSettings::FromDescription(const QJsonObject& description)
{
    return QKxUsersSettings(description.value(QLatin1String(kxname::users)).toObject());
}

QString QKxUsersSettings::Value(Key key) const
{
    // A member that is missing, not a string or empty falls back to the default: {"store": ""} or
    // {"store": 1} both give "sqlite".
    const QJsonValue value = m_section.value(Name(key));
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return Default(key);
}

QString QKxUsersSettings::Name(Key key)
{
    return QString::fromLatin1(settingOf(key).name);
}

QString QKxUsersSettings::Default(Key key)
{
    return QString::fromLatin1(settingOf(key).defaultValue);
}
