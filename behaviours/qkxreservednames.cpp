// SPDX-License-Identifier: MIT
#include "behaviours/qkxreservednames.h"

#include <QHash>

QStringList QKxReservedName::ClassList() const
{
    return QString::fromLatin1(classes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QVector<QKxReservedName>& QKxReservedNames::All()
{
    // Built once on first call. Each row of the table expands through one of the two macros;
    // keyword rows take the _member constant, whose text is still the bare keyword.
    static const QVector<QKxReservedName> rows = {
#define KX_RESERVED_NAME(name, kind, type, target, classes, comment)                                   \
    { kxname::name, QKxReservedName::kind, QKxReservedName::type, QKxReservedName::target, classes, comment },
#define KX_RESERVED_KEYWORD(name, kind, type, target, classes, comment)                                \
    { kxname::name##_member, QKxReservedName::kind, QKxReservedName::type, QKxReservedName::target, classes, comment },
#include "behaviours/reservednames.table"
#undef KX_RESERVED_NAME
#undef KX_RESERVED_KEYWORD
    };
    return rows;
}

const QKxReservedName* QKxReservedNames::Find(const QString& name)
{
    // The index is built once from All(). The stored pointers stay valid because the rows vector
    // is static and never changes. Of two rows with one name, the later one wins, since insert
    // replaces.
    static const QHash<QString, const QKxReservedName*> index = [] {
        QHash<QString, const QKxReservedName*> map;
        for (const QKxReservedName& row : All())
            map.insert(QString::fromLatin1(row.name), &row);
        return map;
    }();
    return index.value(name, nullptr);
}

QVector<const QKxReservedName*> QKxReservedNames::OfKind(QKxReservedName::Kind kind, const QString& within)
{
    QVector<const QKxReservedName*> rows;
    for (const QKxReservedName& row : All()) {
        if (row.kind != kind)
            continue;
        // For Description rows, within must equal the whole classes text exactly. For every other
        // kind, within is ignored.
        if (kind == QKxReservedName::Description && within != QLatin1String(row.classes))
            continue;
        rows.append(&row);
    }
    return rows;
}

QString QKxReservedNames::TypeWord(QKxReservedName::ValueType type)
{
    switch (type) {
    case QKxReservedName::Bool: return QStringLiteral("bool");
    case QKxReservedName::Int: return QStringLiteral("int");
    case QKxReservedName::Float: return QStringLiteral("float");
    case QKxReservedName::String: return QStringLiteral("string");
    case QKxReservedName::StringList: return QStringLiteral("string list");
    case QKxReservedName::Image: return QStringLiteral("image");
    case QKxReservedName::JsonObject: return QStringLiteral("object");
    case QKxReservedName::JsonArray: return QStringLiteral("array");
    case QKxReservedName::None: break;
    }
    // None, and any value outside the enum, gives an empty string.
    return QString();
}
