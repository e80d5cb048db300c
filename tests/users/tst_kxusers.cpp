// SPDX-License-Identifier: MIT
// The kxusers program, run as the operator would run it, against the shell's own store.
#include "users/qkxusersmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// exitCode stays -1 when the tool did not start or finish in time and is -2 when it did not exit
// normally; out and err are kept apart so each row can name the stream a text must appear on.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Writes input and then closes standard input, so a tool reading a password sees end of file;
// empty input means end of file at once, which the "add without input" row expects as "no
// password".
Run runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    Run run;
    QProcess process;
    process.start(program, arguments);
    // Waits at most 10 s for the start and 60 s for the finish; either timeout returns a Run with
    // exit code -1.
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The staged binary; defaultDirectory copies it into a directory of its own.
QString toolPath()
{
    return QStringLiteral(KX_STAGE_DIR "/kxusers");
}

} // namespace

class TestKxUsers : public QObject
{
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void readOnlyDatabase();
    void firstAccount();
    void defaultDirectory_data();
    void defaultDirectory();
};

// $DB stands for a directory that holds root (9, "rootpw") and alice (3, "alicepw").
void TestKxUsers::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");      // part of standard output
    QTest::addColumn<QString>("errors");      // part of standard error
    QTest::addColumn<QStringList>("verify");  // id, password, level (-1: must not verify)

    // An empty verify list means the store is not checked afterwards.
    const QStringList none;
    QTest::addRow("help") << QStringList{ "--help" } << QByteArray() << 0 << "Usage: kxusers" << "" << none;
    QTest::addRow("no command") << QStringList{ "--db", "$DB" } << QByteArray() << 2 << "" << "no command" << none;
    // The input carries a non-ASCII character and a newline; because "s3cret-ü" then verifies, the
    // newline is dropped and the UTF-8 text kept; the audit line must appear on standard error.
    QTest::addRow("add then verify with the store")
        << QStringList{ "--db", "$DB", "add", "newbie", "--level", "7" } << QByteArray("s3cret-ü\n") << 0 << "added"
        << "AUDIT account_added result=ok id=\"newbie\" level=7" << QStringList{ "newbie", "s3cret-ü", "7" };
    // A CRLF ending must lose the carriage return too, since "pw1" verifies; without --level the
    // account gets level 1.
    QTest::addRow("add without level") << QStringList{ "--db", "$DB", "add", "worker" } << QByteArray("pw1\r\n") << 0
                                       << "" << "" << QStringList{ "worker", "pw1", "1" };
    // --db may name users.db itself rather than its directory, and an id with an apostrophe must
    // be stored as given.
    QTest::addRow("add, file path given") << QStringList{ "--db", "$DB/users.db", "add", "o'hara" }
                                          << QByteArray("pw1\n") << 0 << "" << "" << QStringList{ "o'hara", "pw1", "1" };
    // Adding an existing id fails, and the account keeps its old password and level 3.
    QTest::addRow("add an existing id") << QStringList{ "--db", "$DB", "add", "alice", "--level", "9" }
                                        << QByteArray("other\n") << 1 << "" << "exists already"
                                        << QStringList{ "alice", "alicepw", "3" };
    // "ab" is under the minimum of 3 characters; the "-1" level asserts that no such account
    // verifies afterwards.
    QTest::addRow("add a short id") << QStringList{ "--db", "$DB", "add", "ab" } << QByteArray("pw1\n") << 1 << ""
                                    << "at least 3" << QStringList{ "ab", "pw1", "-1" };
    QTest::addRow("add a short password") << QStringList{ "--db", "$DB", "add", "shorty" } << QByteArray("pw\n") << 1
                                          << "" << "at least 3" << QStringList{ "shorty", "pw", "-1" };
    // No input at all: the tool must say there is no password and add nothing.
    QTest::addRow("add without input") << QStringList{ "--db", "$DB", "add", "silent" } << QByteArray() << 1 << ""
                                       << "no password" << QStringList{ "silent", "", "-1" };
    // A level that is not a number is a usage error, exit 2, unlike the exit 1 of a refused
    // operation.
    QTest::addRow("bad level") << QStringList{ "--db", "$DB", "add", "newbie", "--level", "high" } << QByteArray("pw1\n")
                               << 2 << "" << "--level" << QStringList{ "newbie", "pw1", "-1" };
    QTest::addRow("passwd") << QStringList{ "--db", "$DB", "passwd", "alice" } << QByteArray("fresh\n") << 0 << ""
                            << "AUDIT password_change result=ok id=\"alice\"" << QStringList{ "alice", "fresh", "3" };
    QTest::addRow("passwd unknown") << QStringList{ "--db", "$DB", "passwd", "nobody" } << QByteArray("fresh\n") << 1
                                    << "" << "no account" << QStringList{ "nobody", "fresh", "-1" };
    QTest::addRow("verify right") << QStringList{ "--db", "$DB", "verify", "alice" } << QByteArray("alicepw\n") << 0
                                  << "level 3" << "" << none;
    QTest::addRow("verify wrong") << QStringList{ "--db", "$DB", "verify", "alice" } << QByteArray("nope\n") << 1 << ""
                                  << "wrong id or password" << none;
    // list prints one "id<TAB>level" line per account; with --min-level 5 root's line must appear.
    QTest::addRow("list") << QStringList{ "--db", "$DB", "list" } << QByteArray() << 0 << "alice\t3\n" << "" << none;
    QTest::addRow("list from a level") << QStringList{ "--db", "$DB", "list", "--min-level", "5" } << QByteArray() << 0
                                       << "root\t9\n" << "" << none;
    // After the delete, alice's known password must no longer verify.
    QTest::addRow("delete") << QStringList{ "--db", "$DB", "delete", "alice" } << QByteArray() << 0 << "deleted"
                            << "AUDIT account_deleted result=ok id=\"alice\"" << QStringList{ "alice", "alicepw", "-1" };
    // root cannot be deleted and still verifies at level 9.
    QTest::addRow("delete root") << QStringList{ "--db", "$DB", "delete", "root" } << QByteArray() << 1 << ""
                                 << "root account cannot be deleted" << QStringList{ "root", "rootpw", "9" };
    QTest::addRow("delete unknown") << QStringList{ "--db", "$DB", "delete", "nobody" } << QByteArray() << 1 << ""
                                    << "no account" << none;
    // --app takes a bare name; a value with a path in it is a usage error.
    QTest::addRow("--app with a path") << QStringList{ "--db", "$DB", "--app", "../etc/x", "list" } << QByteArray()
                                       << 2 << "" << "--app needs the shell's name" << none;
    QTest::addRow("missing directory") << QStringList{ "--db", "$DB/missing", "list" } << QByteArray() << 1 << ""
                                       << "directory does not exist" << none;
    // /proc is a directory where the database file cannot be created.
    QTest::addRow("database cannot be created") << QStringList{ "--db", "/proc", "add", "newbie" } << QByteArray("pw1\n")
                                                << 1 << "" << "cannot open the user database" << none;
}

