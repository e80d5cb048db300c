// SPDX-License-Identifier: MIT
#include "qkxuserstool.h"
#include "tooloutput.h"

#include "behaviours/jsonfile.h"
#include "behaviours/regularfile.h"
#include "behaviours/statefile.h"
#include "qkxusersexchange.h"
#include "realuser.h"
#include "host/qkxstatedirectory.h"
#include "secretinput.h"
#include "users/qkxaccountrules.h"
#include "users/qkxaudittrail.h"
#include "users/qkxusersaudit.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersmanager.h"
#include "users/qkxuserspgmanager.h"
#include "users/qkxusersservicestore.h"
#include "users/qkxusersstore.h"
#include "users/qkxuserssettings.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QTextStream>

#include <cstdio>

using namespace kxusers;

namespace {

// The description the shell beside this program reads, by the shell's own rule: the
// file named after the application in ui/, else ui/app.json.
QJsonObject shellDescription(const QString& programDirectory, const QString& appName)
{
    // ui/NAME.json is preferred. When it is missing, ui/app.json is read without a check, so a
    // missing fallback is whatever ReadJsonFile gives for an absent file.
    const QString ui = programDirectory + QStringLiteral("ui/");
    QString path = ui + appName + QStringLiteral(".json");
    if (!QFile::exists(path))
        path = ui + QStringLiteral("app.json");
    return ReadJsonFile(path);
}

// The shell's application name is the base name of its executable: a plain name, never
// a path.
bool isPlainName(const QString& name)
{
    // The name becomes a file name under ui/. A leading dot (which covers "." and "..") and either
    // separator are refused, so "../x" or "a/b" cannot reach outside that directory.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\'));
}

QString withSeparator(QString path)
{
    // Either separator counts as already present, so "C:\\dir\\" is kept as it is and "dir"
    // becomes "dir/".
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path;
}

bool parseLevel(const QString& text, int& level)
{
    // The level is overwritten even on failure, where toInt gives 0, but every caller returns on
    // false. Negative numbers are accepted: "-2" gives -2, while "abc" or "1.5" fail.
    bool ok = false;
    level = text.toInt(&ok);
    return ok;
}

} // namespace

QString QKxUsersTool::UsageText()
{
    // KX_SHELL_NAME is spliced into the literal at compile time, so it must expand to a string
    // literal.
    return QStringLiteral(
        "Usage: kxusers [--db DIR] [--app NAME] COMMAND [ID] [options]\n"
        "Manages the operator accounts of kxshell (users.db).\n"
        "\n"
        "Commands:\n"
        "  add ID [--level N]   add an account (level 1 unless given); asks for its password\n"
        "  passwd ID            set a new password for an account\n"
        "  delete ID            delete an account (root cannot be deleted)\n"
        "  list [--min-level N] list the accounts with their levels\n"
        "  verify ID            check a password; exit 0 when it is right\n"
        "  import PATH          copy the accounts of the users.db at PATH into the store\n"
        "  export PATH          copy the accounts of the store into the users.db at PATH\n"
        "                       (created when missing); an id there already is kept\n"
        "                       unless --replace is given\n"
        "  audit verify [FILE]  check the chain of the audit trail (default: audit.jsonl\n"
        "                       beside users.db); exit 0 intact, 1 broken (the first\n"
        "                       broken line is named)\n"
        "  audit show [FILE] [--since TIME] [--id ID] [--json]\n"
        "                       print the trail's events, from TIME (ISO 8601, UTC\n"
        "                       unless it names a zone) on, of the account ID; --json\n"
        "                       prints the records as stored\n"
        "\n"
        "Options:\n"
        "  --db DIR             directory of users.db (default: where the shell beside this\n"
        "                       program keeps it: the state_dir of its description, else\n"
        "                       the first existing dll_paths entry there, else this\n"
        "                       program's directory)\n"
        "  --app NAME           the shell's application name (default: " KX_SHELL_NAME "); its\n"
        "                       description is ui/NAME.json beside this program, else\n"
        "                       ui/app.json\n"
        "  --service NAME       work on the PostgreSQL store of this pg_service.conf\n"
        "                       service (default: the store the description selects)\n"
        "  --socket PATH        work through the accounts service kxaccountsd listening at\n"
        "                       PATH (default: as the description's \"users\" section says)\n"
        "  --as ID              through the accounts service: log in as the administrator\n"
        "                       ID first (its password is asked before any other); add,\n"
        "                       delete and passwd of another account need it, except the\n"
        "                       first account of an empty store, which root adds alone\n"
        "  --replace            import/export: overwrite accounts that exist already\n"
        "  --help               show this text\n"
        "\n"
        "Passwords are read from the terminal without echo, or, when standard input is not\n"
        "a terminal, one per line from standard input. They are never taken from the\n"
        "command line. Ids and passwords have at least 3 characters. Through the accounts\n"
        "service, passwd without --as changes the account's own password and asks the old\n"
        "one first.\n");
}

