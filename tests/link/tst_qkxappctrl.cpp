// SPDX-License-Identifier: MIT
// The controller link against the real reference controller (kxctl, a separate
// process), and against a local server of the test where the peer must misbehave.
#include "kxctlprocess.h"
#include "link/qkxappctrl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Also passed to kxctl as the value of --wait-connect in oneShotCommands, so the controller and
// the test wait about equally long for the link.
constexpr int Connect = 15000; // at most one reconnect period, with room to spare
// Wait for things that should follow quickly once a connection exists: reports, responses,
// disconnects.
constexpr int Soon = 5000;

// Builds the raw bytes of one frame for the tests that play the peer through a QLocalServer; only
// json is set, the other header fields keep KX_PROTOCOL_MESSAGE's defaults, and the result of
// packMessage is dereferenced without a check.
QByteArray frameOf(const QJsonObject& json)
{
    KX_PROTOCOL_MESSAGE message;
    message.json = json;
    return *packMessage(message);
}

// Critical messages that mention a refused controller, gathered by recordRefusals during
// foreignServerRefused; cleared there before the handler is installed.
QStringList g_refusals;
// Handler that was active before recordRefusals; recordRefusals forwards to it and Restore puts it
// back.
QtMessageHandler g_previousHandler = nullptr;

// Filters on type and text but forwards every message, so the test log stays unchanged while
// refusals are counted.
void recordRefusals(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtCriticalMsg && text.contains(QLatin1String("refused the controller")))
        g_refusals.append(text);
    g_previousHandler(type, context, text);
}

} // namespace

// Each test gets a fresh socket name from init, and cleanup releases the link instance so that the
// next startLink calls GetInstance again after setting a new application name.
class TestQKxAppCtrl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportsWhileConnected();
    void controllerStartedLater();
    void responsesInOrder();
    void ignoredMessages_data();
    void ignoredMessages();
    void oneShotCommands_data();
    void oneShotCommands();
    void moduleMessages();
    void framingErrorDropsConnection_data();
    void framingErrorDropsConnection();
    void foreignServerRefused();
    void kxctlErrors_data();
    void kxctlErrors();
    void kxctlReplacesStaleSocket();
    void kxctlLeavesOtherFilesAlone_data();
    void kxctlLeavesOtherFilesAlone();

private:
    QKxAppCtrl* startLink(const QString& name);
    void startListening(KxCtlProcess& ctl, const QStringList& arguments);

    // Null until startLink; tests that only drive kxctl leave it null.
    QKxAppCtrl* m_link = nullptr;
    QString m_name;
    // Grows across every test and every data row, since init runs once per row, so no two rows
    // share a socket name.
    int m_serial = 0;
    // Every message from sigIPCResponse, in arrival order.
    QList<QSharedPointer<KX_PROTOCOL_MESSAGE>> m_responses;
    // Number of sigAppQuit emissions seen.
    int m_quits = 0;
};

void TestQKxAppCtrl::init()
{
    // With process id 4321 and the third row run, the name is "kxlinktest-4321-3".
    m_name = QStringLiteral("kxlinktest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_serial);
    m_responses.clear();
    m_quits = 0;
}

void TestQKxAppCtrl::cleanup()
{
    // kxctlErrors, kxctlReplacesStaleSocket's early failures and similar paths never call
    // startLink, hence the check.
    if (m_link) {
        m_link->DeleteInstance();
        m_link = nullptr;
    }
}

QKxAppCtrl* TestQKxAppCtrl::startLink(const QString& name)
{
    // Set before GetInstance because the reports carry app_name and reportsWhileConnected compares
    // it with the name; foreignServerRefused passes a full socket path here instead.
    QCoreApplication::setApplicationName(name);
    m_link = QKxAppCtrl::GetInstance();
    // Both signals are connected before startLink so that nothing emitted right after connecting
    // is missed.
    connect(m_link, &QKxAppCtrl::sigIPCResponse, this,
            [this](QSharedPointer<KX_PROTOCOL_MESSAGE> message) { m_responses.append(message); });
    connect(m_link, &QKxAppCtrl::sigAppQuit, this, [this] { ++m_quits; });
    m_link->startLink();
    return m_link;
}

void TestQKxAppCtrl::startListening(KxCtlProcess& ctl, const QStringList& arguments)
{
    ctl.start(arguments);
    // Exactly one listening event is expected; on failure kxctl's collected errors become the
    // message.
    QTRY_VERIFY2_WITH_TIMEOUT(ctl.count("listening") == 1, qPrintable(ctl.errors()), Connect);
}

void TestQKxAppCtrl::reportsWhileConnected()
{
    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});
    startLink(m_name);

    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("connected"), 1, Connect);
    // Three reports show they repeat while the connection stays up, not just one at connect time.
    QTRY_VERIFY_WITH_TIMEOUT(ctl.count("report") >= 3, Soon);
    for (const QJsonObject& report : ctl.events("report")) {
        QCOMPARE(report.value("app_name").toString(), m_name);
        // The delay field must be present as a number of bounded size; a missing field reads as 0
        // and still passes.
        QVERIFY(qAbs(report.value("delay").toDouble()) < 60000);
    }
    // Without being asked, the link sends only reports: no module messages, and kxctl records no
    // errors.
    QCOMPARE(ctl.count("message"), 0);
    QCOMPARE(ctl.count("error"), 0);
}

