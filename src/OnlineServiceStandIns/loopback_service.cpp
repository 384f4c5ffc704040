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

#include <stdexcept>
#include <string>

namespace Platform::ServiceFakes {

struct ConnectionBounds
{
    std::mutex mutex;
    RequestBounds::Limits limits;
    std::chrono::milliseconds idleTimeout{30000};
};

namespace {

constexpr int maxPeers = 64;

// Connections reach the HTTP server only past a guard that reads each of their bytes first.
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
    std::shared_ptr<ConnectionBounds> m_bounds;
    int m_peers = 0;
};

void refuse(QTcpSocket* socket, const QByteArray& status)
{
    // The server's own reader is disconnected first, so it sees none of what is dropped here.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->setReadBufferSize(1);
    socket->readAll();
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void BoundedListener::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_peers >= maxPeers) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_peers;
    QObject::connect(socket, &QObject::destroyed, this, [this] { --m_peers; });
    RequestBounds::Limits limits;
    std::chrono::milliseconds idle{};
    {
        std::lock_guard lock(m_bounds->mutex);
        limits = m_bounds->limits;
        idle = m_bounds->idleTimeout;
    }
    auto bounds = std::make_shared<RequestBounds>(limits);
    // Requests answered so far, counted as the answers begin.
    auto owed = std::make_shared<int>(0);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->setInterval(idle);
    // Connected before the server's reader, so it runs first on every arrival.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, bounds, owed, timer] {
        timer->start();
        const int before = bounds->completeRequests();
        switch (bounds->take(socket->peek(socket->bytesAvailable()))) {
        case RequestBounds::Verdict::fine:
            break;
        case RequestBounds::Verdict::headTooLarge:
            refuse(socket, "431 Request Header Fields Too Large");
            return;
        case RequestBounds::Verdict::bodyTooLarge:
            refuse(socket, "413 Payload Too Large");
            return;
        case RequestBounds::Verdict::malformed:
            refuse(socket, "400 Bad Request");
            return;
        }
        *owed += bounds->completeRequests() - before;
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [owed, timer] {
        if (*owed > 0)
            --*owed;
        timer->start();
    });
    // While an answer is being worked out the peer is rightly quiet.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, bounds, owed, timer] {
        if (*owed > 0 && !bounds->isWithinRequest())
            timer->start();
        else if (bounds->isWithinRequest())
            socket->abort();
        else
            // A kept-alive connection at rest is closed as servers do, so clients open another.
            socket->disconnectFromHost();
    });
    timer->start();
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
