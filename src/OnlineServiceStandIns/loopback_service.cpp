#include "OnlineServiceStandIns/loopback_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>

#include <stdexcept>
#include <string>

namespace Platform::ServiceFakes {

LoopbackService::LoopbackService(const LoopbackPorts& ports) : m_server(std::make_unique<QHttpServer>())
{
    if (ports.empty()) {
        m_port = m_server->listen(QHostAddress::LocalHost, 0);
        if (m_port == 0)
            throw std::runtime_error("loopback service: no free port on 127.0.0.1");
        return;
    }
    for (const quint16 port : ports) {
        if (m_server->listen(QHostAddress::LocalHost, port) != port)
            throw std::runtime_error("port " + std::to_string(port) + " on 127.0.0.1 is taken");
    }
    m_port = ports.front();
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
