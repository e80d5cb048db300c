// SPDX-License-Identifier: MIT
#include "pgtestserver.h"
#include "users/qkxpasswordhash.h"
#include "users/qkxusersmanager.h"
#include "users/qkxuserspgmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// The exact schema text the SQLite store is expected to create; rowCheckedByOutsideTools compares
// it with what sqlite_master holds, so any change to the table must change this constant too.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , "
    "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))";

// Stores take their directory with a trailing slash and place users.db inside it, as newDatabase
// shows by finding dir/users.db after InitTable.
QString dirOf(const QTemporaryDir& dir)
{
    return dir.path() + QLatin1Char('/');
}

// Salt and digest of one row, read on the store's own connection.
QPair<QByteArray, QByteArray> storedBytes(QKxUsersStore& store, const QString& id)
{
    // Reading on the store's own connection sees exactly the database the store uses, whether the
    // SQLite file or the server session; the quoted "user" is needed on PostgreSQL, where user is
    // a reserved word, and SQLite accepts it too.
    QSqlQuery query(store.Connection());
    query.prepare(QStringLiteral("SELECT salt, password FROM \"user\" WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    // A failed query and a missing row both give a pair of empty arrays, so callers check the
    // content as well, such as the "$argon2id$" prefix.
    if (!query.exec() || !query.next())
        return {};
    return { query.value(0).toByteArray(), query.value(1).toByteArray() };
}

// Compares as a set, so the order in which GetUserIds returns ids does not matter.
QSet<QString> idSet(QKxUsersStore& store, int minimumLevel)
{
    const QStringList list = store.GetUserIds(minimumLevel);
    return QSet<QString>(list.begin(), list.end());
}

// -1 marks a failed query, so it cannot be mistaken for an empty table, which gives 0.
int rowCount(QKxUsersStore& store)
{
    QSqlQuery query(store.Connection());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM \"user\"")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Input is written and the write channel closed so a program reading stdin sees its end; stderr is
// dropped, and the result is trimmed so a trailing newline does not spoil comparisons.
QString run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("<%1 did not start>").arg(program);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The two stores the shell can keep accounts in.
const QString kSqlite = QStringLiteral("sqlite");
// REQUIRE_BACKEND compares against this value to skip rows when no server could be started.
const QString kPostgres = QStringLiteral("postgresql");

// Stays null when Start failed, and g_serverProblem then holds the reason that each skip reports.
PgTestServer* g_server = nullptr;
QString g_serverProblem;

// An empty store of the backend: users.db in dir, or the server's table emptied.
std::unique_ptr<QKxUsersStore> emptyStore(const QString& backend, const QTemporaryDir& dir)
{
    // A fresh temporary directory has no users.db yet, so this store starts empty once InitTable
    // creates the file.
    if (backend == kSqlite)
        return std::unique_ptr<QKxUsersStore>(new QKxUsersManager(dirOf(dir)));
    // Null when no server is running or the admin DELETE fails; callers catch that with
    // QVERIFY(opened). Neither branch calls InitTable, which is left to the test.
    if (!g_server || !g_server->Admin({ QStringLiteral("DELETE FROM \"user\"") }))
        return nullptr;
    return std::unique_ptr<QKxUsersStore>(new QKxUsersPgManager(PgTestServer::Service()));
}

// Every row of the table runs on both stores.
void addBackendRows(const std::function<void(const QString&)>& addRows)
{
    // Rows for PostgreSQL are added even without a server; they are skipped at run time, so they
    // show up as skips with a reason and do not vanish from the table.
    for (const QString& backend : { kSqlite, kPostgres })
        addRows(backend);
}

} // namespace

class TestUsersManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newDatabase();
    void fileModes_data();
    void fileModes();
    void accounts_data();
    void accounts();
    void levelFilter_data();
    void levelFilter();
    void failingQueries();
    void unopenableDirectory();
    void rowCheckedByOutsideTools();
    void legacyRows_data();
    void legacyRows();
    void settings_data();
    void settings();
};

