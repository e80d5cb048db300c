// SPDX-License-Identifier: MIT
// Two operators of one station group, A and B, who do not trust each other: B puts a
// link or a FIFO where the station's state files belong, before A's shell or A's
// kxusers (or root's) runs, or after A has used them. A's files elsewhere stay as
// they are, the refusal is logged, and nothing hangs. Real identities: scratch ids
// taken with setpriv, so the test needs root and skips without it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t kOperatorA = 64101;
const uid_t kOperatorB = 64102;
const gid_t kStationGroup = 64100;

const char kMainUi[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MainForm</class>
 <widget class="QMainWindow" name="MainForm">
  <widget class="QWidget" name="centralwidget">
   <layout class="QVBoxLayout" name="layout">
    <item><widget class="QLineEdit" name="edit"/></item>
   </layout>
  </widget>
 </widget>
</ui>
)";

const char kLogToStandardError[] = "log4cplus.rootLogger=WARN, console\n"
                                   "log4cplus.appender.console=log4cplus::ConsoleAppender\n"
                                   "log4cplus.appender.console.logToStdErr=true\n"
                                   "log4cplus.appender.console.layout=log4cplus::PatternLayout\n"
                                   "log4cplus.appender.console.layout.ConversionPattern=%m%n\n";

const QByteArray kBashrc = "alias ll='ls -l'\n";

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool own(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace

class TestSharedStation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void oddThingInPlace_data();
    void oddThingInPlace();

private:
    // The command line that runs program as uid (0: root itself) in the station group.
    QStringList as(uid_t uid, const QString& program, const QStringList& arguments) const;
    bool runAsB(const QString& script);
    // A's shell until its log says logged, then two more save ticks. The log so far.
    QByteArray runShell(const QString& logged);
    // kxusers add as uid; false when it did not end within its time. *log gets stderr.
    bool runKxusers(uid_t uid, int* exitCode, QByteArray* log);

    QString m_setpriv;
    QScopedPointer<QTemporaryDir> m_root;
    QString m_station;
    QString m_home;
};

void TestSharedStation::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("two operator accounts need root (setpriv with scratch ids)");
    m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (m_setpriv.isEmpty())
        QSKIP("setpriv is not installed");
}

// A fresh station for each row: the state directory as the package makes it (root and
// the station group, 2770) and A's home with A's own start-up file.
void TestSharedStation::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    QVERIFY(own(m_root->path(), 0, 0, 0755));
    m_station = m_root->filePath(QStringLiteral("station"));
    m_home = m_root->filePath(QStringLiteral("a"));
    const QString bHome = m_root->filePath(QStringLiteral("b"));
    QVERIFY(QDir().mkpath(m_station) && QDir().mkpath(m_home + QStringLiteral("/app/ui")) && QDir().mkpath(m_home + QStringLiteral("/tmp"))
            && QDir().mkpath(bHome));
    QVERIFY(own(m_station, 0, kStationGroup, 02770));
    QVERIFY(own(bHome, kOperatorB, kStationGroup, 0700));

    const QString app = m_home + QStringLiteral("/app/");
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxshell"), app + QStringLiteral("kxshell")));
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxusers"), app + QStringLiteral("kxusers")));
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/libkxMain.so"), app + QStringLiteral("libkxMain.so")));
    QVERIFY(writeFile(app + QStringLiteral("kxshell_log4cplus.properties"), kLogToStandardError));
    QVERIFY(writeFile(app + QStringLiteral("ui/main.ui"), kMainUi));
    QVERIFY(writeFile(app + QStringLiteral("ui/app.json"),
                      QStringLiteral("{ \"state_dir\": \"%1\" }").arg(m_station).toUtf8()));
    QVERIFY(writeFile(m_home + QStringLiteral("/.bashrc"), kBashrc));
    for (const QString& path : {m_home, m_home + QStringLiteral("/app"), m_home + QStringLiteral("/app/ui"), m_home + QStringLiteral("/tmp")})
        QVERIFY(own(path, kOperatorA, kStationGroup, 0700));
    QVERIFY(own(m_home + QStringLiteral("/.bashrc"), kOperatorA, kStationGroup, 0644));
}

QStringList TestSharedStation::as(uid_t uid, const QString& program, const QStringList& arguments) const
{
    if (uid == 0)
        return QStringList{program} + arguments;
    return QStringList{m_setpriv, QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(kStationGroup),
                       QStringLiteral("--groups=%1").arg(kStationGroup), QStringLiteral("--"), program}
        + arguments;
}