void TestKxUsers::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(QStringList, verify);

    QTemporaryDir dir;
    // The manager takes the directory with a trailing slash.
    const QString db = dir.path() + QLatin1Char('/');
    {
        QKxUsersManager seed(db);
        QVERIFY(seed.InitTable());
        QVERIFY(seed.SaveUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
        QVERIFY(seed.SaveUser(QStringLiteral("alice"), QStringLiteral("alicepw"), 3));
    }
    // $DB becomes the temporary directory, so "$DB/users.db" names the file and "$DB/missing" a
    // directory that does not exist.
    for (QString& argument : arguments)
        argument.replace(QLatin1String("$DB"), dir.path());

    const Run run = runTool(toolPath(), arguments, input);
    // A wrong exit code prints it together with standard error.
    QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(run.out.contains(output), qPrintable(run.out));
    QVERIFY2(run.err.contains(errors), qPrintable(run.err));
    // Nothing the operator typed is ever echoed or logged.
    const QString typed = QString::fromUtf8(input).trimmed();
    if (!typed.isEmpty()) {
        QVERIFY(!run.err.contains(typed));
        QVERIFY(!run.out.contains(typed));
    }

    if (!verify.isEmpty()) {
        // A new manager reads what the tool left in the file after it exited.
        QKxUsersManager store(db);
        QVERIFY(store.InitTable());
        int level = -1;
        const bool verifies = store.VerifyUser(verify.at(0), verify.at(1), level);
        // A failed verification maps to -1, so a "-1" row asserts that the password does not work.
        QCOMPARE(verifies ? level : -1, verify.at(2).toInt());
    }
}

void TestKxUsers::readOnlyDatabase()
{
    // Permission bits do not stop root, so the check below would not hold.
    if (geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    QTemporaryDir dir;
    {
        QKxUsersManager seed(dir.path() + QLatin1Char('/'));
        QVERIFY(seed.InitTable());
    }
    // The file is read-only and the directory loses write permission, so the tool can neither
    // write the file nor create new files beside it.
    QFile::setPermissions(dir.filePath(QStringLiteral("users.db")), QFile::ReadOwner);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const Run run = runTool(toolPath(), { "--db", dir.path(), "add", "newbie" }, "pw1\n");
    // Write permission comes back before the checks, so QTemporaryDir can remove the directory
    // even if a check fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(run.exitCode, 1);
    // An error message must start with the program's name.
    QVERIFY2(run.err.contains(QStringLiteral("kxusers: ")), qPrintable(run.err));
}

// The first account of a new installation: the database the tool creates is private,
// and the audit line names the account that ran the tool, whatever the environment
// claims.
void TestKxUsers::firstAccount()
{
    // The account name comes from the password database by real uid, whatever the environment
    // says.
    const passwd* entry = ::getpwuid(::getuid());
    QVERIFY(entry);
    const QString realName = QString::fromLocal8Bit(entry->pw_name);

    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every environment variable that names the user is set to another name, which must not reach
    // the audit line.
    for (const char* variable : { "USER", "LOGNAME", "USERNAME" })
        environment.insert(QString::fromLatin1(variable), QStringLiteral("mallory"));
    process.setProcessEnvironment(environment);
    // The umask is inherited when the process starts and restored right after; with 022 a plain
    // creation gives 0644, so finding 0600 shows that the tool restricts the file itself.
    const mode_t previousMask = ::umask(022);
    process.start(toolPath(), { "--db", dir.path(), "add", "root", "--level", "9" });
    ::umask(previousMask);
    QVERIFY(process.waitForStarted(10000));
    process.write("rootpw\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));

    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("users.db"))).constData(), &info), 0);
    // Masks the permission and special bits: exactly 0600, read and write for the owner and
    // nothing for anyone else.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    // The audit line must name the real account as by="kxusers:<name>" and contain none of the
    // names from the environment.
    QVERIFY2(errors.contains(QStringLiteral("by=\"kxusers:%1\"").arg(realName)), qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("mallory")), qPrintable(errors));
}

