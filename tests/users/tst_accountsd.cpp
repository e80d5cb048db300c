// SPDX-License-Identifier: MIT
// The accounts service as its callers meet it: started in a scratch directory, asked
// by root, by an operator of the group and by an outsider (scratch user ids through
// setpriv), and by the shell's own client store.
#include "accountsservice.h"
#include "link/kxprotocol.h"
#include "users/qkxaudittrail.h"
#include "users/qkxusersservicestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// The operator's uid, which askAs and kxusers put in kGroup; kOutsiderUid below is never given
// that group.
const int kOperatorUid = 4101;
const int kOutsiderUid = 4102;
const int kGroup = AccountsService::kGroup;
const char kPython[] = "/usr/bin/python3";
// The same 30 s bound as AccountsService uses for its own waits.
const int kSoon = 30000;

// Run under setpriv with the socket path and JSON requests as arguments; askAs reads its stdout as
// one JSON answer per line.
QString clientScript()
{
    return QStringLiteral(KX_TEST_SOURCE_DIR "/accountsclient.py");
}

QJsonObject parse(const QByteArray& line)
{
    // Text that is not a JSON object gives an empty object, which codeOf turns into an empty code.
    return QJsonDocument::fromJson(line).object();
}

QByteArray frameOf(const QJsonObject& object)
{
    // Frames are packed with the link's own encoder, so the service sees exactly the shape real
    // callers send.
    KX_PROTOCOL_MESSAGE message;
    message.json = object;
    return *packMessage(message);
}

// Builds a header by hand: the 2-byte marker, two fixed bytes, then the 32-bit length with the
// most significant byte first; length 3 ends in the bytes 00 00 00 03. It lets a test claim any
// length, with any body or none.
QByteArray header(quint32 length, const char* marker = "MX")
{
    QByteArray bytes(marker, 2);
    bytes += QByteArray::fromHex("270f");
    bytes += char(length >> 24);
    bytes += char(length >> 16);
    bytes += char(length >> 8);
    bytes += char(length);
    return bytes;
}

// One connection of root's, asked in turn.
class Caller
{
public:
    explicit Caller(const QString& path) { m_socket.connectToServer(path); }

    // Short-circuits when already connected; otherwise waits up to kSoon for the connection that
    // the constructor started.
    bool Connected() { return m_socket.state() == QLocalSocket::ConnectedState || m_socket.waitForConnected(kSoon); }
    void WriteRaw(const QByteArray& bytes)
    {
        // Blocks until the bytes are sent, so a request is out before the test kills the service
        // or reads an answer.
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(kSoon);
    }
    // The answer, or an empty object when the connection closed first.
    QJsonObject Ask(const QJsonObject& request)
    {
        WriteRaw(frameOf(request));
        return Read();
    }
    // Feeds socket data to the parser until one whole message is there, because a frame may arrive
    // in several pieces; bytes of later frames stay in the parser for the next Read.
    QJsonObject Read()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_parser.hasMessage() && clock.elapsed() < kSoon) {
            // Waits only when nothing is buffered; a failed wait means the peer closed or stayed
            // silent for kSoon, and the empty object tells the caller so.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(kSoon))
                return QJsonObject();
            m_parser.appendData(m_socket.readAll());
        }
        if (!m_parser.hasMessage())
            return QJsonObject();
        const QJsonObject answer = m_parser.firstMessage()->json;
        m_parser.removeFirstMessage();
        return answer;
    }
    bool ClosedByPeer()
    {
        // Returns at once when the service has already dropped the connection; otherwise waits up
        // to kSoon for it to do so.
        if (m_socket.state() == QLocalSocket::UnconnectedState)
            return true;
        m_socket.waitForDisconnected(kSoon);
        return m_socket.state() == QLocalSocket::UnconnectedState;
    }

private:
    QLocalSocket m_socket;
    KX_PROTOCOL_PARSER m_parser;
};

// The requests sent by the user uid (in the operators' group when member) on one
// connection; the answers, or the exit code 3 when the connection was closed.
struct Run
{
    // Stays -1 when the client did not finish in time.
    int code = -1;
    QList<QJsonObject> answers;
    QString errors;
};

Run askAs(const QString& socket, int uid, bool member, const QStringList& requests)
{
    // setpriv sets the real and effective user and group ids to uid; a member also gets kGroup as
    // a supplementary group, and anyone else loses every supplementary group.
    QStringList arguments{ "--reuid", QString::number(uid), "--regid", QString::number(uid) };
    if (member)
        arguments << "--groups" << QString::number(kGroup);
    else
        arguments << "--clear-groups";
    arguments << QString::fromLatin1(kPython) << clientScript() << socket << requests;
    QProcess process;
    process.start(QStringLiteral("setpriv"), arguments);
    Run run;
    // Twice kSoon, since a run holds several requests, each of which may take its own wait.
    if (!process.waitForFinished(kSoon * 2))
        return run;
    run.code = process.exitCode();
    // Only non-empty stdout lines count, so the trailing newline adds no empty answer.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            run.answers.append(parse(line));
    }
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString json(const QJsonObject& object)
{
    // The compact form allows whole answers to be compared as strings; QJsonObject keeps its keys
    // sorted, so "accounts" comes before "ok".
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString codeOf(const QJsonObject& answer)
{
    // An answer with ok true gives "ok"; any other gives its "code" string, and an empty object
    // gives an empty string.
    return answer.value(QStringLiteral("ok")).toBool() ? QStringLiteral("ok") : answer.value(QStringLiteral("code")).toString();
}

} // namespace

