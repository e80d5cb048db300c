// SPDX-License-Identifier: MIT
#include "secretinput.h"

#include <QByteArray>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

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
    if (line.endsWith('\r'))
        line.chop(1);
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

    termios saved {};
    const bool haveSettings = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveSettings) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = readLine(stdin, line);
    if (haveSettings)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);

    if (ok)
        *ok = read;
    return QString::fromUtf8(line);
}