void TestQKxAppCtrl::controllerStartedLater()
{
    // No server exists yet, so the link has to keep retrying; Connect covers one retry period.
    startLink(m_name);
    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});

    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("connected"), 1, Connect);
    QTRY_VERIFY_WITH_TIMEOUT(ctl.count("report") >= 1, Soon);
}

void TestQKxAppCtrl::responsesInOrder()
{
    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});
    startLink(m_name);
    QList<KX_PROTOCOL_MESSAGE*> seenBySecondReceiver;
    // A second receiver of the same signal, used to check that both receivers get the same message
    // object.
    connect(m_link, &QKxAppCtrl::sigIPCResponse, this,
            [&](QSharedPointer<KX_PROTOCOL_MESSAGE> message) { seenBySecondReceiver.append(message.data()); });
    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("connected"), 1, Connect);

    // Both objects go out in a single write, as the sent event's frames count of 2 confirms, so
    // the link must split one read into two frames.
    ctl.send(R"([{"cmd": 2, "n": 1}, {"cmd": 5, "n": 2, "text": "MX"}])");
    QTRY_COMPARE_WITH_TIMEOUT(m_responses.size(), 2, Soon);
    QCOMPARE(ctl.events("sent").value(0).value("frames").toInt(), 2);

    QCOMPARE(m_responses.at(0)->json, (QJsonObject{{"cmd", 2}, {"n", 1}}));
    QCOMPARE(m_responses.at(1)->json, (QJsonObject{{"cmd", 5}, {"n", 2}, {"text", "MX"}}));
    for (int i = 0; i < 2; ++i) {
        const KX_PROTOCOL_MESSAGE& message = *m_responses.at(i);
        QCOMPARE(message.head1, qint8('M'));
        QCOMPARE(message.head2, qint8('X'));
        QCOMPARE(message.magic, qint16(9999));
        // length equals the size of the indented JSON text, toJson's default format.
        QCOMPARE(message.length, QJsonDocument(message.json).toJson().size());
        // The same pointer in both lists shows that the receivers share one message rather than
        // each getting a copy.
        QCOMPARE(seenBySecondReceiver.value(i), m_responses.at(i).data());
    }
    // Commands 2 and 5 are answered as responses and never count as quits.
    QCOMPARE(m_quits, 0);
}

void TestQKxAppCtrl::ignoredMessages_data()
{
    QTest::addColumn<QByteArray>("object");
    // Each row must yield no response and no quit: cmd 3, cmd 4 as a string or a fraction, a null
    // or missing cmd, and cmd 1 coming from the controller.
    QTest::addRow("cmd 3") << QByteArray(R"({"cmd": 3})");
    QTest::addRow("cmd 4 as a string") << QByteArray(R"({"cmd": "4"})");
    QTest::addRow("cmd 4.5") << QByteArray(R"({"cmd": 4.5})");
    QTest::addRow("cmd null") << QByteArray(R"({"cmd": null})");
    QTest::addRow("no cmd") << QByteArray(R"({"command": 4})");
    QTest::addRow("cmd 1 from the controller") << QByteArray(R"({"cmd": 1})");
}

// The ignored object travels together with a response in one write; once the
// response has arrived, the ignored object has been handled too.
void TestQKxAppCtrl::ignoredMessages()
{
    QFETCH(QByteArray, object);
    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});
    startLink(m_name);
    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("connected"), 1, Connect);

    // For the "cmd 3" row this sends [{"cmd": 3}, {"cmd": 2, "marker": true}].
    ctl.send("[" + object + R"(, {"cmd": 2, "marker": true}])");
    // Exactly one response, and it must be the marker, so the ignored object produced nothing.
    QTRY_COMPARE_WITH_TIMEOUT(m_responses.size(), 1, Soon);
    QCOMPARE(m_responses.at(0)->json.value("marker").toBool(), true);
    QCOMPARE(m_quits, 0);
    // Ignoring a message must not cost the connection.
    QCOMPARE(ctl.count("disconnected"), 0);
}