// Without --db the tool uses the directory the shell beside it keeps users.db in, from
// the description the shell of that name reads.
void TestKxUsers::defaultDirectory_data()
{
    QTest::addColumn<QString>("file");          // description written, empty: none
    QTest::addColumn<QStringList>("dllPaths");  // "$T" is the install directory
    QTest::addColumn<QString>("decoy");         // a description the shell would not read
    QTest::addColumn<QStringList>("arguments"); // before the command
    QTest::addColumn<QString>("expected");

    const QStringList none;
    // With no description the tool falls back to its own install directory.
    QTest::addRow("no description") << "" << none << "" << none << "$T";
    // When no listed entry exists, it again falls back to the install directory.
    QTest::addRow("no existing entry") << "app.json" << QStringList{ "$T/missing" } << "" << none << "$T";
    // Entries are tried in order: $T/missing is skipped and $T/data is taken before $T.
    QTest::addRow("first existing entry") << "app.json" << QStringList{ "$T/missing", "$T/data", "$T" } << ""
                                          << none << "$T/data";
    // With kxshell.json and app.json both present, kxshell.json is read and the app.json decoy is
    // ignored.
    QTest::addRow("the shell's name before app.json")
        << "kxshell.json" << QStringList{ "$T/data" } << "app.json" << none << "$T/data";
    // With --app station, station.json is read and kxshell.json ignored.
    QTest::addRow("renamed shell") << "station.json" << QStringList{ "$T/data" } << "kxshell.json"
                                   << QStringList{ "--app", "station" } << "$T/data";
    // Without a station.json, --app station falls back to app.json, not to kxshell.json.
    QTest::addRow("renamed shell without a description of its own")
        << "app.json" << QStringList{ "$T/data" } << "kxshell.json" << QStringList{ "--app", "station" } << "$T/data";
}

void TestKxUsers::defaultDirectory()
{
    QFETCH(QString, file);
    QFETCH(QStringList, dllPaths);
    QFETCH(QString, decoy);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    // A temporary install directory with data and decoy subdirectories and its own copy of the
    // tool, since the tool looks beside itself.
    QTemporaryDir install;
    const QString root = install.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("data")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("decoy")));
    QVERIFY(QFile::copy(toolPath(), root + QStringLiteral("/kxusers")));
    // Writes ui/<name> holding {"dll_paths": [...]} with $T replaced by the install directory.
    const auto describe = [&](const QString& name, const QStringList& entries) {
        QVERIFY(QDir(root).mkpath(QStringLiteral("ui")));
        QJsonArray paths;
        for (QString path : entries)
            paths.append(path.replace(QLatin1String("$T"), root));
        QFile description(root + QStringLiteral("/ui/") + name);
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write(QJsonDocument(QJsonObject{ { "dll_paths", paths } }).toJson());
    };
    // The description the row expects the tool to read.
    if (!file.isEmpty())
        describe(file, dllPaths);
    // A description the tool must not read, pointing at the decoy directory.
    if (!decoy.isEmpty())
        describe(decoy, { "$T/decoy" });

    // No --db here, only the optional --app before the command, so the default lookup decides
    // where users.db goes.
    const Run run = runTool(root + QStringLiteral("/kxusers"), arguments + QStringList{ "add", "first", "--level", "9" },
                            "pw1\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // No users.db in the decoy directory shows that its description was never used.
    QVERIFY(!QFile::exists(root + QStringLiteral("/decoy/users.db")));
    expected.replace(QLatin1String("$T"), root);
    // The account must have been written to the expected directory, with its password and level 9.
    QKxUsersManager store(expected + QLatin1Char('/'));
    QVERIFY(QFile::exists(expected + QStringLiteral("/users.db")));
    QVERIFY(store.InitTable());
    int level = 0;
    QVERIFY(store.VerifyUser(QStringLiteral("first"), QStringLiteral("pw1"), level));
    QCOMPARE(level, 9);
}

QTEST_GUILESS_MAIN(TestKxUsers)
#include "tst_kxusers.moc"
