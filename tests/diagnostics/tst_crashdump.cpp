// SPDX-License-Identifier: MIT
// Crashes a real program in several ways and reads what it left: the exit signal, the
// dump named after the time, the dump's streams, and the file name handed to the box.
#include "proberun.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Reads the parts of a minidump that the crash handler writes, checking every offset
// against the file's size.
class Minidump
{
public:
    struct Module
    {
        quint64 base = 0;
        quint32 size = 0;
        QString path;
        QByteArray buildId;
    };

    struct Thread
    {
        quint32 id = 0;
        quint64 stackStart = 0;
        quint32 stackSize = 0;
        QByteArray stack;
        QByteArray context;
    };

    explicit Minidump(const QByteArray& data)
        : m_data(data)
    {
        if (u32(0) != 0x504d444d || (u32(4) & 0xffff) != 0xa793) {
            m_error = QStringLiteral("bad header");
            return;
        }
        const quint32 count = u32(8);
        const quint32 directory = u32(12);
        for (quint32 i = 0; i < count && m_error.isEmpty(); ++i) {
            const quint32 at = directory + i * 12;
            const quint32 size = u32(at + 4);
            const quint32 rva = u32(at + 8);
            if (quint64(rva) + size > quint64(m_data.size()))
                m_error = QStringLiteral("stream %1 out of the file").arg(u32(at), 0, 16);
            m_streams.insert(u32(at), m_data.mid(int(rva), int(size)));
        }
    }

    QString error() const { return m_error; }
    bool has(quint32 type) const { return m_streams.contains(type); }
    QByteArray stream(quint32 type) const { return m_streams.value(type); }

    quint32 u16(quint64 at) const { return at + 2 <= quint64(m_data.size()) ? qFromLittleEndian<quint16>(m_data.constData() + at) : 0; }
    quint32 u32(quint64 at) const { return at + 4 <= quint64(m_data.size()) ? qFromLittleEndian<quint32>(m_data.constData() + at) : 0; }
    quint64 u64(quint64 at) const { return at + 8 <= quint64(m_data.size()) ? qFromLittleEndian<quint64>(m_data.constData() + at) : 0; }

    QByteArray at(quint32 rva, quint32 size) const
    {
        return quint64(rva) + size <= quint64(m_data.size()) ? m_data.mid(int(rva), int(size)) : QByteArray();
    }

    QString string(quint32 rva) const
    {
        const quint32 bytes = u32(rva);
        const QByteArray units = at(rva + 4, bytes);
        return QString::fromUtf16(reinterpret_cast<const ushort*>(units.constData()), int(units.size() / 2));
    }

    // Offset of a stream's data in the file.
    quint32 rvaOf(quint32 type) const
    {
        const quint32 directory = u32(12);
        for (quint32 i = 0; i < u32(8); ++i) {
            if (u32(directory + i * 12) == type)
                return u32(directory + i * 12 + 8);
        }
        return 0;
    }

    QVector<Module> modules() const
    {
        QVector<Module> list;
        const quint32 base = rvaOf(4);
        for (quint32 i = 0; i < u32(base); ++i) {
            const quint64 m = base + 4 + quint64(i) * 108;
            Module module;
            module.base = u64(m);
            module.size = u32(m + 8);
            module.path = string(u32(m + 20));
            const QByteArray cv = at(u32(m + 80), u32(m + 76));
            if (cv.size() > 4 && qFromLittleEndian<quint32>(cv.constData()) == 0x4270454c)
                module.buildId = cv.mid(4);
            list << module;
        }
        return list;
    }

    QVector<Thread> threads() const
    {
        QVector<Thread> list;
        const quint32 base = rvaOf(3);
        for (quint32 i = 0; i < u32(base); ++i) {
            const quint64 t = base + 4 + quint64(i) * 48;
            Thread thread;
            thread.id = u32(t);
            thread.stackStart = u64(t + 24);
            thread.stackSize = u32(t + 32);
            thread.stack = at(u32(t + 36), thread.stackSize);
            thread.context = at(u32(t + 44), u32(t + 40));
            list << thread;
        }
        return list;
    }

private:
    QByteArray m_data;
    QString m_error;
    QHash<quint32, QByteArray> m_streams;
};

