// SPDX-License-Identifier: MIT
// Logging set-up as a real executable meets it: the probe program is copied under the
// name a case needs, next to the properties files of that case, and logs one message.
#include "proberun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A configuration that writes every event at or above threshold to logFile.
QByteArray properties(const QString& logFile, const QString& threshold, const QString& pattern)
{
    // The threshold becomes the root logger's level, so log4cplus drops every event below it, and
    // %n ends each record with a newline, which readLines splits on. The multi-argument arg()
    // fills %1, %2 and %3 in one pass, so a % sign inside the log path is not substituted a second
    // time.
    return QStringLiteral("log4cplus.rootLogger=%1, FILE\n"
                          "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                          "log4cplus.appender.FILE.File=%2\n"
                          "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                          "log4cplus.appender.FILE.layout.ConversionPattern=%3%n\n")
        .arg(threshold, logFile, pattern)
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncate leaves no tail of an earlier, longer file. The result is true only when the open
    // succeeds and every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A log file that was never created reads as an empty list, which the tests take as nothing
    // logged. SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Copies the probe into dir under name and lets it log one message.
int runProbe(const QString& dir, const QString& name, const QString& type, const QString& text)
{
    const QString program = dir + QLatin1Char('/') + name;
    // A probe already copied under this name is reused. The value -1 reports that the probe could
    // not be put in place, and it never equals the success status 0.
    if (!QFile::exists(program) && !QFile::copy(QStringLiteral(KX_PROBE), program))
        return -1;
    ProbeRun run;
    run.program = program;
    run.arguments = QStringList{QStringLiteral("log"), type, text};
    run.workDir = dir;
    // A fatal message ends in abort(); no crash box for it here.
    run.env.insert(QStringLiteral("KX_CRASH_HELPER"), QString());
    // The result is treated as a raw wait status: levels() decodes it with WIFSIGNALED and
    // WTERMSIG.
    return run.run();
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void configurationFile_data();
    void configurationFile();
};

void TestLogging::levels_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("level"); // empty: not logged

    // Each Qt message type maps to a log4cplus level: critical is written as ERROR, and info is
    // dropped even at a TRACE threshold.
    QTest::addRow("debug") << "debug" << "TRACE" << "DEBUG";
    QTest::addRow("info is dropped") << "info" << "TRACE" << "";
    QTest::addRow("warning") << "warning" << "TRACE" << "WARN";
    QTest::addRow("critical") << "critical" << "TRACE" << "ERROR";
    QTest::addRow("fatal") << "fatal" << "TRACE" << "FATAL";
    // These last two rows show that the threshold is inclusive: debug under WARN is dropped, while
    // warning at WARN is kept.
    QTest::addRow("debug under a WARN threshold") << "debug" << "WARN" << "";
    QTest::addRow("warning at a WARN threshold") << "warning" << "WARN" << "WARN";
}

void TestLogging::levels()
{
    QFETCH(QString, type);
    QFETCH(QString, threshold);
    QFETCH(QString, level);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("probe.log"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("kxprobe_log4cplus.properties")),
                      properties(log, threshold, QStringLiteral("%p|%b|%M|%m"))));
    // The data tag makes each row's message unique, so filtering on it skips any other line the
    // probe writes to the same log.
    const QString marker = QStringLiteral("message ") + QLatin1String(QTest::currentDataTag());
    const int status = runProbe(dir.path(), QStringLiteral("kxprobe"), type, marker);
    // Only the fatal row aborts. Its FATAL line is still expected in the log, so the record must
    // be written before abort().
    if (type == QLatin1String("fatal"))
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    else
        QCOMPARE(status, 0);

    const QStringList lines = readLines(log).filter(marker);
    if (level.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        return;
    }
    // A count above one means the same message was written twice.
    QCOMPARE(lines.size(), 1);
    // The location is the handler's own, never the place that emitted the message.
    const QStringList fields = lines.first().split(QLatin1Char('|'));
    // The pattern %p|%b|%M|%m splits into level, source file base name, function and message, e.g.
    // WARN|qkxexetrace.cpp|…outputMessage…|message warning. The marker holds no '|', so the split
    // stays at four fields.
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(0), level);
    QCOMPARE(fields.at(1), QStringLiteral("qkxexetrace.cpp"));
    // Containment rather than equality lets the function field carry more than the bare name.
    QVERIFY2(fields.at(2).contains(QLatin1String("outputMessage")), qPrintable(fields.at(2)));
    QCOMPARE(fields.at(3), marker);
}

void TestLogging::configurationFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("ownFile"); // the per-executable file the case provides, if any
    QTest::addColumn<bool>("fallsBack");

    QTest::addRow("per-executable file") << "kxprobe" << "kxprobe_log4cplus.properties" << false;
    QTest::addRow("fallback to the shared file") << "kxprobe" << "" << true;
    // For a name with dots, the own file is named after the part before the first dot, so kx.shell
    // reads kx_log4cplus.properties.
    QTest::addRow("name with dots") << "kx.shell" << "kx_log4cplus.properties" << false;
    QTest::addRow("name with dots, fallback") << "kx.shell" << "" << true;
}

void TestLogging::configurationFile()
{
    QFETCH(QString, program);
    QFETCH(QString, ownFile);
    QFETCH(bool, fallsBack);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ownLog = dir.filePath(QStringLiteral("own.log"));
    const QString sharedLog = dir.filePath(QStringLiteral("shared.log"));
    const QString pattern = QStringLiteral("%p|%m");
    // The shared file is written in every case and logs to a file of its own, so the two logs show
    // which configuration was loaded.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("log4cplus.properties")), properties(sharedLog, "TRACE", pattern)));
    if (!ownFile.isEmpty())
        QVERIFY(writeFile(dir.filePath(ownFile), properties(ownLog, "TRACE", pattern)));

    QCOMPARE(runProbe(dir.path(), program, QStringLiteral("warning"), QStringLiteral("hello")), 0);

    const QStringList own = readLines(ownLog);
    const QStringList shared = readLines(sharedLog);
    if (!fallsBack) {
        // A missing log reads as empty, so shared.isEmpty() also holds when shared.log was never
        // created.
        QCOMPARE(own, QStringList{QStringLiteral("WARN|hello")});
        QVERIFY(shared.isEmpty());
        return;
    }
    // The warning is logged first, through the configuration just loaded, quoted as
    // QDebug quotes a string.
    const QString base = program.section(QLatin1Char('.'), 0, 0);
    const QString warning = QStringLiteral("WARN|\"Log4cpp config file (%1/%2_log4cplus.properties) for this app not "
                                           "exist. Will use default log config file(%1/log4cplus.properties)\"")
                                .arg(dir.path(), base);
    // The whole list is compared, so any further line in shared.log fails the case.
    QCOMPARE(shared, (QStringList{warning, QStringLiteral("WARN|hello")}));
    QVERIFY(own.isEmpty());
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
