// SPDX-License-Identifier: MIT
#include "childprocess.h"
#include "host/processlist.h"
#include "host/qkxstartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The start-up sequence: its pure rules, and the real executable against a running copy.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void threadPoolSize_data();
    void threadPoolSize();
    void executablePath_data();
    void executablePath();
    void newLaunchKillsRunningCopy();
    void launchThatCannotSeeTheFirstHandsOver();

private:
    // A copy of the built shell with a minimal ui directory, in dir.
    QString placeShell(const QString& dir);
    // True while some process holds the single-instance lock in the runtime directory.
    bool instanceLockHeld() const;

    QTemporaryDir m_dir;
    QString m_runtime;
    QList<pid_t> m_children;
};

void TestStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The shells started here keep their instance files out of the user's real ones.
    qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void TestStartup::cleanup()
{
    for (pid_t pid : m_children)
        ChildProcess::Stop(pid);
    m_children.clear();
}

void TestStartup::threadPoolSize_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("size");
    QTest::addRow("1") << 1 << 1;
    QTest::addRow("2") << 2 << 1;
    QTest::addRow("3") << 3 << 1;
    QTest::addRow("4") << 4 << 2;
    QTest::addRow("5") << 5 << 2;
    QTest::addRow("16") << 16 << 8;
}

void TestStartup::threadPoolSize()
{
    QFETCH(int, reported);
    QFETCH(int, size);
    QCOMPARE(QKxStartup::ThreadPoolSize(reported), size);
}

void TestStartup::executablePath_data()
{
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("expected");

    // <dir> is the scratch directory, which holds real/prog and link -> real.
    const QString self = QStringLiteral("<self>");
    QTest::addRow("absolute") << "<dir>/real/prog" << "<dir>/real/prog";
    QTest::addRow("through a linked directory") << "<dir>/link/prog" << "<dir>/real/prog";
    QTest::addRow("relative to the current directory") << "real/./prog" << "<dir>/real/prog";
    QTest::addRow("bare name found through PATH") << "prog" << self;
    QTest::addRow("names no file") << "<dir>/missing/prog" << self;
    QTest::addRow("empty") << "" << self;
}

void TestStartup::executablePath()
{
    QFETCH(QString, argv0);
    QFETCH(QString, expected);

    const QString dir = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir().mkpath(dir + QStringLiteral("/real"));
    QFile prog(dir + QStringLiteral("/real/prog"));
    QVERIFY(prog.open(QIODevice::WriteOnly));
    prog.close();
    QFile::link(dir + QStringLiteral("/real"), dir + QStringLiteral("/link"));

    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    const QString path = QKxStartup::ExecutablePath(QString(argv0).replace(QStringLiteral("<dir>"), dir));
    QDir::setCurrent(previous);

    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QCOMPARE(path, QString(expected).replace(QStringLiteral("<dir>"), dir).replace(QStringLiteral("<self>"), self));
}

QString TestStartup::placeShell(const QString& dir)
{
    const QString target = m_dir.filePath(dir);
    QDir().mkpath(target + QStringLiteral("/ui"));
    const QString shell = target + QStringLiteral("/kxshell");
    if (!QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxshell"), shell))
        return QString();
    QFile::setPermissions(shell, QFile::permissions(shell) | QFile::ExeOwner);
    const QDir fixture(QStringLiteral(KX_TEST_SOURCE_DIR "/fixtures/shell/ui"));
    for (const QString& name : fixture.entryList(QDir::Files))
        QFile::copy(fixture.filePath(name), target + QStringLiteral("/ui/") + name);
    return shell;
}

bool TestStartup::instanceLockHeld() const
{
    const QStringList locks = QDir(m_runtime).entryList({QStringLiteral("*.lock")}, QDir::Files);
    for (const QString& name : locks) {
        const int fd = ::open(QFile::encodeName(m_runtime + QLatin1Char('/') + name).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

void TestStartup::newLaunchKillsRunningCopy()
{
    const QString shell = placeShell(QStringLiteral("kill"));
    QVERIFY2(!shell.isEmpty(), "the built kxshell is needed in " KX_STAGE_DIR);
    const QByteArray name = QByteArrayLiteral("kxshell");

    const pid_t first = ChildProcess::Start(shell);
    QVERIFY(first > 0);
    m_children.append(first);
    QTRY_VERIFY(instanceLockHeld());
    QCOMPARE(ListSameExecutableProcesses(name, shell.toUtf8()), QList<qint64>{first});

    const pid_t second = ChildProcess::Start(shell);
    QVERIFY(second > 0);
    m_children.append(second);

    const int status = ChildProcess::Wait(first, 30000);
    QVERIFY2(ChildProcess::KilledBy(status, SIGKILL), "the running copy must end with SIGKILL");
    m_children.removeAll(first);

    // The new launch took over: it holds the instance lock and is the only copy left.
    QTRY_VERIFY(instanceLockHeld());
    QCOMPARE(ListSameExecutableProcesses(name, shell.toUtf8()), QList<qint64>{second});
    QCOMPARE(ChildProcess::Wait(second, 0), -1);
}

void TestStartup::launchThatCannotSeeTheFirstHandsOver()
{
    // A launch whose process table does not show the running instance (here: a PID
    // namespace of its own) cannot kill it; the instance lock still finds it, and the
    // launch hands over and ends.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                          QStringLiteral("--mount-proc"), QStringLiteral("true")}) != 0)
        QSKIP("unshare --pid is not permitted here");

    const QString shell = placeShell(QStringLiteral("handover"));
    QVERIFY(!shell.isEmpty());
    const pid_t first = ChildProcess::Start(shell);
    QVERIFY(first > 0);
    m_children.append(first);
    QTRY_VERIFY(instanceLockHeld());

    const pid_t second = ChildProcess::Start(QStringLiteral("/usr/bin/unshare"),
        {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
         QStringLiteral("--mount-proc"), shell});
    QVERIFY(second > 0);
    m_children.append(second);
    const int status = ChildProcess::Wait(second, 30000);
    m_children.removeAll(second);
    QVERIFY2(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
             "the second launch must hand over and exit with 0");
    // The running instance was left alone.
    QCOMPARE(ChildProcess::Wait(first, 0), -1);
    QVERIFY(instanceLockHeld());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
