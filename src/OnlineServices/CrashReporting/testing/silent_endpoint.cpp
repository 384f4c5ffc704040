#include "OnlineServices/CrashReporting/testing/silent_endpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace Platform {

namespace {

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

SilentEndpoint::SilentEndpoint() : m_server(std::make_unique<QTcpServer>())
{
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_open;
            // Counts request heads and reads on, answering nothing.
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { m_requests += int(socket->readAll().count("POST /api/")); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --m_open;
                socket->deleteLater();
            });
        }
    });
    m_server->listen(QHostAddress::LocalHost, 0);
}

SilentEndpoint::~SilentEndpoint() = default;

QString SilentEndpoint::dsn() const
{
    return QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(m_server->serverPort());
}

bool SilentEndpoint::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    return processEventsUntil([&] { return m_requests >= count; }, timeout);
}

bool SilentEndpoint::waitForOpenConnections(int count, std::chrono::milliseconds timeout)
{
    return processEventsUntil([&] { return m_open == count; }, timeout);
}

} // namespace Platform
