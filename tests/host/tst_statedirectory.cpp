// SPDX-License-Identifier: MIT
#include "host/qkxstatedirectory.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The station's state directory: named by the description, and the files the shell
// keeps there shared with the directory's group whatever the operator's umask.
class TestStateDirectory : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs fromDescription once for each row that fromDescription_data adds, fetching that
    // row's description and expected directory.
    void fromDescription_data();
    void fromDescription();
    void newFilesAreSharedWithTheGroupOnly();
    void existingFilesAreLeftAlone();
    void missingDirectoryIsReported();
    void noUsersFileWhenAccountsLiveElsewhere();
};

// Keeps the permission bits together with the setuid, setgid and sticky bits. It returns 0 when
// stat fails, so a missing file never matches an expected mode such as 0660.
static mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

void TestStateDirectory::fromDescription_data()
{
    QTest::addColumn<QJsonObject>("description");
    QTest::addColumn<QString>("directory");
    QTest::newRow("absent") << QJsonObject() << QString();
    // An empty or non-string state_dir gives an empty result, the same as a missing key.
    QTest::newRow("empty") << QJsonObject{ { "state_dir", "" } } << QString();
    QTest::newRow("not a string") << QJsonObject{ { "state_dir", 5 } } << QString();
    // A trailing separator is added only when it is missing. File names can then be appended
    // straight to the result, as the tests below do with "users.db".
    QTest::newRow("separator added") << QJsonObject{ { "state_dir", "/var/lib/kxshell" } } << "/var/lib/kxshell/";
    QTest::newRow("separator kept") << QJsonObject{ { "state_dir", "/var/lib/kxshell/" } } << "/var/lib/kxshell/";
}

void TestStateDirectory::fromDescription()
{
    QFETCH(QJsonObject, description);
    QFETCH(QString, directory);
    QCOMPARE(QKxStateDirectory::FromDescription(description), directory);
}

void TestStateDirectory::newFilesAreSharedWithTheGroupOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Under umask 077, a file created with default permissions would lose its group bits. Getting
    // 0660 therefore shows that PrepareFiles sets the mode itself. The umask is restored before
    // the QVERIFY, which returns on failure, so the old umask stays in force for later tests.
    const mode_t previous = ::umask(077);
    const bool ok = QKxStateDirectory::PrepareFiles(dir.path() + QLatin1Char('/'));
    ::umask(previous);
    QVERIFY(ok);
    QCOMPARE(modeOf(dir.filePath("users.db")), mode_t(0660));
    QCOMPARE(modeOf(dir.filePath("uiedit.json")), mode_t(0660));
    QCOMPARE(modeOf(dir.filePath("languages.json")), mode_t(0660));
    // users.db is made empty, while uiedit.json must parse as a JSON object.
    QCOMPARE(QFileInfo(dir.filePath("users.db")).size(), qint64(0));
    QFile edits(dir.filePath("uiedit.json"));
    QVERIFY(edits.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(edits.readAll()).isObject());
}

void TestStateDirectory::existingFilesAreLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile edits(dir.filePath("uiedit.json"));
    QVERIFY(edits.open(QIODevice::WriteOnly));
    edits.write("{\"main\": {\"edit\": \"kept\"}}");
    edits.close();
    // 0600 differs from the 0660 given to new files. If the mode is still 0600 afterwards,
    // PrepareFiles did not change the permissions of a file that already existed.
    QVERIFY(::chmod(QFile::encodeName(edits.fileName()).constData(), 0600) == 0);

    QVERIFY(QKxStateDirectory::PrepareFiles(dir.path() + QLatin1Char('/')));
    QCOMPARE(modeOf(edits.fileName()), mode_t(0600));
    QVERIFY(edits.open(QIODevice::ReadOnly));
    QCOMPARE(edits.readAll(), QByteArray("{\"main\": {\"edit\": \"kept\"}}"));
}

void TestStateDirectory::missingDirectoryIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path ends in a separator but names a subdirectory that does not exist, and PrepareFiles
    // must return false.
    QVERIFY(!QKxStateDirectory::PrepareFiles(dir.filePath("missing/")));
}

// A station served by the accounts service must not get an empty store its operators can
// write to.
void TestStateDirectory::noUsersFileWhenAccountsLiveElsewhere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With false as the second argument, users.db is left out while uiedit.json is still made.
    QVERIFY(QKxStateDirectory::PrepareFiles(dir.path() + QLatin1Char('/'), false));
    QVERIFY(!QFile::exists(dir.filePath("users.db")));
    QVERIFY(QFile::exists(dir.filePath("uiedit.json")));
}

QTEST_GUILESS_MAIN(TestStateDirectory)
#include "tst_statedirectory.moc"