class TestAccountsService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callers_data();
    void callers();
    void operatorLimits_data();
    void operatorLimits();
    void sessions();
    void idleExpiry();
    void upgradeAtLogin();
    void lockout();
    void signaturesInTheTrail();
    void killedDuringChanges();
    void hostileBytes_data();
    void hostileBytes();
    void floodsDoNotBlockOthers();
    void clientStore();
    void kxusersThroughService();

private:
    // Root's administrator "root" (level 9) and the operator "alice" (level 1).
    void addAccounts();
    QString adminToken(Caller& caller);

    // init replaces it before each test and cleanup drops it after, so every test meets a fresh
    // directory and an empty store.
    std::unique_ptr<AccountsService> m_service;
};

void TestAccountsService::initTestCase()
{
    // A skip in initTestCase skips every test of the class.
    if (::geteuid() != 0)
        QSKIP("needs root: callers run as scratch user ids through setpriv");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !QFile::exists(QLatin1String(kPython)))
        QSKIP("setpriv or python3 missing");
}

void TestAccountsService::init()
{
    m_service.reset(new AccountsService);
    QVERIFY(m_service->Start());
}

void TestAccountsService::cleanup()
{
    // The service's log is printed only when a test failed, to keep passing runs quiet.
    if (QTest::currentTestFailed() && m_service)
        qInfo().noquote() << "service log:\n" << m_service->Log();
    m_service.reset();
}

void TestAccountsService::addAccounts()
{
    // The first account is added without a token; operatorLimits' "first account again" row shows
    // a tokenless add is refused once accounts exist.
    Caller root(m_service->Socket());
    QCOMPARE(codeOf(root.Ask({ { "op", "add" }, { "id", "root" }, { "password", "rootpw" }, { "level", 9 } })),
             QStringLiteral("ok"));
    const QString token = adminToken(root);
    QCOMPARE(codeOf(root.Ask({ { "op", "add" }, { "token", token }, { "id", "alice" }, { "password", "alicepw" }, { "level", 1 } })),
             QStringLiteral("ok"));
}

QString TestAccountsService::adminToken(Caller& caller)
{
    // On a failed login the answer has no token and the result is an empty string.
    const QJsonObject answer = caller.Ask({ { "op", "login" }, { "id", "root" }, { "password", "rootpw" } });
    return answer.value(QStringLiteral("token")).toString();
}

// Only root and the operators' group get an answer; the group counts as the primary
// group as well as a supplementary one.
void TestAccountsService::callers_data()
{
    QTest::addColumn<int>("uid");
    QTest::addColumn<QStringList>("setpriv");
    QTest::addColumn<bool>("answered");
    // Extra groups other than 4242 give an outsider nothing; the operator is answered with 4242 as
    // a supplementary group, or with no supplementary group at all when it is the primary one.
    QTest::addRow("outsider") << kOutsiderUid << QStringList{ "--clear-groups" } << false;
    QTest::addRow("outsider with other groups") << kOutsiderUid << QStringList{ "--groups", "4243,4244" } << false;
    QTest::addRow("operator, supplementary group") << kOperatorUid << QStringList{ "--groups", "4243,4242" } << true;
    QTest::addRow("operator, primary group") << kOperatorUid << QStringList{ "--clear-groups" } << true;
}

void TestAccountsService::callers()
{
    QFETCH(int, uid);
    QFETCH(QStringList, setpriv);
    QFETCH(bool, answered);
    // The primary-group row is told apart by its tag: its real and effective group id becomes
    // kGroup, and --clear-groups removes the supplementary ones, so membership rests on the
    // primary group alone.
    const bool primary = QByteArray(QTest::currentDataTag()).contains("primary");
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList{ "--reuid", QString::number(uid), "--regid", QString::number(primary ? kGroup : uid) }
                      + setpriv
                      + QStringList{ QString::fromLatin1(kPython), clientScript(), m_service->Socket(), R"({"op":"list"})" });
    QVERIFY(process.waitForFinished(kSoon));
    // 0 means the client got its answer; 3 is the code for a connection the service closed.
    QCOMPARE(process.exitCode(), answered ? 0 : 3);
    // An empty store lists no accounts; the bytes are those the client prints for that answer.
    QCOMPARE(process.readAllStandardOutput().trimmed(), answered ? QByteArray(R"({"accounts": [], "ok": true})") : QByteArray());
    if (!answered)
        QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(QStringLiteral("op=connect result=failed id=\"\" uid=%1").arg(uid)),
                                 kSoon);
}

