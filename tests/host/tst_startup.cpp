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
    void newLaunchKillsRunningCopy_data();
    void newLaunchKillsRunningCopy();
    void nameOfAnotherProgramKillsNothing();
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

    // <dir> is the scratch directory, which holds other/prog (another program),
    // link -> this test's own directory and self -> this test's executable. Every
    // argument gives this test's executable: either named by it, or as the fallback.
    QTest::addRow("absolute") << "<exe>";
    QTest::addRow("through a linked directory") << "<dir>/link/<name>";
    QTest::addRow("through a link to the file") << "<dir>/self";
    QTest::addRow("relative to the current directory") << "link/./<name>";
    QTest::addRow("another program") << "<dir>/other/prog";
    QTest::addRow("bare name found through PATH") << "prog";
    QTest::addRow("names no file") << "<dir>/missing/prog";
    QTest::addRow("empty") << "";
}

void TestStartup::executablePath()
{
    QFETCH(QString, argv0);

    const QFileInfo self(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    const QString dir = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir().mkpath(dir + QStringLiteral("/other"));
    QFile prog(dir + QStringLiteral("/other/prog"));
    QVERIFY(prog.open(QIODevice::WriteOnly));
    prog.close();
    QFile::setPermissions(prog.fileName(), prog.permissions() | QFile::ExeOwner);
    QFile::link(self.absolutePath(), dir + QStringLiteral("/link"));
    QFile::link(self.filePath(), dir + QStringLiteral("/self"));

    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    const QString path = QKxStartup::ExecutablePath(QString(argv0)
                                                        .replace(QStringLiteral("<dir>"), dir)
                                                        .replace(QStringLiteral("<exe>"), self.filePath())
                                                        .replace(QStringLiteral("<name>"), self.fileName()));
    QDir::setCurrent(previous);

    QCOMPARE(path, self.filePath());
}

QString TestStartup::placeShell(const QString& dir)
{
    const QString target = m_dir.filePath(dir);
    QDir().mkpath(target + QStringLiteral("/ui"));
    const QString shell = target + QStringLiteral("/kxshell");
    if (!QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxshell"), shell))
        return QString();
    // The shell runs only with a main module; the demo's is staged beside it.
    if (!QFile::copy(QStringLiteral(KX_STAGE_DIR "/libkxMain.so"), target + QStringLiteral("/libkxMain.so")))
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

void TestStartup::newLaunchKillsRunningCopy_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("throughLink");

    QTest::addRow("same path") << "kill" << false;
    QTest::addRow("through a symbolic link") << "kill-link" << true;
}

void TestStartup::newLaunchKillsRunningCopy()
{
    QFETCH(QString, dir);
    QFETCH(bool, throughLink);

    const QString shell = placeShell(dir);
    QVERIFY2(!shell.isEmpty(), "the built kxshell is needed in " KX_STAGE_DIR);
    const QByteArray name = QByteArrayLiteral("kxshell");
    QString launcher = shell;
    if (throughLink) {
        launcher = m_dir.filePath(QStringLiteral("start-station"));
        QVERIFY(QFile::link(shell, launcher));
    }

    const pid_t first = ChildProcess::Start(shell);
    QVERIFY(first > 0);
    m_children.append(first);
    QTRY_VERIFY(instanceLockHeld());
    QCOMPARE(ListSameExecutableProcesses(name, shell.toUtf8()), QList<qint64>{first});

    const pid_t second = ChildProcess::Start(launcher);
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

// A starting program chooses the name a process sees as its own (exec -a): naming
// another program's file must not make the shell end that program's processes.
void TestStartup::nameOfAnotherProgramKillsNothing()
{
    const QString shell = placeShell(QStringLiteral("argv0"));
    QVERIFY(!shell.isEmpty());
    const QString other = m_dir.filePath(QStringLiteral("other/kxshell"));
    QVERIFY(QDir().mkpath(QFileInfo(other).path()));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), other));
    QFile::setPermissions(other, QFile::permissions(other) | QFile::ExeOwner);

    const pid_t victim = ChildProcess::Start(other, {QStringLiteral("300")});
    QVERIFY(victim > 0);
    m_children.append(victim);
    QTRY_COMPARE(ListSameExecutableProcesses("kxshell", other.toUtf8()), QList<qint64>{victim});

    const pid_t station = ChildProcess::Start(shell, {}, other);
    QVERIFY(station > 0);
    m_children.append(station);
    // Up and holding the instance lock: start-up is past the point where it kills.
    QTRY_VERIFY(instanceLockHeld());
    QCOMPARE(ChildProcess::Wait(station, 0), -1);
    QCOMPARE(ChildProcess::Wait(victim, 0), -1);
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
