// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The names of behaviours/reservednames.table as constants: kxname::kx_prop_int_user_level
// is the text "kx_prop_int_user_level".
namespace kxname {
#define KX_RESERVED_NAME(name, kind, type, target, classes, comment) constexpr char name[] = #name;
// A name that is a C++ keyword: kxname::default_member is the text "default".
#define KX_RESERVED_KEYWORD(name, kind, type, target, classes, comment) constexpr char name##_member[] = #name;
#include "behaviours/reservednames.table"
#undef KX_RESERVED_NAME
#undef KX_RESERVED_KEYWORD

// The login level while nobody is logged in: the level the shell starts at and returns
// to on logout.
constexpr int logged_out_level = 1;
} // namespace kxname

// One row of the table of reserved names.
struct QKxReservedName
{
    enum Kind { Object, Property, Description, FormKey };
    enum ValueType { None, Bool, Int, Float, String, StringList, Image, JsonObject, JsonArray };
    enum Target { NoTarget, Form, Widget };

    const char* name;
    Kind kind;
    ValueType type;
    Target target;
    // Classes acted on (objects, properties) or the enclosing member (description).
    const char* classes;
    const char* comment;

    QStringList ClassList() const;
};

// Read access to the table of reserved names.
class QKxReservedNames
{
public:
    static const QVector<QKxReservedName>& All();
    // The row of an exact name, or null.
    static const QKxReservedName* Find(const QString& name);
    // The rows of one kind (for description members: those under the given member).
    static QVector<const QKxReservedName*> OfKind(QKxReservedName::Kind kind, const QString& within = QString());
    static QString TypeWord(QKxReservedName::ValueType type);
};
