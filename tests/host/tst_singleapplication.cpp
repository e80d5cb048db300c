// SPDX-License-Identifier: MIT
// The single-instance protocol between real processes: the helper program plays the
// running instance and the later launches.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class TestSingleApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondLaunchActivatesFirst_data();
    void secondLaunchActivatesFirst();
    void lockOfKilledInstanceDoesNotBlock();
    void stoppedInstanceDoesNotHangTheLaunch();
    void oversizedMessageIsRefused();
    void runtimeDirectory_data();
    void runtimeDirectory();
    void longTemporaryDirectory();

private:
    // Starts the helper as the running instance; returns it once it listens.
    QProcess* startPrimary(const QProcessEnvironment& environment);
    // A later launch that sends message; returns its report line ("sent 1" or "sent 0").
    // An empty environment stands for environment().
    QByteArray launchSecond(const QByteArray& message, int timeout = 5000,
                            const QProcessEnvironment& env = QProcessEnvironment());
    QProcessEnvironment environment() const;

    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_serverPath;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestSingleApplication::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestSingleApplication::init()
{
    // A fresh runtime directory per case, so that no case sees another's instance.
    static int count = 0;
    m_runtime = m_dir.filePath(QStringLiteral("runtime%1").arg(++count));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(::chmod(QFile::encodeName(m_runtime).constData(), 0700) == 0);
}

void TestSingleApplication::cleanup()
{
    for (auto& process : m_processes) {
        ::kill(pid_t(process->processId()), SIGCONT);
        process->kill();
        process->waitForFinished(10000);
    }
    m_processes.clear();
}

QProcessEnvironment TestSingleApplication::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QProcess* TestSingleApplication::startPrimary(const QProcessEnvironment& env)
{
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess* process = m_processes.back().get();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(KX_HOST_HELPER), {QStringLiteral("single")});
    while (!process->canReadLine()) {
        if (!process->waitForReadyRead(30000))
            return nullptr;
    }
    const QByteArray line = process->readLine().trimmed();
    if (!line.startsWith("primary "))
        return nullptr;
    m_serverPath = QString::fromUtf8(line.mid(8));
    return process;
}

QByteArray TestSingleApplication::launchSecond(const QByteArray& message, int timeout, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env.isEmpty() ? environment() : env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(KX_HOST_HELPER), {QStringLiteral("single"), QString::number(timeout)});
    process.write(message + '\n');
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray("did not end");
    return process.readAllStandardOutput().trimmed();
}

void TestSingleApplication::secondLaunchActivatesFirst_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addRow("the start-up message") << QByteArray("active window");
    QTest::addRow("any other text") << QByteArray("something else");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("non-ASCII") << QByteArray("激活窗口");
}

void TestSingleApplication::secondLaunchActivatesFirst()
{
    QFETCH(QByteArray, message);
    QProcess* primary = startPrimary(environment());
    QVERIFY(primary);

    QCOMPARE(launchSecond(message), QByteArray("sent 1"));
    QTRY_VERIFY(primary->canReadLine());
    // The minimised window of the running instance was brought back.
    QCOMPARE(primary->readLine().trimmed(), QByteArray("received " + message + "|minimized=0"));
    QCOMPARE(primary->state(), QProcess::Running);
}

void TestSingleApplication::lockOfKilledInstanceDoesNotBlock()
{
    QProcess* first = startPrimary(environment());
    QVERIFY(first);
    const QString socketPath = m_serverPath;
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    // What the killed instance left behind is still there...
    QVERIFY(QFile::exists(socketPath));
    QCOMPARE(QDir(m_runtime).entryList({QStringLiteral("*.lock")}, QDir::Files).size(), 1);

    // ...and neither blocks the next start nor misleads the launches after it.
    QProcess* next = startPrimary(environment());
    QVERIFY(next);
    QCOMPARE(m_serverPath, socketPath);
    QCOMPARE(launchSecond("active window"), QByteArray("sent 1"));
    QTRY_VERIFY(next->canReadLine());
}

