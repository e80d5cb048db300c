// SPDX-License-Identifier: MIT
// The audit trail reaches syslog through the log configuration the package installs,
// changed as the line-of-stations page tells a site to send it to a collector; here
// the collector is a datagram socket on the loopback address.
#include "diagnostics/qkxexetrace.h"
#include "users/qkxaudittrail.h"
#include "users/qkxusersaudit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <log4cplus/configurator.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The demo's configuration, and the station's that the package installs in /etc.
const QString kDemoConfig = QStringLiteral(KX_SOURCE_ROOT "/examples/demo/log4cplus.properties");
const QString kStationConfig = QStringLiteral(KX_SOURCE_ROOT "/packaging/kxshell_log4cplus.properties");

// A syslog collector on 127.0.0.1: one datagram per message.
class Collector
{
public:
    Collector()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~Collector()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    int Port() const { return m_port; }

    // Every datagram until none came for quietMs.
    QStringList Receive(int quietMs)
    {
        QStringList messages;
        pollfd ready { m_socket, POLLIN, 0 };
        while (poll(&ready, 1, quietMs) == 1) {
            char buffer[8192];
            const ssize_t size = recv(m_socket, buffer, sizeof(buffer), 0);
            if (size <= 0)
                break;
            messages.append(QString::fromUtf8(buffer, static_cast<int>(size)));
        }
        return messages;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class TestAuditSyslog : public QObject
{
    Q_OBJECT
private slots:
    void localByDefault_data();
    void localByDefault();
    void auditLinesReachCollector_data();
    void auditLinesReachCollector();

private:
    // log4cplus is initialised once for the process: it cannot start again after it
    // has shut down.
    log4cplus::Initializer m_logging;
};

static void addConfigurations()
{
    QTest::addColumn<QString>("installed");
    QTest::addRow("demo") << kDemoConfig;
    QTest::addRow("station") << kStationConfig;
}

void TestAuditSyslog::localByDefault_data()
{
    addConfigurations();
}

// As installed, the appender writes to the local syslog: no collector is named.
void TestAuditSyslog::localByDefault()
{
    QFETCH(QString, installed);
    QFile config(installed);
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(config.readAll());
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("(?m)^log4cplus\\.rootLogger=.*\\bSYSLOG\\b"))));
    QVERIFY(text.contains(QStringLiteral("\nlog4cplus.appender.SYSLOG=log4cplus::SysLogAppender\n")));
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("(?m)^log4cplus\\.appender\\.SYSLOG\\.host"))));
}

void TestAuditSyslog::auditLinesReachCollector_data()
{
    addConfigurations();
}

void TestAuditSyslog::auditLinesReachCollector()
{
    QFETCH(QString, installed);
    Collector collector;
    QVERIFY(collector.Port() > 0);

    QTemporaryDir dir;
    QFile installedFile(installed);
    QVERIFY(installedFile.open(QIODevice::ReadOnly));
    QByteArray config = installedFile.readAll();
    const QString logFile = dir.filePath(QStringLiteral("kxshell.log"));
    config += "\nlog4cplus.appender.FILE.File=" + logFile.toLocal8Bit() + "\n";
    config += "log4cplus.appender.SYSLOG.host=127.0.0.1\n";
    config += "log4cplus.appender.SYSLOG.port=" + QByteArray::number(collector.Port()) + "\n";
    QFile changed(dir.filePath(QStringLiteral("log4cplus.properties")));
    QVERIFY(changed.open(QIODevice::WriteOnly));
    changed.write(config);
    changed.close();

    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    const QByteArray path = changed.fileName().toLocal8Bit();
    log4cplus::PropertyConfigurator::doConfigure(log4cplus::tstring(path.constData()),
                                                 log4cplus::Logger::getDefaultHierarchy(), 0);
    // Each audit line carries the hash of its line in the station's trail.
    const QString trail = dir.filePath(QStringLiteral("audit.jsonl"));
    QKxAuditTrail::SetPath(trail);
    const QtMessageHandler previous = qInstallMessageHandler(outputMessage);
    qWarning("a plain warning stays in the file");
    QKxUsersAudit::Login(QStringLiteral("alice"), true, 5);
    qDebug("debug stays in the file");
    QKxUsersAudit::Login(QStringLiteral("o\"x\nAUDIT fake"), false, 0, QStringLiteral("server unreachable"));
    qInstallMessageHandler(previous);
    QKxAuditTrail::SetPath(QString());
    QFile trailFile(trail);
    QVERIFY(trailFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = trailFile.readAll().split('\n');
    QCOMPARE(records.size(), 3);
    const QString hash1 = QStringLiteral(" sha256=") + QString::fromLatin1(QKxAuditTrail::Hash(records.at(0)));
    const QString hash2 = QStringLiteral(" sha256=") + QString::fromLatin1(QKxAuditTrail::Hash(records.at(1)));

    const QStringList received = collector.Receive(1500);
    QCOMPARE(received.size(), 2);
    // local0 (16) * 8 + warning (4); the identity a site routes by; the line as in the file.
    for (const QString& message : received) {
        QVERIFY2(message.startsWith(QLatin1String("<132>")), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("kxshell")), qPrintable(message));
        QVERIFY(!message.contains(QLatin1Char('\n')));
    }
    QVERIFY2(received.at(0).endsWith(QLatin1String("AUDIT login result=ok id=\"alice\" level=5") + hash1),
             qPrintable(received.at(0)));
    QVERIFY2(received.at(1).endsWith(QLatin1String(
                 "AUDIT login result=failed id=\"o\\\"x\\u000aAUDIT fake\" reason=\"server unreachable\"") + hash2),
             qPrintable(received.at(1)));

    // Closing the appenders writes the file out.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY(logged.contains("a plain warning stays in the file"));
    QVERIFY(logged.contains("AUDIT login result=ok id=\"alice\" level=5"));
}

QTEST_GUILESS_MAIN(TestAuditSyslog)
#include "tst_auditsyslog.moc"