bool TestSharedStation::runAsB(const QString& script)
{
    const QStringList command = as(kOperatorB, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QProcess process;
    process.setWorkingDirectory(m_station);
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray TestSharedStation::runShell(const QString& logged)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), m_home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("KX_CRASH_HELPER"), QString());
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(m_home);
    shell.setStandardOutputFile(QProcess::nullDevice());
    const QStringList command = as(kOperatorA, m_home + QStringLiteral("/app/kxshell"), {});
    shell.start(command.first(), command.mid(1));
    if (!shell.waitForStarted())
        return QByteArray();
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    while (!log.contains(logged.toUtf8()) && waited.elapsed() < 30000 && shell.state() == QProcess::Running) {
        shell.waitForReadyRead(200);
        log += shell.readAllStandardError();
    }
    // Two more save ticks: a refused save must not be retried noisily, or hang.
    QTest::qWait(2500);
    log += shell.readAllStandardError();
    shell.kill();
    shell.waitForFinished();
    return log;
}

bool TestSharedStation::runKxusers(uid_t uid, int* exitCode, QByteArray* log)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(m_root->path());
    const QStringList command = as(uid, m_home + QStringLiteral("/app/kxusers"),
                                   {QStringLiteral("--db"), m_station, QStringLiteral("add"), QStringLiteral("alice")});
    tool.start(command.first(), command.mid(1));
    tool.write("Secret-pw-1\nSecret-pw-1\n");
    tool.closeWriteChannel();
    const bool ended = tool.waitForFinished(20000);
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
    }
    *exitCode = tool.exitCode();
    *log = tool.readAllStandardError() + tool.readAllStandardOutput();
    return ended;
}

void TestSharedStation::oddThingInPlace_data()
{
    QTest::addColumn<QString>("file");   // the state file B attacks
    QTest::addColumn<QString>("odd");    // "link" to a file of A (or a place B chose), or "FIFO"
    QTest::addColumn<bool>("afterUse");  // A has used the file before B strikes
    QTest::addColumn<uint>("runner");    // who runs kxusers (users.db rows)

    QTest::addRow("uiedit.json, link, before A starts") << "uiedit.json" << "link" << false << uint(kOperatorA);
    QTest::addRow("uiedit.json, link, after A's first run") << "uiedit.json" << "link" << true << uint(kOperatorA);
    QTest::addRow("uiedit.json, FIFO") << "uiedit.json" << "FIFO" << false << uint(kOperatorA);
    QTest::addRow("users.db, link, kxusers as A") << "users.db" << "link" << false << uint(kOperatorA);
    QTest::addRow("users.db, link, kxusers as root") << "users.db" << "link" << false << 0u;
    QTest::addRow("users.db, link after use, kxusers as root") << "users.db" << "link" << true << 0u;
    QTest::addRow("users.db, FIFO, kxusers as root") << "users.db" << "FIFO" << false << 0u;
}

void TestSharedStation::oddThingInPlace()
{
    QFETCH(QString, file);
    QFETCH(QString, odd);
    QFETCH(bool, afterUse);
    QFETCH(uint, runner);

    const bool edits = file == QLatin1String("uiedit.json");
    const QString name = m_station + QLatin1Char('/') + file;
    // B's link leads to A's start-up file, or for the accounts to a place of B's
    // choosing where root would create a database.
    const QString target = edits ? m_home + QStringLiteral("/.bashrc") : m_root->filePath(QStringLiteral("b/owned.db"));

    int exitCode = 0;
    QByteArray log;
    if (afterUse) {
        if (edits) {
            runShell(QStringLiteral("no log line expected"));
            QVERIFY(QFileInfo(name).isFile());
        } else {
            QVERIFY(runKxusers(kOperatorA, &exitCode, &log));
            QVERIFY2(exitCode == 0, log.constData());
        }
    }
    const QString script = odd == QLatin1String("link") ? QStringLiteral("ln -sfn '%1' '%2'").arg(target, name)
                                                        : QStringLiteral("rm -f '%1' && mkfifo -m 0666 '%1'").arg(name);
    QVERIFY(runAsB(script));

    if (edits) {
        log = runShell(QStringLiteral("refused"));
        QVERIFY2(log.contains(QFile::encodeName(name) + " refused: "), log.constData());
        // One line when saves start failing, none at every later attempt.
        QVERIFY2(log.count("cannot be written") <= 1, log.constData());
    } else {
        QVERIFY2(runKxusers(runner, &exitCode, &log), "kxusers hangs");
        QVERIFY2(exitCode != 0, log.constData());
        QVERIFY2(log.contains(QFile::encodeName(name)), log.constData());
    }

    // A's files elsewhere are untouched, B's trap is still in place, nothing was made
    // where the link leads.
    QCOMPARE(contentOf(m_home + QStringLiteral("/.bashrc")), kBashrc);
    QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("b/owned.db"))));
    if (odd == QLatin1String("link"))
        QVERIFY(QFileInfo(name).isSymLink());
    else
        QVERIFY(!QFileInfo(name).isFile() && QFileInfo::exists(name));
}

QTEST_GUILESS_MAIN(TestSharedStation)
#include "tst_sharedstation.moc"