// An operator of the group reads the list and checks its own password, but cannot
// read the store, change other accounts without an administrator's session, or make
// a token up.
void TestAccountsService::operatorLimits_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("code");
    // A token of 64 characters, the length of a real one (sessions checks it), that no login ever
    // issued.
    const QString forged = QString(64, QLatin1Char('a'));
    QTest::addRow("add, no token") << R"({"op":"add","id":"mallory","password":"pw12","level":9})" << "expired";
    QTest::addRow("add, forged token") << QStringLiteral(R"({"op":"add","token":"%1","id":"mallory","password":"pw12","level":9})").arg(forged) << "expired";
    QTest::addRow("add, own token") << R"({"op":"add","token":"$TOKEN","id":"mallory","password":"pw12","level":9})" << "denied";
    QTest::addRow("raise own level") << R"({"op":"set_level","token":"$TOKEN","id":"alice","level":9})" << "denied";
    QTest::addRow("set root's password") << R"({"op":"set_password","token":"$TOKEN","id":"root","password":"mine"})" << "denied";
    QTest::addRow("delete root") << R"({"op":"delete","token":"$TOKEN","id":"root"})" << "denied";
    // The token with one more character is a different, unknown token, so it counts as expired
    // rather than matching a live session by its prefix.
    QTest::addRow("delete root, token's prefix") << R"({"op":"delete","token":"$TOKEN0","id":"root"})" << "expired";
    QTest::addRow("first account again") << R"({"op":"add","id":"root2","password":"pw12","level":9})" << "expired";
}

void TestAccountsService::operatorLimits()
{
    QFETCH(QString, request);
    QFETCH(QString, code);
    addAccounts();
    // Login, the row's request and a list travel on one connection; the list must still hold two
    // accounts, so the refused request changed nothing.
    const Run run = askAs(m_service->Socket(), kOperatorUid, true,
                          { R"({"op":"login","id":"alice","password":"alicepw"})", request, R"({"op":"list"})" });
    QCOMPARE(run.code, 0);
    QCOMPARE(run.answers.size(), 3);
    QCOMPARE(codeOf(run.answers.at(0)), QStringLiteral("ok"));
    QCOMPARE(codeOf(run.answers.at(1)), code);
    QCOMPARE(run.answers.at(2).value("accounts").toArray().size(), 2);
    // The refusal is audited with the caller's uid.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(QStringLiteral("result=failed id=")), kSoon);
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(QStringLiteral("uid=%1").arg(kOperatorUid)), kSoon);

    // As the operator, even with the group, reading users.db must fail and yield no bytes, since
    // db/ is mode 0700 and belongs to root.
    QProcess reader;
    reader.start(QStringLiteral("setpriv"), { "--reuid", QString::number(kOperatorUid), "--regid", QString::number(kOperatorUid),
                                              "--groups", QString::number(kGroup), "cat", m_service->Db() + "/users.db" });
    QVERIFY(reader.waitForFinished(kSoon));
    QVERIFY(reader.exitCode() != 0);
    QVERIFY(reader.readAllStandardOutput().isEmpty());
}

// An administrator's session, used from another process of the group, changes
// accounts; it ends at logout and when the connection that opened it closes.
void TestAccountsService::sessions()
{
    addAccounts();
    QString token;
    {
        Caller root(m_service->Socket());
        token = adminToken(root);
        QCOMPARE(token.size(), 64);
        const QString t = QStringLiteral(R"("token":"%1")").arg(token);
        // Root's token, taken from root's connection, is used by a process of another uid; a
        // session follows its token, not the connection that sends it.
        const Run run = askAs(m_service->Socket(), kOperatorUid, true,
                              { QStringLiteral(R"({"op":"whois",%1})").arg(t),
                                QStringLiteral(R"({"op":"add",%1,"id":"bob","password":"bobpw","level":2})").arg(t),
                                QStringLiteral(R"({"op":"set_level",%1,"id":"bob","level":6})").arg(t),
                                QStringLiteral(R"({"op":"add",%1,"id":"bob","password":"bobpw","level":2})").arg(t),
                                QStringLiteral(R"({"op":"add",%1,"id":"x\u0001y","password":"bobpw","level":2})").arg(t),
                                QStringLiteral(R"({"op":"set_level",%1,"id":"bob","level":10})").arg(t),
                                QStringLiteral(R"({"op":"delete",%1,"id":"root"})").arg(t),
                                QStringLiteral(R"({"op":"delete",%1,"id":"alice"})").arg(t),
                                R"({"op":"list"})" });
        QCOMPARE(run.code, 0);
        QStringList codes;
        for (const QJsonObject& answer : run.answers)
            codes << codeOf(answer);
        // In order: whois, adding bob and raising him to 6 succeed; adding bob again gives exists;
        // an id with a control character, level 10 and deleting root (the session's own holder)
        // give invalid; deleting alice succeeds, and so does the list.
        QCOMPARE(codes, (QStringList{ "ok", "ok", "ok", "exists", "invalid", "invalid", "invalid", "ok", "ok" }));
        QCOMPARE(run.answers.at(0).value("id").toString(), QStringLiteral("root"));
        QCOMPARE(run.answers.at(0).value("level").toInt(), 9);
        // alice is gone, bob holds level 6, and root comes first.
        QCOMPARE(json(run.answers.last()), QStringLiteral(R"({"accounts":[{"id":"root","level":9},{"id":"bob","level":6}],"ok":true})"));

        // bob's session is an administrator's now; logged out, it is gone.
        const QJsonObject bob = root.Ask({ { "op", "login" }, { "id", "bob" }, { "password", "bobpw" } });
        QCOMPARE(bob.value("level").toInt(), 6);
        // Logging out ends bob's token at once, even though the connection that opened it is still
        // open.
        QCOMPARE(codeOf(root.Ask({ { "op", "logout" }, { "token", bob.value("token") } })), QStringLiteral("ok"));
        QCOMPARE(codeOf(root.Ask({ { "op", "whois" }, { "token", bob.value("token") } })), QStringLiteral("expired"));
    }
    // The connection that logged root in has closed.
    Caller other(m_service->Socket());
    // Root's Caller was destroyed at the end of the block above; the service notices the close
    // only after a while, hence the retrying compare.
    QTRY_COMPARE_WITH_TIMEOUT(codeOf(other.Ask({ { "op", "whois" }, { "token", token } })), QStringLiteral("expired"), kSoon);
}

