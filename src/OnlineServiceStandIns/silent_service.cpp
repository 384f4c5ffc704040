#include "OnlineServiceStandIns/silent_service.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

namespace Platform::ServiceFakes {

SilentService::SilentService()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("silent service: no free port on 127.0.0.1");
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Reads and drops whatever comes, so the sender never blocks on a full buffer.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            m_connections.push_back(socket);
        }
    });
}

SilentService::~SilentService() = default;

QUrl SilentService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

} // namespace Platform::ServiceFakes