void TestQKxAppCtrl::oneShotCommands_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QList<int>>("responseCmds");
    QTest::addColumn<int>("quits");

    // Each row lists kxctl's command and its arguments without the name, the cmd values expected
    // back in order, and the expected number of quits.
    QTest::addRow("quit") << QStringList{"quit"} << QList<int>{} << 1;
    QTest::addRow("respond 2") << QStringList{"respond", "2", R"({"x": 1})"} << QList<int>{2} << 0;
    // The object's own cmd 9 must give way to the 5 given on the command line.
    QTest::addRow("respond 5") << QStringList{"respond", "5", R"({"cmd": 9, "x": 1})"} << QList<int>{5} << 0;
    QTest::addRow("send several")
        << QStringList{"send", R"({"cmd": 5})", R"({"cmd": 3})", R"({"cmd": 4})"} << QList<int>{5} << 1;
}

void TestQKxAppCtrl::oneShotCommands()
{
    QFETCH(QStringList, command);
    QFETCH(QList<int>, responseCmds);
    QFETCH(int, quits);

    QStringList arguments{command.first(), m_name};
    // For "respond 2" this gives respond, the name, 2, {"x": 1}, --wait-connect, 15000.
    arguments << command.mid(1) << "--wait-connect" << QString::number(Connect);
    KxCtlProcess ctl;
    startListening(ctl, arguments);
    startLink(m_name);

    // kxctl exits on its own once its one command is delivered, and 0 means it was.
    QTRY_COMPARE_WITH_TIMEOUT(ctl.process().state(), QProcess::NotRunning, Connect);
    QCOMPARE(ctl.process().exitCode(), 0);
    // Waiting on the sum lets responses and quits arrive in any order; they are then checked
    // apart.
    QTRY_COMPARE_WITH_TIMEOUT(m_quits + m_responses.size(), quits + responseCmds.size(), Soon);
    QCOMPARE(m_quits, quits);
    for (int i = 0; i < responseCmds.size(); ++i)
        QCOMPARE(m_responses.at(i)->json.value("cmd").toInt(), responseCmds.at(i));
}

// A module message is dropped while no controller is connected and leaves as one
// frame once one is, with its length field set.
void TestQKxAppCtrl::moduleMessages()
{
    startLink(m_name);
    KX_PROTOCOL_MESSAGE early;
    early.json = QJsonObject{{"cmd", 9}, {"tag", "early"}};
    // Sent while no controller is connected, so it must be dropped rather than held.
    m_link->sendMessage(early);

    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});
    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("connected"), 1, Connect);

    KX_PROTOCOL_MESSAGE late;
    late.json = QJsonObject{{"cmd", 9}, {"tag", "late"}, {"list", QJsonArray{1, 2}}};
    m_link->sendMessage(late);
    // sendMessage fills in length on the caller's object.
    QCOMPARE(late.length, QJsonDocument(late.json).toJson().size());
    QTRY_COMPARE_WITH_TIMEOUT(ctl.count("message"), 1, Soon);
    const QJsonObject received = ctl.events("message").first();
    QCOMPARE(received.value("json").toObject(), late.json);
    QCOMPARE(received.value("length").toInt(), late.length);

    // Reports keep flowing and the early message never turns up.
    const int reports = ctl.count("report");
    // Two more reports give the early message time to appear if it had been queued.
    QTRY_VERIFY_WITH_TIMEOUT(ctl.count("report") > reports + 1, Soon);
    QCOMPARE(ctl.count("message"), 1);
}

// After a framing error the link drops the connection; a connection lost in the middle
// of a frame leaves nothing behind. Either way the next connection's first frame is
// delivered intact, exactly once.
void TestQKxAppCtrl::framingErrorDropsConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("linkDrops");

    // Every row starts with this good frame, which must always be delivered before whatever
    // follows it.
    const QByteArray good = frameOf(QJsonObject{{"cmd", 2}, {"n", 1}});
    QByteArray tooLong = QByteArray::fromHex("4d58270f06400001");
    QTest::addRow("wrong marker") << good + QByteArray::fromHex("4d59270f00000004") + "{\n}\n" << true;
    QTest::addRow("length too long") << good + tooLong << true;
    QTest::addRow("body not JSON") << good + QByteArray::fromHex("4d58270f00000003") + "abc" << true;
    // These two rows cut a good frame short inside its header or its body; the peer then
    // disconnects instead of the link dropping the connection.
    QTest::addRow("lost in a header") << good + good.left(5) << false;
    QTest::addRow("lost in a body") << good + good.left(12) << false;
}