void TestAccountsService::idleExpiry()
{
    // The service from init is replaced by one started with --idle 1; after the touch proves the
    // session live, 2200 ms without requests must end it.
    m_service.reset(new AccountsService({ "--idle", "1" }));
    QVERIFY(m_service->Start());
    addAccounts();
    Caller root(m_service->Socket());
    const QString token = adminToken(root);
    QCOMPARE(codeOf(root.Ask({ { "op", "touch" }, { "token", token } })), QStringLiteral("ok"));
    QTest::qWait(2200);
    QCOMPARE(codeOf(root.Ask({ { "op", "whois" }, { "token", token } })), QStringLiteral("expired"));
    // An expired session also refuses changes, not just whois.
    QCOMPARE(codeOf(root.Ask({ { "op", "add" }, { "token", token }, { "id", "bob" }, { "password", "bobpw" }, { "level", 1 } })),
             QStringLiteral("expired"));
}

// A row of the old salted SHA3-512 form logs in through the service, is rewritten as
// Argon2id (the audit trail says so) and still verifies.
void TestAccountsService::upgradeAtLogin()
{
    // The service is stopped before the store is written directly, so the two never write users.db
    // at the same time.
    m_service->Stop();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        db.setDatabaseName(m_service->Db() + QStringLiteral("/users.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The columns of the store's table; IF NOT EXISTS leaves a table the service already made
        // as it is.
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , "
                                          "level INT(32) , stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))")));
        const QByteArray salt(160, 's');
        // The old form: SHA3-512 over the password followed by the 160-byte salt, stored as raw
        // bytes.
        QCryptographicHash hash(QCryptographicHash::Sha3_512);
        hash.addData(QByteArrayLiteral("oldpw"));
        hash.addData(salt);
        query.prepare(QStringLiteral("INSERT INTO user(id, salt, password, level) VALUES('old', :s, :p, 7)"));
        query.bindValue(QStringLiteral(":s"), salt);
        query.bindValue(QStringLiteral(":p"), hash.result());
        QVERIFY(query.exec());
        db.close();
    }
    // Allowed only now that the handle and the query have gone out of scope.
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
    QVERIFY(m_service->Start());

    const Run run = askAs(m_service->Socket(), kOperatorUid, true,
                          { R"({"op":"login","id":"old","password":"oldpw"})", R"({"op":"verify","id":"old","password":"oldpw"})",
                            R"({"op":"verify","id":"old","password":"oldpx"})" });
    QCOMPARE(run.answers.size(), 3);
    // The planted level 7 survives the upgrade.
    QCOMPARE(run.answers.at(0).value("level").toInt(), 7);
    QCOMPARE(codeOf(run.answers.at(1)), QStringLiteral("ok"));
    // After the upgrade a near-miss password is still refused.
    QCOMPARE(codeOf(run.answers.at(2)), QStringLiteral("wrong"));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(QStringLiteral("AUDIT password_upgrade result=ok id=\"old\" scheme=argon2id")), kSoon);
    m_service->Stop();
    QProcess sqlite;
    // After the upgrade the salt column is empty (length 0) and the password starts with
    // "$argon2id$", an encoded form that carries its own salt.
    sqlite.start(QStringLiteral("sqlite3"), { m_service->Db() + "/users.db", "SELECT length(salt), substr(password, 1, 10) FROM user" });
    QVERIFY(sqlite.waitForFinished(kSoon));
    QCOMPARE(sqlite.readAllStandardOutput().trimmed(), QByteArray("0|$argon2id$"));
}