// The build-id as binutils reads it from the file.
QByteArray buildIdOf(const QString& file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), file});
    if (!readelf.waitForFinished(30000))
        return QByteArray();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)")).match(QString::fromLatin1(readelf.readAllStandardOutput()));
    return match.hasMatch() ? QByteArray::fromHex(match.captured(1).toLatin1()) : QByteArray();
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}

const QRegularExpression kDumpName(QStringLiteral("^[1-9][0-9]*-[0-9a-f]{16}\\.dmp$"));

// The one dump a crash left in dir (a regular file with something in it, among
// whatever else lies there), read whole; empty when there is not exactly one.
QByteArray onlyDump(const QString& dir, QString* name = nullptr)
{
    QStringList fresh;
    for (const QFileInfo& d : QDir(dir).entryInfoList({QStringLiteral("*.dmp")}, QDir::Files | QDir::NoSymLinks)) {
        if (kDumpName.match(d.fileName()).hasMatch() && d.size() > 0)
            fresh << d.fileName();
    }
    if (fresh.size() != 1)
        return QByteArray();
    if (name)
        *name = fresh.first();
    QFile file(QDir(dir).filePath(fresh.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCrashDump : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void crash_data();
    void crash();
    void unwritableWorkingDirectory();
    void boxWithoutDisplay();
    void secretsStayOut();
    void touchingStacks();
    void stackPointerOutsideStacks();
    void nothingRunsWhileTheBoxIsUp();
    void otherOperatorsFiles();

private:
    // A stand-in for the box that writes its arguments to a file.
    ProbeRun recordedRun(const QString& workDir, const QStringList& arguments);

    QTemporaryDir m_records;
    QString m_recordFile;
    // A value set in the crashed program's environment, as a database password might be.
    const QByteArray m_secret = "kx-secret-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36);
};

void TestCrashDump::init()
{
    QVERIFY(m_records.isValid());
    m_recordFile = m_records.filePath(QStringLiteral("box.txt"));
    QFile::remove(m_recordFile);
    QFile recorder(m_records.filePath(QStringLiteral("recorder")));
    QVERIFY(recorder.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // It stays up for KX_BOX_SECONDS, as an operator leaves a box open.
    recorder.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KX_BOX_RECORD.new\"\n"
                   "mv \"$KX_BOX_RECORD.new\" \"$KX_BOX_RECORD\"\n"
                   "sleep \"${KX_BOX_SECONDS:-0}\"\n");
    recorder.close();
    recorder.setPermissions(recorder.permissions() | QFileDevice::ExeOwner);
}

ProbeRun TestCrashDump::recordedRun(const QString& workDir, const QStringList& arguments)
{
    ProbeRun run;
    run.program = QStringLiteral(KX_PROBE);
    run.arguments = arguments;
    run.workDir = workDir;
    run.env.insert(QStringLiteral("KX_CRASH_HELPER"), m_records.filePath(QStringLiteral("recorder")));
    run.env.insert(QStringLiteral("KX_BOX_RECORD"), m_recordFile);
    run.env.insert(QStringLiteral("KX_DATABASE_PASSWORD"), QString::fromLatin1(m_secret));
    return run;
}

void TestCrashDump::crash_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("inLibrary");
    QTest::addColumn<bool>("onWorker");

    QTest::addRow("null write") << QStringList{"crash", "null"} << SIGSEGV << "crashByNullWrite" << false << false;
    QTest::addRow("abort") << QStringList{"crash", "abort"} << SIGABRT << "crashByAbort" << false << false;
    QTest::addRow("stack overflow") << QStringList{"crash", "overflow"} << SIGSEGV << "recurseWithoutEnd" << false << false;
    QTest::addRow("worker thread") << QStringList{"crash", "thread"} << SIGSEGV << "crashByNullWrite" << false << true;
    QTest::addRow("stack overflow in a worker")
        << QStringList{"crash", "thread-overflow"} << SIGSEGV << "recurseWithoutEnd" << false << true;
    QTest::addRow("stack overflow in a pool job")
        << QStringList{"crash", "pool-overflow"} << SIGSEGV << "recurseWithoutEnd" << false << true;
    QTest::addRow("two workers at once") << QStringList{"crash", "two-threads"} << SIGSEGV << "crashByNullWrite"
                                         << false << true;
    QTest::addRow("shared library") << QStringList{"crash", "library", KX_CRASH_LIB} << SIGSEGV << "kxCrashLibFault"
                                    << true << false;
    QTest::addRow("stack overflow in a library's own thread")
        << QStringList{"crash", "library-thread-overflow", KX_CRASH_LIB} << SIGSEGV << "kxCrashLibRecurse" << true
        << true;
}

void TestCrashDump::crash()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(QString, function);
    QFETCH(bool, inLibrary);
    QFETCH(bool, onWorker);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int status = recordedRun(work.path(), arguments).run();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("wait status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), signal);

    const QStringList dumps = QDir(work.path()).entryList(QDir::Files);
    QCOMPARE(dumps.size(), 1);
    const QString name = dumps.first();
    QVERIFY2(kDumpName.match(name).hasMatch(), qPrintable(name));
    const qint64 stamp = name.section(QLatin1Char('-'), 0, 0).toLongLong();
    QVERIFY(stamp >= before && stamp <= after);
    QCOMPARE(readText(m_recordFile), name);

    QFile file(work.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Minidump dump(bytes);
    QVERIFY2(dump.error().isEmpty(), qPrintable(dump.error()));
    // Nothing of the environment, wherever a stack ends.
    QVERIFY(!bytes.contains(m_secret));

    // System information: AMD64 on Linux.
    const QByteArray system = dump.stream(7);
    QCOMPARE(system.size(), 56);
    QCOMPARE(qFromLittleEndian<quint16>(system.constData()), quint16(9));
    QCOMPARE(qFromLittleEndian<quint32>(system.constData() + 20), quint32(0x8201));

    // The exception names the signal and a thread of the process; the worker's crash
    // is reported on the worker, not on the main thread (whose id is the process id).
    const QByteArray exception = dump.stream(6);
    QCOMPARE(exception.size(), 168);
    const quint32 crashedThread = qFromLittleEndian<quint32>(exception.constData());
    QCOMPARE(qFromLittleEndian<quint32>(exception.constData() + 8), quint32(signal));
    const QString status_ = QString::fromLatin1(dump.stream(0x47670004));
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("\\nPid:\\s+(\\d+)")).match(status_);
    QVERIFY2(pid.hasMatch(), qPrintable(status_.left(200)));
    QCOMPARE(crashedThread != pid.captured(1).toUInt(), onWorker);

    // Every thread with its registers and stack, the crashing one first; the main
    // thread is there when a worker crashed.
    const QVector<Minidump::Thread> threads = dump.threads();
    QVERIFY(threads.size() >= (onWorker ? 2 : 1));
    QCOMPARE(threads.first().id, crashedThread);
    bool mainThreadListed = false;
    for (int i = 0; i < threads.size(); ++i) {
        const Minidump::Thread& thread = threads.at(i);
        const bool isMain = thread.id == pid.captured(1).toUInt();
        mainThreadListed = mainThreadListed || isMain;
        QCOMPARE(thread.context.size(), 1232);
        // The crashed thread and the main thread always have a stack; a thread that a
        // library had only just started may not have recorded its own yet, and then
        // nothing of its memory is saved.
        if (i == 0 || isMain)
            QVERIFY(thread.stackSize > 0);
        QCOMPARE(dump.at(dump.u32(dump.rvaOf(3) + 4 + i * 48 + 36), thread.stackSize).size(), int(thread.stackSize));
    }
    QVERIFY(mainThreadListed);
    const QByteArray context = threads.first().context;
    QCOMPARE(qFromLittleEndian<quint32>(context.constData() + 0x30) & 0x00100003u, 0x00100003u);
    const quint64 sp = qFromLittleEndian<quint64>(context.constData() + 0x98);
    const quint64 ip = qFromLittleEndian<quint64>(context.constData() + 0xf8);
    // A stack pointer that overflowed into the gap below the stack keeps the stack above.
    const Minidump::Thread& crashed = threads.first();
    QVERIFY(sp < crashed.stackStart + crashed.stackSize && sp + 64 * 4096 > crashed.stackStart);

    // Modules: the executable (and the library) with the build-ids of their files; the
    // instruction pointer lies in the module that crashed.
    const QVector<Minidump::Module> modules = dump.modules();
    const QString executable = QFileInfo(QStringLiteral(KX_PROBE)).canonicalFilePath();
    const QString library = QFileInfo(QStringLiteral(KX_CRASH_LIB)).canonicalFilePath();
    const Minidump::Module* probe = nullptr;
    const Minidump::Module* lib = nullptr;
    for (const Minidump::Module& m : modules) {
        if (m.path == executable)
            probe = &m;
        else if (m.path == library)
            lib = &m;
    }
    QVERIFY(probe);
    QVERIFY(!probe->buildId.isEmpty());
    QCOMPARE(probe->buildId.toHex(), buildIdOf(executable).toHex());
    const Minidump::Module* faulting = inLibrary ? lib : probe;
    if (signal == SIGSEGV) {
        QVERIFY(faulting);
        QVERIFY(ip >= faulting->base && ip < faulting->base + faulting->size);
    }
    if (inLibrary)
        QCOMPARE(lib->buildId.toHex(), buildIdOf(library).toHex());

    // The Linux streams; never the environment.
    QVERIFY(dump.stream(0x47670009).contains(executable.toLocal8Bit()));
    // No command line, auxiliary vector or environment stream.
    QVERIFY(!dump.has(0x47670006));
    QVERIFY(!dump.has(0x47670007));
    QVERIFY(!dump.has(0x47670008));
    struct stat info;
    QCOMPARE(stat(QFile::encodeName(work.filePath(name)).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));

    // A debugger reads the dump with the executable: every thread, the crashing one
    // selected, and its backtrace down to the crashing function (and to main where it
    // crashed on the main thread, through the stack cut below the environment). A whole
    // backtrace of an overflowed stack crashes Debian 12's lldb, hence the bound.
    const QString lldb = QStandardPaths::findExecutable(QStringLiteral("lldb"));
    if (lldb.isEmpty())
        return;
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(lldb, {"--batch", "-c", work.filePath(name), QStringLiteral(KX_PROBE), "-o", "thread list", "-o",
                          "bt 20"});
    QVERIFY(debugger.waitForFinished(120000));
    const QString trace = QString::fromLocal8Bit(debugger.readAll());
    QVERIFY2(trace.contains(QStringLiteral("* thread #1: tid = %1,").arg(crashedThread)), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("thread #%1: tid = %2,").arg(threads.size()).arg(threads.last().id)),
             qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral(": tid = %1,").arg(pid.captured(1))), qPrintable(trace));
    const QRegularExpression frame0(QStringLiteral("frame #0: .*") + function);
    const QRegularExpression anyFrame(QStringLiteral("frame #\\d+: .*") + function);
    // abort() crashes inside the C library; the function that called it is further down.
    QVERIFY2((signal == SIGABRT ? anyFrame : frame0).match(trace).hasMatch(), qPrintable(trace));
    if (!onWorker && !arguments.contains(QStringLiteral("overflow")))
        QVERIFY2(QRegularExpression(QStringLiteral("frame #\\d+: .*`main")).match(trace).hasMatch(), qPrintable(trace));
}