void TestQKxAppCtrl::framingErrorDropsConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, linkDrops);

    QLocalServer server;
    QVERIFY2(server.listen(m_name), qPrintable(server.errorString()));
    startLink(m_name);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), Connect);
    QPointer<QLocalSocket> first = server.nextPendingConnection();

    // Only the too-long row holds these bytes; ignoreMessage also makes the test fail if the
    // warning is not logged.
    if (bytes.contains(QByteArray::fromHex("06400001")))
        QTest::ignoreMessage(QtWarningMsg, "Message length too long");
    first->write(bytes);
    if (linkDrops) {
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QLocalSocket::UnconnectedState, Soon);
    } else {
        // The partial bytes must have reached the link before the peer hangs up, or the cut would
        // not be tested.
        QVERIFY(first->waitForBytesWritten(Soon));
        QTRY_COMPARE_WITH_TIMEOUT(m_responses.size(), 1, Soon);
        first->disconnectFromServer();
    }
    // Only the leading good frame produced a response; the trailing bytes produced none.
    QTRY_COMPARE_WITH_TIMEOUT(m_responses.size(), 1, Soon);

    // The link reconnects by itself; a complete second frame that arrives intact shows that no
    // leftover bytes were carried into the new connection.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), Connect);
    QLocalSocket* second = server.nextPendingConnection();
    second->write(frameOf(QJsonObject{{"cmd", 5}, {"n", 2}}));
    QTRY_COMPARE_WITH_TIMEOUT(m_responses.size(), 2, Soon);
    QCOMPARE(m_responses.at(0)->json.value("n").toInt(), 1);
    QCOMPARE(m_responses.at(1)->json, (QJsonObject{{"cmd", 5}, {"n", 2}}));
    QCOMPARE(m_quits, 0);
}

// A server of the controller's name run by another user is refused, whatever it sends,
// and the refusals of one stretch are logged once.
void TestQKxAppCtrl::foreignServerRefused()
{
    // setpriv needs root to switch to another user.
    if (::geteuid() != 0)
        QSKIP("needs root to run the controller as another user");
    QTemporaryDir dir(QStringLiteral("/tmp/kxlinktest-XXXXXX"));
    QVERIFY(dir.isValid());
    // Opened to everyone so that the controller, running as another user, can create its socket
    // inside.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString path = dir.filePath(QStringLiteral("ctl"));
    // The controller's socket is its name in its temporary directory, here one that
    // nobody may write to.
    const QStringList asNobody{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               "env", "TMPDIR=" + dir.path()};

    g_refusals.clear();
    g_previousHandler = qInstallMessageHandler(recordRefusals);
    struct Restore
    {
        // The destructor restores the handler on every way out, including early returns from
        // failed checks.
        ~Restore() { qInstallMessageHandler(g_previousHandler); }
    } restore;

    // The intruder is dropped as soon as it is reached, gets no reports, and the link
    // keeps trying on its timer.
    KxCtlProcess listener;
    listener.start({"listen", "ctl"}, asNobody);
    QTRY_VERIFY2_WITH_TIMEOUT(listener.count("listening") == 1, qPrintable(listener.errors()), Connect);
    // A full path as the name makes the link connect to the controller's socket in that directory.
    startLink(path);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count("connected") >= 1, Connect);
    // At least two disconnects show that the link keeps retrying after a refusal.
    QTRY_VERIFY_WITH_TIMEOUT(listener.count("disconnected") >= 2, 2 * Connect);
    QCOMPARE(listener.count("report"), 0);
    QCOMPARE(m_responses.size(), 0);
    QCOMPARE(m_quits, 0);
    // Several refusals in one stretch produce a single log entry.
    QCOMPARE(g_refusals.size(), 1);
    QVERIFY(g_refusals.first().contains(QLatin1String("65534")));
}

