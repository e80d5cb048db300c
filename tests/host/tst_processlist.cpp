// SPDX-License-Identifier: MIT
#include "childprocess.h"
#include "host/processlist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <unistd.h>

// The copies of one executable file, found among real running processes.
class TestProcessList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sameExecutable_data();
    void sameExecutable();
    void listsOnlyCopiesOfTheSameFile();
    void leavesAProgramThatDiffersInCase();
    void samePathOtherFileIsNoCopy();
    void replacedBinaryStillCounts();
    void killedCopyEndsWithSignal9();

private:
    // A copy of a program that just waits, placed at relativePath in the scratch directory.
    QString placeProgram(const QString& relativePath);
    pid_t start(const QString& program);
    QList<qint64> list(const QString& path) const;

    // Scratch directory holding every placed program copy; each test function places its copies
    // under its own subdirectory, so their paths never collide.
    QTemporaryDir m_dir;
    // Path of the sleep program found in initTestCase; every program that placeProgram puts down
    // is a byte copy of it.
    QString m_sleep;
    // Processes started through start() or appended by hand; cleanup stops them after each test
    // function, and a test that reaps a child itself removes it here first.
    QList<pid_t> m_children;
};

void TestProcessList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Searched through PATH, so the test runs wherever a sleep executable is installed.
    m_sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY2(!m_sleep.isEmpty(), "the sleep program is needed as a harmless process to find");
}

void TestProcessList::cleanup()
{
    // Runs after every test function, so no copy started by one test is still running when the
    // next one lists processes.
    for (pid_t pid : m_children)
        ChildProcess::Stop(pid);
    m_children.clear();
}

QString TestProcessList::placeProgram(const QString& relativePath)
{
    const QString path = m_dir.filePath(relativePath);
    // Creates the parent directories first, e.g. "a/kxprog" needs <scratch>/a to exist before the
    // copy.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite, so an existing file is removed first; placing again at the
    // same path therefore yields a new file, which replacedBinaryStillCounts relies on.
    QFile::remove(path);
    // An empty result signals failure; every caller verifies it is non-empty before starting
    // anything.
    if (!QFile::copy(m_sleep, path))
        return QString();
    // Adds the owner execute bit so the copy can be started whatever permissions the copy left it.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

pid_t TestProcessList::start(const QString& program)
{
    // The argument "1000" keeps the sleeping copy alive far longer than any test takes.
    const pid_t pid = ChildProcess::Start(program, {QStringLiteral("1000")});
    // Only a positive pid is recorded, so cleanup is never asked to stop a failed start.
    if (pid > 0)
        m_children.append(pid);
    return pid;
}

QList<qint64> TestProcessList::list(const QString& path) const
{
    // Passes the bare file name and the full path, e.g. "<scratch>/a/kxprog" gives "kxprog" and
    // the whole path, both as UTF-8.
    return ListSameExecutableProcesses(QFileInfo(path).fileName().toUtf8(), path.toUtf8());
}

void TestProcessList::sameExecutable_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("absolutePath");
    QTest::addColumn<bool>("same");

    QTest::addRow("identical") << "/opt/run/kxshell" << "kxshell" << "/opt/run/kxshell" << true;
    // Another program on Linux, where /x/KXSHELL and /x/kxshell are two files.
    QTest::addRow("case differs in name and directory")
        << "/Run/VADUDUZ.EXE" << "vaDuduz.exe" << "/run/vaDuduz.exe" << false;
    // The comparison is case-sensitive in every part of the path, so "/Opt" against "/opt" is no
    // match.
    QTest::addRow("case differs in the directory only") << "/Opt/run/kxshell" << "kxshell" << "/opt/run/kxshell" << false;
    QTest::addRow("same name, other directory") << "/opt/a/kxshell" << "kxshell" << "/opt/b/kxshell" << false;
    QTest::addRow("other name, same directory") << "/opt/run/kxshell2" << "kxshell" << "/opt/run/kxshell" << false;
    // The requested path is normalised before comparing: "/opt//run/./bin/../kxshell" reduces to
    // "/opt/run/kxshell".
    QTest::addRow("redundant separators and dots")
        << "/opt/run/kxshell" << "kxshell" << "/opt//run/./bin/../kxshell" << true;
    // A process whose executable path reads as empty never matches.
    QTest::addRow("process without executable") << "" << "kxshell" << "/opt/run/kxshell" << false;
}

void TestProcessList::sameExecutable()
{
    QFETCH(QString, running);
    QFETCH(QString, fileName);
    QFETCH(QString, absolutePath);
    QFETCH(bool, same);
    QCOMPARE(IsSameExecutable(running, fileName, absolutePath), same);
}