// Five failures are free; then each attempt waits, twice as long after each further
// failure, per account (whoever asks) and per caller (whichever account); the wait
// is refused without a check; a success resets it.
void TestAccountsService::lockout()
{
    addAccounts();
    Caller root(m_service->Socket());
    const QJsonObject wrong{ { "op", "login" }, { "id", "alice" }, { "password", "guess" } };
    // Five wrong passwords, all answered "wrong"; the sixth attempt is locked even with the right
    // password, for 1 s.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(codeOf(root.Ask(wrong)), QStringLiteral("wrong"));
    QJsonObject answer = root.Ask({ { "op", "login" }, { "id", "alice" }, { "password", "alicepw" } });
    QCOMPARE(codeOf(answer), QStringLiteral("locked"));
    QCOMPARE(answer.value("retry_after").toInt(), 1);
    QTest::qWait(1100);
    // After the 1 s wait one more failure is checked and counted; the next attempt is locked for 2
    // s, and after that for 4 s: 1, 2, 4.
    QCOMPARE(codeOf(root.Ask(wrong)), QStringLiteral("wrong"));
    answer = root.Ask(wrong);
    QCOMPARE(codeOf(answer), QStringLiteral("locked"));
    QCOMPARE(answer.value("retry_after").toInt(), 2);
    QTest::qWait(2100);
    QCOMPARE(codeOf(root.Ask(wrong)), QStringLiteral("wrong"));
    answer = root.Ask(wrong);
    QCOMPARE(answer.value("retry_after").toInt(), 4);
    // Another account from the same caller, and the same account from another caller,
    // within those 4 s.
    QCOMPARE(codeOf(root.Ask({ { "op", "verify" }, { "id", "root" }, { "password", "rootpw" } })), QStringLiteral("locked"));
    // A caller that never failed is locked out of alice, because the account failed.
    Run other = askAs(m_service->Socket(), kOperatorUid, true, { R"({"op":"verify","id":"alice","password":"alicepw"})" });
    QCOMPARE(other.answers.size(), 1);
    QCOMPARE(codeOf(other.answers.first()), QStringLiteral("locked"));
    QTest::qWait(4100);
    // After 4.1 s the right password succeeds, and the next wrong one is answered "wrong" rather
    // than locked, so the success reset the wait.
    QCOMPARE(codeOf(root.Ask({ { "op", "login" }, { "id", "alice" }, { "password", "alicepw" } })), QStringLiteral("ok"));
    QCOMPARE(codeOf(root.Ask(wrong)), QStringLiteral("wrong"));
    // Eight logins were checked and found wrong: the first five, the ones at the two waits' ends,
    // and the last; locked attempts are logged with another detail.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_service->Log().count(QStringLiteral("op=login result=failed id=\"alice\" uid=0 detail=\"wrong id or password\"")), 8,
        kSoon);
    // The operator's locked attempt is audited under its own uid.
    QVERIFY(m_service->Log().contains(
        QStringLiteral("op=verify result=failed id=\"alice\" uid=%1 detail=\"locked for").arg(kOperatorUid)));
}

