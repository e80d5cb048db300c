// SPDX-License-Identifier: MIT
#include "qkxcontroller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Dynamic property that tags each accepted socket with its peer number for the log lines.
const char PeerProperty[] = "kxctl_peer";

// Report times are milliseconds since the epoch, shown in local time.
QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

QKxController::QKxController(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    // Single-shot: the timer fires once, timeoutMs after start, unless finish stops it first.
    m_timer.setSingleShot(true);
    connect(&m_server, &QLocalServer::newConnection, this, &QKxController::onNewConnection);
    connect(&m_timer, &QTimer::timeout, this, &QKxController::onTimeout);
}

// Each object is packed into one frame and the frames are concatenated, so several objects leave
// in a single write.
QByteArray QKxController::frames(QList<QJsonObject> objects)
{
    QByteArray data;
    for (QJsonObject& object : objects) {
        KX_PROTOCOL_MESSAGE message;
        message.json = object;
        data.append(*packMessage(message));
    }
    return data;
}

// Whether a controller answers under the name. Listening with an access option
// replaces the socket file, so a running controller must be found before listening
// or it would silently lose its name.
bool QKxController::nameInUse()
{
    // A one-second connect attempt: only a live server answers, so a socket file left by a dead
    // controller does not count.
    QLocalSocket probe;
    probe.connectToServer(m_options.name);
    const bool answered = probe.waitForConnected(1000);
    probe.abort();
    return answered;
}

// An empty name is refused here too, as it would name the temporary directory itself.
bool QKxController::IsPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A socket file left by a controller that died is removed; anything else found under
// the name (a file, a directory, a link) is not the controller's to remove.
bool QKxController::removeStaleSocket()
{
    // The path QLocalServer and the shell's QLocalSocket make of a plain name.
    const QString path = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + m_options.name;
    // lstat, not stat, so a symbolic link is judged as a link and is never followed or removed.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        printError(QStringLiteral("cannot listen as \"%1\": %2: %3")
                       .arg(m_options.name, path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        printError(QStringLiteral("cannot listen as \"%1\": %2 exists and is not a socket; it is left alone")
                       .arg(m_options.name, path));
        return false;
    }
    // ENOENT is accepted because the socket may vanish between the lstat and the unlink.
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT) {
        printError(QStringLiteral("cannot listen as \"%1\": cannot remove the stale socket %2: %3")
                       .arg(m_options.name, path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

bool QKxController::start()
{
    // The order matters: removing the file before this probe would delete the socket of a running
    // controller.
    if (nameInUse()) {
        printError(QStringLiteral("cannot listen as \"%1\": another controller is running under this name")
                       .arg(m_options.name));
        return false;
    }
    if (!removeStaleSocket())
        return false;
    // The socket is open to this user only.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_options.name)) {
        printError(QStringLiteral("cannot listen as \"%1\": %2").arg(m_options.name, m_server.errorString()));
        return false;
    }

    QJsonObject event{{"event", "listening"},
                      {"name", m_options.name},
                      {"path", m_server.fullServerName()}};
    print(event, QStringLiteral("listening as %1 (%2)").arg(m_options.name, m_server.fullServerName()));

    // A timeout of 0 starts no timer.
    if (m_options.timeoutMs > 0)
        m_timer.start(m_options.timeoutMs);
    // Input is watched only for listen; in one-shot mode nothing from standard input is sent.
    if (m_options.oneShot.isEmpty() && m_options.readStdin) {
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, &QKxController::onStdin);
    }
    return true;
}

void QKxController::onNewConnection()
{
    // All pending connections are taken in one go. Creating the parser entry also enrols the
    // socket in m_parsers, whose keys are the connected shells that onStdin writes to.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const int peer = m_nextPeer++;
        socket->setProperty(PeerProperty, peer);
        m_parsers[socket].reset();
        connect(socket, &QLocalSocket::readyRead, this, &QKxController::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, &QKxController::onDisconnected);
        print(QJsonObject{{"event", "connected"}, {"peer", peer}},
              QStringLiteral("shell %1 connected").arg(peer));
    }
}

// A one-shot command goes to the first peer that reports itself as a shell, so that
// nothing is sent to a program that merely probes the name.
void QKxController::sendOneShot(QLocalSocket* socket)
{
    // Waits of up to 5 s each are repeated until the buffer drains or a wait fails, so a stalled
    // shell ends the loop.
    sendTo(socket, m_options.oneShot);
    // Leave only once the frames are out of this process.
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
    }
    // Anything left unwritten means exit code 2; otherwise the program exits with 0 once the frame
    // is sent.
    const bool written = socket->bytesToWrite() == 0;
    socket->disconnectFromServer();
    if (!written) {
        printError(QStringLiteral("could not write to the shell: %1").arg(socket->errorString()));
        finish(ListenError);
    } else {
        finish(Ok);
    }
}

