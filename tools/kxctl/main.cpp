// SPDX-License-Identifier: MIT
// kxctl: a reference application controller for the shell's controller link.
#include "qkxcontroller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Three of the shell's 5 s retries fit in this default.
constexpr int DefaultWaitConnectMs = 15000;

// Printed by --help after Qt's own usage lines; the exit codes listed here are the QKxController
// values the program returns.
const char Description[] =
    "A reference application controller. The shell connects to a local server named\n"
    "after its application (the executable's base name) and reports itself every\n"
    "500 ms; kxctl is that server.\n"
    "\n"
    "Commands:\n"
    "  listen <app>               print every report and message until stopped; each\n"
    "                             line of standard input holding a JSON object (or an\n"
    "                             array of objects, written at once) is sent to the\n"
    "                             connected shells\n"
    "  send <app> <json>...       send JSON objects, back to back in one write\n"
    "  respond <app> 2|5 <json>   send a response to the main module (\"cmd\" 2 or 5)\n"
    "  quit <app>                 tell the shell to quit (\"cmd\" 4)\n"
    "\n"
    "The shell is the client: send, respond and quit wait for it to connect (it retries\n"
    "every 5 s) and report itself, send, and exit.\n"
    "\n"
    "The socket is <app> in the temporary directory ($TMPDIR, else /tmp). listen removes\n"
    "a socket left there by a controller that died, and refuses to start when anything\n"
    "else (a file, a directory, a link) has that name.\n"
    "\n"
    "Exit codes: 0 done (also listen stopped by Ctrl+C or SIGTERM), 1 usage or input\n"
    "error, 2 cannot listen or write, 3 timed out (no shell connected, or fewer reports\n"
    "than --count) or interrupted before sending.";

// Every argument problem goes through here, so all of them print to standard error and end with
// exit code 1.
int usageError(const QString& text)
{
    std::fprintf(stderr, "kxctl: %s\nTry 'kxctl --help'.\n", qPrintable(text));
    return QKxController::UsageError;
}

// fromJson gives a null document on a syntax error, and the message then includes the offset Qt
// reports; valid JSON that is an array or a scalar is refused separately, because each argument
// must become exactly one frame.
bool parseObject(const QString& text, QJsonObject* object, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (document.isNull()) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2): %3")
                     .arg(parseError.errorString())
                     .arg(parseError.offset)
                     .arg(text);
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object: %1").arg(text);
        return false;
    }
    *object = document.object();
    return true;
}

// Written by the signal handler at [1] and read by the event loop at [0]; it is global because a
// signal handler receives only the signal number.
int g_signalPipe[2] = {-1, -1};

