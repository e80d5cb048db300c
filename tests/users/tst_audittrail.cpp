// SPDX-License-Identifier: MIT
// audit.jsonl: the chain as kxusers checks it after every kind of change to the file,
// and the files the writer refuses to write through.
#include "users/qkxaudittrail.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Change = std::function<QByteArray(const QList<QByteArray>& lines)>;

// Ends every line with a newline, the last one too, so a list taken from a file by split with its
// trailing empty element removed gives back the same bytes; an empty list gives an empty array.
QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray data;
    for (const QByteArray& line : lines)
        data += line + '\n';
    return data;
}

// A file that cannot be opened reads as an empty array, so a missing file and an empty file
// compare the same.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates what was there and is true only when the open succeeded and every byte was written.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The id "op<n>" makes each appended line differ from the others; n = 2 gives "op2", the text the
// "a line edited" row rewrites.
QJsonObject loginEvent(int n)
{
    return QKxAuditTrail::Event(QStringLiteral("login"), { QStringLiteral("op%1").arg(n) }, { 3 }, QStringLiteral("ok"));
}

// exitCode stays -1 when the tool does not finish in time and becomes -2 when it does not exit
// normally, so neither can pass for a real exit code.
struct Run
{
    int exitCode = -1;
    QString out;
};

// Standard output and standard error are joined, so an expected message may appear on either
// stream.
Run kxusers(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KX_STAGE_DIR "/kxusers"), arguments);
    Run run;
    // On timeout the empty Run is returned, and the output and exit code checks then fail.
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return run;
}

} // namespace

// Registers the function type so a QTest data column can hold a Change.
Q_DECLARE_METATYPE(Change)

class TestAuditTrail : public QObject
{
    Q_OBJECT
private slots:
    void verify_data();
    void verify();
    void refused_data();
    void refused();
    void show();
};

void TestAuditTrail::verify_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("writeAfter"); // one more event appended after the change
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // The start of a login event cut off mid-line: not a complete JSON line.
    const QByteArray cut = "{\"event\":\"login\",\"ids\":[\"op";
    // Five appended events, rewritten unchanged.
    QTest::addRow("intact") << Change(joined) << false << 0 << "intact: 5 lines in 1 linked segment";
    QTest::addRow("a line edited") << Change([](QList<QByteArray> lines) {
        lines[2].replace("\"op2\"", "\"op9\"");
        return joined(lines);
    }) << false << 1 << "broken at line 4";
    QTest::addRow("a line removed") << Change([](QList<QByteArray> lines) {
        lines.removeAt(2);
        return joined(lines);
    }) << false << 1 << "broken at line 3";
    // With the first line gone, the new first line links to a line that is no longer in the file.
    QTest::addRow("the first line removed") << Change([](QList<QByteArray> lines) {
        lines.removeFirst();
        return joined(lines);
    }) << false << 1 << "broken at line 1";
    QTest::addRow("lines reordered") << Change([](QList<QByteArray> lines) {
        lines.swapItemsAt(1, 2);
        return joined(lines);
    }) << false << 1 << "broken at line 2";
    // A cut fragment after the last full line is reported as torn, and the exit code stays 0: the
    // five lines before it still verify.
    QTest::addRow("torn last line") << Change([cut](const QList<QByteArray>& lines) { return joined(lines) + cut; })
                                    << false << 0 << "line 6 is torn";
    // An event appended after the torn tail starts a second linked segment, and the whole file is
    // still reported intact.
    QTest::addRow("torn, then written again")
        << Change([cut](const QList<QByteArray>& lines) { return joined(lines) + cut; }) << true << 0
        << "intact: 8 lines in 2 linked segments";
    QTest::addRow("a cut line inside") << Change([cut](QList<QByteArray> lines) {
        lines.insert(3, cut);
        return joined(lines);
    }) << false << 1 << "broken at line 4";
    QTest::addRow("a torn event without a cut") << Change([](QList<QByteArray> lines) {
        QJsonObject torn = QKxAuditTrail::Event(QStringLiteral("torn"), {}, {}, QStringLiteral("ok"));
        torn.insert(QStringLiteral("prev"), QString::fromLatin1(QKxAuditTrail::Hash(lines.last())));
        lines.append(QJsonDocument(torn).toJson(QJsonDocument::Compact));
        return joined(lines);
    }) << false << 1 << "broken at line 6";
}

void TestAuditTrail::verify()
{
    QFETCH(Change, change);
    QFETCH(bool, writeAfter);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    // A fresh directory per row, so each row starts from an empty trail.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
    // Receives the hash of the line each Append writes; after the loop it is the fifth line's
    // hash.
    QByteArray last;
    for (int n = 0; n < 5; ++n) {
        QString problem;
        // The false argument is the ownOnly setting that refused() passes as true only for its
        // "stranger" row.
        QVERIFY2(QKxAuditTrail::Append(path, loginEvent(n), false, &last, &problem), qPrintable(problem));
    }
    // Every line ends with a newline, so the split leaves an empty last element; takeLast checks
    // it and removes it.
    QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    // The hash the log line carries is the line's own.
    QCOMPARE(QKxAuditTrail::Hash(lines.last()), last);
    // The changed bytes replace the file before any further append or the verification.
    QVERIFY(writeAll(path, change(lines)));
    if (writeAfter) {
        QString problem;
        // nullptr in place of the hash output: the caller may leave it out.
        QVERIFY2(QKxAuditTrail::Append(path, loginEvent(9), false, nullptr, &problem), qPrintable(problem));
    }

    // The separate tool checks the file, as an operator would run it.
    const Run run = kxusers({ "audit", "verify", path });
    // The output is checked before the exit code, so a failed row prints what the tool said.
    QVERIFY2(run.out.contains(said), qPrintable(run.out));
    QCOMPARE(run.exitCode, exitCode);
}

