// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

// The settings of the user subsystem, in one table. Each is read from the "users"
// section of the application description; a member that is absent, or not a
// non-empty string, gives the built-in default. Values of this table may be
// secrets: never log them.
class QKxUsersSettings
{
public:
    enum Key {
        ConnectionPassword, // password handed to the database connection
        FirstPassword,      // password every account added in the dialog starts with
        Store,              // where the accounts live: "sqlite" (users.db), "postgresql" or "service"
        Service,            // the PostgreSQL store's service name in pg_service.conf
        Socket,             // the accounts service's socket (store "service")
        KeyCount
    };

    QKxUsersSettings() = default;
    explicit QKxUsersSettings(const QJsonObject& usersSection);

    // The "users" section of an application description.
    static QKxUsersSettings FromDescription(const QJsonObject& description);

    QString Value(Key key) const;
    // True when the accounts are the station's own users.db (store "sqlite").
    bool KeepsFile() const { return Value(Store) == QLatin1String("sqlite"); }
    static QString Name(Key key);
    static QString Default(Key key);

private:
    QJsonObject m_section;
};
