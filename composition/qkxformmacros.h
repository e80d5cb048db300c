// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Parameters of a form: ${NAME} in a text of a .ui file stands for the value of NAME,
// ${NAME=default} for the default when NAME has no value, and $${ for a literal "${".
// The form is rewritten on its parsed elements, so a value is always character data:
// it can never add, close or change an element or attribute. Object names, class names
// and other names the shell finds objects by are never replaced.
class QKxFormMacros
{
public:
    using Values = QMap<QString, QString>;

    // What an include placeholder of the form asks for: its file or widget key and the
    // values of its kx_prop_string_macros (already expanded with the form's values).
    struct Include
    {
        QString file;
        QString macrosText;
        int line = 0;
    };

    // One parameter with no value and no default.
    struct Missing
    {
        QString name;
        int line = 0;
    };

    // The outcome of reading one form.
    struct Result
    {
        // Why the form must not be loaded (size, nesting, number of elements), or empty.
        QString limitProblem;
        // The form with every parameter replaced; empty when nothing was replaced, so
        // the original bytes load unchanged.
        QByteArray rewritten;
        // Include placeholders by object name.
        QHash<QString, Include> includes;
        // Object names of widgets whose "text" holds rich text only because of a value:
        // their labels show it as plain text.
        QSet<QString> plainTextLabels;
        QList<Missing> missing;
    };

    // Reads a form once: checks its limits, collects its include placeholders and, when
    // it holds a parameter, writes it again with the values in.
    static Result Process(const QByteArray& form, const Values& values, qint64 maxDepth, qint64 maxElements);

    // text with every parameter replaced. Names with no value and no default stay as
    // written and are appended to *missing (when given). With html, values are escaped
    // for a rich text.
    static QString Expand(const QString& text, const Values& values, QStringList* missing = nullptr,
                          bool html = false);
    // The names text refers to, and whether each has a default: name -> has default.
    static QMap<QString, bool> Names(const QString& text);

    // A JSON object whose members are all strings, as values. False with *problem set
    // for anything else.
    static bool ParseValues(const QString& json, Values* values, QString* problem);
    static bool ValuesFromObject(const QJsonObject& object, Values* values, QString* problem);
    static QString ValuesText(const Values& values);
    // "NAME=VALUE" (the value may be empty): false when NAME is no parameter name.
    static bool ParseAssignment(const QString& text, QString* name, QString* value);
    static bool IsName(const QString& name);

    // The values nearest first: a name of an earlier map wins.
    static Values Merge(const QList<Values>& nearestFirst);
};
