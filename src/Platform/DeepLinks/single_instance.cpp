#include "Platform/DeepLinks/single_instance.h"
#include "Platform/DeepLinks/single_instance_p.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

using namespace HandOverMessage;

constexpr char acknowledgement = 0x06;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.SingleInstance"));
    return instance;
}

qint64 credentialsUserId(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.uid;
}

// The inode of the socket file at `path`, or 0 when there is no socket there.
quint64 socketInode(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return static_cast<quint64>(info.st_ino);
}

} // namespace

struct SingleInstance::Connection
{
    QLocalSocket* socket = nullptr; // a child of the server
    QByteArray buffer;
    fdn::TaskHandle<void> deadline;
    bool answered = false;
};

SingleInstance::SingleInstance(QString socketPath, Limits limits, QObject* parent)
    : SingleInstance(std::move(socketPath), limits, Peers{}, parent)
{
}

SingleInstance::SingleInstance(QString socketPath, Limits limits, Peers peers, QObject* parent)
    : SingleInstance(std::move(socketPath), limits, std::move(peers), fdn::defaultClock(), parent)
{
}

SingleInstance::SingleInstance(QString socketPath, Limits limits, Peers peers, fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_limits(limits)
    , m_peers(std::move(peers))
    , m_clock(clock)
{
}

SingleInstance::~SingleInstance()
{
    m_listenCheck.cancel();
    m_folderWatch.reset();
    for (const auto& connection : m_connections)
        connection->deadline.cancel();
    if (m_server)
        m_server->close(); // removes the socket file
}

uint SingleInstance::userId() const
{
    return m_peers.userId.value_or(static_cast<uint>(::geteuid()));
}

qint64 SingleInstance::peerUserId(const QLocalSocket& socket) const
{
    return m_peers.peerUserId ? m_peers.peerUserId(socket.socketDescriptor())
                              : credentialsUserId(socket.socketDescriptor());
}

QString SingleInstance::defaultSocketPath(const QString& applicationId)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QLatin1Char('/') + applicationId + QLatin1Char('.') + QString::number(::geteuid())
        + QStringLiteral(".instance");
}

bool SingleInstance::isPrimary() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Outcome SingleInstance::giveUp(Outcome outcome, const QString& reason)
{
    logger().error(QStringLiteral("Single instance: ") + reason);
    m_problem = reason;
    return outcome;
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& arguments)
{
    if (isPrimary())
        return Outcome::primary;
    m_problem.clear();
    // Two processes starting together: the lock lets one of them listen first, so the other
    // finds it and hands over instead of taking the socket away. A lock still held is another
    // launch, alive, deciding: it becomes the running instance.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(static_cast<int>(m_limits.handOverTimeout.count())))
        return giveUp(Outcome::refused, QStringLiteral("another launch of Vorela is starting and did not answer"));
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    const bool running = probe.waitForConnected(static_cast<int>(m_limits.handOverTimeout.count()));
    probe.abort();
    if (running)
        return handOver(arguments);
    // Nobody answers: a socket file left by a process that ended goes.
    QLocalServer::removeServer(m_socketPath);
    if (!listen())
        return Outcome::failed;
    watchSocketFolder();
    return Outcome::primary;
}

SingleInstance::Delivery SingleInstance::deliver(const QStringList& arguments)
{
    m_problem.clear();
    // A launch deciding holds the lock: once it is free, that launch listens or has gone.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(static_cast<int>(m_limits.handOverTimeout.count()))) {
        giveUp(Outcome::refused, QStringLiteral("another launch of Vorela is starting and did not answer"));
        return Delivery::refused;
    }
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    const bool running = probe.waitForConnected(static_cast<int>(m_limits.handOverTimeout.count()));
    probe.abort();
    if (!running)
        return Delivery::notRunning;
    return handOver(arguments) == Outcome::handedOver ? Delivery::delivered : Delivery::refused;
}

SingleInstance::Outcome SingleInstance::handOver(const QStringList& arguments)
{
    const QByteArray message = encode(arguments);
    if (message.size() - headerBytes > m_limits.maxMessageBytes)
        return giveUp(Outcome::refused, QStringLiteral("the request is too large to hand to the running Vorela"));
    QDeadlineTimer deadline(m_limits.handOverTimeout);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return giveUp(Outcome::refused, QStringLiteral("the running Vorela did not accept the request"));
    if (const auto problem = untrustedListener(socket))
        return giveUp(Outcome::refused, QStringLiteral("nothing was handed to the running Vorela: ") + *problem);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return giveUp(Outcome::refused, QStringLiteral("the request could not be sent to the running Vorela"));
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return giveUp(Outcome::refused, QStringLiteral("the running Vorela did not confirm the request"));
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer != acknowledgement)
        return giveUp(Outcome::refused, QStringLiteral("the running Vorela refused the request"));
    logger().info("Single instance: handed the arguments to the running instance");
    return Outcome::handedOver;
}

