#pragma once

// A service that takes connections on 127.0.0.1 and never answers: for the time-outs of clients.

#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpSocket;

namespace Platform::ServiceFakes {

class SilentService
{
public:
    SilentService();
    ~SilentService();
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    // "http://127.0.0.1:<port>/"
    QUrl baseUrl() const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_connections; // children of the server
};

} // namespace Platform::ServiceFakes
