// SPDX-License-Identifier: MIT
// A line of stations sharing one PostgreSQL account store: stations that see each
// other's changes at once, a server that goes away and comes back, and kxusers moving
// a station's users.db to the server and back. A real server runs for these tests.
#include "behaviours/qkxfilter.h"
#include "host/qkxapplication.h"
#include "pgtestserver.h"
#include "composition/qkxuicontainer.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersmanager.h"
#include "users/qkxuserspgmanager.h"
#include "users/qkxuserssettings.h"

#include <QAtomicInt>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The longest a store may keep the GUI thread when the server is gone: one connect
// time-out and one statement time-out, with room for a loaded machine.
const qint64 kLongestWaitMs = (QZkDbPostgres::kConnectTimeoutSeconds * 1000 + QZkDbPostgres::kStatementTimeoutMs) + 4000;

PgTestServer* g_server = nullptr;
QString g_serverProblem;

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_messages.append(text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QStringList auditLines(const QString& part)
{
    QStringList lines;
    for (const QString& message : g_messages) {
        if (message.startsWith(QLatin1String("AUDIT ")) && message.contains(part))
            lines.append(message);
    }
    return lines;
}

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList& arguments)
{
    ToolRun run;
    QProcess process;
    process.start(QStringLiteral(KX_STAGE_DIR "/kxusers"), arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The level an id verifies at with password, or -1.
int verifiedLevel(QKxUsersStore& store, const QString& id, const QString& password)
{
    int level = -1;
    return store.VerifyUser(id, password, level) ? level : -1;
}

QPair<QByteArray, QByteArray> storedBytes(QKxUsersStore& store, const QString& id)
{
    QSqlQuery query(store.Connection());
    query.prepare(QStringLiteral("SELECT salt, password FROM \"user\" WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return {};
    return { query.value(0).toByteArray(), query.value(1).toByteArray() };
}

} // namespace

#define REQUIRE_SERVER()                                                                                           \
    do {                                                                                                           \
        if (!g_server)                                                                                             \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server for the tests: ") + g_serverProblem));            \
    } while (false)

class TestUsersLine : public QObject
{
    Q_OBJECT
public:
    explicit TestUsersLine(QKxApplication* app)
        : m_app(app)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void selection_data();
    void selection();
    void stationsShareAccounts();
    void concurrentSaves();
    void serverGoneAndBack();
    void loginDialog();
    void moveUsersDb();

private:
    QString LoginThroughDialog(QKxUsersControl& users, const QString& id, const QString& password, QStringList* ids);

    QKxApplication* m_app;
};

void TestUsersLine::initTestCase()
{
    g_server = new PgTestServer;
    if (!g_server->Start(g_serverProblem)) {
        delete g_server;
        g_server = nullptr;
    }
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

void TestUsersLine::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
    m_app->RemoveWidget(QStringLiteral("users_manager"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_server;
    g_server = nullptr;
}

void TestUsersLine::init()
{
    g_messages.clear();
    if (g_server) {
        QVERIFY(g_server->Resume());
        QVERIFY(g_server->Admin({ QStringLiteral("DELETE FROM \"user\"") }));
    }
}

// The description's "users" section picks the store; the connection password of
// users.db never reaches the server, and a service name cannot smuggle in parameters.
void TestUsersLine::selection_data()
{
    QTest::addColumn<QJsonObject>("section");
    QTest::addColumn<QString>("location"); // empty: no store
    QTest::addColumn<bool>("initialises");

    QTest::addRow("default") << QJsonObject() << "users.db" << true;
    QTest::addRow("sqlite") << QJsonObject{ { "store", "sqlite" } } << "users.db" << true;
    QTest::addRow("postgresql, password set for users.db")
        << QJsonObject{ { "store", "postgresql" }, { "service", "kxtestdown" }, { "connection_password", "c0nn" } }
        << "service \"kxtestdown\"" << true;
    QTest::addRow("misspelt store") << QJsonObject{ { "store", "postgres" } } << "" << false;
    QTest::addRow("service with parameters")
        << QJsonObject{ { "store", "postgresql" }, { "service", "kxtest host=evil.example" } } << "service" << false;
    QTest::addRow("service name with a trailing newline")
        << QJsonObject{ { "store", "postgresql" }, { "service", "kxtest\n" } } << "service" << false;
    QTest::addRow("empty service name") << QJsonObject{ { "store", "postgresql" }, { "service", "" } }
                                        << "service \"kxshell\"" << true;
}

void TestUsersLine::selection()
{
    QFETCH(QJsonObject, section);
    QFETCH(QString, location);
    QFETCH(bool, initialises);

    QTemporaryDir dir;
    QString error;
    std::unique_ptr<QKxUsersStore> store(
        QKxUsersStore::Create(dir.path() + QLatin1Char('/'), QKxUsersSettings(section), &error));
    if (location.isEmpty()) {
        QVERIFY(!store);
        QVERIFY(error.contains(QStringLiteral("postgres")));
        return;
    }
    QVERIFY(store);
    QVERIFY2(store->Location().contains(location), qPrintable(store->Location()));
    QCOMPARE(store->InitTable(), initialises);
    if (store->IsShared()) {
        const QSqlDatabase connection = store->Connection();
        QVERIFY(connection.password().isEmpty());
        QVERIFY(connection.userName().isEmpty());
        QVERIFY(!connection.connectOptions().contains(QStringLiteral("c0nn")));
        QVERIFY(!connection.connectOptions().contains(QStringLiteral("evil")));
        if (initialises) {
            // Nobody listens: the store stays, says why, and answers like a wrong password.
            QVERIFY(store->Unreachable());
            QVERIFY(!store->LastErrorText().isEmpty());
            QCOMPARE(verifiedLevel(*store, QStringLiteral("root"), QStringLiteral("pw")), -1);
            QCOMPARE(store->GetUserLevel(QStringLiteral("root")), 0);
        }
    }
}

// What one station does, the next attempt of another sees: a new password, a deleted
// account. The station's role has the rights it needs and no more.
void TestUsersLine::stationsShareAccounts()
{
    REQUIRE_SERVER();
    QKxUsersPgManager first(PgTestServer::Service());
    QKxUsersPgManager second(PgTestServer::Service());
    QVERIFY2(first.InitTable(), qPrintable(first.LastErrorText()));
    QVERIFY2(second.InitTable(), qPrintable(second.LastErrorText()));

    const QString id = QStringLiteral("op'1");
    QVERIFY(first.SaveUser(id, QStringLiteral("start"), 4));
    QCOMPARE(verifiedLevel(second, id, QStringLiteral("start")), 4);
    QVERIFY(second.GetUserIds(1).contains(id));

    QVERIFY(first.SaveUser(id, QStringLiteral("changed"), 4));
    QCOMPARE(verifiedLevel(second, id, QStringLiteral("start")), -1);
    QCOMPARE(verifiedLevel(second, id, QStringLiteral("changed")), 4);

    QVERIFY(second.SaveUser(id, QStringLiteral("changed"), 6)); // a level change from the other side
    QCOMPARE(first.GetUserLevel(id), 6);

    QVERIFY(first.DeleteUser(id));
    QCOMPARE(verifiedLevel(second, id, QStringLiteral("changed")), -1);
    QCOMPARE(second.GetUserLevel(id), -1);

    QSqlQuery query(second.Connection());
    QVERIFY(!query.exec(QStringLiteral("DROP TABLE \"user\"")));
    QVERIFY(!query.exec(QStringLiteral("CREATE TABLE spare(x INTEGER)")));
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"user\"")));
}

// Two stations save one account over and over while a third checks it: every check
// sees one whole row (a password with its own level), and one row is left.
void TestUsersLine::concurrentSaves()
{
    REQUIRE_SERVER();
    const QString id = QStringLiteral("shared");
    const QString passwords[] = { QStringLiteral("alpha-pw"), QStringLiteral("bravo-pw") };
    const int levels[] = { 2, 7 };
    const int rounds = 40;
    QAtomicInt failures;
    QAtomicInt mixed;
    QAtomicInt writersLeft(2);

    auto writer = [&](int which) {
        QKxUsersPgManager station(PgTestServer::Service());
        if (!station.InitTable())
            failures.ref();
        for (int i = 0; i < rounds; ++i) {
            if (!station.SaveUser(id, passwords[which], levels[which]))
                failures.ref();
        }
        writersLeft.deref();
    };
    auto checker = [&] {
        QKxUsersPgManager station(PgTestServer::Service());
        station.InitTable();
        while (writersLeft.loadAcquire() > 0) {
            for (int which = 0; which < 2; ++which) {
                const int level = verifiedLevel(station, id, passwords[which]);
                if (level != -1 && level != levels[which])
                    mixed.ref();
            }
        }
    };
    std::unique_ptr<QThread> threads[] = { std::unique_ptr<QThread>(QThread::create(writer, 0)),
                                           std::unique_ptr<QThread>(QThread::create(writer, 1)),
                                           std::unique_ptr<QThread>(QThread::create(checker)) };
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(120000));

    QCOMPARE(failures.loadAcquire(), 0);
    QCOMPARE(mixed.loadAcquire(), 0);
    QKxUsersPgManager station(PgTestServer::Service());
    QVERIFY(station.InitTable());
    QCOMPARE(station.GetUserIds(-1), QStringList{ id });
    const int first = verifiedLevel(station, id, passwords[0]);
    const int second = verifiedLevel(station, id, passwords[1]);
    QVERIFY2((first == levels[0]) != (second == levels[1]), qPrintable(QStringLiteral("%1 %2").arg(first).arg(second)));
}

// The server stops under a connected store: every operation fails clearly within the
// time-out, and the first attempt after the server is back works.
void TestUsersLine::serverGoneAndBack()
{
    REQUIRE_SERVER();
    QKxUsersPgManager station(PgTestServer::Service());
    QVERIFY(station.InitTable());
    QVERIFY(station.SaveUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));
    QCOMPARE(verifiedLevel(station, QStringLiteral("root"), QStringLiteral("rootpw")), 9);

    QVERIFY(g_server->Stop());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(verifiedLevel(station, QStringLiteral("root"), QStringLiteral("rootpw")), -1);
    QVERIFY(timer.elapsed() < kLongestWaitMs);
    QVERIFY(station.Unreachable());
    QVERIFY(!station.LastErrorText().isEmpty());
    timer.restart();
    QVERIFY(!station.SaveUser(QStringLiteral("root"), QStringLiteral("other"), 9));
    QCOMPARE(station.GetUserLevel(QStringLiteral("root")), 0);
    QVERIFY(station.GetUserIds(-1).isEmpty());
    QVERIFY(!station.DeleteUser(QStringLiteral("root")));
    QVERIFY(timer.elapsed() < 4 * kLongestWaitMs);
    QVERIFY(station.Unreachable());

    QVERIFY(g_server->Resume());
    QCOMPARE(verifiedLevel(station, QStringLiteral("root"), QStringLiteral("rootpw")), 9);
    QVERIFY(!station.Unreachable());
    // A wrong password is no server failure.
    QCOMPARE(verifiedLevel(station, QStringLiteral("root"), QStringLiteral("nope")), -1);
    QVERIFY(!station.Unreachable());

    // A restart while the station is idle leaves it a dead connection: the first
    // attempt afterwards still works.
    QVERIFY(g_server->Stop());
    QVERIFY(g_server->Resume());
    QCOMPARE(verifiedLevel(station, QStringLiteral("root"), QStringLiteral("rootpw")), 9);
    QVERIFY(!station.Unreachable());
}

// One visit of the login dialog: pick the id, type the password, log in, close.
// Returns the warning text; ids gets the ids the dialog offered.
QString TestUsersLine::LoginThroughDialog(QKxUsersControl& users, const QString& id, const QString& password,
                                          QStringList* ids)
{
    QString warning;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = m_app->GetWidget(QStringLiteral("users_manager"));
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("kx_combobox_user"));
        for (int i = 0; ids && i < combo->count(); ++i)
            ids->append(combo->itemText(i));
        combo->setCurrentIndex(combo->findText(id));
        dialog->findChild<QLineEdit*>(QStringLiteral("kx_edit_password"))->setText(password);
        users.HandleButtonClicked(QStringLiteral("kx_button_login"));
        warning = dialog->findChild<QLabel*>(QStringLiteral("kx_login_warning"))->text();
        qobject_cast<QDialog*>(dialog)->reject();
    });
    users.ShowLoginDialog();
    return warning;
}

