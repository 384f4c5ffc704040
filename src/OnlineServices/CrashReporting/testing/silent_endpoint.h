#pragma once

// A loopback endpoint that takes every request and never answers: the connections stay open
// until the client gives up. Lives on the thread that made it, which must process events.

#include <QString>

#include <chrono>
#include <memory>

class QTcpServer;

namespace Platform {

class SilentEndpoint
{
public:
    SilentEndpoint();
    ~SilentEndpoint();

    // "http://<publicKey>@127.0.0.1:<port>/<projectId>"
    QString dsn() const;
    // Requests whose head arrived so far.
    int requestCount() const { return m_requests; }
    // Connections the client has not closed yet.
    int openConnections() const { return m_open; }

    // Processes events until the condition holds or the time-out passed.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitForOpenConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::unique_ptr<QTcpServer> m_server;
    int m_requests = 0;
    int m_open = 0;
};

} // namespace Platform
