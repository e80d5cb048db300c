// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Starts the on-screen keyboard for the dialogs' keyboard button.
//
// Which program runs is a setting of the application description (app.json):
//   "keyboard_program":   the program, a bare name looked up in PATH or a path;
//                         default "onboard" on Linux, "osk.exe" on Windows
//   "keyboard_arguments": its arguments, an array of strings (optional)
// The program and its arguments are handed to the system one by one, never through
// a shell, so no text of the description is ever parsed as a command line.
class QKxKeyboard
{
public:
    static const char* const ProgramKey;
    static const char* const ArgumentsKey;

    static QString DefaultProgram();
    static QString Program(const QJsonObject& description);
    static QStringList Arguments(const QJsonObject& description);

    // Starts the configured program detached and returns at once. A program that
    // cannot be started is logged as a warning; false then, and nothing else happens.
    static bool Launch(const QJsonObject& description);
};
