// SPDX-License-Identifier: MIT
#include "qkxuserstool.h"

#include "composition/jsonfile.h"
#include "host/qkxstatedirectory.h"
#include "secretinput.h"
#include "users/qkxusersaudit.h"
#include "users/qkxusersmanager.h"
#include "users/qkxuserssettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

const int kDone = 0;
const int kFailed = 1;
const int kWrongUse = 2;
const int kMinimumLength = 3;

void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void printError(const QString& text)
{
    std::fputs(("kxusers: " + text).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// The description the shell beside this program reads: ui/kxshell.json, else ui/app.json.
QJsonObject shellDescription(const QString& programDirectory)
{
    const QString ui = programDirectory + QStringLiteral("ui/");
    QString path = ui + QStringLiteral("kxshell.json");
    if (!QFile::exists(path))
        path = ui + QStringLiteral("app.json");
    return ReadJsonFile(path);
}

QString withSeparator(QString path)
{
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path;
}

bool parseLevel(const QString& text, int& level)
{
    bool ok = false;
    level = text.toInt(&ok);
    return ok;
}

} // namespace

QString QKxUsersTool::UsageText()
{
    return QStringLiteral(
        "Usage: kxusers [--db DIR] COMMAND [ID] [options]\n"
        "Manages the operator accounts of kxshell (users.db).\n"
        "\n"
        "Commands:\n"
        "  add ID [--level N]   add an account (level 1 unless given); asks for its password\n"
        "  passwd ID            set a new password for an account\n"
        "  delete ID            delete an account (root cannot be deleted)\n"
        "  list [--min-level N] list the accounts with their levels\n"
        "  verify ID            check a password; exit 0 when it is right\n"
        "\n"
        "Options:\n"
        "  --db DIR             directory of users.db (default: where kxshell beside this\n"
        "                       program keeps it: the state_dir of ui/app.json, else its\n"
        "                       first existing dll_paths entry, else this program's\n"
        "                       directory)\n"
        "  --help               show this text\n"
        "\n"
        "Passwords are read from the terminal without echo, or, when standard input is not\n"
        "a terminal, one per line from standard input. They are never taken from the\n"
        "command line. Ids and passwords have at least 3 characters.\n");
}

QString QKxUsersTool::DefaultDirectory(const QString& programDirectory)
{
    const QString directory = withSeparator(programDirectory);
    const QJsonObject description = shellDescription(directory);
    const QString stateDir = QKxStateDirectory::FromDescription(description);
    if (!stateDir.isEmpty())
        return stateDir;
    // The shell's own rule for its library search directories, whose first entry holds
    // users.db.
    const QJsonArray paths = description.value(QStringLiteral("dll_paths")).toArray();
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
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption levelOption(QStringLiteral("level"), QString(), QStringLiteral("N"));
    const QCommandLineOption minLevelOption(QStringLiteral("min-level"), QString(), QStringLiteral("N"));
    const QCommandLineOption helpOption(QStringList{ QStringLiteral("h"), QStringLiteral("help") });
    parser.addOptions({ dbOption, levelOption, minLevelOption, helpOption });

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
    const bool needsId = command == QLatin1String("add") || command == QLatin1String("passwd")
        || command == QLatin1String("delete") || command == QLatin1String("verify");
    const int expected = needsId ? 2 : 1;
    if ((!needsId && command != QLatin1String("list")) || positional.size() != expected) {
        if (command.isEmpty())
            printError(QStringLiteral("no command given"));
        else
            printError(QStringLiteral("wrong use of '%1'").arg(command));
        std::fputs(UsageText().toLocal8Bit().constData(), stderr);
        return kWrongUse;
    }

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

    QString directory;
    if (parser.isSet(dbOption)) {
        directory = parser.value(dbOption);
        // A path naming the file itself stands for its directory.
        const QFileInfo info(directory);
        if (!info.isDir() && info.fileName() == QLatin1String("users.db"))
            directory = info.path();
    } else {
        directory = DefaultDirectory(QCoreApplication::applicationDirPath());
        // The station's state directory: the store there is shared with the operators'
        // group, as the shell makes it.
        const QString stateDir = QKxStateDirectory::FromDescription(
            shellDescription(withSeparator(QCoreApplication::applicationDirPath())));
        if (!stateDir.isEmpty() && QFileInfo(stateDir).isDir())
            QKxStateDirectory::PrepareFiles(stateDir);
    }
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        printError(QStringLiteral("directory does not exist: %1").arg(directory));
        return kFailed;
    }
    directory = withSeparator(directory);

    const QKxUsersSettings settings =
        QKxUsersSettings::FromDescription(shellDescription(withSeparator(QCoreApplication::applicationDirPath())));
    QKxUsersManager store(directory, settings);
    if (!store.InitTable()) {
        printError(QStringLiteral("cannot open the user database %1users.db: %2")
                       .arg(QDir::toNativeSeparators(directory), store.LastErrorText()));
        return kFailed;
    }

    const QString id = positional.value(1);
    if (command == QLatin1String("add"))
        return Add(store, id, level);
    if (command == QLatin1String("passwd"))
        return Passwd(store, id);
    if (command == QLatin1String("delete"))
        return Delete(store, id);
    if (command == QLatin1String("verify"))
        return Verify(store, id);
    return List(store, minimumLevel);
}