// The service checks signers under its lockout and records every check in its own
// trail, which operators cannot write and which it stops writing when it is no longer
// its own file.
void TestAccountsService::signaturesInTheTrail()
{
    addAccounts();
    Caller root(m_service->Socket());
    // Each call signs "Release batch" with the given signer, minimum level and earlier signers;
    // the reason defaults to "checked".
    const auto sign = [&](const QString& id, const QString& password, int level, const QStringList& earlier,
                          const QString& reason = QStringLiteral("checked")) {
        return root.Ask({ { "op", "sign" }, { "id", id }, { "password", password }, { "min_level", level },
                          { "earlier", QJsonArray::fromStringList(earlier) }, { "meaning", "Release batch" },
                          { "reason", reason } });
    };
    QJsonObject answer = sign("alice", "alicepw", 1, {});
    QCOMPARE(answer.value("outcome").toString(), QStringLiteral("ok"));
    QCOMPARE(answer.value("level").toInt(), 1);
    // Refusals of the signature itself come in "outcome" (level 5 above alice's 1, alice among the
    // earlier signers); a wrong password or a blank reason is a failed request with a code.
    QCOMPARE(sign("alice", "alicepw", 5, {}).value("outcome").toString(), QStringLiteral("level too low"));
    QCOMPARE(sign("alice", "alicepw", 1, { "alice" }).value("outcome").toString(), QStringLiteral("same signer"));
    QCOMPARE(codeOf(sign("alice", "guess", 1, {})), QStringLiteral("wrong"));
    QCOMPARE(codeOf(sign("alice", "alicepw", 1, {}, QStringLiteral(" "))), QStringLiteral("invalid"));

    const QString trail = m_service->Db() + QStringLiteral("/audit.jsonl");
    QFile file(trail);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    QCOMPARE(QKxAuditTrail::Verify(written).result, QKxAuditTrail::Verdict::Intact);
    QStringList signatures;
    for (const QKxAuditTrail::Line& line : QKxAuditTrail::Records(written)) {
        if (line.record.value("event").toString().startsWith(QLatin1String("signature")))
            signatures.append(line.record.value("event").toString() + QLatin1Char(' ') + line.record.value("result").toString());
    }
    // Four events for five requests: the request with a blank reason leaves no signature record.
    QCOMPARE(signatures, QStringList({ "signature ok", "signature_refused level too low",
                                       "signature_refused same signer", "signature_refused wrong password" }));
    // No password of any account appears in the trail.
    QVERIFY(!written.contains("alicepw") && !written.contains("guess") && !written.contains("rootpw"));
    // The file ends with '\n', so the split's last element is empty; count('\n') - 1 picks the
    // last full line. For "a\nb\n" the count is 2 and index 1 gives "b". The service's log must
    // report that line's hash.
    const QString lastHash = QStringLiteral(" sha256=")
        + QString::fromLatin1(QKxAuditTrail::Hash(written.split('\n').at(written.count('\n') - 1)));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(lastHash), kSoon);

    // An operator of the group cannot append to it.
    QProcess writer;
    // The operator, even with the group, cannot open the trail to append, so the interpreter exits
    // with an error.
    writer.start(QStringLiteral("setpriv"), { "--reuid", QString::number(kOperatorUid), "--regid", QString::number(kOperatorUid),
                                             "--groups", QString::number(kGroup), QString::fromLatin1(kPython), "-c",
                                             "import sys; open(sys.argv[1], 'a').write('{}\\n')", trail });
    QVERIFY(writer.waitForFinished(kSoon));
    QVERIFY(writer.exitCode() != 0);
    // A file that is an operator's (as if planted there) is never written.
    QCOMPARE(::chown(QFile::encodeName(trail).constData(), kOperatorUid, kGroup), 0);
    QCOMPARE(codeOf(root.Ask({ { "op", "verify" }, { "id", "alice" }, { "password", "alicepw" } })), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().contains(QStringLiteral("AUDIT trail result=failed")), kSoon);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), written);
}

// Every change the service confirmed is there after a SIGKILL in the middle of a
// burst, and the store is whole.
void TestAccountsService::killedDuringChanges()
{
    addAccounts();
    QStringList confirmed;
    {
        Caller root(m_service->Socket());
        const QString token = adminToken(root);
        // Each add waits for its answer before it counts as confirmed; any refusal stops the loop,
        // and the size check below then fails.
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("user%1").arg(i);
            const QJsonObject answer = root.Ask({ { "op", "add" }, { "token", token }, { "id", id }, { "password", "pw1234" }, { "level", 1 } });
            if (codeOf(answer) != QLatin1String("ok"))
                break;
            confirmed << id;
            // Seven adds, user0 to user6, are confirmed before the kill; whether "inflight"
            // survives is not checked.
            if (i == 6) {
                // The next request is on its way when the service dies.
                root.WriteRaw(frameOf({ { "op", "add" }, { "token", token }, { "id", "inflight" }, { "password", "pw1234" }, { "level", 1 } }));
                m_service->Kill();
                break;
            }
        }
    }
    QCOMPARE(confirmed.size(), 7);
    // The restart uses the same store, since the temporary directory belongs to the
    // AccountsService object.
    QVERIFY(m_service->Start());
    Caller after(m_service->Socket());
    const QJsonObject list = after.Ask({ { "op", "list" } });
    QStringList ids;
    for (const QJsonValue& entry : list.value("accounts").toArray())
        ids << entry.toObject().value("id").toString();
    for (const QString& id : confirmed)
        QVERIFY2(ids.contains(id), qPrintable(id));
    // user6, the last confirmed change, still verifies, so its password reached the store whole.
    QCOMPARE(codeOf(after.Ask({ { "op", "verify" }, { "id", "user6" }, { "password", "pw1234" } })), QStringLiteral("ok"));
    m_service->Stop();
    QProcess sqlite;
    // SQLite's integrity check prints "ok" for a database without damage.
    sqlite.start(QStringLiteral("sqlite3"), { m_service->Db() + "/users.db", "PRAGMA integrity_check" });
    QVERIFY(sqlite.waitForFinished(kSoon));
    QCOMPARE(sqlite.readAllStandardOutput().trimmed(), QByteArray("ok"));
}

