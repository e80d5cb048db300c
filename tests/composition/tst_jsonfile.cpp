// SPDX-License-Identifier: MIT
#include "behaviours/jsonfile.h"
#include "behaviours/qkxjsonstatefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test case for the JSON file helpers and the state file wrapper: each *_data slot feeds rows
// to the slot of the same name, which then runs once per row in its own QTemporaryDir, so no row
// sees another row's files.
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
    void writeRefusesWhatIsNoFile_data();
    void writeRefusesWhatIsNoFile();
    void stateFileLoad_data();
    void stateFileLoad();
    void failingSaveLoggedWhenItStartsAndEnds();
};

namespace {

// Holds the text of every message caught while keepMessage is installed; each test clears it first
// and puts the previous handler back before checking it.
QStringList g_messages;

// Drops the type and context and keeps only the text, because the tests match the warnings by
// regular expression.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// Returns true only when the file opened and every byte was written, so a short write counts as a
// failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A path that cannot be opened yields an empty array, so a comparison against the expected bytes
// fails and does not abort.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is at the name instead of a file, made in dir; the file "target" beside it is
// what a link leads to.
bool placeOddThing(const QString& kind, const QString& dir, const QString& name)
{
    // encodeName gives the local 8-bit form of the path, which the POSIX calls below need.
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name);
    const QByteArray target = QFile::encodeName(dir + QStringLiteral("/target"));
    // An unknown kind returns false, and so does an empty string or JSON text; stateFileLoad
    // relies on that false to tell content rows from odd-thing rows.
    if (kind == QLatin1String("link"))
        return ::symlink(target.constData(), path.constData()) == 0;
    // Nothing ever creates "nowhere", so a write that followed this link would create it;
    // writeRefusesWhatIsNoFile checks that it never appears.
    if (kind == QLatin1String("dangling link"))
        return ::symlink(QFile::encodeName(dir + QStringLiteral("/nowhere")).constData(), path.constData()) == 0;
    // A second name for target, so the file's link count becomes 2, which the "hard link" warning
    // reports.
    if (kind == QLatin1String("hard link"))
        return ::link(target.constData(), path.constData()) == 0;
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(path.constData(), 0600) == 0;
    if (kind == QLatin1String("directory"))
        return QDir(dir).mkdir(name);
    return false;
}

} // namespace

// One row per kind of input; the expected reason is a regular expression, so exact column numbers
// are left open where they do not matter.
void TestJsonFile::read_data()
{
    // A null content with exists set stands for a FIFO in place of the file.
    QTest::addColumn<QByteArray>("content");
    // False means no file is created at all.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QJsonObject>("expected");
    // Whether the error code must come back nonzero; rows that are refused before parsing are
    // checked instead for an untouched error code in read().
    QTest::addColumn<bool>("parseFails");
    // A regular expression matched against the reason; an empty one demands an empty reason.
    QTest::addColumn<QString>("problem");

    QTest::addRow("missing file") << QByteArray() << false << QJsonObject() << false << QString();
    QTest::addRow("object") << QByteArray("{\"a\": 1}") << true << QJsonObject{{"a", 1}} << false << QString();
    // Valid JSON that is not an object: error stays 0, yet the result is empty and a reason is
    // given.
    QTest::addRow("array top level") << QByteArray("[1,2]") << true << QJsonObject() << false
                                     << "^the top level is not an object$";
    QTest::addRow("truncated object") << QByteArray("{\"a\":") << true << QJsonObject() << true
                                      << " at line 1, column \\d+$";
    // QByteArray("") is empty but not null, so this row writes a zero-length file and does not
    // become the FIFO row.
    QTest::addRow("empty file") << QByteArray("") << true << QJsonObject() << true << " at line 1, column 1$";
    QTest::addRow("not json") << QByteArray("<ui/>") << true << QJsonObject() << true << " at line 1, column \\d+$";
    QTest::addRow("trailing comma, third line") << QByteArray("{\n \"a\": 1,\n}\n") << true << QJsonObject() << true
                                                << " at line 3, column \\d+$";
    // Over the limits: refused before parsing.
    QTest::addRow("nested too deep")
        << QByteArray("{\"a\": " + QByteArray(MaxJsonNesting + 1, '[') + QByteArray(MaxJsonNesting + 1, ']') + "}")
        << true << QJsonObject() << true << QString("^nested deeper than %1 levels at line 1, column %2$").arg(MaxJsonNesting).arg(MaxJsonNesting + 6);
    // In the row above, the expected column MaxJsonNesting + 6 falls on the bracket that, with the
    // outer brace counted, first exceeds the limit, since the six characters {"a":  precede the
    // brackets. Here the brackets sit inside a string, and the escaped quote must not end that
    // string, so the { after it is string text too.
    QTest::addRow("brackets inside strings do not nest")
        << QByteArray("{\"a\": \"" + QByteArray(MaxJsonNesting + 1, '[') + "\\\"{\"}") << true
        << QJsonObject{{"a", QString(QString(MaxJsonNesting + 1, '[') + "\"{")}} << false << QString();
    // Content is MaxJsonFileSize bytes of x plus the 9 characters around them, so it is over the
    // limit by construction whatever the limit is.
    QTest::addRow("over the size limit")
        << QByteArray("{\"a\": \"" + QByteArray(int(MaxJsonFileSize), 'x') + "\"}") << true << QJsonObject() << true
        << QString("^is larger than %1 bytes$").arg(MaxJsonFileSize);
    // Opening a FIFO would wait for a writer; it is not opened at all.
    QTest::addRow("FIFO") << QByteArray() << true << QJsonObject() << false << "^is not a regular file$";
}

