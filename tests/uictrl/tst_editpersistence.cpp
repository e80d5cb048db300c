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
        {"MainForm", QJsonObject{{"centralwidget", QJsonObject{{"edit", "typed before"}, {"secret", "pw"}}}}},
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

QTEST_GUILESS_MAIN(TestEditPersistence)
#include "tst_editpersistence.moc"