std::optional<QString> SingleInstance::untrustedListener(const QLocalSocket& socket) const
{
    // Anyone who can replace the socket file in a folder that is not the user's alone could
    // listen in our place.
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("the runtime folder cannot be read");
    if (info.st_uid != userId())
        return QStringLiteral("the runtime folder belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("the runtime folder is writable by other users");
    const qint64 listener = peerUserId(socket);
    if (listener != static_cast<qint64>(userId()))
        return QStringLiteral("the listener is not this user's");
    return std::nullopt;
}

bool SingleInstance::listen()
{
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        logger().error(QStringLiteral("Single instance: cannot listen on the hand-over socket: ")
                       + server->errorString());
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    m_server = std::move(server);
    m_socketInode = socketInode(m_socketPath);
    return true;
}

void SingleInstance::watchSocketFolder()
{
    // The socket file's removal shows as a change of its folder: no periodic look while idle.
    m_folderWatch = std::make_unique<QFileSystemWatcher>();
    if (!m_folderWatch->addPath(QFileInfo(m_socketPath).absolutePath())) {
        logger().warning("Single instance: cannot watch the hand-over socket's folder; looking at it now and then");
        m_folderWatch.reset();
        armListenCheck();
        return;
    }
    connect(m_folderWatch.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        // A failed re-listen's own lock file changes the folder too: the retry decides then.
        if (!m_isRetryPending)
            checkListening();
    });
}

void SingleInstance::armListenCheck()
{
    m_isRetryPending = true;
    m_listenCheck = m_clock.after(m_limits.listenCheckInterval, [this] {
        m_isRetryPending = false;
        checkListening();
        if (!m_folderWatch)
            armListenCheck();
    });
}

void SingleInstance::checkListening()
{
    // Qt closes a server whose accept fails (no descriptor left) and removes its socket file; a
    // cleaner of the runtime folder may remove the file too. Either way later launches would no
    // longer find us and start a second instance.
    const quint64 inode = socketInode(m_socketPath);
    if (m_server && m_server->isListening() && inode == m_socketInode)
        return;
    // Another process listens there now; taking the path back would strand it.
    if (inode != 0 && inode != m_socketInode)
        return;
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(0)) {
        // A starting process is deciding; its socket or its lock's removal may not change the
        // folder again soon enough, so look again later.
        armListenCheck();
        return;
    }
    logger().warning("Single instance: the hand-over socket was gone; listening again");
    // The connections' sockets are the old server's children.
    for (const std::shared_ptr<Connection>& connection : std::vector(m_connections))
        drop(connection);
    if (m_server)
        m_server->disconnect(this);
    // Closing removes the file at the path, which is gone or still ours.
    m_server.reset();
    QLocalServer::removeServer(m_socketPath);
    if (!listen())
        armListenCheck();
}

void SingleInstance::noteDropped(const char* reason)
{
    const fdn::Duration now = m_clock.uptimeNow().sinceOrigin;
    const bool newBurst = !m_lastDropAt || now - *m_lastDropAt >= m_limits.quietPeriod;
    m_lastDropAt = now;
    if (newBurst && reason) {
        logger().warning(QStringLiteral("Single instance: ") + QString::fromLatin1(reason)
                         + QStringLiteral("; more dropped connections soon after are not logged"));
    }
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (peerUserId(*socket) != static_cast<qint64>(userId())) {
            noteDropped("refused a hand-over from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A flood of connections that send nothing would otherwise use up the descriptors.
        if (static_cast<int>(m_connections.size()) >= std::max(1, m_limits.maxConnections)) {
            const std::shared_ptr<Connection> oldest = m_connections.front();
            drop(oldest, "too many hand-over connections at once, dropping the oldest");
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.push_back(connection);
        std::weak_ptr<Connection> weak = connection;
        connection->deadline = m_clock.after(m_limits.receiveTimeout, [this, weak] {
            if (auto stalled = weak.lock())
                drop(stalled, "a hand-over did not arrive in time");
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
            if (auto live = weak.lock())
                readFrom(live);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, weak] {
            if (auto live = weak.lock())
                drop(live);
        });
        readFrom(connection);
    }
}

void SingleInstance::readFrom(const std::shared_ptr<Connection>& connection)
{
    if (connection->answered || !connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    if (connection->buffer.size() < headerBytes)
        return;
    const quint32 readMagic = numberAt(connection->buffer, 0);
    const quint32 length = numberAt(connection->buffer, 4);
    if (readMagic != magic || length > m_limits.maxMessageBytes) {
        drop(connection, "refused a malformed hand-over");
        return;
    }
    if (connection->buffer.size() < headerBytes + qsizetype(length))
        return;
    const std::optional<QStringList> arguments = decode(connection->buffer.mid(headerBytes, length));
    if (!arguments || connection->buffer.size() != headerBytes + qsizetype(length)) {
        drop(connection, "refused a malformed hand-over");
        return;
    }
    connection->answered = true;
    connection->deadline.cancel();
    connection->socket->write(&acknowledgement, 1);
    connection->socket->flush();
    connection->socket->disconnectFromServer();
    // Delivered after the answer, so a receiver that takes long never stalls the sender.
    m_handedOver.send(*arguments);
}

void SingleInstance::drop(const std::shared_ptr<Connection>& connection, const char* reason)
{
    if (reason)
        noteDropped(reason);
    connection->deadline.cancel();
    std::erase(m_connections, connection);
    if (connection->socket) {
        QLocalSocket* socket = std::exchange(connection->socket, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace Platform