QString QKxUsersTool::Actor() const
{
    QString name;
    for (const char* variable : { "USER", "LOGNAME", "USERNAME" }) {
        name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            break;
    }
    return QStringLiteral("kxusers:") + (name.isEmpty() ? QStringLiteral("unknown") : name);
}

// On a terminal the password is typed twice; from a pipe the first line is it.
bool QKxUsersTool::ReadNewPassword(QString& password)
{
    bool ok = false;
    password = ReadSecret(QStringLiteral("New password: "), &ok);
    if (!ok) {
        printError(QStringLiteral("no password given"));
        return false;
    }
    if (password.size() < kMinimumLength) {
        printError(QStringLiteral("the password needs at least %1 characters").arg(kMinimumLength));
        return false;
    }
    if (InputIsTerminal()) {
        const QString again = ReadSecret(QStringLiteral("Repeat the new password: "), &ok);
        if (!ok || again != password) {
            printError(QStringLiteral("the two passwords differ"));
            return false;
        }
    }
    return true;
}

int QKxUsersTool::Add(QKxUsersManager& store, const QString& id, int level)
{
    if (id.size() < kMinimumLength) {
        printError(QStringLiteral("the id needs at least %1 characters").arg(kMinimumLength));
        return kFailed;
    }
    if (store.GetUserIds(-1).contains(id, Qt::CaseSensitive)) {
        printError(QStringLiteral("the account '%1' exists already; use passwd to change its password").arg(id));
        return kFailed;
    }
    QString password;
    if (!ReadNewPassword(password))
        return kFailed;
    const bool saved = store.SaveUser(id, password, level);
    QKxUsersAudit::AccountAdded(id, level, saved, Actor());
    if (!saved) {
        printError(QStringLiteral("cannot write the account: %1").arg(store.LastErrorText()));
        return kFailed;
    }
    printOut(QStringLiteral("added %1 at level %2").arg(id, QString::number(level)));
    return kDone;
}

int QKxUsersTool::Passwd(QKxUsersManager& store, const QString& id)
{
    const int level = store.GetUserLevel(id);
    if (level == -1) {
        printError(QStringLiteral("no account '%1'").arg(id));
        return kFailed;
    }
    QString password;
    if (!ReadNewPassword(password))
        return kFailed;
    const bool saved = store.SaveUser(id, password, level);
    QKxUsersAudit::PasswordChange(id, saved, saved ? 1 : 0, Actor());
    if (!saved) {
        printError(QStringLiteral("cannot write the account: %1").arg(store.LastErrorText()));
        return kFailed;
    }
    printOut(QStringLiteral("password of %1 changed").arg(id));
    return kDone;
}

int QKxUsersTool::Delete(QKxUsersManager& store, const QString& id)
{
    if (id == QLatin1String("root")) {
        printError(QStringLiteral("the root account cannot be deleted"));
        return kFailed;
    }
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

int QKxUsersTool::List(QKxUsersManager& store, int minimumLevel)
{
    for (const QString& id : store.GetUserIds(minimumLevel))
        printOut(id + QLatin1Char('\t') + QString::number(store.GetUserLevel(id)));
    return kDone;
}

int QKxUsersTool::Verify(QKxUsersManager& store, const QString& id)
{
    bool ok = false;
    const QString password = ReadSecret(QStringLiteral("Password: "), &ok);
    int level = 0;
    if (!ok || !store.VerifyUser(id, password, level)) {
        printError(QStringLiteral("wrong id or password"));
        return kFailed;
    }
    printOut(QStringLiteral("ok, level %1").arg(level));
    return kDone;
}