void TestCrashDump::unwritableWorkingDirectory()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString work = parent.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(work));
    ProbeRun run = recordedRun(work, {"crash", "null"});
    run.removeWorkDir = true;
    const int status = run.run();

    // The box is told that no dump exists, and why (the directory is gone), instead of
    // a name that was never written.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QCOMPARE(readText(m_recordFile), QStringLiteral("--no-dump\n%1").arg(ENOENT));
    QVERIFY(QDir(parent.path()).entryList(QDir::Files).isEmpty());
}

void TestCrashDump::boxWithoutDisplay()
{
    // The real box, where no display can be reached: it fails at once and the crashed
    // process still ends with its signal.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    ProbeRun run = recordedRun(work.path(), {"crash", "null"});
    run.env.insert(QStringLiteral("KX_CRASH_HELPER"), QStringLiteral(KX_CRASH_BOX));
    run.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.env.remove(QStringLiteral("DISPLAY"));
    run.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const int status = run.run();

    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QCOMPARE(QDir(work.path()).entryList({"*.dmp"}, QDir::Files).size(), 1);
}

void TestCrashDump::secretsStayOut()
{
    // One secret is an argument of the program, another sits in the thread-local block
    // of two workers, one of which crashes.
    const QByteArray token = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36);
    const QString argumentSecret = QStringLiteral("kx-argument-secret-") + QLatin1String(token);
    const QString threadSecret = QStringLiteral("kx-thread-secret-") + QLatin1String(token);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const int status = recordedRun(work.path(), {"crash", "secrets", argumentSecret, threadSecret}).run();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    const QByteArray bytes = onlyDump(work.path());
    const Minidump dump(bytes);
    QVERIFY2(dump.error().isEmpty(), qPrintable(dump.error()));
    QVERIFY(dump.threads().size() >= 3);
    QVERIFY(!bytes.contains(argumentSecret.toLatin1()));
    QVERIFY(!bytes.contains(threadSecret.toLatin1()));
    QVERIFY(!bytes.contains(m_secret));
}

