// SPDX-License-Identifier: MIT
#include "pgtestserver.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace {

// The set-up of docs/line-of-stations.md, as the database superuser.
const char* const kCreateDatabase[] = {
    "CREATE ROLE kxstation LOGIN",
    "CREATE DATABASE kxusers",
};
// Run as a second batch through Admin, which connects to kxusers, so the database from
// kCreateDatabase must exist first; "user" is quoted because it is a reserved word in PostgreSQL,
// and PUBLIC loses its rights so that only kxstation may connect.
const char* const kCreateTable[] = {
    "CREATE TABLE \"user\"(id VARCHAR(255) PRIMARY KEY, salt BYTEA, password BYTEA, level INTEGER, "
    "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "REVOKE ALL ON DATABASE kxusers FROM PUBLIC",
    "GRANT CONNECT ON DATABASE kxusers TO kxstation",
    "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE \"user\" TO kxstation",
};

QString newestBinDirectory()
{
    // An empty list (no /usr/lib/postgresql) leaves the loop without a pass and yields an empty
    // string.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation sorts "9" before "16"; plain string order would put "16" first and make 9
    // look like the newest.
    std::sort(versions.begin(), versions.end(), numeric);
    // Scans from the newest down and takes the first version whose bin/ has both initdb and
    // pg_ctl, skipping half-installed versions.
    for (int i = versions.size() - 1; i >= 0; --i) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.at(i));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