// Builds the file that the row describes, reads it with sentinel outputs, and checks the object,
// the error code and the reason.
void TestJsonFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, parseFails);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("f.json");
    // Only a null array marks the FIFO row; every other row with exists set is written as a
    // regular file.
    const bool fifo = exists && content.isNull();
    if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Sentinels: -42 shows whether the error code was touched at all, and "stale" must be
    // overwritten in every row, because an empty expected problem rejects any leftover text.
    int error = -42;
    QString why = QStringLiteral("stale");
    QCOMPARE(ReadJsonFile(path, &error, &why), expected);
    // A missing file, a FIFO and an oversized file are decided before any parse, so no error code
    // is set; every other row compares a nonzero code with parseFails.
    if (!exists || fifo || content.size() > MaxJsonFileSize)
        QCOMPARE(error, -42);
    else
        QCOMPARE(error != 0, parseFails);
    if (problem.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(QRegularExpression(problem).match(why).hasMatch(), qPrintable(why));
}

// The round trip covers non-ASCII text, an integer and a mixed array inside one object.
void TestJsonFile::writeThenRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.json");
    const QJsonObject object{{"text", "héllo"}, {"n", 3}, {"list", QJsonArray{1, "x"}}};
    QVERIFY(WriteJsonFile(path, object));
    QCOMPARE(ReadJsonFile(path), object);
}

// The write must fail without creating the missing parent directory.
void TestJsonFile::writeIntoMissingDirectory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/w.json");
    QVERIFY(!WriteJsonFile(path, QJsonObject{{"a", 1}}));
    QVERIFY(!QDir(dir.filePath("missing")).exists());
}

// The second write replaces the first one under the same name.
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
    // -1 means the file does not exist before the write being checked.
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
    // Creates the file first and then forces the row's starting mode with chmod.
    if (before >= 0) {
        QVERIFY(WriteJsonFile(path, QJsonObject{{"old", 1}}));
        QCOMPARE(::chmod(encoded.constData(), mode_t(before)), 0);
    }
    // With umask 022 a plain create would give 0644, so the 0600 expected for a new file must come
    // from the writer itself. The old mask is put back before QVERIFY, so a failure cannot leave
    // it set for later tests.
    const mode_t previousMask = ::umask(022);
    const bool written = WriteJsonFile(path, QJsonObject{{"new", 2}});
    ::umask(previousMask);
    QVERIFY(written);

    struct stat info = {};
    QCOMPARE(::stat(encoded.constData(), &info), 0);
    // 07777 keeps the permission and setuid, setgid and sticky bits and drops the file-type bits
    // of st_mode.
    QCOMPARE(int(info.st_mode & 07777), after);
    QCOMPARE(ReadJsonFile(path), (QJsonObject{{"new", 2}}));
}

// Whatever is at the name instead of a file is left as it is, and so is what a link
// leads to; nothing is left beside it.
void TestJsonFile::writeRefusesWhatIsNoFile_data()
{
    // The hard link kind is not among these rows; stateFileLoad covers it.
    QTest::addColumn<QString>("kind");
    QTest::addRow("link to another file") << "link";
    QTest::addRow("dangling link") << "dangling link";
    QTest::addRow("FIFO") << "FIFO";
    QTest::addRow("directory") << "directory";
}