// Only write() runs in the handler, as it is async-signal-safe; the real work happens later in the
// notifier's slot. The handler is installed only after the pair exists, so the descriptor is valid
// here.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Ctrl+C and SIGTERM end the event loop normally, so the server removes its socket
// file instead of leaving a stale one behind.
void stopOnSignals(QKxController* controller)
{
    // When the pair cannot be made, no handler is installed and Ctrl+C keeps its default action,
    // ending the process without removing the socket file.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, controller);
    QObject::connect(notifier, &QSocketNotifier::activated, controller, [notifier, controller] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        // Later signals write further bytes, but with the notifier disabled they are never acted
        // on; interrupt only has to run once.
        notifier->setEnabled(false);
        controller->interrupt();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls interrupted by the signal from failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// An unset option leaves the default in value; text that is not a whole number, or a negative one,
// is refused, and the caller then exits with a usage error.
bool parseMs(const QCommandLineParser& parser, const QCommandLineOption& option, int* value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    return ok && *value >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxctl"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("listen, send, respond or quit"));
    parser.addPositionalArgument(QStringLiteral("app"),
                                 QStringLiteral("the application's name: a plain name, without '/'"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object per line instead of a log."));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("listen: exit after <n> reports."), QStringLiteral("n"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("listen: stop after <ms>; with --count, exit 3 when fewer reports came."),
        QStringLiteral("ms"));
    const QCommandLineOption waitOption(
        QStringLiteral("wait-connect"),
        QStringLiteral("send, respond, quit: wait at most <ms> for the shell (default %1).")
            .arg(DefaultWaitConnectMs),
        QStringLiteral("ms"));
    parser.addOptions({jsonOption, countOption, timeoutOption, waitOption});

    // parse fails on unknown options and on options missing their value.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return QKxController::Ok;
    }

    const QStringList args = parser.positionalArguments();
    // Both positionals are checked here, before the command is known, so every command needs an
    // application name.
    if (args.size() < 2)
        return usageError(QStringLiteral("a command and an application name are required"));
    const QString command = args.at(0);

    QKxController::Options options;
    options.name = args.at(1);
    options.json = parser.isSet(jsonOption);
    if (options.name.isEmpty())
        return usageError(QStringLiteral("the application name is empty"));
    // The name becomes a path under the temporary directory, so a name with '/' or "." or ".."
    // would point elsewhere.
    if (!QKxController::IsPlainName(options.name))
        return usageError(QStringLiteral("\"%1\" is not an application name (a plain name, without '/')")
                              .arg(options.name));

    QString error;
    int waitMs = DefaultWaitConnectMs;
    // Checked for every command, so a malformed --wait-connect is a usage error even with listen,
    // which ignores it.
    if (!parseMs(parser, waitOption, &waitMs))
        return usageError(QStringLiteral("--wait-connect takes a number of milliseconds"));

    if (command == QLatin1String("listen")) {
        if (args.size() != 2)
            return usageError(QStringLiteral("listen takes only the application name"));
        // A count of 0 means no limit, and a timeout of 0 starts no timer, so listen then runs
        // until stopped.
        if (!parseMs(parser, countOption, &options.count))
            return usageError(QStringLiteral("--count takes a number"));
        if (!parseMs(parser, timeoutOption, &options.timeoutMs))
            return usageError(QStringLiteral("--timeout takes a number of milliseconds"));
        // Standard input is read only by listen; one-shot commands never look at it.
        options.readStdin = true;
    } else if (command == QLatin1String("send")) {
        if (args.size() < 3)
            return usageError(QStringLiteral("send needs at least one JSON object"));
        // Every object is parsed before anything is sent, so one bad argument sends nothing.
        for (int i = 2; i < args.size(); ++i) {
            QJsonObject object;
            if (!parseObject(args.at(i), &object, &error))
                return usageError(error);
            options.oneShot.append(object);
        }
    } else if (command == QLatin1String("respond")) {
        // The command number overwrites any "cmd" already in the object: respond app 5
        // '{"cmd":9,"a":1}' sends {"a":1,"cmd":5}.
        if (args.size() != 4)
            return usageError(QStringLiteral("respond needs 2 or 5 and one JSON object"));
        const QString cmd = args.at(2);
        if (cmd != QLatin1String("2") && cmd != QLatin1String("5"))
            return usageError(QStringLiteral("a response is cmd 2 or 5, not %1").arg(cmd));
        QJsonObject object;
        if (!parseObject(args.at(3), &object, &error))
            return usageError(error);
        object.insert(QStringLiteral("cmd"), cmd.toInt());
        options.oneShot.append(object);
    } else if (command == QLatin1String("quit")) {
        if (args.size() != 2)
            return usageError(QStringLiteral("quit takes only the application name"));
        options.oneShot.append(QJsonObject{{QStringLiteral("cmd"), 4}});
    } else {
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    // For one-shot commands the timer measures the wait for a reporting shell; --wait-connect 0
    // starts no timer, so the program waits indefinitely.
    if (!options.oneShot.isEmpty())
        options.timeoutMs = waitMs;

    QKxController controller(options);
    // The controller's exit code becomes the value app.exec returns below.
    QObject::connect(&controller, &QKxController::finished, &app, &QCoreApplication::exit);
    // Handlers go in before listening, so a signal at any point after this line still ends through
    // finish and the event loop.
    stopOnSignals(&controller);
    // Failing to listen is exit code 2; the reason has already been printed.
    if (!controller.start())
        return QKxController::ListenError;
    return app.exec();
}