bool runSql(const QString& options, const QStringList& statements, QString* error)
{
    // A fresh connection name per call keeps this connection apart from any other QSqlDatabase
    // connection in the process.
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(options);
        if (!db.open()) {
            ok = false;
            if (error)
                *error = db.lastError().text();
        }
        // Statements run in order and the first failure stops the rest; its text, prefixed by the
        // failing statement, becomes the error. With no statements, success only means the
        // connection opened.
        for (int i = 0; ok && i < statements.size(); ++i) {
            QSqlQuery query(db);
            if (!query.exec(statements.at(i))) {
                ok = false;
                if (error)
                    *error = statements.at(i) + QStringLiteral(": ") + query.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

PgTestServer::PgTestServer() = default;

PgTestServer::~PgTestServer()
{
    Stop();
}

bool PgTestServer::RunServerCommand(const QStringList& command, QString& output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without m_account the command runs as the test itself; as root it goes through runuser as
    // the server's account, since the server will not run as root.
    if (m_account.isEmpty())
        process.start(command.first(), command.mid(1));
    else
        process.start(QStringLiteral("runuser"), QStringList{ QStringLiteral("-u"), m_account, QStringLiteral("--") } + command);
    // On a start or finish timeout the process is killed and the output is replaced by a short
    // message; success needs a normal exit with code 0.
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        output = QStringLiteral("%1 did not finish").arg(command.first());
        return false;
    }
    output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PgTestServer::Start(QString& why)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        why = QStringLiteral("Qt's PostgreSQL driver is not installed (libqt5sql5-psql)");
        return false;
    }
    m_bin = newestBinDirectory();
    if (m_bin.isEmpty()) {
        why = QStringLiteral("PostgreSQL is not installed (postgresql)");
        return false;
    }
    if (!m_dir.isValid()) {
        why = QStringLiteral("no scratch directory");
        return false;
    }
    const QString root = m_dir.path();
    // As root, the scratch directory goes to the first of postgres and nobody that exists, so that
    // initdb and the server can write in it.
    if (geteuid() == 0) {
        for (const char* name : { "postgres", "nobody" }) {
            if (const passwd* account = getpwnam(name)) {
                m_account = QString::fromLatin1(name);
                if (chown(QFile::encodeName(root).constData(), account->pw_uid, account->pw_gid) != 0) {
                    why = QStringLiteral("cannot hand the scratch directory to %1").arg(m_account);
                    return false;
                }
                break;
            }
        }
        if (m_account.isEmpty()) {
            why = QStringLiteral("no account to run the server as");
            return false;
        }
    }

    QString output;
    const QString data = root + QStringLiteral("/data");
    const QString socket = root + QStringLiteral("/socket");
    // The socket directory is made through RunServerCommand so it belongs to the server's account.
    // initdb makes the superuser kxadmin with trust authentication (no passwords), UTF8, the C
    // locale, and -N, which skips syncing to disk.
    if (!RunServerCommand({ QStringLiteral("mkdir"), socket }, output)
        || !RunServerCommand({ m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"),
                               QStringLiteral("kxadmin"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
                               QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("-N") },
                             output)) {
        why = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    // An empty directory where no server listens; DownService names it as its host, so connecting
    // through that service fails.
    QDir(root).mkdir(QStringLiteral("nothing"));

    QFile services(root + QStringLiteral("/pg_service.conf"));
    if (!services.open(QIODevice::WriteOnly)) {
        why = QStringLiteral("cannot write pg_service.conf");
        return false;
    }
    // A host that is a directory makes libpq use the Unix socket in it; port 5432 picks the
    // socket's name in that directory.
    const QString entry = QStringLiteral("[%1]\nhost=%2\nport=5432\ndbname=%3\nuser=%4\n\n");
    services.write(entry.arg(Service(), socket, QStringLiteral("kxusers"), QStringLiteral("kxstation")).toUtf8());
    services.write(entry.arg(AdminService(), socket, QStringLiteral("kxusers"), QStringLiteral("kxadmin")).toUtf8());
    services.write(
        entry.arg(DownService(), root + QStringLiteral("/nothing"), QStringLiteral("kxusers"), QStringLiteral("kxstation"))
            .toUtf8());
    services.close();
    // Child processes (kxusers) find the services the same way.
    qputenv("PGSERVICEFILE", QFile::encodeName(services.fileName()));

    if (!Resume()) {
        why = QStringLiteral("the server did not start: ") + output;
        QFile log(root + QStringLiteral("/server.log"));
        if (log.open(QIODevice::ReadOnly))
            why += QString::fromLocal8Bit(log.readAll());
        return false;
    }
    QString error;
    QStringList statements;
    for (const char* statement : kCreateDatabase)
        statements.append(QString::fromLatin1(statement));
    // kxusers does not exist yet, so this first batch connects by explicit options to the postgres
    // database rather than through a service.
    if (!runSql(QStringLiteral("host=%1;port=5432;user=kxadmin;dbname=postgres").arg(socket), statements, &error)) {
        why = QStringLiteral("cannot create the account database: ") + error;
        return false;
    }
    statements.clear();
    for (const char* statement : kCreateTable)
        statements.append(QString::fromLatin1(statement));
    if (!Admin(statements, &error)) {
        why = QStringLiteral("cannot create the account table: ") + error;
        return false;
    }
    return true;
}

bool PgTestServer::Resume()
{
    // A no-op while running, so Start and tests may call it again.
    if (m_running)
        return true;
    const QString root = m_dir.path();
    QString output;
    // pg_ctl -w waits up to 60 s (-t 60) for the server, and the 90000 ms bound leaves it time to
    // report. The server gets the socket directory (-k), no TCP (empty listen_addresses), port
    // 5432 and -F, which turns fsync off.
    m_running = RunServerCommand({ m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), root + QStringLiteral("/data"),
                                   QStringLiteral("-l"), root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                                   QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                                   QStringLiteral("-k %1/socket -c listen_addresses='' -p 5432 -F").arg(root),
                                   QStringLiteral("start") },
                                 output, 90000);
    return m_running;
}

bool PgTestServer::Stop()
{
    // Stopping a server that is not running counts as success.
    if (!m_running)
        return true;
    QString output;
    const bool stopped = RunServerCommand({ m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                                            m_dir.path() + QStringLiteral("/data"), QStringLiteral("-m"),
                                            QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop") },
                                          output);
    // m_running stays true when pg_ctl fails, so a later Stop, or the destructor, tries again;
    // fast mode disconnects clients instead of waiting for them.
    m_running = !stopped;
    return stopped;
}

bool PgTestServer::Admin(const QStringList& statements, QString* error)
{
    // Goes through the pg_service.conf that Start wrote and named in PGSERVICEFILE, so it works
    // only after Start got that far.
    return runSql(QStringLiteral("service=%1").arg(AdminService()), statements, error);
}