// The station's login dialog with the description selecting the shared store: the
// list follows the other stations, a server that is gone is named as such and leaves
// the level alone, and logging in works again once it is back.
void TestUsersLine::loginDialog()
{
    REQUIRE_SERVER();
    QKxUsersPgManager other(PgTestServer::Service());
    QVERIFY(other.InitTable());
    QVERIFY(other.SaveUser(QStringLiteral("root"), QStringLiteral("rootpw"), 9));

    QKxUsersControl users(m_app->AppDir(), m_app->Container());
    QVERIFY(users.Store());
    QVERIFY(users.Store()->IsShared());
    QVERIFY(LoginThroughDialog(users, QStringLiteral("root"), QStringLiteral("rootpw"), nullptr)
                .contains(QStringLiteral("log in successful")));
    QCOMPARE(users.CurrentLevel(), 9);

    // Added at another station: offered at the next opening.
    QVERIFY(other.SaveUser(QStringLiteral("late"), QStringLiteral("latepw"), 3));
    QStringList ids;
    LoginThroughDialog(users, QStringLiteral("none"), QString(), &ids);
    QVERIFY2(ids.contains(QStringLiteral("late")), qPrintable(ids.join(',')));

    QVERIFY(g_server->Stop());
    g_messages.clear();
    QElapsedTimer timer;
    timer.start();
    ids.clear();
    const QString warning = LoginThroughDialog(users, QStringLiteral("late"), QStringLiteral("latepw"), &ids);
    QVERIFY(timer.elapsed() < 3 * kLongestWaitMs);
    QVERIFY2(warning.contains(QStringLiteral("account server unreachable")), qPrintable(warning));
    QCOMPARE(users.CurrentUser(), QStringLiteral("root"));
    QCOMPARE(users.CurrentLevel(), 9);
    const QStringList lines = auditLines(QStringLiteral("login result=failed"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral(" reason=\"")), qPrintable(lines.first()));

    QVERIFY(g_server->Resume());
    ids.clear();
    QVERIFY(LoginThroughDialog(users, QStringLiteral("late"), QStringLiteral("latepw"), &ids)
                .contains(QStringLiteral("log in successful")));
    QVERIFY(ids.contains(QStringLiteral("late")));
    QCOMPARE(users.CurrentLevel(), 3);

    // Deleted elsewhere: refused at the next attempt, as a wrong password.
    QVERIFY(other.DeleteUser(QStringLiteral("root")));
    QVERIFY(LoginThroughDialog(users, QStringLiteral("root"), QStringLiteral("rootpw"), nullptr)
                .contains(QStringLiteral("log in failed")));
    QCOMPARE(users.CurrentUser(), QStringLiteral("late"));
}

