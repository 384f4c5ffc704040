#include "OnlineServiceStandIns/loopback_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Platform::ServiceFakes {

struct ConnectionBounds
{
    std::mutex mutex;
    RequestBounds::Limits limits;
    std::chrono::milliseconds idleTimeout{30000};
    // The connection whose bytes the server is about to read: set just before it reads them, so
    // a route learns the connection of the request it is answering. Serving thread only.
    QPointer<QTcpSocket> reading;
};

namespace {

constexpr int maxPeers = 64;

void refuse(QTcpSocket* socket, const QByteArray& status)
{
    // The server's own reader is disconnected first, so it sees none of what is dropped here.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->setReadBufferSize(1);
    socket->readAll();
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

// One connection's bounds. Its one timer is the deadline of the request under way, from the
// request's first byte however slowly the rest comes, or, between requests, how long the peer
// may stay quiet before it is closed.
class PeerGuard final : public QObject
{
public:
    PeerGuard(QTcpSocket* socket, std::shared_ptr<ConnectionBounds> shared)
        : QObject(socket)
        , m_socket(socket)
        , m_shared(std::move(shared))
        , m_bounds([this] {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->limits;
        }())
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_timer.setInterval(m_shared->idleTimeout);
        }
        m_timer.setSingleShot(true);
        // Connected before the server's reader, so it runs first on every arrival.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        restart();
    }

    QTcpSocket* socket() const { return m_socket; }
    // A request of it is being answered: it is not to be dropped for a newcomer.
    bool isOwed() const { return m_owed > 0; }
    // Since when it has been waiting on its current deadline.
    std::chrono::steady_clock::time_point waitingSince() const { return m_since; }

private:
    void restart()
    {
        m_since = std::chrono::steady_clock::now();
        m_timer.start();
    }

    void onReadyRead()
    {
        m_shared->reading = m_socket;
        const bool wasWithin = m_bounds.isWithinRequest();
        const int before = m_bounds.completeRequests();
        switch (m_bounds.take(m_socket->peek(m_socket->bytesAvailable()))) {
        case RequestBounds::Verdict::fine:
            break;
        case RequestBounds::Verdict::headTooLarge:
            refuse(m_socket, "431 Request Header Fields Too Large");
            return;
        case RequestBounds::Verdict::bodyTooLarge:
            refuse(m_socket, "413 Payload Too Large");
            return;
        case RequestBounds::Verdict::malformed:
            refuse(m_socket, "400 Bad Request");
            return;
        }
        const int completed = m_bounds.completeRequests() - before;
        m_owed += completed;
        // Only a request's beginning or end starts the clock again: bytes trickled into a
        // request, or blank lines between requests, do not.
        if (completed > 0 || (!wasWithin && m_bounds.isWithinRequest()))
            restart();
    }

    void onBytesWritten()
    {
        // Requests answered so far, counted as the answers begin.
        if (m_owed > 0)
            --m_owed;
        if (!m_bounds.isWithinRequest())
            restart();
    }

    void onTimeout()
    {
        if (m_bounds.isWithinRequest())
            m_socket->abort();
        else if (m_owed > 0)
            // While an answer is being worked out the peer is rightly quiet.
            restart();
        else
            // A kept-alive connection at rest is closed as servers do, so clients open another.
            m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    std::shared_ptr<ConnectionBounds> m_shared;
    RequestBounds m_bounds;
    int m_owed = 0;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_since;
};

// Connections reach the HTTP server only past a guard that reads each of their bytes first. When
// all places are taken, the peer that has waited longest on a request it has not finished, or
// quiet after its answers, makes room: slow peers cannot keep a client out, and no request
// being answered is dropped for one.
class BoundedListener final : public QTcpServer
{
public:
    explicit BoundedListener(std::shared_ptr<ConnectionBounds> bounds, QObject* parent)
        : QTcpServer(parent)
        , m_bounds(std::move(bounds))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool makeRoom();

    std::shared_ptr<ConnectionBounds> m_bounds;
    std::vector<PeerGuard*> m_peers;
};

bool BoundedListener::makeRoom()
{
    PeerGuard* oldest = nullptr;
    for (PeerGuard* peer : m_peers) {
        if (!peer->isOwed() && (!oldest || peer->waitingSince() < oldest->waitingSince()))
            oldest = peer;
    }
    if (!oldest)
        return false;
    std::erase(m_peers, oldest);
    oldest->socket()->abort();
    return true;
}

void BoundedListener::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_peers.size() >= std::size_t(maxPeers) && !makeRoom()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* peer = new PeerGuard(socket, m_bounds);
    m_peers.push_back(peer);
    QObject::connect(peer, &QObject::destroyed, this, [this, peer] { std::erase(m_peers, peer); });
    // QTcpServer announces it once this returns; the HTTP server deletes it when it closes.
    addPendingConnection(socket);
}

} // namespace

LoopbackService::LoopbackService(const LoopbackPorts& ports)
    : m_bounds(std::make_shared<ConnectionBounds>())
    , m_server(std::make_unique<QHttpServer>())
{
    const auto listen = [this](quint16 port) -> quint16 {
        auto* listener = new BoundedListener(m_bounds, m_server.get());
        if (!listener->listen(QHostAddress::LocalHost, port)) {
            delete listener;
            return 0;
        }
        m_server->bind(listener);
        return listener->serverPort();
    };
    if (ports.empty()) {
        m_port = listen(0);
        if (m_port == 0)
            throw std::runtime_error("loopback service: no free port on 127.0.0.1");
        return;
    }
    for (const quint16 port : ports) {
        if (listen(port) != port)
            throw std::runtime_error("port " + std::to_string(port) + " on 127.0.0.1 is taken");
    }
    m_port = ports.front();
}

void LoopbackService::setRequestLimits(RequestBounds::Limits limits)
{
    std::lock_guard lock(m_bounds->mutex);
    m_bounds->limits = limits;
}

void LoopbackService::setIdleTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_bounds->mutex);
    m_bounds->idleTimeout = timeout;
}

LoopbackService::~LoopbackService() = default;

QTcpSocket* LoopbackService::connectionBeingRead() const
{
    return m_bounds->reading;
}

QUrl LoopbackService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

std::vector<RecordedRequest> LoopbackService::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LoopbackService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_requests.size() >= count)
                return true;
        }
        if (timer.elapsed() >= timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void LoopbackService::setKeepsRequests(bool keeps)
{
    std::lock_guard lock(m_mutex);
    m_keepsRequests = keeps;
    if (!keeps)
        m_requests.clear();
}

bool LoopbackService::keepsRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_keepsRequests;
}

void LoopbackService::record(const QHttpServerRequest& request)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_keepsRequests)
            return;
    }
    RecordedRequest recorded;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        recorded.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        recorded.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        recorded.method = "PUT";
        break;
    case QHttpServerRequest::Method::Delete:
        recorded.method = "DELETE";
        break;
    case QHttpServerRequest::Method::Patch:
        recorded.method = "PATCH";
        break;
    default:
        recorded.method = "OTHER";
        break;
    }
    recorded.path = request.url().path();
    recorded.query = request.query();
    for (const auto& [name, value] : request.headers())
        recorded.headers.insert(name.toLower(), value);
    recorded.body = request.body();
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(recorded));
}

} // namespace Platform::ServiceFakes
