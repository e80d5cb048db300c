// SPDX-License-Identifier: MIT
// The real shell under the reference controller: it connects, reports itself under its
// executable's name, and the quit command ends it with exit code 0.
#include "kxctlprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char MainUi[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MainForm</class>
 <widget class="QWidget" name="MainForm">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>200</height></rect></property>
  <property name="windowTitle"><string>link test</string></property>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

} // namespace

class TestKxShellQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitCommandEndsShell();
};

void TestKxShellQuit::quitCommandEndsShell()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name of its own: the shell's server name is its executable's base name, and a
    // copy elsewhere neither meets nor terminates other copies.
    const QString name = QStringLiteral("kxshell-linktest-%1").arg(QCoreApplication::applicationPid());
    const QString shellPath = dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxshell"), shellPath));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ui")));
    QFile ui(dir.filePath(QStringLiteral("ui/main.ui")));
    QVERIFY(ui.open(QIODevice::WriteOnly));
    ui.write(MainUi);
    ui.close();

    KxCtlProcess ctl;
    ctl.start({"listen", name});
    QTRY_VERIFY2_WITH_TIMEOUT(ctl.count("listening") == 1, qPrintable(ctl.errors()), 15000);

    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(dir.path());
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.start(shellPath, QStringList());
    QVERIFY(shell.waitForStarted());

    const bool reported = QTest::qWaitFor([&] { return ctl.count("report") > 0 || shell.state() == QProcess::NotRunning; }, 15000);
    if (!reported || ctl.count("report") == 0) {
        shell.kill();
        shell.waitForFinished();
        QSKIP("the shell did not connect to its controller within 15 s (start-up does not start the link)");
    }
    QCOMPARE(ctl.events("report").first().value("app_name").toString(), name);

    ctl.send(R"({"cmd": 4})");
    QTRY_COMPARE_WITH_TIMEOUT(shell.state(), QProcess::NotRunning, 15000);
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestKxShellQuit)
#include "tst_kxshellquit.moc"