QString QKxUsersTool::DefaultDirectory(const QString& programDirectory, const QString& appName)
{
    // The lookup order is the description's state_dir, then the first existing dll_paths entry,
    // then the program's own directory. Only the last two are given a trailing separator here.
    const QString directory = withSeparator(programDirectory);
    const QJsonObject description = shellDescription(directory, appName);
    const QString stateDir = QKxStateDirectory::FromDescription(description);
    if (!stateDir.isEmpty())
        return stateDir;
    // The shell's own rule for its library search directories, whose first entry holds
    // users.db.
    const QJsonArray paths = description.value(QStringLiteral("dll_paths")).toArray();
    // Entries that are not strings become empty and are passed over, as are directories that do
    // not exist. The first one that exists wins, even if later entries also exist.
    for (const QJsonValue& entry : paths) {
        const QString path = entry.toString();
        if (!path.isEmpty() && QDir(path).exists())
            return withSeparator(path);
    }
    return directory;
}

int QKxUsersTool::Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    // With this mode a single-dash word is a long option, so "-db DIR" means the same as "--db
    // DIR".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("DIR"));
    // The default means value(appOption) is never empty unless an empty name is given explicitly,
    // which isPlainName then refuses.
    const QCommandLineOption appOption(QStringLiteral("app"), QString(), QStringLiteral("NAME"),
                                       QStringLiteral(KX_SHELL_NAME));
    const QCommandLineOption levelOption(QStringLiteral("level"), QString(), QStringLiteral("N"));
    const QCommandLineOption minLevelOption(QStringLiteral("min-level"), QString(), QStringLiteral("N"));
    const QCommandLineOption helpOption(QStringList{ QStringLiteral("h"), QStringLiteral("help") });
    // Every option is accepted with every command. Options that do not apply, such as --level with
    // list or --replace with add, are parsed and then ignored.
    parser.addOptions({ dbOption, appOption, levelOption, minLevelOption, helpOption });
    const QCommandLineOption serviceOption(QStringLiteral("service"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption replaceOption(QStringLiteral("replace"));
    const QCommandLineOption socketOption(QStringLiteral("socket"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption asOption(QStringLiteral("as"), QString(), QStringLiteral("ID"));
    parser.addOptions({ serviceOption, replaceOption, socketOption, asOption });
    const QCommandLineOption sinceOption(QStringLiteral("since"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption idOption(QStringLiteral("id"), QString(), QStringLiteral("ID"));
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    parser.addOptions({ sinceOption, idOption, jsonOption });

    // Parse errors, such as an unknown option or a missing value, put the usage text on stderr and
    // return kWrongUse. --help puts it on stdout and returns kDone.
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        std::fputs(UsageText().toLocal8Bit().constData(), stderr);
        return kWrongUse;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(UsageText().toLocal8Bit().constData(), stdout);
        return kDone;
    }

    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    // The audit commands need only the trail file, so they are handled before any store is opened.
    // Neither the directory check nor the --db/--service/--socket exclusion below applies to them.
    if (command == QLatin1String("audit")) {
        const QString appName = parser.value(appOption);
        if (!isPlainName(appName)) {
            printError(QStringLiteral("--app needs the shell's name, not a path: %1").arg(appName));
            return kWrongUse;
        }
        // FILE is the third positional argument, after "audit" and the subcommand. Without it, the
        // trail is looked for in --db's directory or the default directory. Here, unlike the
        // account commands, a --db naming the database file is not turned into its directory.
        QString file = positional.value(2);
        if (file.isEmpty()) {
            const QString directory = parser.isSet(dbOption)
                ? withSeparator(parser.value(dbOption))
                : DefaultDirectory(withSeparator(QCoreApplication::applicationDirPath()), appName);
            file = directory + QLatin1String(QKxAuditTrail::FileName);
        }
        const QString sub = positional.value(1);
        // This refuses more than three positionals and a missing or unknown subcommand. It also
        // refuses the filtering options (--since, --id, --json) used with verify, which takes none
        // of them.
        if (positional.size() > 3 || (sub != QLatin1String("verify") && sub != QLatin1String("show"))
            || (sub == QLatin1String("verify")
                && (parser.isSet(sinceOption) || parser.isSet(idOption) || parser.isSet(jsonOption)))) {
            printError(QStringLiteral("wrong use of 'audit': audit verify [FILE] or audit show [FILE] [--since TIME] "
                                      "[--id ID] [--json]"));
            return kWrongUse;
        }
        if (sub == QLatin1String("verify"))
            return AuditVerify(file);
        QDateTime since;
        if (parser.isSet(sinceOption)) {
            // A full ISO timestamp, with optional milliseconds, is tried first. If that fails, a
            // bare date is taken as its midnight in UTC. Anything else is a wrong use.
            since = QDateTime::fromString(parser.value(sinceOption), Qt::ISODateWithMs);
            if (!since.isValid())
                since = QDateTime(QDate::fromString(parser.value(sinceOption), Qt::ISODate), QTime(0, 0), Qt::UTC);
            if (!since.isValid()) {
                printError(QStringLiteral("--since needs a time such as 2026-12-14T08:00:00Z or a date"));
                return kWrongUse;
            }
            // A timestamp written without a zone parses as local time. It is relabelled UTC with
            // the same clock reading, not shifted, as the usage text promises.
            if (since.timeSpec() == Qt::LocalTime)
                since.setTimeSpec(Qt::UTC);
        }
        // An absent --id becomes a null string, which AuditShow tests with isNull. So "--id ''"
        // still filters, and matches only records listing an empty id.
        return AuditShow(file, since, parser.isSet(idOption) ? parser.value(idOption) : QString(),
                         parser.isSet(jsonOption));
    }
    // For import and export the second slot carries the PATH, not an account id. The expected
    // count includes the command itself: "add bob" has 2 positionals and "list" has 1, so "list x"
    // is refused.
    const bool needsId = command == QLatin1String("add") || command == QLatin1String("passwd")
        || command == QLatin1String("delete") || command == QLatin1String("verify")
        || command == QLatin1String("import") || command == QLatin1String("export");
    const int expected = needsId ? 2 : 1;
    if ((!needsId && command != QLatin1String("list")) || positional.size() != expected) {
        if (command.isEmpty())
            printError(QStringLiteral("no command given"));
        else
            printError(QStringLiteral("wrong use of '%1'").arg(command));
        std::fputs(UsageText().toLocal8Bit().constData(), stderr);
        return kWrongUse;
    }

    // add uses level 1 when --level is absent. minimumLevel stays -1 when --min-level is absent,
    // the same value Add passes to GetUserIds.
    int level = 1;
    if (parser.isSet(levelOption) && !parseLevel(parser.value(levelOption), level)) {
        printError(QStringLiteral("--level needs a whole number"));
        return kWrongUse;
    }
    int minimumLevel = -1;
    if (parser.isSet(minLevelOption) && !parseLevel(parser.value(minLevelOption), minimumLevel)) {
        printError(QStringLiteral("--min-level needs a whole number"));
        return kWrongUse;
    }

    // The same check the audit branch made, repeated because that branch has already returned.
    const QString appName = parser.value(appOption);
    if (!isPlainName(appName)) {
        printError(QStringLiteral("--app needs the shell's name, not a path: %1").arg(appName));
        return kWrongUse;
    }
    const QString programDirectory = withSeparator(QCoreApplication::applicationDirPath());

    QString directory;
    // An explicit --db is taken as given. Only a path naming the database file itself is turned
    // into its directory, and no state-directory files are prepared for it.
    if (parser.isSet(dbOption)) {
        directory = parser.value(dbOption);
        // A path naming the file itself stands for its directory.
        const QFileInfo info(directory);
        if (!info.isDir() && info.fileName() == QLatin1String(statefile::UsersDatabaseName))
            directory = info.path();
    } else {
        // Without --db, the state directory is prepared only when the description names one that
        // exists, passing whether its settings keep a file. The description is read again for each
        // of these calls.
        directory = DefaultDirectory(programDirectory, appName);
        // The station's state directory: the store there is shared with the operators'
        // group, as the shell makes it.
        const QString stateDir = QKxStateDirectory::FromDescription(shellDescription(programDirectory, appName));
        if (!stateDir.isEmpty() && QFileInfo(stateDir).isDir())
            QKxStateDirectory::PrepareFiles(stateDir,
                                            QKxUsersSettings::FromDescription(shellDescription(programDirectory, appName))
                                                .KeepsFile());
    }
    // A bad location is a failure (kFailed), not a wrong use. It is checked before the store
    // exclusion below, so a --db naming a missing directory fails here first.
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        printError(QStringLiteral("directory does not exist: %1").arg(directory));
        return kFailed;
    }
    directory = withSeparator(directory);

    const QKxUsersSettings settings =
        QKxUsersSettings::FromDescription(shellDescription(programDirectory, appName));
    // Counting the three flags allows at most one store selector: --db together with --socket, for
    // example, sums to 2 and is refused.
    if (int(parser.isSet(serviceOption)) + int(parser.isSet(dbOption)) + int(parser.isSet(socketOption)) > 1) {
        printError(QStringLiteral("--db, --service and --socket name different stores"));
        return kWrongUse;
    }
    QString storeError;
    // fileGiven is true only for --db. The directory is still passed when --service or --socket is
    // used; OpenStore's branches for those do not read it.
    QScopedPointer<QKxUsersStore> opened(OpenStore(directory, settings, parser.isSet(dbOption),
                                                   parser.value(serviceOption), parser.value(socketOption), storeError));
    if (!opened) {
        printError(storeError);
        return kFailed;
    }
    QKxUsersStore& store = *opened;
    // m_service is set whenever the opened store is a QKxUsersServiceStore, whichever OpenStore
    // branch made it. That includes the description choosing the service through Create.
    m_service = dynamic_cast<QKxUsersServiceStore*>(opened.data());
    // The tool's changes join the station's trail, as the shell's do; the accounts
    // service keeps its own.
    if (!store.KeepsTrail())
        QKxAuditTrail::SetPath(directory + QLatin1String(QKxAuditTrail::FileName));
    // This is checked only after the store is opened, because only then is it known whether the
    // default store is the service.
    if (parser.isSet(asOption) && !m_service) {
        printError(QStringLiteral("--as is for the accounts service"));
        return kWrongUse;
    }
    // The login runs before any command, so the administrator's password is the first secret read.
    // From a pipe it is the first line, and the command's passwords follow on later lines.
    if (m_service && parser.isSet(asOption) && !LogIn(parser.value(asOption)))
        return kFailed;

    // For import and export this value is the PATH handed to QKxUsersExchange.
    const QString id = positional.value(1);
    if (command == QLatin1String("add"))
        return Add(store, id, level);
    if (command == QLatin1String("passwd"))
        return Passwd(store, id);
    if (command == QLatin1String("delete"))
        return Delete(store, id);
    if (command == QLatin1String("verify"))
        return Verify(store, id);
    if (command == QLatin1String("import"))
        return QKxUsersExchange::Import(store, id, parser.isSet(replaceOption), Actor());
    if (command == QLatin1String("export"))
        return QKxUsersExchange::Export(store, id, parser.isSet(replaceOption), Actor());
    // Only list can reach this point, because the usage check above admits no other command
    // without a second argument.
    return List(store, minimumLevel);
}

// --db names the station's own users.db; --service a PostgreSQL store; --socket the
// accounts service; otherwise the
// description's "users" section decides, as it does for the shell.
QKxUsersStore* QKxUsersTool::OpenStore(const QString& directory, const QKxUsersSettings& settings, bool fileGiven,
                                       const QString& service, const QString& socket, QString& error)
{
    // The precedence is socket, then service, then an explicit file, then the description through
    // Create. Run's exclusion check makes sure only one of the first three is set.
    QKxUsersStore* store = nullptr;
    if (!socket.isEmpty())
        store = new QKxUsersServiceStore(socket);
    else if (!service.isEmpty())
        store = new QKxUsersPgManager(service);
    else if (fileGiven)
        store = new QKxUsersManager(directory, settings);
    else
        store = QKxUsersStore::Create(directory, settings, &error);
    // Only Create can return null here. In that case error holds whatever Create wrote into it.
    if (!store)
        return nullptr;
    // A tool run is one go: a server that cannot be reached now is a failure.
    if (!store->InitTable() || store->Unreachable()) {
        error = QStringLiteral("cannot open the user database %1: %2")
                    .arg(QDir::toNativeSeparators(store->Location()), store->LastErrorText());
        // The half-opened store is freed here, so the caller owns only a store that is returned.
        delete store;
        return nullptr;
    }
    return store;
}

// The administrator's login for the commands that follow.
bool QKxUsersTool::LogIn(const QString& id)
{
    bool ok = false;
    // The level the login returns is discarded. Passwd later tests m_service->Token() to decide
    // between an administrator's change and the account's own change.
    const QString password = ReadSecret(QStringLiteral("Password of %1: ").arg(id), &ok);
    int level = 0;
    if (!ok || !m_service->Login(id, password, level)) {
        // An unreachable service reports its own error text without a prefix; any other failure
        // names the id that could not log in.
        printError(m_service->Unreachable() ? m_service->LastErrorText()
                                            : QStringLiteral("cannot log in as %1: %2").arg(id, m_service->LastErrorText()));
        return false;
    }
    return true;
}

// Who ran the tool, for the audit trail: the real user id, which the caller cannot
// choose as it can choose $USER.
QString QKxUsersTool::Actor() const
{
    return QStringLiteral("kxusers:") + RealUserName();
}

// On a terminal the password is typed twice; from a pipe the first line is it.
bool QKxUsersTool::ReadNewPassword(QString& password)
{
    bool ok = false;
    // ok is false when no input was given, for example at the end of a pipe. The rules are checked
    // before the repeat is asked, so a refused password is not typed twice.
    password = ReadSecret(QStringLiteral("New password: "), &ok);
    if (!ok) {
        printError(QStringLiteral("no password given"));
        return false;
    }
    const QString problem = QKxAccountRules::PasswordProblem(password);
    if (!problem.isEmpty()) {
        printError(problem);
        return false;
    }
    // From a pipe there is no second prompt, so each new password takes exactly one line.
    if (InputIsTerminal()) {
        const QString again = ReadSecret(QStringLiteral("Repeat the new password: "), &ok);
        if (!ok || again != password) {
            printError(QStringLiteral("the two passwords differ"));
            return false;
        }
    }
    return true;
}

int QKxUsersTool::Add(QKxUsersStore& store, const QString& id, int level)
{
    // The checks run in order: id rules, then an existing account, then the password. No password
    // is asked for an id that would be refused anyway.
    const QString problem = QKxAccountRules::IdProblem(id);
    if (!problem.isEmpty()) {
        printError(problem);
        return kFailed;
    }
    // The comparison is case-sensitive, so "Bob" can be added beside "bob".
    if (store.GetUserIds(-1).contains(id, Qt::CaseSensitive)) {
        printError(QStringLiteral("the account '%1' exists already; use passwd to change its password").arg(id));
        return kFailed;
    }
    QString password;
    if (!ReadNewPassword(password))
        return kFailed;
    // The audit entry is written whether or not the save succeeded, with the outcome as its
    // result.
    const bool saved = store.SaveUser(id, password, level);
    QKxUsersAudit::AccountAdded(id, level, saved, Actor());
    if (!saved) {
        printError(QStringLiteral("cannot write the account: %1").arg(store.LastErrorText()));
        return kFailed;
    }
    printOut(QStringLiteral("added %1 at level %2").arg(id, QString::number(level)));
    return kDone;
}

int QKxUsersTool::Passwd(QKxUsersStore& store, const QString& id)
{
    // -1 means no such account. The level found is passed back to the save, so a password change
    // keeps the account's level.
    const int level = store.GetUserLevel(id);
    if (level == -1) {
        printError(QStringLiteral("no account '%1'").arg(id));
        return kFailed;
    }
    // Through the service without an administrator's login: the account's own change.
    QString oldPassword;
    // An own change happens only through the service without an administrator's token. It then
    // needs the old password and goes through ChangeOwnPassword. A direct store, or a logged-in
    // administrator, overwrites the password with SaveUser.
    const bool own = m_service && m_service->Token().isEmpty();
    if (own) {
        bool ok = false;
        // The old password is read before the new one, so on a pipe the input is the old line,
        // then the new line.
        oldPassword = ReadSecret(QStringLiteral("Old password: "), &ok);
        if (!ok) {
            printError(QStringLiteral("no password given"));
            return kFailed;
        }
    }
    QString password;
    if (!ReadNewPassword(password))
        return kFailed;
    const bool saved =
        own ? store.ChangeOwnPassword(id, oldPassword, password, level) : store.SaveUser(id, password, level);
    // Success and failure are both recorded, each with its own control code.
    QKxUsersAudit::PasswordChange(id, saved, saved ? QKxUsersControl::PasswordChanged : QKxUsersControl::PasswordNotSaved,
                                  Actor());
    if (!saved) {
        printError(QStringLiteral("cannot write the account: %1").arg(store.LastErrorText()));
        return kFailed;
    }
    printOut(QStringLiteral("password of %1 changed").arg(id));
    return kDone;
}

int QKxUsersTool::Delete(QKxUsersStore& store, const QString& id)
{
    // root is refused by name before any lookup, so the answer is the same whether or not the
    // store holds a root account.
    if (id == QLatin1String("root")) {
        printError(QStringLiteral("the root account cannot be deleted"));
        return kFailed;
    }
    // Existence is checked first, so an unknown id gives "no account" rather than the store's
    // error text.
    if (store.GetUserLevel(id) == -1) {
        printError(QStringLiteral("no account '%1'").arg(id));
        return kFailed;
    }
    const bool deleted = store.DeleteUser(id);
    QKxUsersAudit::AccountDeleted(id, deleted, Actor());
    if (!deleted) {
        printError(QStringLiteral("cannot delete the account: %1").arg(store.LastErrorText()));
        return kFailed;
    }
    printOut(QStringLiteral("deleted %1").arg(id));
    return kDone;
}

int QKxUsersTool::List(QKxUsersStore& store, int minimumLevel)
{
    // Each line is "id<TAB>level". The level is fetched separately for each id, so N accounts mean
    // N+1 store calls.
    for (const QString& id : store.GetUserIds(minimumLevel))
        printOut(id + QLatin1Char('\t') + QString::number(store.GetUserLevel(id)));
    return kDone;
}

int QKxUsersTool::Verify(QKxUsersStore& store, const QString& id)
{
    bool ok = false;
    // Verify reads a single password, with no repeat and no rules check. A missing input, an
    // unknown id and a wrong password all print the same message.
    const QString password = ReadSecret(QStringLiteral("Password: "), &ok);
    int level = 0;
    if (!ok || !store.VerifyUser(id, password, level)) {
        printError(QStringLiteral("wrong id or password"));
        return kFailed;
    }
    // Only a right password gives kDone, which is exit status 0, as the usage text promises.
    printOut(QStringLiteral("ok, level %1").arg(level));
    return kDone;
}

namespace {

// The trail at path, or false with the reason said.
bool readTrail(const QString& path, QByteArray* data)
{
    QString problem;
    // The read is capped at QKxAuditTrail::kMaximumSize. The problem text is phrased to follow
    // "it", giving "cannot read PATH: it ...".
    if (!ReadRegularFile(path, QKxAuditTrail::kMaximumSize, data, &problem)) {
        printError(QStringLiteral("cannot read %1: it %2").arg(path, problem));
        return false;
    }
    return true;
}

QString joined(const QJsonValue& value)
{
    QStringList items;
    for (const QJsonValue& item : value.toArray())
        items.append(item.isDouble() ? QString::number(item.toInt()) : item.toString());
    return items.join(QLatin1Char(','));
}

} // namespace

int QKxUsersTool::AuditVerify(const QString& path)
{
    QByteArray data;
    if (!readTrail(path, &data))
        return kFailed;
    const QKxAuditTrail::Verdict verdict = QKxAuditTrail::Verify(data);
    // Verification stops at the first broken line and fails (kFailed). Torn lines are reported
    // below but do not fail the check.
    if (verdict.result == QKxAuditTrail::Verdict::Broken) {
        printOut(QStringLiteral("%1: broken at line %2: %3").arg(path).arg(verdict.brokenLine).arg(verdict.why));
        return kFailed;
    }
    // A torn last line means the next event will start a new linked segment. A torn line elsewhere
    // is followed by a segment that has already started.
    for (int line : verdict.tornLines) {
        printOut(QStringLiteral("%1: line %2 is torn (a write cut short, not a change)%3")
                     .arg(path)
                     .arg(line)
                     .arg(line == verdict.lines ? QStringLiteral("; the next event starts a new linked segment")
                                                : QStringLiteral("; a new linked segment follows it")));
    }
    // The plural "s" is added for any count but 1: 1 segment, 3 segments.
    printOut(QStringLiteral("%1: intact: %2 lines in %3 linked segment%4")
                 .arg(path)
                 .arg(verdict.lines)
                 .arg(verdict.segments)
                 .arg(verdict.segments == 1 ? QString() : QStringLiteral("s")));
    return kDone;
}

int QKxUsersTool::AuditShow(const QString& path, const QDateTime& since, const QString& id, bool json)
{
    QByteArray data;
    if (!readTrail(path, &data))
        return kFailed;
    for (const QKxAuditTrail::Line& line : QKxAuditTrail::Records(data)) {
        const QJsonObject& record = line.record;
        const QDateTime time = QDateTime::fromString(record.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // With --since set, a record whose time does not parse is dropped as well, not kept.
        if (since.isValid() && (!time.isValid() || time < since))
            continue;
        // A record matches only when the id is itself an element of its ids array. A substring or
        // another case does not match.
        if (!id.isNull() && !record.value(QStringLiteral("ids")).toArray().contains(QJsonValue(id)))
            continue;
        // --json prints each matching record compacted, as stored, instead of the text form.
        if (json) {
            printOut(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
            continue;
        }
        // The text form always has time, station, event and result. Ids, levels and reason follow
        // only when they are arrays, and ids and levels only when those arrays are not empty.
        QString text = record.value(QStringLiteral("time")).toString() + QLatin1Char(' ')
            + record.value(QStringLiteral("station")).toString() + QLatin1Char(' ')
            + record.value(QStringLiteral("event")).toString() + QStringLiteral(" result=")
            + QKxUsersAudit::Quoted(record.value(QStringLiteral("result")).toString());
        if (!record.value(QStringLiteral("ids")).toArray().isEmpty())
            text += QStringLiteral(" ids=") + QKxUsersAudit::Quoted(joined(record.value(QStringLiteral("ids"))));
        if (!record.value(QStringLiteral("levels")).toArray().isEmpty())
            text += QStringLiteral(" levels=") + joined(record.value(QStringLiteral("levels")));
        // Only string members of these four are printed. A number or object under one of these
        // names is left out of the text form.
        for (const char* member : { "meaning", "by", "change", "detail" }) {
            const QJsonValue value = record.value(QLatin1String(member));
            if (value.isString())
                text += QLatin1Char(' ') + QLatin1String(member) + QLatin1Char('=') + QKxUsersAudit::Quoted(value.toString());
        }
        if (record.value(QStringLiteral("reason")).isArray())
            text += QStringLiteral(" reason=") + QKxUsersAudit::Quoted(joined(record.value(QStringLiteral("reason"))));
        printOut(text);
    }
    return kDone;
}