// A station's users.db moves to the server in one command and back in another, rows
// unchanged, so every password stays what it was.
void TestUsersLine::moveUsersDb()
{
    REQUIRE_SERVER();
    QTemporaryDir station;
    const QString quoted = QStringLiteral("o'hara");
    const QString wide = QString::fromUtf8("操作员");
    {
        QKxUsersManager file(station.path() + QLatin1Char('/'));
        QVERIFY(file.InitTable());
        QVERIFY(file.SaveUser(QStringLiteral("root"), QStringLiteral("file-root"), 9));
        QVERIFY(file.SaveUser(quoted, QStringLiteral("pw'1"), 2));
        QVERIFY(file.SaveUser(wide, QString::fromUtf8("密码"), 5));
    }
    QKxUsersPgManager server(PgTestServer::Service());
    QVERIFY(server.InitTable());
    QVERIFY(server.SaveUser(QStringLiteral("root"), QStringLiteral("server-root"), 9));

    const QString file = station.filePath(QStringLiteral("users.db"));
    ToolRun run = runTool({ "--service", PgTestServer::Service(), "import", file });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("copied 2 of 3")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("kept the existing account root")), qPrintable(run.out));
    QVERIFY(run.err.contains(QStringLiteral("AUDIT account_copied result=ok id=\"o'hara\" level=2")));
    QCOMPARE(verifiedLevel(server, quoted, QStringLiteral("pw'1")), 2);
    QCOMPARE(verifiedLevel(server, wide, QString::fromUtf8("密码")), 5);
    QCOMPARE(verifiedLevel(server, QStringLiteral("root"), QStringLiteral("server-root")), 9);

    run = runTool({ "--service", PgTestServer::Service(), "import", station.path(), "--replace" });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(verifiedLevel(server, QStringLiteral("root"), QStringLiteral("file-root")), 9);

    QTemporaryDir back;
    run = runTool({ "--service", PgTestServer::Service(), "export", back.path() });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QKxUsersManager exported(back.path() + QLatin1Char('/'));
    QVERIFY(exported.InitTable());
    QCOMPARE(verifiedLevel(exported, quoted, QStringLiteral("pw'1")), 2);
    QCOMPARE(verifiedLevel(exported, wide, QString::fromUtf8("密码")), 5);
    QCOMPARE(verifiedLevel(exported, QStringLiteral("root"), QStringLiteral("file-root")), 9);
    for (const QString& id : { QStringLiteral("root"), quoted, wide }) {
        const auto bytes = storedBytes(server, id);
        // Argon2id: the salt and the parameters are part of the stored text.
        QVERIFY(bytes.second.startsWith("$argon2id$"));
        QCOMPARE(storedBytes(exported, id), bytes);
    }

    // Failures say so and change nothing.
    run = runTool({ "--service", PgTestServer::Service(), "import", back.filePath(QStringLiteral("missing")) });
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("no users.db")));
    QVERIFY(!QFile::exists(back.filePath(QStringLiteral("missing/users.db"))));
    run = runTool({ "--service", PgTestServer::DownService(), "import", file });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cannot open the user database")), qPrintable(run.err));
    run = runTool({ "--service", PgTestServer::Service(), "--db", station.path(), "list" });
    QCOMPARE(run.exitCode, 2);
}

int main(int argc, char** argv)
{
    // This station's description selects the shared store.
    const QString description = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/ui/app.json");
    QFile file(description);
    if (file.open(QIODevice::ReadOnly)) {
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        object.insert(QStringLiteral("users"),
                      QJsonObject{ { "store", "postgresql" }, { "service", PgTestServer::Service() } });
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(object).toJson());
        file.close();
    }
    QKxFilter filter;
    QKxApplication app(&filter, argc, argv);
    TestUsersLine test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usersline.moc"