void TestCrashDump::touchingStacks()
{
    // Two threads whose stacks are neighbours in one mapping each leave a marker on
    // their own stack: every thread's saved stack holds its own marker at most.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const int status = recordedRun(work.path(), {"crash", "touching-stacks"}).run();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    const Minidump dump(onlyDump(work.path()));
    QVERIFY2(dump.error().isEmpty(), qPrintable(dump.error()));
    QSet<QByteArray> seen;
    for (const Minidump::Thread& thread : dump.threads()) {
        QByteArrayList markers;
        for (const char letter : {'A', 'B'}) {
            const QByteArray marker = QByteArray("kx-stack-of-thread-") + letter;
            if (thread.stack.contains(marker))
                markers << marker;
        }
        QVERIFY2(markers.size() <= 1, qPrintable(QStringLiteral("thread %1 holds %2").arg(thread.id).arg(
                                          QString::fromLatin1(markers.join(' ')))));
        for (const QByteArray& marker : markers)
            seen << marker;
    }
    // Both stacks were saved, each with its thread.
    QCOMPARE(seen.size(), 2);
}

void TestCrashDump::stackPointerOutsideStacks()
{
    // A worker crashes on a stack that is a heap block: its registers are kept, no memory.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const int status = recordedRun(work.path(), {"crash", "heap-stack"}).run();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    const QByteArray bytes = onlyDump(work.path());
    const Minidump dump(bytes);
    QVERIFY2(dump.error().isEmpty(), qPrintable(dump.error()));
    const QVector<Minidump::Thread> threads = dump.threads();
    QVERIFY(threads.size() >= 2);
    QCOMPARE(threads.first().stackSize, 0u);
    QCOMPARE(threads.first().context.size(), 1232);
    QVERIFY(threads.last().stackSize > 0);
    QVERIFY(!bytes.contains("kx-heap-block-kx-heap-block-"));
}

