// SPDX-License-Identifier: MIT
#include "behaviours/qkxkeyboard.h"
#include "behaviours/qkxreservednames.h"

#include <QDebug>
#include <QJsonArray>
#include <QProcess>

// Reads the keyboard program and its arguments from the application description and starts the
// program detached. A program member that is missing, empty or not a string gives the platform
// default. An arguments member that is not an array gives no arguments.
const char* const QKxKeyboard::ProgramKey = kxname::keyboard_program;
const char* const QKxKeyboard::ArgumentsKey = kxname::keyboard_arguments;

QString QKxKeyboard::DefaultProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral("osk.exe");
#else
    return QStringLiteral("onboard");
#endif
}

QString QKxKeyboard::Program(const QJsonObject& description)
{
    const QString program = description.value(QLatin1String(ProgramKey)).toString();
    return program.isEmpty() ? DefaultProgram() : program;
}

QStringList QKxKeyboard::Arguments(const QJsonObject& description)
{
    QStringList arguments;
    const QJsonArray array = description.value(QLatin1String(ArgumentsKey)).toArray();
    for (const QJsonValue& entry : array) {
        // Non-string entries are dropped one by one, so ["-x", 3] gives just -x.
        if (entry.isString())
            arguments.append(entry.toString());
    }
    return arguments;
}

bool QKxKeyboard::Launch(const QJsonObject& description)
{
    const QString program = Program(description);
    const QStringList arguments = Arguments(description);
    // Not waited for: the GUI thread goes on serving the window the operator types into.
    if (QProcess::startDetached(program, arguments))
        return true;
    // Reached when the process could not be started at all, for example when the program is not
    // found.
    qWarning() << "On-screen keyboard could not be started:" << program << arguments;
    return false;
}
