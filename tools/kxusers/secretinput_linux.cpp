// SPDX-License-Identifier: MIT
#include "secretinput.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal settings to put back when a signal ends the program while echo is off.
termios g_savedTerminal {};
// Signals that end the process by default; each gets the restoring handler only while echo is off.
const int kRestoringSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

// Puts the saved settings back, then returns the signal to its default action and raises it again,
// so the process still ends as that signal would end it.
extern "C" void restoreTerminalAndRaise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of raw bytes without its end of line; false at end of input.
bool readLine(FILE* stream, QByteArray& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(stream)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(static_cast<char>(c));
    }
    // Drops one trailing carriage return, so a line ended by "\r\n" gives the same bytes as one
    // ended by "\n".
    if (line.endsWith('\r'))
        line.chop(1);
    // An empty line still returns true; false comes only when end of input is reached before any
    // byte.
    return any;
}

} // namespace

bool InputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

QString ReadSecret(const QString& prompt, bool* ok)
{
    QByteArray line;
    if (!InputIsTerminal()) {
        const bool read = readLine(stdin, line);
        if (ok)
            *ok = read;
        return QString::fromUtf8(line);
    }

    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);

    // The settings are saved before the handlers are installed because the handler restores from
    // them; if tcgetattr fails, the line is read with echo unchanged.
    const bool haveSettings = tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
    struct sigaction previous[sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0])] {};
    if (haveSettings) {
        struct sigaction restore {};
        restore.sa_handler = restoreTerminalAndRaise;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0]); ++i)
            sigaction(kRestoringSignals[i], &restore, &previous[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL keeps echoing the newline, so the cursor moves on although the typed characters
        // stay hidden.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = readLine(stdin, line);
    if (haveSettings) {
        // The terminal is restored before the earlier handlers return, so a signal arriving in
        // between only restores settings that are already back.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        for (size_t i = 0; i < sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0]); ++i)
            sigaction(kRestoringSignals[i], &previous[i], nullptr);
    }

    if (ok)
        *ok = read;
    return QString::fromUtf8(line);
}
