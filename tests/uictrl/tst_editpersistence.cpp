// SPDX-License-Identifier: MIT
// Edit persistence as the real executable does it: values survive runs of kxshell,
// forms not opened in a run keep their saved values, and a run killed at any moment
// leaves a complete file behind.
#include "behaviours/jsonfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const char kMainUi[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MainForm</class>
 <widget class="QMainWindow" name="MainForm">
  <widget class="QWidget" name="centralwidget">
   <layout class="QVBoxLayout" name="layout">
    <item><widget class="QLineEdit" name="edit"/></item>
    <item><widget class="QLineEdit" name="secret"><property name="echoMode"><enum>QLineEdit::Password</enum></property></widget></item>
    <item><widget class="QLineEdit" name="kx_sign_reason"/></item>
   </layout>
  </widget>
 </widget>
</ui>
)";

const char kOtherUi[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>OtherForm</class>
 <widget class="QWidget" name="OtherForm">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLineEdit" name="x"/></item>
  </layout>
 </widget>
</ui>
)";

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestEditPersistence : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valuesSurviveRuns();
    void killedRunLeavesCompleteFile();
    void unusableFileMovedAside_data();
    void unusableFileMovedAside();

private:
    void startShell(QProcess& shell);
    QString editFile() const { return m_dir.filePath(QStringLiteral("ui/uiedit.json")); }

    QTemporaryDir m_dir;
    QString m_shell;
};

void TestEditPersistence::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("ui")));
    m_shell = m_dir.filePath(QStringLiteral("kxshell"));
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/kxshell"), m_shell));
    QVERIFY(QFile::copy(QStringLiteral(KX_STAGE_DIR "/libkxMain.so"), m_dir.filePath(QStringLiteral("libkxMain.so"))));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("ui/main.ui")), kMainUi));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("ui/other.ui")), kOtherUi));
}

void TestEditPersistence::startShell(QProcess& shell)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(m_dir.path());
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(m_shell, QStringList());
    QVERIFY(shell.waitForStarted());
}

// The saved file of an earlier run holds the main form and a form this run never
// opens. The main form's value is put back into the widget and saved again from it;
// the other form's value is carried over; the password field is never written.
void TestEditPersistence::valuesSurviveRuns()
{
    const QJsonObject seeded{
        {"MainForm", QJsonObject{{"centralwidget", QJsonObject{{"edit", "typed before"}, {"secret", "pw"}, {"kx_sign_reason", "last reason"}}}}},
        {"OtherForm", QJsonObject{{"x", "kept"}}}};
    QVERIFY(WriteJsonFile(editFile(), seeded));

    for (int run = 0; run < 2; ++run) {
        const ino_t before = inodeOf(editFile());
        QProcess shell;
        startShell(shell);
        // Every run writes the file once at its first save tick (a new file replaces it).
        QTRY_VERIFY_WITH_TIMEOUT(inodeOf(editFile()) != before, 20000);
        const QJsonObject saved = ReadJsonFile(editFile());
        shell.kill();
        shell.waitForFinished();

        const QJsonObject central = saved.value("MainForm").toObject().value("centralwidget").toObject();
        QCOMPARE(central.value("edit").toString(), QStringLiteral("typed before"));
        QVERIFY2(!central.contains("secret"), "a password field must never be written");
        QVERIFY2(!central.contains("kx_sign_reason"), "a signature's reason must never be written");
        QCOMPARE(saved.value("OtherForm").toObject(), (QJsonObject{{"x", "kept"}}));
    }
}

// SIGKILL at any moment of the first save leaves either the old file or the new one,
// never a truncated one.
void TestEditPersistence::killedRunLeavesCompleteFile()
{
    const QJsonObject seeded{{"MainForm", QJsonObject{{"centralwidget", QJsonObject{{"edit", "v"}}}}},
                             {"OtherForm", QJsonObject{{"x", "kept"}}}};
    QVERIFY(WriteJsonFile(editFile(), seeded));

    for (int attempt = 0; attempt < 12; ++attempt) {
        QProcess shell;
        startShell(shell);
        QTest::qWait(QRandomGenerator::global()->bounded(40, 400));
        shell.kill();
        shell.waitForFinished();

        int error = -1;
        const QJsonObject saved = ReadJsonFile(editFile(), &error);
        QCOMPARE(error, 0);
        QCOMPARE(saved.value("OtherForm").toObject(), (QJsonObject{{"x", "kept"}}));
        QCOMPARE(saved.value("MainForm").toObject().value("centralwidget").toObject().value("edit").toString(),
                 QStringLiteral("v"));
    }
}

// A file the shell cannot use (too large, too deep, not JSON) is moved aside with its
// bytes intact, so that the first save of the new run cannot destroy the other forms'
// values; the run starts at once with empty values and logs why.
void TestEditPersistence::unusableFileMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    const QByteArray kept = "{\"OtherForm\": {\"x\": \"kept\"}, \"Big\": \"";
    QTest::addRow("over the size limit") << QByteArray(kept + QByteArray(int(MaxJsonFileSize), 'v') + "\"}\n")
                                         << QStringLiteral("larger than %1 bytes").arg(MaxJsonFileSize);
    QTest::addRow("nested too deep") << QByteArray(kept + "\", \"Deep\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}\n")
                                     << QStringLiteral("nested deeper than %1 levels").arg(MaxJsonNesting);
    QTest::addRow("not JSON") << QByteArray(kept + "\",\n") << QStringLiteral("at line 2");
}

void TestEditPersistence::unusableFileMovedAside()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    for (const QString& old : QDir(m_dir.filePath("ui")).entryList({"uiedit.json*"}))
        QVERIFY(QFile::remove(m_dir.filePath("ui/" + old)));
    QVERIFY(writeFile(editFile(), content));
    const QString properties = m_dir.filePath(QStringLiteral("kxshell_log4cplus.properties"));
    QVERIFY(writeFile(properties, "log4cplus.rootLogger=WARN, console\n"
                                  "log4cplus.appender.console=log4cplus::ConsoleAppender\n"
                                  "log4cplus.appender.console.logToStdErr=true\n"
                                  "log4cplus.appender.console.layout=log4cplus::PatternLayout\n"
                                  "log4cplus.appender.console.layout.ConversionPattern=%m%n\n"));
    const ino_t before = inodeOf(editFile());

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(m_dir.path());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(m_shell, QStringList());
    QVERIFY(shell.waitForStarted());
    // The first save of the run writes a fresh file of this run's values alone.
    QTRY_VERIFY_WITH_TIMEOUT(inodeOf(editFile()) != before && inodeOf(editFile()) != 0, 20000);
    const QJsonObject saved = ReadJsonFile(editFile());
    shell.kill();
    shell.waitForFinished();
    const QByteArray log = shell.readAllStandardError();
    QFile::remove(properties);

    QVERIFY(saved.contains("MainForm"));
    QVERIFY(!saved.contains("OtherForm"));
    const QStringList aside = QDir(m_dir.filePath("ui")).entryList({"uiedit.json.unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QFile moved(m_dir.filePath("ui/" + aside.first()));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QVERIFY(moved.readAll() == content);
    QVERIFY2(log.contains(reason.toUtf8()) && log.contains("moved to"), log.constData());
}

QTEST_GUILESS_MAIN(TestEditPersistence)
#include "tst_editpersistence.moc"
