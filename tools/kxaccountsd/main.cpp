// SPDX-License-Identifier: MIT
// kxaccountsd: the accounts service of kxshell. Owns the account store and answers
// the shell, kxusers and controllers on a local socket.
#include "groupid.h"
#include "listensocket.h"
#include "qkxaccountsservice.h"
#include "users/qkxaudittrail.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sodium.h>
#include <sys/stat.h>

namespace {

const char kUsage[] =
    "Usage: kxaccountsd (--db DIR | --service NAME) [--socket PATH] [--group NAME] [--idle SECONDS]\n"
    "                   [--audit FILE]\n"
    "The accounts service of kxshell: owns the account store and answers the shell,\n"
    "kxusers and controllers of the operators' group on a local socket.\n"
    "\n"
    "  --db DIR          directory of users.db (created private to this account)\n"
    "  --service NAME    keep the accounts in the PostgreSQL store of this\n"
    "                    pg_service.conf service instead\n"
    "  --socket PATH     where to listen (default /run/kxshell/accounts.sock); a socket\n"
    "                    handed over by the service manager is taken instead\n"
    "  --group NAME      the operators' group (name or number, default kxshell); only\n"
    "                    its members and root get an answer\n"
    "  --idle SECONDS    a session unused this long ends (default 1800; 0: never)\n"
    "  --audit FILE      the chained audit trail this service appends every event to\n"
    "                    (default with --db: DIR/audit.jsonl; with --service: none);\n"
    "                    written only while it belongs to this account or root\n";

void printError(const QString& text)
{
    std::fprintf(stderr, "kxaccountsd: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    // Nothing this service makes is for anybody else.
    ::umask(077);
    // A write to a peer that has gone away then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // libsodium must be initialised before any of its calls; a negative result ends the service
    // with exit code 1.
    if (sodium_init() < 0) {
        printError(QStringLiteral("cannot initialise libsodium"));
        return 1;
    }

    QCommandLineParser parser;
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption service(QStringLiteral("service"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption socket(QStringLiteral("socket"), QString(), QStringLiteral("PATH"),
                                    QStringLiteral("/run/kxshell/accounts.sock"));
    const QCommandLineOption group(QStringLiteral("group"), QString(), QStringLiteral("NAME"),
                                   QStringLiteral("kxshell"));
    const QCommandLineOption idle(QStringLiteral("idle"), QString(), QStringLiteral("SECONDS"), QStringLiteral("1800"));
    // Help is declared by hand rather than with addHelpOption, so that the hand-written kUsage is
    // what is printed.
    const QCommandLineOption help(QStringList{ QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption audit(QStringLiteral("audit"), QString(), QStringLiteral("FILE"));
    parser.addOptions({ db, service, socket, group, idle, help, audit });
    // Exit codes: 2 for wrong usage, 1 for a failure while starting, 0 after printing help.
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        printError(parser.errorText().isEmpty() ? QStringLiteral("unexpected arguments") : parser.errorText());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Exactly one store must be named: both set or neither set compare equal and end with code 2.
    if (parser.isSet(db) == parser.isSet(service)) {
        printError(QStringLiteral("name the store: --db DIR or --service NAME"));
        return 2;
    }
    bool ok = false;
    const int seconds = parser.value(idle).toInt(&ok);
    // The bound is one day: 86400 passes, while 86401, -1 or "abc" fail; 0 passes and, as the
    // usage says, means sessions never end for idleness.
    if (!ok || seconds < 0 || seconds > 24 * 3600) {
        printError(QStringLiteral("--idle needs a number of seconds from 0 to 86400"));
        return 2;
    }

    QKxAccountsService::Options options;
    // The group is resolved once, at start; a number is taken as it stands.
    if (!LookUpGroupId(parser.value(group), &options.group)) {
        printError(QStringLiteral("no group %1").arg(parser.value(group)));
        return 1;
    }
    options.idleSeconds = seconds;
    // Qt would place a relative name in the temporary directory.
    options.socketPath = QFileInfo(parser.value(socket)).absoluteFilePath();
    // Looked up even when --socket is given: when a descriptor was handed over, Start listens on
    // it and uses the path only in its error text.
    options.listenDescriptor = HandedOverListenSocket();
    // Empty unless --service is set; Start picks the PostgreSQL store exactly when this is
    // non-empty.
    options.pgService = parser.value(service);
    if (parser.isSet(db)) {
        QString directory = parser.value(db);
        if (!QFileInfo(directory).isDir()) {
            printError(QStringLiteral("no directory %1").arg(directory));
            return 1;
        }
        // The trailing slash lets the trail's file name be appended directly: "data" becomes
        // "data/" followed by QKxAuditTrail::FileName.
        if (!directory.endsWith(QLatin1Char('/')))
            directory += QLatin1Char('/');
        options.directory = directory;
        // Only --db gets a default trail; with --service the trail stays empty unless --audit
        // names one.
        options.auditTrail = directory + QLatin1String(QKxAuditTrail::FileName);
    }
    // An explicit --audit overrides the --db default and is made absolute, like the socket path.
    if (parser.isSet(audit))
        options.auditTrail = QFileInfo(parser.value(audit)).absoluteFilePath();

    QKxAccountsService accounts;
    QString error;
    if (!accounts.Start(options, error)) {
        printError(error);
        return 1;
    }
    // Start only opens the store and listens; every request is then served from the event loop.
    return app.exec();
}