void TestSingleApplication::stoppedInstanceDoesNotHangTheLaunch()
{
    QProcess* primary = startPrimary(environment());
    QVERIFY(primary);
    QVERIFY(::kill(pid_t(primary->processId()), SIGSTOP) == 0);

    // The stopped instance still holds the lock, so the launch gives way, but it never
    // answers: the launch reports failure once its time-out has passed and ends.
    QCOMPARE(launchSecond("active window", 1000), QByteArray("sent 0"));

    QVERIFY(::kill(pid_t(primary->processId()), SIGCONT) == 0);
    // The message that arrived while it was stopped is still taken in.
    QTRY_VERIFY(primary->canReadLine());
    QCOMPARE(primary->readLine().trimmed(), QByteArray("received active window|minimized=0"));
}

void TestSingleApplication::oversizedMessageIsRefused()
{
    QProcess* primary = startPrimary(environment());
    QVERIFY(primary);

    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    QVERIFY(socket.waitForConnected(10000));
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(64 * 1024 + 1, header.data());
    socket.write(header + QByteArray(4096, 'x'));
    QVERIFY(socket.waitForBytesWritten(10000));
    // The instance hangs up without an answer and without reporting a message.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(socket.bytesAvailable(), qint64(0));

    // The largest message allowed still arrives.
    QCOMPARE(launchSecond(QByteArray(64 * 1024, 'y')), QByteArray("sent 1"));
    QTRY_VERIFY(primary->canReadLine());
    QVERIFY(primary->readLine().startsWith("received yyyy"));
}

void TestSingleApplication::runtimeDirectory_data()
{
    QTest::addColumn<QString>("xdgMode");
    QTest::addColumn<bool>("fallback");
    QTest::addRow("private runtime directory") << "0700" << false;
    QTest::addRow("unset") << "unset" << true;
    QTest::addRow("open to everyone") << "0777" << true;
}

void TestSingleApplication::runtimeDirectory()
{
    QFETCH(QString, xdgMode);
    QFETCH(bool, fallback);

    // The fallback's TMPDIR short enough for a socket name whatever TMPDIR the test runs
    // under: a longer one sends the shell to /tmp (see longTemporaryDirectory).
    QTemporaryDir shortTmp(QStringLiteral("/tmp/kxrt-XXXXXX"));
    QVERIFY(shortTmp.isValid());
    const QString tmp = shortTmp.path();
    const QString xdg = m_runtime + QStringLiteral("/xdg");
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    if (xdgMode == QLatin1String("unset")) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdg);
        QVERIFY(QDir().mkpath(xdg));
        QVERIFY(::chmod(QFile::encodeName(xdg).constData(), xdgMode.toUInt(nullptr, 8)) == 0);
    }

    QProcess* primary = startPrimary(env);
    QVERIFY(primary);
    const QString expectedDir = fallback ? tmp + QStringLiteral("/kxshell-") + QString::number(::getuid()) : xdg;
    QCOMPARE(QFileInfo(m_serverPath).absolutePath(), expectedDir);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(expectedDir).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(::stat(QFile::encodeName(m_serverPath).constData(), &st) == 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, mode_t(0));
}

// Without XDG_RUNTIME_DIR and with a temporary directory too long for a socket path, the
// lock stays there and the mailbox moves to a short private directory: the second
// launch still hands its message over.
void TestSingleApplication::longTemporaryDirectory()
{
    const QString tmp = m_runtime + QStringLiteral("/") + QString(120, QLatin1Char('t'));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp);

    QProcess* primary = startPrimary(env);
    QVERIFY(primary);
    QVERIFY(QFile::encodeName(m_serverPath).size() < 108);
    QCOMPARE(QFileInfo(m_serverPath).absolutePath(), QStringLiteral("/tmp/kxshell-") + QString::number(::getuid()));
    const QString lockDir = tmp + QStringLiteral("/kxshell-") + QString::number(::getuid());
    QCOMPARE(QDir(lockDir).entryList({QStringLiteral("*.lock")}, QDir::Files).size(), 1);

    QCOMPARE(launchSecond("active window", 5000, env), QByteArray("sent 1"));
    QTRY_VERIFY(primary->canReadLine());
    QCOMPARE(primary->readLine().trimmed(), QByteArray("received active window|minimized=0"));
}

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