void QKxController::onReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    // Once finished, later data is ignored while the event loop winds down.
    if (!socket || m_finished)
        return;
    const int peer = socket->property(PeerProperty).toInt();
    KX_PROTOCOL_PARSER& parser = m_parsers[socket];
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    // A framing error still leaves the complete messages before it in the parser; they are handled
    // first, and the connection is dropped afterwards.
    const bool framed = parser.appendData(data);
    while (!m_finished && parser.hasMessage()) {
        const QSharedPointer<KX_PROTOCOL_MESSAGE> message = parser.firstMessage();
        parser.removeFirstMessage();
        const QJsonObject& json = message->json;
        // cmd 1 is the shell's report. The delay is this machine's clock minus the reported time:
        // time 1000 received at 1250 logs a delay of 250 ms.
        if (json.value(QStringLiteral("cmd")).toInt() == 1) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const QString app = json.value(QStringLiteral("app_name")).toString();
            const qint64 time = qint64(json.value(QStringLiteral("time")).toDouble());
            QJsonObject event{{"event", "report"}, {"peer", peer}, {"app_name", app},
                              {"time", time},      {"delay", now - time}};
            print(event, QStringLiteral("report   %1  time %2  delay %3 ms")
                             .arg(app, timeText(time))
                             .arg(now - time));
            ++m_reports;
            // The one-shot goes to the first peer that reports; sendOneShot finishes, which also
            // ends this loop and ignores further reports.
            if (!m_options.oneShot.isEmpty())
                sendOneShot(socket);
            else if (m_options.count > 0 && m_reports >= m_options.count)
                finish(Ok);
        } else {
            QJsonObject event{{"event", "message"}, {"peer", peer},
                              {"length", message->length}, {"json", json}};
            print(event, QStringLiteral("message  %1 bytes  %2")
                             .arg(message->length)
                             .arg(QString::fromUtf8(
                                 QJsonDocument(json).toJson(QJsonDocument::Compact))));
        }
    }
    // The framing-error line goes to standard output as an ordinary event, not to standard error.
    if (!framed && !m_finished) {
        print(QJsonObject{{"event", "error"}, {"peer", peer}, {"message", "framing error"}},
              QStringLiteral("framing error from shell %1, dropping the connection").arg(peer));
        socket->abort();
    }
}

void QKxController::onDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        return;
    const int peer = socket->property(PeerProperty).toInt();
    // Removing the parser stops onStdin from writing to this socket; deleteLater is used because
    // this runs inside the socket's own signal.
    m_parsers.remove(socket);
    socket->deleteLater();
    // After finish, disconnections caused by shutting down are not logged.
    if (!m_finished)
        print(QJsonObject{{"event", "disconnected"}, {"peer", peer}},
              QStringLiteral("shell %1 disconnected").arg(peer));
}

// Unlike sendOneShot, this only queues the data; the event loop writes it later.
void QKxController::sendTo(QLocalSocket* socket, const QList<QJsonObject>& objects)
{
    const QByteArray data = frames(objects);
    socket->write(data);
    print(QJsonObject{{"event", "sent"},
                      {"peer", socket->property(PeerProperty).toInt()},
                      {"frames", objects.size()},
                      {"bytes", data.size()}},
          QStringLiteral("sent     %1 frame(s), %2 bytes to shell %3")
              .arg(objects.size())
              .arg(data.size())
              .arg(socket->property(PeerProperty).toInt()));
}

// Standard input, one line at a time: a JSON object is one frame; an array of objects
// goes out as frames back to back in one write.
void QKxController::onStdin()
{
    // A read of zero (end of input) or an error only stops input; listen keeps printing reports.
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n <= 0) {
        m_stdin->setEnabled(false);
        return;
    }
    // Data after the last newline stays buffered until its newline arrives; a final line without
    // one is never sent.
    m_stdinBuffer.append(chunk, int(n));
    int end;
    while ((end = m_stdinBuffer.indexOf('\n')) >= 0) {
        // trimmed also strips a carriage return, so CRLF input works.
        const QByteArray line = m_stdinBuffer.left(end).trimmed();
        m_stdinBuffer.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QList<QJsonObject> objects;
        if (document.isObject()) {
            objects.append(document.object());
        } else if (document.isArray()) {
            // Elements that are not objects are dropped silently: [{"a":1},2] sends one frame, and
            // [] or [2] is reported as ignored input.
            for (const QJsonValue& value : document.array())
                if (value.isObject())
                    objects.append(value.toObject());
        }
        if (objects.isEmpty()) {
            printError(QStringLiteral("ignored input, not a JSON object or array of objects: %1")
                           .arg(QString::fromUtf8(line)));
            continue;
        }
        // Each connected shell gets the same frames; a line read with no shell connected is lost,
        // not queued.
        const auto sockets = m_parsers.keys();
        if (sockets.isEmpty())
            printError(QStringLiteral("no shell connected, nothing sent"));
        for (QLocalSocket* socket : sockets)
            sendTo(socket, objects);
    }
}

// One-shot without a report gives exit 3, a count not reached gives exit 3, and a plain timed
// listen ends with 0.
void QKxController::onTimeout()
{
    if (!m_options.oneShot.isEmpty()) {
        printError(QStringLiteral("no shell connected and reported as \"%1\" within %2 ms")
                       .arg(m_options.name)
                       .arg(m_options.timeoutMs));
        finish(Timeout);
    } else if (m_options.count > 0) {
        printError(QStringLiteral("%1 of %2 reports received within %3 ms")
                       .arg(m_reports)
                       .arg(m_options.count)
                       .arg(m_options.timeoutMs));
        finish(Timeout);
    } else {
        finish(Ok);
    }
}

// An interrupted listen is a normal stop (0); an interrupted one-shot has not sent its frames yet,
// so it exits with 3.
void QKxController::interrupt()
{
    finish(m_options.oneShot.isEmpty() ? Ok : Timeout);
}

// The guard lets only the first exit code through; exit returns to the event loop rather than
// stopping at once, which is why other handlers check m_finished.
void QKxController::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    emit finished(exitCode);
}

// With --json each event is one compact object per line; otherwise a time of day precedes the
// text. The flush lets a pipe see every line at once.
void QKxController::print(const QJsonObject& event, const QString& text)
{
    QByteArray line;
    if (m_options.json) {
        line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    } else {
        line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")).toUtf8()
            + text.toUtf8();
    }
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Errors always go to standard error as plain text, even with --json, so standard output holds
// only events.
void QKxController::printError(const QString& text)
{
    const QByteArray line = "kxctl: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
