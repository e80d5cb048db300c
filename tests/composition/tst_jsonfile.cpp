// SPDX-License-Identifier: MIT
#include "behaviours/jsonfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestJsonFile : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void writeThenRead();
    void writeIntoMissingDirectory();
    void writeReplacesAtomically();
    void writeModes_data();
    void writeModes();
};

void TestJsonFile::read_data()
{
    // A null content with exists set stands for a FIFO in place of the file.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<bool>("parseFails");
    QTest::addColumn<QString>("problem");

    QTest::addRow("missing file") << QByteArray() << false << QJsonObject() << false << QString();
    QTest::addRow("object") << QByteArray("{\"a\": 1}") << true << QJsonObject{{"a", 1}} << false << QString();
    QTest::addRow("array top level") << QByteArray("[1,2]") << true << QJsonObject() << false
                                     << "^the top level is not an object$";
    QTest::addRow("truncated object") << QByteArray("{\"a\":") << true << QJsonObject() << true
                                      << " at line 1, column \\d+$";
    QTest::addRow("empty file") << QByteArray("") << true << QJsonObject() << true << " at line 1, column 1$";
    QTest::addRow("not json") << QByteArray("<ui/>") << true << QJsonObject() << true << " at line 1, column \\d+$";
    QTest::addRow("trailing comma, third line") << QByteArray("{\n \"a\": 1,\n}\n") << true << QJsonObject() << true
                                                << " at line 3, column \\d+$";
    // Opening a FIFO would wait for a writer; it is not opened at all.
    QTest::addRow("FIFO") << QByteArray() << true << QJsonObject() << false << "^not a regular file$";
}

void TestJsonFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, parseFails);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("f.json");
    const bool fifo = exists && content.isNull();
    if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    int error = -42;
    QString why = QStringLiteral("stale");
    QCOMPARE(ReadJsonFile(path, &error, &why), expected);
    if (!exists || fifo)
        QCOMPARE(error, -42);
    else
        QCOMPARE(error != 0, parseFails);
    if (problem.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(QRegularExpression(problem).match(why).hasMatch(), qPrintable(why));
}

void TestJsonFile::writeThenRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.json");
    const QJsonObject object{{"text", "héllo"}, {"n", 3}, {"list", QJsonArray{1, "x"}}};
    QVERIFY(WriteJsonFile(path, object));
    QCOMPARE(ReadJsonFile(path), object);
}

void TestJsonFile::writeIntoMissingDirectory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/w.json");
    QVERIFY(!WriteJsonFile(path, QJsonObject{{"a", 1}}));
    QVERIFY(!QDir(dir.filePath("missing")).exists());
}

void TestJsonFile::writeReplacesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.json");
    QVERIFY(WriteJsonFile(path, QJsonObject{{"a", 1}}));
    QVERIFY(WriteJsonFile(path, QJsonObject{{"b", 2}}));
    QCOMPARE(ReadJsonFile(path), (QJsonObject{{"b", 2}}));
    // Nothing but the file itself is left behind in the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"w.json"});
}

// A new file is private whatever the umask; an existing file keeps its mode, looser or
// tighter.
void TestJsonFile::writeModes_data()
{
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("after");

    QTest::addRow("new file") << -1 << 0600;
    QTest::addRow("existing, group readable") << 0640 << 0640;
    QTest::addRow("existing, readable by all") << 0644 << 0644;
    QTest::addRow("existing, owner only") << 0600 << 0600;
    QTest::addRow("existing, read-only for others too") << 0604 << 0604;
}

void TestJsonFile::writeModes()
{
    QFETCH(int, before);
    QFETCH(int, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("uiedit.json");
    const QByteArray encoded = QFile::encodeName(path);
    if (before >= 0) {
        QVERIFY(WriteJsonFile(path, QJsonObject{{"old", 1}}));
        QCOMPARE(::chmod(encoded.constData(), mode_t(before)), 0);
    }
    const mode_t previousMask = ::umask(022);
    const bool written = WriteJsonFile(path, QJsonObject{{"new", 2}});
    ::umask(previousMask);
    QVERIFY(written);

    struct stat info = {};
    QCOMPARE(::stat(encoded.constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), after);
    QCOMPARE(ReadJsonFile(path), (QJsonObject{{"new", 2}}));
}

QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_jsonfile.moc"