void TestAuditTrail::refused_data()
{
    QTest::addColumn<QString>("setUp"); // what stands at the name
    // Passed to Append; the "stranger" row is the only one that sets it.
    QTest::addColumn<bool>("ownOnly");
    QTest::addColumn<QString>("why");

    // Each setUp keyword selects in refused() what is put at the trail's name.
    QTest::addRow("a link to another file") << "symlink" << false << "a symbolic link";
    QTest::addRow("a second name of another file") << "hardlink" << false << "hard link";
    // This row and the "stranger" row start from an empty regular file, changed afterwards by
    // chmod or chown.
    QTest::addRow("writable by everyone") << "0666" << false << "writable by every account";
    QTest::addRow("an operator's file where the service writes") << "stranger" << true << "another account";
    QTest::addRow("a directory") << "directory" << false << "directory";
}

// A trail whose name leads elsewhere is never written: the other file stays as it was.
void TestAuditTrail::refused()
{
    QFETCH(QString, setUp);
    QFETCH(bool, ownOnly);
    QFETCH(QString, why);
    // chown to another account is allowed only to root, so without root the row cannot be set up.
    if (setUp == QLatin1String("stranger") && ::geteuid() != 0)
        QSKIP("giving a file to another account needs root");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
    const QString other = dir.filePath(QStringLiteral("other"));
    // other holds known bytes, and after the refused Append it must still hold exactly them.
    QVERIFY(writeAll(other, "precious\n"));
    // encodeName gives the local 8-bit bytes that the POSIX calls below take.
    const QByteArray name = QFile::encodeName(path);
    // The symlink and hardlink branches make the name reach other's contents, the directory branch
    // puts a directory there, and the remaining rows get an empty file.
    if (setUp == QLatin1String("symlink"))
        QCOMPARE(::symlink(QFile::encodeName(other).constData(), name.constData()), 0);
    else if (setUp == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(other).constData(), name.constData()), 0);
    else if (setUp == QLatin1String("directory"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("audit.jsonl")));
    else
        QVERIFY(writeAll(path, QByteArray()));
    // The mode is set after creation because the umask can clear write bits when the file is
    // created.
    if (setUp == QLatin1String("0666"))
        QCOMPARE(::chmod(name.constData(), 0666), 0);
    // Gives the file to an account other than root, the one the test runs as in this row.
    if (setUp == QLatin1String("stranger"))
        QCOMPARE(::chown(name.constData(), 4242, 4242), 0);

    QString problem;
    // Append must refuse, and the problem text must give the reason the row expects.
    QVERIFY(!QKxAuditTrail::Append(path, loginEvent(1), ownOnly, nullptr, &problem));
    QVERIFY2(problem.contains(why), qPrintable(problem));
    QCOMPARE(readAll(other), QByteArray("precious\n"));
    // Only where the name is an ordinary file of its own must that file still be empty; the link
    // rows already checked other, and a directory cannot be read as a file.
    if (setUp != QLatin1String("directory") && setUp != QLatin1String("symlink") && setUp != QLatin1String("hardlink"))
        QCOMPARE(readAll(path), QByteArray());
}

// show filters by account and time; --json prints the records as stored.
void TestAuditTrail::show()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
    // An explicit time before the --since date below, so the filter must drop this record.
    QJsonObject old = loginEvent(1);
    old.insert(QStringLiteral("time"), QStringLiteral("2020-01-01T00:00:00.000Z"));
    QVERIFY(QKxAuditTrail::Append(path, old, false, nullptr, nullptr));
    QJsonObject signature = QKxAuditTrail::Event(QStringLiteral("signature"), { QStringLiteral("op2") }, { 3 },
                                                 QStringLiteral("ok"));
    // The quotes inside this value must come out escaped as \" within the quoted field of the show
    // output.
    signature.insert(QStringLiteral("meaning"), QStringLiteral("Release \"batch\""));
    QVERIFY(QKxAuditTrail::Append(path, signature, false, nullptr, nullptr));

    // The 2020 record with op1 must be filtered out, and the signature record printed as key=value
    // fields.
    Run run = kxusers({ "audit", "show", path, "--since", "2021-01-01" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.out.contains("op1") && run.out.contains("signature result=\"ok\" ids=\"op2\" levels=3"),
             qPrintable(run.out));
    QVERIFY2(run.out.contains("meaning=\"Release \\\"batch\\\"\""), qPrintable(run.out));
    // --id op1 selects the older record alone, and --json must print its time exactly as it was
    // stored.
    run = kxusers({ "audit", "show", path, "--id", "op1", "--json" });
    QCOMPARE(run.exitCode, 0);
    const QStringList printed = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(printed.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(printed.first().toUtf8()).object().value("time").toString(),
             QStringLiteral("2020-01-01T00:00:00.000Z"));

    // Exit 2 for a date that does not parse, an option verify does not take and an unknown
    // subcommand; a missing file instead gives 1, a failed check rather than a usage error.
    QCOMPARE(kxusers({ "audit", "show", path, "--since", "yesterday" }).exitCode, 2);
    QCOMPARE(kxusers({ "audit", "verify", path, "--json" }).exitCode, 2);
    QCOMPARE(kxusers({ "audit", "sign", path }).exitCode, 2);
    QCOMPARE(kxusers({ "audit", "verify", dir.filePath("missing.jsonl") }).exitCode, 1);
}

QTEST_GUILESS_MAIN(TestAuditTrail)
#include "tst_audittrail.moc"