void TestCrashDump::nothingRunsWhileTheBoxIsUp()
{
    // A shell reports to its controller and a worker makes progress; it crashes and its
    // box stays up for seconds. From the crash on nothing of it runs.
    const QString name = QStringLiteral("kxprobe-link-%1-%2").arg(QCoreApplication::applicationPid()).arg(
        QDateTime::currentMSecsSinceEpoch());
    QLocalServer controller;
    QVERIFY2(controller.listen(name), qPrintable(controller.errorString()));
    QByteArray reports;
    QList<QLocalSocket*> peers;
    connect(&controller, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* peer = controller.nextPendingConnection()) {
            peers << peer;
            connect(peer, &QLocalSocket::readyRead, this, [&reports, peer] { reports += peer->readAll(); });
        }
    });

    QTemporaryDir work;
    QVERIFY(work.isValid());
    ProbeRun run = recordedRun(work.path(), {"crash", "reporting", name});
    run.env.insert(QStringLiteral("KX_BOX_SECONDS"), QStringLiteral("4"));
    std::atomic<bool> ended{false};
    int status = 0;
    std::thread runner([&] {
        status = run.run();
        ended = true;
    });
    const QString progress = work.filePath(QStringLiteral("progress"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_recordFile) || ended, 60000);
    QVERIFY(!ended);
    // The box is up: note what the shell had done by now, and look again later.
    QTest::qWait(200);
    const int reported = reports.size();
    const qint64 progressed = QFileInfo(progress).size();
    QTest::qWait(2500);
    const int reportedLater = reports.size();
    const qint64 progressedLater = QFileInfo(progress).size();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    runner.join();

    QVERIFY2(reported > 0 && progressed > 0, "the shell did not work before the crash");
    QCOMPARE(reportedLater, reported);
    QCOMPARE(progressedLater, progressed);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(kDumpName.match(readText(m_recordFile)).hasMatch());
    qDeleteAll(peers);
}