void TestQKxAppCtrl::kxctlErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // Expected exit codes: 1 for bad arguments or names, 3 when a wait runs out, 2 when the name
    // is taken, and 0 for a listen that simply times out.
    QTest::addRow("no arguments") << QStringList{} << 1;
    QTest::addRow("unknown command") << QStringList{"stop", "app"} << 1;
    QTest::addRow("unknown option") << QStringList{"listen", "app", "--bogus"} << 1;
    QTest::addRow("send without object") << QStringList{"send", "app"} << 1;
    QTest::addRow("send invalid JSON") << QStringList{"send", "app", "{cmd: 4}"} << 1;
    QTest::addRow("send an array") << QStringList{"send", "app", "[1]"} << 1;
    QTest::addRow("respond with cmd 3") << QStringList{"respond", "app", "3", "{}"} << 1;
    // <free> becomes this row's unused name; <held> becomes the name the holder is listening on.
    QTest::addRow("no shell connects") << QStringList{"quit", "<free>", "--wait-connect", "300"} << 3;
    QTest::addRow("too few reports") << QStringList{"listen", "<free>", "--count", "1", "--timeout", "300"} << 3;
    QTest::addRow("listen for a while") << QStringList{"listen", "<free>", "--timeout", "300"} << 0;
    QTest::addRow("name in use") << QStringList{"listen", "<held>", "--timeout", "300"} << 2;
    QTest::addRow("name climbing out") << QStringList{"listen", "../<free>", "--timeout", "300"} << 1;
    QTest::addRow("name is a path") << QStringList{"listen", "/tmp/<free>", "--timeout", "300"} << 1;
    QTest::addRow("name is ..") << QStringList{"quit", "..", "--wait-connect", "300"} << 1;
}

void TestQKxAppCtrl::kxctlErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    KxCtlProcess holder;
    // Started for every row, so that the "name in use" row meets a live listener.
    startListening(holder, {"listen", m_name + "-held"});
    arguments.replaceInStrings(QStringLiteral("<free>"), m_name);
    arguments.replaceInStrings(QStringLiteral("<held>"), m_name + "-held");

    QProcess ctl;
    ctl.start(KxCtlProcess::program(), arguments);
    QVERIFY(ctl.waitForFinished(Connect));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), exitCode);
    // Every failure must be reported on stderr with the program's prefix.
    if (exitCode != 0)
        QVERIFY(ctl.readAllStandardError().startsWith("kxctl: "));
}

// A socket file left by a controller that died does not block the name.
void TestQKxAppCtrl::kxctlReplacesStaleSocket()
{
    // The same place where the controller puts its socket: the name inside the temporary
    // directory.
    const QString path = QDir::tempPath() + QLatin1Char('/') + m_name;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // qstrncpy truncates to sun_path and keeps the terminating zero.
    qstrncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path));
    // bind creates the socket file; closing without unlinking leaves it behind as if its owner had
    // died.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    ::close(fd);
    QVERIFY(QFile::exists(path));

    KxCtlProcess ctl;
    startListening(ctl, {"listen", m_name});
    startLink(m_name);
    // A report proves that kxctl took over the name and that the link reached it.
    QTRY_VERIFY_WITH_TIMEOUT(ctl.count("report") >= 1, Connect);
}

// Only a socket is the controller's to remove: a file, a directory or a link found
// under the name stays as it is, and listening is refused.
void TestQKxAppCtrl::kxctlLeavesOtherFilesAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("regular file") << "file";
    QTest::addRow("directory") << "directory";
    QTest::addRow("link to a file") << "link";
}

void TestQKxAppCtrl::kxctlLeavesOtherFilesAlone()
{
    QFETCH(QString, kind);

    QTemporaryDir elsewhere;
    // Kept outside the temporary directory so the link case can check that its target survives.
    const QString target = elsewhere.filePath(QStringLiteral("precious"));
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();

    const QString path = QDir::tempPath() + QLatin1Char('/') + m_name;
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(target, path));

    QProcess ctl;
    ctl.start(KxCtlProcess::program(), {"listen", m_name, "--timeout", "300"});
    QVERIFY(ctl.waitForFinished(Connect));
    const QByteArray errors = ctl.readAllStandardError();
    // Everything is read before the object is removed, so it is cleaned up even when a later check
    // fails and returns.
    const QFileInfo after(path);
    const bool found = after.exists();
    const bool link = after.isSymLink();
    const bool directory = after.isDir();
    if (directory)
        QDir().rmdir(path);
    else
        QFile::remove(path);

    // Same exit code as a name held by a live listener.
    QCOMPARE(ctl.exitCode(), 2);
    QVERIFY2(errors.contains("not a socket"), errors.constData());
    QVERIFY(found);
    // A link or directory still of its kind shows it was neither followed nor replaced.
    QCOMPARE(link, kind == QLatin1String("link"));
    QCOMPARE(directory, kind == QLatin1String("directory"));
    QVERIFY(precious.open(QIODevice::ReadOnly));
    // The link's target keeps its content.
    QCOMPARE(precious.readAll(), QByteArray("keep me"));
}

// Runs with a QCoreApplication; the link needs an event loop but no GUI.
QTEST_GUILESS_MAIN(TestQKxAppCtrl)
#include "tst_qkxappctrl.moc"