void TestProcessList::listsOnlyCopiesOfTheSameFile()
{
    const QString a = placeProgram(QStringLiteral("a/kxprog"));
    const QString b = placeProgram(QStringLiteral("b/kxprog"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    const pid_t a1 = start(a);
    const pid_t a2 = start(a);
    const pid_t b1 = start(b);
    QVERIFY(a1 > 0 && a2 > 0 && b1 > 0);

    // Polls, because the new processes may not yet show their executable right after being
    // started.
    QTRY_COMPARE(list(a).size(), 2);
    QVERIFY(list(a).contains(a1));
    QVERIFY(list(a).contains(a2));
    // Same file name in another directory: b's list holds b1 alone and none of a's copies.
    QCOMPARE(list(b), QList<qint64>{b1});
    // No program was placed at c/kxprog, so nothing matches it.
    QVERIFY(list(m_dir.filePath(QStringLiteral("c/kxprog"))).isEmpty());
}

void TestProcessList::leavesAProgramThatDiffersInCase()
{
    // Two programs whose paths differ in letter case only: neither is a copy of the other.
    const QString upper = placeProgram(QStringLiteral("KxCase/KXPROG"));
    const QString lower = placeProgram(QStringLiteral("KxCase/kxprog"));
    QVERIFY(!upper.isEmpty() && !lower.isEmpty());
    const pid_t pid = start(upper);
    QVERIFY(pid > 0);

    QTRY_COMPARE(list(upper), QList<qint64>{pid});
    QVERIFY(list(lower).isEmpty());
    // Only the directory's case differs from upper's path, which still gives no match.
    QVERIFY(list(m_dir.filePath(QStringLiteral("kxcase/KXPROG"))).isEmpty());
}

// A program at the same path in another mount namespace is another file: only a copy
// whose file was replaced (below) is matched by its path alone.
void TestProcessList::samePathOtherFileIsNoCopy()
{
    if (::geteuid() != 0)
        QSKIP("a mount namespace needs root");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare is not installed");
    const QString program = placeProgram(QStringLiteral("ns/kxprog"));
    const QString other = placeProgram(QStringLiteral("ns/other"));
    QVERIFY(!program.isEmpty() && !other.isEmpty());
    // Another file at the program's path, seen by the child alone.
    const pid_t child = ChildProcess::Start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                      QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                      QStringLiteral("mount --bind \"$0\" \"$1\" && exec \"$1\" 1000"),
                                                      other, program});
    QVERIFY(child > 0);
    // Started with ChildProcess::Start directly rather than start(), so it is recorded here for
    // cleanup.
    m_children.append(child);
    QElapsedTimer waited;
    waited.start();
    // Waits up to 5 seconds, checking every 20 ms, until the shell has exec'd and the child's path
    // reads as program.
    while (ProcessExecutablePath(child) != program && waited.elapsed() < 5000)
        QThread::msleep(20);
    if (ProcessExecutablePath(child) != program)
        QSKIP("no mount namespace can be made here (a container?)");
    // The child's path reads as program, yet the file it runs is other's, so neither path lists
    // it.
    QVERIFY(list(program).isEmpty());
    QVERIFY(list(other).isEmpty());
}

void TestProcessList::replacedBinaryStillCounts()
{
    // Updating an installation replaces the file while the old copy still runs.
    const QString program = placeProgram(QStringLiteral("update/kxprog"));
    QVERIFY(!program.isEmpty());
    const pid_t old = start(program);
    QVERIFY(old > 0);
    QTRY_COMPARE(list(program), QList<qint64>{old});

    QVERIFY(QFile::remove(program));
    // With the file removed, the running copy is still found by its path.
    QCOMPARE(list(program), QList<qint64>{old});
    QVERIFY(!placeProgram(QStringLiteral("update/kxprog")).isEmpty());
    // A new file now sits at the same path, and the old copy is still listed.
    QCOMPARE(list(program), QList<qint64>{old});
}

void TestProcessList::killedCopyEndsWithSignal9()
{
    const QString program = placeProgram(QStringLiteral("kill/kxprog"));
    QVERIFY(!program.isEmpty());
    const pid_t victim = start(program);
    // Same file name in another directory, used to check that only the victim is touched.
    const pid_t other = start(placeProgram(QStringLiteral("other/kxprog")));
    QVERIFY(victim > 0 && other > 0);
    QTRY_COMPARE(list(program), QList<qint64>{victim});

    QVERIFY(KillProcess(victim));
    // The victim is our child and stays a zombie until reaped: that counts as ended.
    QVERIFY(WaitForProcessesToEnd({victim}, 10000));
    QVERIFY(list(program).isEmpty());
    // Reaping the zombie shows that SIGKILL ended it.
    QVERIFY(ChildProcess::KilledBy(ChildProcess::Wait(victim, 10000), SIGKILL));
    // Already reaped, so cleanup must not act on this pid again.
    m_children.removeAll(victim);

    // The other directory's copy was neither killed nor waited for.
    QCOMPARE(ChildProcess::Wait(other, 0), -1);
}

QTEST_GUILESS_MAIN(TestProcessList)
#include "tst_processlist.moc"