void TestJsonFile::writeRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // target holds known bytes, so any write through a link would show up as changed content.
    QVERIFY(writeFile(dir.filePath("target"), "not yours\n"));
    QVERIFY(placeOddThing(kind, dir.path(), "uiedit.json"));
    // The listing includes hidden and system entries, so a temporary file left behind would also
    // show up when it is compared after the write.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    QString problem;
    // The write must fail and must also give a non-empty reason.
    QVERIFY(!WriteJsonFile(dir.filePath("uiedit.json"), QJsonObject{{"!$(id>~/owned)", 1}}, &problem));
    QVERIFY(!problem.isEmpty());
    QCOMPARE(contentOf(dir.filePath("target")), QByteArray("not yours\n"));
    QVERIFY(!QFile::exists(dir.filePath("nowhere")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
}

// Loading the edit file: what is no acceptable file is refused and left alone; what
// cannot be used is moved aside with its bytes intact. One warning names the file.
void TestJsonFile::stateFileLoad_data()
{
    // Content that placeOddThing does not know as a kind is written into the file as it stands; an
    // empty kind leaves the name unused.
    QTest::addColumn<QString>("kind"); // a file's content, or an odd thing at the name
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<bool>("movedAside");
    QTest::addColumn<QString>("warning");

    // The warning names the file, optionally followed by a quote, then a space before the verdict.
    const QString file = QStringLiteral("uiedit\\.json\"? ");
    QTest::addRow("good file") << "{\"F\": {\"x\": \"kept\"}}" << QJsonObject{{"F", QJsonObject{{"x", "kept"}}}} << false << QString();
    // An empty kind creates nothing, so a missing file loads as an empty object with no warning.
    QTest::addRow("missing") << "" << QJsonObject() << false << QString();
    QTest::addRow("link") << "link" << QJsonObject() << false << file + "refused: a symbolic link";
    QTest::addRow("FIFO") << "FIFO" << QJsonObject() << false << file + "refused: not a regular file";
    QTest::addRow("hard link") << "hard link" << QJsonObject() << false << file + "refused: a file with 2 names";
    // A parse failure renames the file to uiedit.json.unreadable- followed by a suffix, which
    // entryList below matches with a wildcard.
    QTest::addRow("unparsable") << "{\"F\": {\"x\": \"kept\"}," << QJsonObject() << true << file + "not used: .* at line 1.* moved to .*uiedit\\.json\\.unreadable-";
    QTest::addRow("top level array") << "[1]" << QJsonObject() << true << file + "not used: the top level is not an object";
}

// Sets up the row's file, loads it with messages captured, then checks the result, the single
// warning, any moved-aside copy, and that target is untouched.
void TestJsonFile::stateFileLoad()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, movedAside);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    // target is valid JSON, so a load that followed a link would return {"Target": 1} and fail the
    // compare.
    QVERIFY(writeFile(dir.filePath("target"), "{\"Target\": 1}"));
    const QString path = dir.filePath("uiedit.json");
    // True only for the link, FIFO and hard link kinds; every other non-empty kind is file
    // content.
    const bool odd = placeOddThing(kind, dir.path(), "uiedit.json");
    if (!odd && !kind.isEmpty())
        QVERIFY(writeFile(path, kind.toUtf8()));

    g_messages.clear();
    // The handler is installed only around construction and Load, so only their messages are
    // counted.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QKxJsonStateFile file(path);
    const QJsonObject loaded = file.Load();
    qInstallMessageHandler(previous);

    QCOMPARE(loaded, expected);
    if (warning.isEmpty()) {
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
    } else {
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(QRegularExpression(warning).match(g_messages.first()).hasMatch(), qPrintable(g_messages.first()));
    }
    const QStringList aside = QDir(dir.path()).entryList({"uiedit.json.unreadable-*"});
    QCOMPARE(aside.size(), movedAside ? 1 : 0);
    if (movedAside) {
        QVERIFY(!QFileInfo::exists(path));
        // The moved-aside copy must hold exactly the bytes that were written.
        QCOMPARE(contentOf(dir.filePath(aside.first())), kind.toUtf8());
    } else if (odd) {
        // exists() follows a link to target, so this checks that the odd thing is still at the
        // name.
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
    }
    QCOMPARE(contentOf(dir.filePath("target")), QByteArray("{\"Target\": 1}"));
}

// A link the shell may not write through: the first failing save is logged, the next
// ones are not, and the first save that works again says so.
void TestJsonFile::failingSaveLoggedWhenItStartsAndEnds()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("target"), "mine\n"));
    QVERIFY(placeOddThing("link", dir.path(), "uiedit.json"));
    QKxJsonStateFile file(dir.filePath("uiedit.json"));

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    // Five failing saves, but the check at the end allows exactly one message about them.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!file.Save("{}\n"));
    QVERIFY(file.Failing());
    // Removing the link, not target, lets the next save create an ordinary file.
    QVERIFY(QFile::remove(dir.filePath("uiedit.json")));
    // The first save that works again logs "written again"; the one after it logs nothing, which
    // keeps the total at 2.
    QVERIFY(file.Save("{}\n"));
    QVERIFY(file.Save("{\"a\": 1}\n"));
    qInstallMessageHandler(previous);

    QCOMPARE(g_messages.size(), 2);
    QVERIFY2(g_messages.at(0).contains("cannot be written") && g_messages.at(0).contains("symbolic link"), qPrintable(g_messages.at(0)));
    QVERIFY2(g_messages.at(1).contains("written again"), qPrintable(g_messages.at(1)));
    // target kept its bytes through all five failed saves.
    QCOMPARE(contentOf(dir.filePath("target")), QByteArray("mine\n"));
    QCOMPARE(contentOf(dir.filePath("uiedit.json")), QByteArray("{\"a\": 1}\n"));
}

// A QCoreApplication is enough, since no widgets are made.
QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_jsonfile.moc"
