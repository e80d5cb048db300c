// SPDX-License-Identifier: MIT
#include "host/qkxsingleapplication.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A message travels as a 4-byte big-endian length followed by that many bytes of UTF-8;
// the receiver answers one byte once it has taken the message in.
const int kHeaderSize = 4;
const char kAck = '1';
// A sender that connects and then says nothing is dropped after this.
const int kIdleConnectionMs = 10000;
// How often a sender retries while the running instance is still opening its mailbox.
const int kConnectRetryMs = 50;

// Only a directory that belongs to the user and that nobody else may enter can hold
// the lock and the socket: anyone else could otherwise take or impersonate them.
bool IsPrivateDirectory(const QByteArray& path, bool followLinks)
{
    struct stat st;
    const int rc = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A directory of our own under base, made when missing; empty when it cannot be made or
// is not private to the user.
QString PrivateDirectoryUnder(const QByteArray& base)
{
    const QByteArray path = base + "/kxshell-" + QByteArray::number(::getuid());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Not followed: a link planted under that name by someone else must not count.
    if (!IsPrivateDirectory(path, false))
        return QString();
    return QFile::decodeName(path);
}

// XDG_RUNTIME_DIR when it is usable, else a directory of our own in the temporary
// directory; empty when neither is private to the user.
QString RuntimeDirectory()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && IsPrivateDirectory(xdg, true))
        return QFile::decodeName(xdg);

    return PrivateDirectoryUnder(QFile::encodeName(QDir::tempPath()));
}

// The longest path a local socket's address holds (it keeps a final NUL as well).
constexpr int kMaxSocketPath = int(sizeof(sockaddr_un::sun_path)) - 1;

// Where the mailbox can listen when the runtime directory makes its path too long.
const char kShortSocketBase[] = "/tmp";

int Remaining(const QElapsedTimer& elapsed, int timeout)
{
    return qMax(0, timeout - int(elapsed.elapsed()));
}

} // namespace

class QKxSingleApplication::Private
{
public:
    enum class Role { Undecided, Primary, Secondary, Unavailable };

    explicit Private(QKxSingleApplication* q) : q(q) {}
    ~Private();

    void decide();
    void startServer();
    void accept(QLocalSocket* socket);
    void readFrom(QLocalSocket* socket);
    void deliver(const QString& message);

    QKxSingleApplication* q;
    QString id;
    QString lockPath;
    QString serverPath;
    Role role = Role::Undecided;
    int lockFd = -1;
    QLocalServer* server = nullptr;
    QHash<QLocalSocket*, QByteArray> pending;
    QPointer<QWidget> window;
    bool activateOnMessage = false;
};

QKxSingleApplication::Private::~Private()
{
    // The mailbox goes before the lock, so that whoever takes the lock next finds
    // nothing of ours listening.
    delete server;
    server = nullptr;
    if (lockFd >= 0)
        ::close(lockFd);
}

void QKxSingleApplication::Private::decide()
{
    if (role != Role::Undecided)
        return;
    role = Role::Unavailable;
    if (id.isEmpty()) {
        qWarning() << "No private runtime directory; the single-instance check is off";
        return;
    }
    // Close-on-exec: a program this instance starts must not inherit, and so keep, the lock.
    const int fd = ::open(QFile::encodeName(lockPath).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning() << "Cannot open the instance lock" << lockPath;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            role = Role::Secondary;
        } else {
            qWarning() << "Cannot take the instance lock" << lockPath;
        }
        return;
    }
    lockFd = fd;
    role = Role::Primary;
    startServer();
}

void QKxSingleApplication::Private::startServer()
{
    server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server, &QLocalServer::newConnection, q, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            accept(socket);
    });
    if (serverPath.isEmpty())
        return;
    // The lock is ours, so a socket file left there belongs to an instance that died.
    QLocalServer::removeServer(serverPath);
    if (!server->listen(serverPath))
        qWarning() << "Cannot open the instance mailbox" << serverPath << server->errorString();
}

