#include "Platform/DeepLinks/single_instance.h"
#include "Platform/DeepLinks/single_instance_p.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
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

// The user id of the process at the other end of a local socket, or -1.
qint64 peerUserId(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.uid;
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
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_limits(limits)
{
}

SingleInstance::~SingleInstance()
{
    for (const auto& connection : m_connections)
        connection->deadline.cancel();
    if (m_server)
        m_server->close(); // removes the socket file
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

SingleInstance::Outcome SingleInstance::claim(const QStringList& arguments)
{
    if (isPrimary())
        return Outcome::primary;
    // Two processes starting together: the lock lets one of them listen first, so the other
    // finds it and hands over instead of taking the socket away.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(static_cast<int>(m_limits.handOverTimeout.count()))) {
        logger().error("Single instance: the start-up lock stayed taken; running without a hand-over socket");
        return Outcome::failed;
    }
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
    return Outcome::primary;
}

SingleInstance::Outcome SingleInstance::handOver(const QStringList& arguments)
{
    const QByteArray message = encode(arguments);
    if (message.size() - headerBytes > m_limits.maxMessageBytes) {
        logger().error("Single instance: the arguments are too large to hand over");
        return Outcome::failed;
    }
    QDeadlineTimer deadline(m_limits.handOverTimeout);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        logger().error("Single instance: the running instance did not accept the hand-over");
        return Outcome::failed;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            logger().error("Single instance: the hand-over could not be sent");
            return Outcome::failed;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            logger().error("Single instance: the running instance did not confirm the hand-over");
            return Outcome::failed;
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer != acknowledgement) {
        logger().error("Single instance: the running instance refused the hand-over");
        return Outcome::failed;
    }
    logger().info("Single instance: handed the arguments to the running instance");
    return Outcome::handedOver;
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
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (peerUserId(*socket) != static_cast<qint64>(::geteuid())) {
            logger().warning("Single instance: refused a hand-over from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.push_back(connection);
        std::weak_ptr<Connection> weak = connection;
        connection->deadline = fdn::defaultClock().after(m_limits.handOverTimeout, [this, weak] {
            if (auto stalled = weak.lock()) {
                logger().warning("Single instance: a hand-over did not arrive in time");
                drop(stalled);
            }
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
        logger().warning("Single instance: refused a malformed hand-over");
        drop(connection);
        return;
    }
    if (connection->buffer.size() < headerBytes + qsizetype(length))
        return;
    const std::optional<QStringList> arguments = decode(connection->buffer.mid(headerBytes, length));
    if (!arguments || connection->buffer.size() != headerBytes + qsizetype(length)) {
        logger().warning("Single instance: refused a malformed hand-over");
        drop(connection);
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

void SingleInstance::drop(const std::shared_ptr<Connection>& connection)
{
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