void TestCrashDump::otherOperatorsFiles()
{
    // Two operators of one station share the crash directory (2770, their group). B
    // fills it with FIFOs, links and writable files under names of dumps to come; A
    // crashes. A's crash neither hangs nor writes through B's entries, and B cannot
    // read A's dump.
    if (geteuid() != 0)
        QSKIP("needs root to run the two operators as scratch accounts");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    const uid_t operatorA = 64211;
    const uid_t operatorB = 64212;
    const gid_t station = 64210;
    auto as = [&](uid_t uid, const QString& program, const QStringList& arguments) {
        ProbeRun run;
        run.program = setpriv;
        run.arguments = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(station),
                                    QStringLiteral("--clear-groups"), QStringLiteral("--")}
                        + QStringList{program} + arguments;
        return run;
    };

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(QFile::setPermissions(base.path(), QFile::permissions(base.path()) | QFileDevice::ExeOther));
    const QString crashDir = base.filePath(QStringLiteral("crash"));
    QVERIFY(QDir().mkdir(crashDir));
    const QByteArray crashPath = QFile::encodeName(crashDir);
    QCOMPARE(chown(crashPath.constData(), 0, station), 0);
    QCOMPARE(chmod(crashPath.constData(), 02770), 0);
    // The probe must be reachable by A: where the build tree is closed, this cannot run.
    ProbeRun check = as(operatorA, QStringLiteral("/bin/test"), {QStringLiteral("-x"), QStringLiteral(KX_PROBE)});
    check.workDir = crashDir;
    if (check.run() != 0)
        QSKIP("the probe is not executable by another account here");

    // B's entries: every name of the old kind for the next 20 s and names of the new
    // kind, as FIFOs, links to a file of B's, and files anyone may write.
    const QString victim = crashDir + QStringLiteral("/b-target");
    QFile target(victim);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("B's own file\n");
    target.close();
    QCOMPARE(chown(QFile::encodeName(victim).constData(), operatorB, station), 0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int made = 0;
    for (qint64 ms = now; ms < now + 20000; ++ms) {
        QStringList names{QStringLiteral("%1.dmp").arg(ms)};
        if (ms % 10 == 0)
            names << QStringLiteral("%1-0000000000000000.dmp").arg(ms);
        for (const QString& name : names) {
            const QByteArray path = QFile::encodeName(crashDir + QLatin1Char('/') + name);
            int r = 0;
            switch (made++ % 3) {
            case 0:
                r = mkfifo(path.constData(), 0666);
                break;
            case 1:
                r = symlink(QFile::encodeName(victim).constData(), path.constData());
                break;
            default:
                r = mknod(path.constData(), S_IFREG | 0666, 0);
                break;
            }
            QCOMPARE(r, 0);
            QCOMPARE(lchown(path.constData(), operatorB, station), 0);
        }
    }

    ProbeRun crash = as(operatorA, QStringLiteral(KX_PROBE), {QStringLiteral("crash"), QStringLiteral("null")});
    crash.workDir = crashDir;
    crash.env.insert(QStringLiteral("KX_CRASH_HELPER"), QString());
    crash.limitSeconds = 60;
    const int status = crash.run();
    QVERIFY2(status != -1, "A's crash hung");
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);

    QString name;
    const QByteArray bytes = onlyDump(crashDir, &name);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(Minidump(bytes).error().isEmpty());
    struct stat info;
    const QByteArray dumpPath = QFile::encodeName(crashDir + QLatin1Char('/') + name);
    QCOMPARE(lstat(dumpPath.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_uid, operatorA);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(readText(victim), QStringLiteral("B's own file"));
    // B's entries are as B left them.
    for (const QFileInfo& entry : QDir(crashDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == name || entry.fileName() == QLatin1String("b-target"))
            continue;
        QCOMPARE(entry.size() > 0 && !entry.isSymLink() && entry.isFile(), false);
    }

    ProbeRun read = as(operatorB, QStringLiteral("/bin/cat"), {QString::fromLocal8Bit(dumpPath)});
    read.workDir = crashDir;
    const int readStatus = read.run();
    QVERIFY(WIFEXITED(readStatus));
    QVERIFY(WEXITSTATUS(readStatus) != 0);
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crashdump.moc"