void QKxSingleApplication::Private::accept(QLocalSocket* socket)
{
    socket->setReadBufferSize(kHeaderSize + MaxMessageSize);
    pending.insert(socket, QByteArray());
    QObject::connect(socket, &QLocalSocket::readyRead, q, [this, socket] { readFrom(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, q, [this, socket] { pending.remove(socket); });
    QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    readFrom(socket);
}

void QKxSingleApplication::Private::readFrom(QLocalSocket* socket)
{
    auto it = pending.find(socket);
    if (it == pending.end())
        return;
    QByteArray& buffer = it.value();
    // Never more than one frame's worth: whatever follows it is not read at all.
    buffer += socket->read(kHeaderSize + MaxMessageSize - buffer.size());
    if (buffer.size() < kHeaderSize)
        return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > quint32(MaxMessageSize)) {
        pending.erase(it);
        socket->abort();
        return;
    }
    if (buffer.size() < kHeaderSize + int(length))
        return;
    const QString message = QString::fromUtf8(buffer.constData() + kHeaderSize, int(length));
    pending.erase(it);
    // Answered before the message is acted on, which may take a while.
    socket->write(&kAck, 1);
    socket->flush();
    socket->disconnectFromServer();
    deliver(message);
}

void QKxSingleApplication::Private::deliver(const QString& message)
{
    emit q->messageReceived(message);
    if (activateOnMessage && window)
        q->activateWindow();
}

QKxSingleApplication::QKxSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , d(new Private(this))
{
    const QString directory = RuntimeDirectory();
    if (directory.isEmpty())
        return;
    QString path = QFileInfo(applicationFilePath()).canonicalFilePath();
    if (path.isEmpty())
        path = applicationFilePath();
    const QByteArray key = path.toUtf8() + '\n' + QByteArray::number(::getuid());
    d->id = QStringLiteral("kxsingle-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    d->lockPath = directory + QLatin1Char('/') + d->id + QStringLiteral(".lock");
    d->serverPath = directory + QLatin1Char('/') + d->id + QStringLiteral(".sock");
    if (QFile::encodeName(d->serverPath).size() > kMaxSocketPath) {
        // A long runtime or temporary directory: the mailbox moves to a short private
        // directory. The lock stays where it is and still decides which instance runs.
        const QString shortDirectory = PrivateDirectoryUnder(QByteArray(kShortSocketBase));
        const QString shortPath = shortDirectory + QLatin1Char('/') + d->id + QStringLiteral(".sock");
        if (!shortDirectory.isEmpty() && QFile::encodeName(shortPath).size() <= kMaxSocketPath) {
            d->serverPath = shortPath;
        } else {
            qWarning() << "The instance mailbox path" << d->serverPath
                       << "is too long and no short private directory is at hand;"
                          " another start cannot hand its message to this instance";
            d->serverPath.clear();
        }
    }
}

QKxSingleApplication::~QKxSingleApplication()
{
    delete d;
}

bool QKxSingleApplication::isRunning()
{
    d->decide();
    return d->role == Private::Role::Secondary;
}

bool QKxSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (!isRunning())
        return false;
    const QByteArray payload = message.toUtf8();
    if (payload.size() > MaxMessageSize || d->serverPath.isEmpty())
        return false;
    QByteArray frame(kHeaderSize, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame += payload;

    QElapsedTimer elapsed;
    elapsed.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(d->serverPath);
        if (socket.waitForConnected(qMax(1, Remaining(elapsed, timeout))))
            break;
        socket.abort();
        if (Remaining(elapsed, timeout) <= kConnectRetryMs)
            return false;
        // The running instance may hold the lock but not have opened its mailbox yet.
        QThread::msleep(kConnectRetryMs);
    }
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (Remaining(elapsed, timeout) == 0 || !socket.waitForBytesWritten(Remaining(elapsed, timeout)))
            return false;
    }
    // A running instance that is stopped takes the bytes into the socket but never
    // answers: the wait ends with the time-out.
    while (socket.bytesAvailable() < 1) {
        if (Remaining(elapsed, timeout) == 0 || !socket.waitForReadyRead(Remaining(elapsed, timeout)))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAck;
}

void QKxSingleApplication::setActivationWindow(QWidget* widget, bool activateOnMessage)
{
    d->window = widget;
    d->activateOnMessage = activateOnMessage;
}

QWidget* QKxSingleApplication::activationWindow() const
{
    return d->window;
}

QString QKxSingleApplication::id() const
{
    return d->id;
}

QString QKxSingleApplication::lockFilePath() const
{
    return d->lockPath;
}

QString QKxSingleApplication::serverPath() const
{
    return d->serverPath;
}

void QKxSingleApplication::activateWindow()
{
    if (!d->window)
        return;
    d->window->setWindowState(d->window->windowState() & ~Qt::WindowMinimized);
    d->window->raise();
    d->window->activateWindow();
}