// A failed Start leaves g_server null, so PostgreSQL rows skip while the SQLite-only tests still
// run.
void TestUsersManager::initTestCase()
{
    g_server = new PgTestServer;
    if (!g_server->Start(g_serverProblem)) {
        delete g_server;
        g_server = nullptr;
    }
}

void TestUsersManager::cleanupTestCase()
{
    delete g_server;
    g_server = nullptr;
}

// Rows of a backend without its server are skipped with the reason.
#define REQUIRE_BACKEND(backend)                                                                                   \
    do {                                                                                                           \
        if ((backend) == kPostgres && !g_server)                                                                   \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server for the tests: ") + g_serverProblem));            \
    } while (false)

void TestUsersManager::newDatabase()
{
    QTemporaryDir dir;
    QKxUsersManager store(dirOf(dir));
    // Construction alone creates no file; only InitTable does.
    QVERIFY(!QFile::exists(dir.filePath("users.db")));
    QVERIFY(store.InitTable());
    QVERIFY(QFile::exists(dir.filePath("users.db")));
    QVERIFY(store.GetUserIds(-1).isEmpty());
    // 42 is a sentinel: a failed VerifyUser must leave the level untouched.
    int level = 42;
    QVERIFY(!store.VerifyUser(QStringLiteral("root"), QStringLiteral("root"), level));
    QCOMPARE(level, 42);
    // An unknown id gives -1, whereas failingQueries shows that a failing query gives 0.
    QCOMPARE(store.GetUserLevel(QStringLiteral("root")), -1);
    // A second store on the same file sees the same (empty) table.
    QKxUsersManager again(dirOf(dir));
    QVERIFY(again.InitTable());
}

// The digests are nobody else's business: a new file is private whatever the umask.
// The mode of an existing file is the installer's choice and stays as it is.
void TestUsersManager::fileModes_data()
{
    // -1 stands for "no file yet"; any other value is applied with chmod before the store opens
    // the file.
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("after");

    // With the umask of 022 set below, a default creation mode of 0666 would end as 0644, so 0600
    // shows that the store narrows a new file's mode itself.
    QTest::addRow("new file") << -1 << 0600;
    QTest::addRow("existing, group access") << 0660 << 0660;
    QTest::addRow("existing, readable by all") << 0644 << 0644;
    QTest::addRow("existing, owner only") << 0600 << 0600;
}

void TestUsersManager::fileModes()
{
    QFETCH(int, before);
    QFETCH(int, after);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("users.db")));
    // The seed store creates the file and is closed before chmod, so the second store finds an
    // existing file with exactly the mode under test.
    if (before >= 0) {
        {
            QKxUsersManager seed(dirOf(dir));
            QVERIFY(seed.InitTable());
        }
        QCOMPARE(::chmod(path.constData(), mode_t(before)), 0);
    }
    // The umask belongs to the whole process, so it is restored before any QVERIFY; a failing
    // QVERIFY returns at once and would otherwise leave 022 in place for later tests.
    const mode_t previousMask = ::umask(022);
    {
        QKxUsersManager store(dirOf(dir));
        const bool opened = store.InitTable();
        const bool saved = store.SaveUser(QStringLiteral("root"), QStringLiteral("rootpass"), 9);
        ::umask(previousMask);
        QVERIFY(opened);
        QVERIFY(saved);
    }
    struct stat info = {};
    QCOMPARE(::stat(path.constData(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits.
    QCOMPARE(int(info.st_mode & 07777), after);
}

// Save, verify, replace and delete one account beside a neighbour that must stay as it is.
void TestUsersManager::accounts_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");

    addBackendRows([](const QString& b) {
        // The backend name is put in front of each row name, so both backends' rows stay apart in
        // the output.
        const char* n = b == kSqlite ? "sqlite" : "postgresql";
        QTest::addRow("%s: plain", n) << b << "alice" << "secret" << 3;
        QTest::addRow("%s: administrator", n) << b << "root" << "470819" << 9;
        QTest::addRow("%s: level zero", n) << b << "zero" << "pw0" << 0;
        QTest::addRow("%s: single quotes", n) << b << "o'brien" << "it's'me" << 2;
        // These ids look like SQL; each must round-trip unchanged while the table and the
        // neighbour row survive.
        QTest::addRow("%s: sql in the id", n) << b << "x'); DROP TABLE user; --" << "pw" << 5;
        QTest::addRow("%s: sql in the id, quoted table", n) << b << "x'); DROP TABLE \"user\"; --" << "pw" << 5;
        QTest::addRow("%s: always-true id", n) << b << "' OR '1'='1" << "pw" << 4;
        // Percent markers and dollar quoting test that neither QString::arg-style substitution nor
        // PostgreSQL quoting alters ids or passwords.
        QTest::addRow("%s: double quote and marker", n) << b << "\"%1\"" << "%2" << 1;
        QTest::addRow("%s: backslash and dollar quote", n) << b << "a\\b$$c" << "$1\\" << 2;
        QTest::addRow("%s: non-ascii password", n) << b << "operator" << QString::fromUtf8("пароль密码äß") << 4;
        QTest::addRow("%s: non-ascii id", n) << b << QString::fromUtf8("操作员一") << "abc" << 6;
    });
}

void TestUsersManager::accounts()
{
    QFETCH(QString, backend);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(int, level);
    REQUIRE_BACKEND(backend);

    QTemporaryDir dir;
    const std::unique_ptr<QKxUsersStore> opened = emptyStore(backend, dir);
    QVERIFY(opened);
    QKxUsersStore& store = *opened;
    QVERIFY2(store.InitTable(), qPrintable(store.LastErrorText()));
    // The neighbour at level 7 reveals any save or delete that reaches beyond the row under test.
    QVERIFY(store.SaveUser(QStringLiteral("neighbour"), QStringLiteral("other"), 7));

    QVERIFY(store.SaveUser(id, password, level));
    QCOMPARE(store.GetUserLevel(id), level);
    QCOMPARE(idSet(store, -1), (QSet<QString>{ QStringLiteral("neighbour"), id }));

    // -5 is a sentinel: the three failed checks below must leave it as it is.
    int got = -5;
    QVERIFY(store.VerifyUser(id, password, got));
    QCOMPARE(got, level);
    got = -5;
    QVERIFY(!store.VerifyUser(id, password + QLatin1Char('x'), got));
    QVERIFY(!store.VerifyUser(id, QString(), got));
    // A trailing space gives a different id, so ids are matched exactly.
    QVERIFY(!store.VerifyUser(id + QLatin1Char(' '), password, got));
    QCOMPARE(got, -5);

    // Saving again keeps one row, with a new Argon2id string (its salt inside, the salt
    // column empty), and the password still verifies.
    const auto first = storedBytes(store, id);
    QVERIFY(first.first.isEmpty());
    QVERIFY2(first.second.startsWith("$argon2id$"), first.second.constData());
    QVERIFY(store.SaveUser(id, password, level));
    const auto second = storedBytes(store, id);
    // Two rows are the neighbour and id, so saving an existing id replaces its row instead of
    // adding one.
    QCOMPARE(rowCount(store), 2);
    QVERIFY(second.second.startsWith("$argon2id$"));
    // Each save draws a new salt, so two hashes of the same password differ.
    QVERIFY(first.second != second.second);
    QVERIFY(store.VerifyUser(id, password, got));

    QVERIFY(store.DeleteUser(id));
    QCOMPARE(store.GetUserLevel(id), -1);
    QVERIFY(!store.VerifyUser(id, password, got));
    // Compared as a list: after the delete, exactly one id is left.
    QCOMPARE(store.GetUserIds(-1), QStringList{ QStringLiteral("neighbour") });
    QVERIFY(store.VerifyUser(QStringLiteral("neighbour"), QStringLiteral("other"), got));
    QCOMPARE(got, 7);

    QVERIFY(store.DeleteUser(id)); // an unknown id is no error
}

void TestUsersManager::levelFilter_data()
{
    QTest::addColumn<QString>("backend");
    // Each row is named after its backend and carries only the backend.
    addBackendRows([](const QString& backend) { QTest::newRow(qPrintable(backend)) << backend; });
}

void TestUsersManager::levelFilter()
{
    QFETCH(QString, backend);
    REQUIRE_BACKEND(backend);
    QTemporaryDir dir;
    const std::unique_ptr<QKxUsersStore> opened = emptyStore(backend, dir);
    QVERIFY(opened);
    QKxUsersStore& store = *opened;
    QVERIFY2(store.InitTable(), qPrintable(store.LastErrorText()));
    // -3 tests a negative level, and 10 tests that two digits are compared as numbers.
    for (int level : { -3, 0, 1, 5, 9, 10 })
        QVERIFY(store.SaveUser(QStringLiteral("l%1").arg(level), QStringLiteral("pw"), level));

    auto ids = [&](int minimum) { return idSet(store, minimum); };
    // l-3 appears although -3 is below -1, so a minimum of -1 means "every level" and does not act
    // as a bound.
    QCOMPARE(ids(-1), (QSet<QString>{ "l-3", "l0", "l1", "l5", "l9", "l10" }));
    // The bound is inclusive: l1 is kept at a minimum of 1.
    QCOMPARE(ids(1), (QSet<QString>{ "l1", "l5", "l9", "l10" }));
    QCOMPARE(ids(0), (QSet<QString>{ "l0", "l1", "l5", "l9", "l10" }));
    // Numeric comparison: 10 is above 9.
    QCOMPARE(ids(9), (QSet<QString>{ "l9", "l10" }));
    // A minimum above every stored level gives an empty set.
    QCOMPARE(ids(11), QSet<QString>());
}

void TestUsersManager::failingQueries()
{
    QTemporaryDir dir;
    QKxUsersManager store(dirOf(dir));
    QVERIFY(store.InitTable());
    QVERIFY(store.SaveUser(QStringLiteral("alice"), QStringLiteral("secret"), 3));
    // The manager itself serves as the database handle, so the table is dropped under the store on
    // its own connection.
    QSqlQuery drop(store);
    QVERIFY(drop.exec(QStringLiteral("DROP TABLE user")));

    int level = 42;
    QVERIFY(!store.VerifyUser(QStringLiteral("alice"), QStringLiteral("secret"), level));
    QCOMPARE(level, 42);
    // A failing query reports level 0, distinct from the -1 of an unknown id.
    QCOMPARE(store.GetUserLevel(QStringLiteral("alice")), 0);
    QVERIFY(store.GetUserIds(-1).isEmpty());
    QVERIFY(store.GetUserIds(1).isEmpty());
    QVERIFY(!store.SaveUser(QStringLiteral("bob"), QStringLiteral("secret"), 3));
    QVERIFY(!store.DeleteUser(QStringLiteral("alice")));
}

void TestUsersManager::unopenableDirectory()
{
    QTemporaryDir dir;
    // The subdirectory does not exist and is not created, so InitTable fails and LastErrorText
    // says why.
    QKxUsersManager store(dir.filePath(QStringLiteral("missing/")));
    QVERIFY(!store.InitTable());
    QVERIFY(!store.LastErrorText().isEmpty());
}

// The stored row, read by the sqlite3 program and digested by Python, matches what the
// store promises: the table text, 160 bytes of salt, SHA3-512 over UTF-8 password + salt.
void TestUsersManager::rowCheckedByOutsideTools()
{
    // Skipped rather than failed when either tool is absent, since both are needed to read the row
    // from outside.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("sqlite3 or python3 missing");

    // A quote in the id and non-ASCII text in the password check that the stored values read the
    // same through outside tools.
    const QString id = QStringLiteral("o'neil");
    const QString password = QString::fromUtf8("Grüße-密码-1");
    QTemporaryDir dir;
    {
        QKxUsersManager store(dirOf(dir));
        QVERIFY(store.InitTable());
        QVERIFY(store.SaveUser(id, password, 6));
    }
    const QString db = dir.filePath(QStringLiteral("users.db"));

    QCOMPARE(run(QStringLiteral("sqlite3"), { db, "SELECT sql FROM sqlite_master WHERE name = 'user'" }),
             QString::fromLatin1(kCreateTable).remove(QStringLiteral("IF NOT EXISTS "))); // SQLite keeps it without
    // Six fields split on "|", which none of the values contains, not even the Argon2id string
    // with its "$", "=" and ",".
    const QStringList row = run(QStringLiteral("sqlite3"),
                                { "-separator", "|", db,
                                  "SELECT id, level, typeof(level), length(salt), CAST(password AS TEXT), "
                                  "stamp IS NOT NULL FROM user" })
                                .split(QLatin1Char('|'));
    QCOMPARE(row.size(), 6);
    QCOMPARE(row.at(0), id);
    QCOMPARE(row.at(1), QStringLiteral("6"));
    // The level must be stored as an integer and not as text, or numeric level filters would
    // compare differently.
    QCOMPARE(row.at(2), QStringLiteral("integer"));
    // Length 0: new rows keep their salt inside the Argon2id string, not in the salt column.
    QCOMPARE(row.at(3), QStringLiteral("0"));
    // Version and cost parameters are pinned here, so changing the hash settings changes this
    // expectation.
    QVERIFY2(row.at(4).startsWith(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$")), qPrintable(row.at(4)));
    // The stamp comes from the column default, since SaveUser leaves it to the table.
    QCOMPARE(row.at(5), QStringLiteral("1"));

    // A row of the old form, written the way earlier releases wrote it (SHA3-512 of the
    // password followed by a 160-byte salt), still logs in and is rewritten.
    const QString old = QStringLiteral("legacy");
    // With python3 -c, sys.argv[0] is "-c", so the database, id and password given after the
    // script arrive as argv[1], argv[2] and argv[3].
    const QString script = QStringLiteral(
        "import sys, os, hashlib, sqlite3\n"
        "salt = os.urandom(160)\n"
        "digest = hashlib.sha3_512(sys.argv[3].encode() + salt).digest()\n"
        "c = sqlite3.connect(sys.argv[1])\n"
        "c.execute('INSERT INTO user(id, salt, password, level) VALUES(?, ?, ?, 4)', (sys.argv[2], salt, digest))\n"
        "c.commit()\n");
    // The output is ignored; the salt size check below shows whether the insert happened.
    run(QStringLiteral("python3"), { "-c", script, db, old, password });
    QKxUsersManager store(dirOf(dir));
    QVERIFY(store.InitTable());
    // A 160-byte salt column marks the row as old-form before any check.
    QCOMPARE(storedBytes(store, old).first.size(), 160);
    int level = 0;
    // A wrong password must not rewrite the row, as the unchanged salt size on the next line
    // shows.
    QVERIFY(!store.VerifyUser(old, password + QLatin1Char('x'), level));
    QCOMPARE(storedBytes(store, old).first.size(), 160);
    // QTest fails the test if this expected warning is not emitted, so it checks that the upgrade
    // is logged exactly as written.
    QTest::ignoreMessage(QtWarningMsg, "AUDIT password_upgrade result=ok id=\"legacy\" scheme=argon2id");
    QVERIFY(store.VerifyUser(old, password, level));
    QCOMPARE(level, 4);
    const auto upgraded = storedBytes(store, old);
    QVERIFY(upgraded.first.isEmpty());
    QVERIFY(upgraded.second.startsWith("$argon2id$"));
    // Once upgraded, a later successful check leaves the row byte-for-byte as it is.
    QVERIFY(store.VerifyUser(old, password, level));
    QCOMPARE(storedBytes(store, old), upgraded);
}

// Both stores verify a row of the old form and rewrite it in place at its first
// successful check.
void TestUsersManager::legacyRows_data()
{
    QTest::addColumn<QString>("backend");
    addBackendRows([](const QString& b) { QTest::addRow("%s", qPrintable(b)) << b; });
}

void TestUsersManager::legacyRows()
{
    QFETCH(QString, backend);
    REQUIRE_BACKEND(backend);
    QTemporaryDir dir;
    const std::unique_ptr<QKxUsersStore> opened = emptyStore(backend, dir);
    QVERIFY(opened);
    QKxUsersStore& store = *opened;
    QVERIFY2(store.InitTable(), qPrintable(store.LastErrorText()));

    // The old-form row is written through WriteAccounts, because SaveUser always stores Argon2id
    // strings, as accounts shows.
    const QByteArray salt = QKxPasswordHash::LegacySalt();
    QList<QKxUsersStore::Account> rows{ { QStringLiteral("old"), salt,
                                          QKxPasswordHash::LegacyDigest(QStringLiteral("oldpw"), salt), 3 } };
    // Receives ids that were not written; with an empty store nothing lands here.
    QStringList skipped;
    QVERIFY(store.WriteAccounts(rows, false, skipped));

    int level = 0;
    // A near-miss password must fail and leave the old digest in place.
    QVERIFY(!store.VerifyUser(QStringLiteral("old"), QStringLiteral("oldpx"), level));
    // 64 bytes is the size of a SHA3-512 digest, so the row is still in its old form.
    QCOMPARE(storedBytes(store, QStringLiteral("old")).second.size(), 64);
    QTest::ignoreMessage(QtWarningMsg, "AUDIT password_upgrade result=ok id=\"old\" scheme=argon2id");
    QVERIFY(store.VerifyUser(QStringLiteral("old"), QStringLiteral("oldpw"), level));
    QCOMPARE(level, 3);
    QVERIFY(storedBytes(store, QStringLiteral("old")).second.startsWith("$argon2id$"));
    QVERIFY(store.VerifyUser(QStringLiteral("old"), QStringLiteral("oldpw"), level));
    QVERIFY(!store.VerifyUser(QStringLiteral("old"), QStringLiteral("oldpx"), level));
}

// The built-in secrets are settings of the description's "users" section.
void TestUsersManager::settings_data()
{
    QTest::addColumn<QJsonObject>("description");
    QTest::addColumn<QString>("connectionPassword");
    QTest::addColumn<QString>("firstPassword");

    // With no section, both settings take their built-in defaults.
    QTest::addRow("no section") << QJsonObject() << "mirbelt_gatekeeperxyzq" << "470819";
    QTest::addRow("both set") << QJsonObject{ { "users", QJsonObject{ { "connection_password", "c0nn" },
                                                                         { "first_password", "Start-2024" } } } }
                              << "c0nn" << "Start-2024";
    // An empty string and a number are not accepted, so both settings fall back to the defaults.
    QTest::addRow("empty and wrong types") << QJsonObject{ { "users", QJsonObject{ { "connection_password", "" },
                                                                                      { "first_password", 470820 } } } }
                                           << "mirbelt_gatekeeperxyzq" << "470819";
    // A "users" value that is not an object is ignored as a whole.
    QTest::addRow("section not an object") << QJsonObject{ { "users", "x" } } << "mirbelt_gatekeeperxyzq" << "470819";
}

void TestUsersManager::settings()
{
    QFETCH(QJsonObject, description);
    QFETCH(QString, connectionPassword);
    QFETCH(QString, firstPassword);

    // FromDescription takes the whole description and reads only its "users" section.
    const QKxUsersSettings settings = QKxUsersSettings::FromDescription(description);
    QCOMPARE(settings.Value(QKxUsersSettings::ConnectionPassword), connectionPassword);
    QCOMPARE(settings.Value(QKxUsersSettings::FirstPassword), firstPassword);

    QTemporaryDir dir;
    QKxUsersManager store(dirOf(dir), settings);
    // The connection password from the settings becomes the password of the SQLite connection, and
    // the user name is fixed.
    QCOMPARE(store.password(), connectionPassword);
    QCOMPARE(store.userName(), QStringLiteral("user"));
    QVERIFY(store.InitTable());
}

// The tests need no GUI, so a QCoreApplication runs them.
QTEST_GUILESS_MAIN(TestUsersManager)
#include "tst_usersmanager.moc"