// The link's hostile frames, and the service's own limits: a broken or oversized
// frame ends that connection only; a request of the wrong shape is answered.
void TestAccountsService::hostileBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("dropped");
    // "dropped" means the service closes the connection; "answer" is the expected code, and empty
    // means no answer is checked.
    QTest::addColumn<QString>("answer");
    const QByteArray list = frameOf({ { "op", "list" } });
    // A valid list frame comes first, so its answer is read before the drop.
    QTest::addRow("wrong marker") << list + header(4, "MY") + "{\n}\n" << true << "";
    QTest::addRow("wrong magic") << QByteArray("MX\x27\x0e\0\0\0\x04{\n}\n", 12) << true << "";
    // Headers alone, with no body: the length must end the connection before any body arrives.
    QTest::addRow("length beyond the link's limit") << header(0x6400001) << true << "";
    QTest::addRow("length 0xffffffff") << header(0xffffffffu) << true << "";
    // A declared length above the service's own request limit, with only 100 bytes sent, is
    // dropped on the length alone.
    QTest::addRow("length beyond a request's") << header(0x10000) + QByteArray(100, ' ') << true << "";
    QTest::addRow("body not JSON") << header(3) + "abc" << true << "";
    // Valid JSON that is not an object keeps the connection and is answered invalid.
    QTest::addRow("body an array") << header(3) + "[1]" << false << "invalid";
    QTest::addRow("no op") << frameOf({ { "id", "root" } }) << false << "invalid";
    QTest::addRow("op a number") << frameOf({ { "op", 3 } }) << false << "invalid";
    // A password of the wrong type or of 10000 characters is checked and found wrong, not refused
    // as malformed.
    QTest::addRow("password a number") << frameOf({ { "op", "login" }, { "id", "root" }, { "password", 7 } }) << false << "wrong";
    QTest::addRow("password of 10000 characters")
        << frameOf({ { "op", "verify" }, { "id", "root" }, { "password", QString(10000, QLatin1Char('p')) } }) << false << "wrong";
    // The header is 8 bytes (2 marker, 2 fixed, 4 length), so 5 bytes stop inside it and 12 stop 4
    // bytes into the body; neither an answer nor a drop is expected.
    QTest::addRow("lost in a header") << list.left(5) << false << "";
    QTest::addRow("lost in a body") << list.left(12) << false << "";
}

void TestAccountsService::hostileBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, dropped);
    QFETCH(QString, answer);
    addAccounts();
    Caller hostile(m_service->Socket());
    QVERIFY(hostile.Connected());
    hostile.WriteRaw(bytes);
    if (dropped) {
        // Rows without a leading valid frame get an empty object here, which is ignored.
        hostile.Read(); // a frame before the broken one is answered
        QVERIFY(hostile.ClosedByPeer());
    } else if (!answer.isEmpty()) {
        QCOMPARE(codeOf(hostile.Read()), answer);
    }
    // Others are served meanwhile, whatever the hostile connection left behind.
    Caller other(m_service->Socket());
    // Still two accounts and a working check: the hostile connection changed nothing for others.
    QCOMPARE(other.Ask({ { "op", "list" } }).value("accounts").toArray().size(), 2);
    QCOMPARE(codeOf(other.Ask({ { "op", "verify" }, { "id", "root" }, { "password", "rootpw" } })), QStringLiteral("ok"));
}

// A caller that opens many connections or queues many requests loses its own
// connections; an operator is answered meanwhile.
void TestAccountsService::floodsDoNotBlockOthers()
{
    addAccounts();
    std::vector<std::unique_ptr<Caller>> flood;
    // Twenty connections from uid 0; the log must show at least four refused as too many.
    for (int i = 0; i < 20; ++i) {
        flood.emplace_back(new Caller(m_service->Socket()));
        QVERIFY(flood.back()->Connected());
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_service->Log().count(QStringLiteral("detail=\"too many connections\"")) >= 4, kSoon);
    QByteArray burst;
    for (int i = 0; i < 40; ++i)
        burst += frameOf({ { "op", "list" } });
    // Forty list requests in one write on the first connection, with none of their answers read.
    flood.front()->WriteRaw(burst);
    // The operator's verify, on a new connection under another uid, is answered during the flood.
    const Run run = askAs(m_service->Socket(), kOperatorUid, true, { R"({"op":"verify","id":"alice","password":"alicepw"})" });
    QCOMPARE(run.answers.size(), 1);
    QCOMPARE(codeOf(run.answers.first()), QStringLiteral("ok"));
    // The flooding connection is the one the service closes.
    QVERIFY(flood.front()->ClosedByPeer());
}

// The shell's client store: a session, its own password, the administrator's
// changes; a service away is "account service unreachable" until it is back.
void TestAccountsService::clientStore()
{
    addAccounts();
    QKxUsersServiceStore store(m_service->Socket());
    QVERIFY(store.InitTable());
    QCOMPARE(store.GetUserIds(-1), (QStringList{ "root", "alice" }));
    QCOMPARE(store.GetUserLevel(QStringLiteral("alice")), 1);
    int level = 0;
    // Without a login the store cannot add: the service answers expired, which LastCode keeps.
    QVERIFY(!store.SaveUser(QStringLiteral("bob"), QStringLiteral("bobpw"), 2));
    QCOMPARE(store.LastCode(), QStringLiteral("expired"));
    // alice's session (level 1) is denied the deletion of root.
    QVERIFY(store.Login(QStringLiteral("alice"), QStringLiteral("alicepw"), level));
    QVERIFY(!store.DeleteUser(QStringLiteral("root")));
    QCOMPARE(store.LastCode(), QStringLiteral("denied"));
    // Changing its own password needs the current one: "nope" fails and "alicepw" succeeds.
    QVERIFY(!store.ChangeOwnPassword(QStringLiteral("alice"), QStringLiteral("nope"), QStringLiteral("newpw"), 1));
    QVERIFY(store.ChangeOwnPassword(QStringLiteral("alice"), QStringLiteral("alicepw"), QStringLiteral("newpw"), 1));
    QVERIFY(store.VerifyUser(QStringLiteral("alice"), QStringLiteral("newpw"), level));

    QVERIFY(store.Login(QStringLiteral("root"), QStringLiteral("rootpw"), level));
    QCOMPARE(level, 9);
    QString id;
    // Holder maps the store's current token back to its account and level.
    QVERIFY(store.Holder(store.Token(), id, level));
    QCOMPARE(id, QStringLiteral("root"));
    QVERIFY(store.SaveUser(QStringLiteral("bob"), QStringLiteral("bobpw"), 2));
    // Saving an existing id updates its password and level in place, as the verify with bobpw2 and
    // level 3 shows.
    QVERIFY(store.SaveUser(QStringLiteral("bob"), QStringLiteral("bobpw2"), 3));
    QVERIFY(store.VerifyUser(QStringLiteral("bob"), QStringLiteral("bobpw2"), level));
    QCOMPARE(level, 3);
    QVERIFY(store.DeleteUser(QStringLiteral("bob")));
    QList<QKxUsersStore::Account> rows;
    // Reading the accounts' rows is refused even to an administrator through the service.
    QVERIFY(!store.ReadAccounts(rows));

    m_service->Stop();
    // With the service stopped the id list is empty and the store reports itself unreachable; a
    // failed check keeps it so.
    QVERIFY(store.GetUserIds(-1).isEmpty());
    QVERIFY(store.Unreachable());
    QCOMPARE(store.UnreachableText(), QStringLiteral("account service unreachable"));
    QVERIFY(!store.VerifyUser(QStringLiteral("root"), QStringLiteral("rootpw"), level));
    QVERIFY(store.Unreachable());
    QVERIFY(m_service->Start());
    // The first answered request after the restart clears the unreachable state.
    QCOMPARE(store.GetUserIds(-1), (QStringList{ "root", "alice" }));
    QVERIFY(!store.Unreachable());
    // The session ended with the service; the administrator logs in again.
    QVERIFY(store.Token().isEmpty());
}

// kxusers through the service: root makes the first administrator alone, everything
// after it takes an administrator's login; an operator lists and changes its own
// password.
void TestAccountsService::kxusersThroughService()
{
    const QString tool = QStringLiteral(KX_STAGE_DIR "/kxusers");
    // Runs kxusers as root directly, or under uid with the group through setpriv; stdin gets the
    // input and is then closed, and the result pairs the exit code with stdout followed by stderr.
    auto kxusers = [&](int uid, const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        if (uid == 0) {
            process.start(tool, QStringList{ "--socket", m_service->Socket() } + arguments);
        } else {
            process.start(QStringLiteral("setpriv"),
                          QStringList{ "--reuid", QString::number(uid), "--regid", QString::number(uid), "--groups",
                                       QString::number(kGroup), tool, "--socket", m_service->Socket() }
                              + arguments);
        }
        process.waitForStarted(kSoon);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(kSoon * 2);
        return qMakePair(process.exitCode(),
                         QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()));
    };
    // Allowed without --as only because the store is empty; the password comes from stdin.
    auto result = kxusers(0, { "add", "root", "--level", "9" }, "rootpw\n");
    QVERIFY2(result.first == 0, qPrintable(result.second));
    result = kxusers(0, { "add", "alice" }, "alicepw\n");
    // Once an account exists, an add without --as fails with exit code 1.
    QCOMPARE(result.first, 1);
    QVERIFY2(result.second.contains("no live session"), qPrintable(result.second));
    // With --as root, stdin's first line is root's password and the second alice's.
    result = kxusers(0, { "--as", "root", "add", "alice", "--level", "2" }, "rootpw\nalicepw\n");
    QVERIFY2(result.first == 0, qPrintable(result.second));
    result = kxusers(kOperatorUid, { "list" }, "");
    QCOMPARE(result.first, 0);
    // The list prints each account as id, tab, level.
    QVERIFY2(result.second.contains("root\t9") && result.second.contains("alice\t2"), qPrintable(result.second));
    // passwd reads the current password, then the new one.
    result = kxusers(kOperatorUid, { "passwd", "alice" }, "alicepw\nnewpw\n");
    QVERIFY2(result.first == 0, qPrintable(result.second));
    // alice at level 2 cannot delete root, even though logged in as herself.
    result = kxusers(kOperatorUid, { "--as", "alice", "delete", "root" }, "newpw\n");
    QCOMPARE(result.first, 1);
    // The new password from passwd verifies.
    result = kxusers(kOperatorUid, { "verify", "alice" }, "newpw\n");
    QVERIFY2(result.first == 0, qPrintable(result.second));
}

QTEST_GUILESS_MAIN(TestAccountsService)
#include "tst_accountsd.moc"
