#pragma once

// The common ground of the loopback stand-ins of outside services: a QHttpServer on 127.0.0.1
// (at a free port unless given its ports) that keeps every request it was sent, for tests to
// inspect. Each connection is bounded before the server keeps its bytes: a head over 16 KiB
// gets 431 and a body over 1 MiB 413, the connection then closed; a request must arrive whole
// within 30 s of its first byte, and a peer quiet for 30 s while nothing is owed to it is
// closed. No more than 64 peers are served at once: a newcomer beyond them takes the place of
// the peer that has waited longest without being owed an answer.

#include "OnlineServiceStandIns/request_bounds.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QTcpSocket;

namespace Platform::ServiceFakes {

// The ports a stand-in listens on, all on 127.0.0.1; none: one free port.
using LoopbackPorts = std::vector<quint16>;

struct RecordedRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    // Header names in lower case.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

class LoopbackService
{
public:
    // Throws std::runtime_error naming the port when one of `ports` is taken.
    explicit LoopbackService(const LoopbackPorts& ports = {});
    virtual ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    // "http://127.0.0.1:<port>/" of the first port.
    QUrl baseUrl() const;
    std::vector<RecordedRequest> requests() const;
    // Off: requests are no longer kept (a long-running stand-in keeps no bodies, passwords
    // among them).
    void setKeepsRequests(bool keeps);
    // Bounds of every later connection (the defaults unless set).
    void setRequestLimits(RequestBounds::Limits limits);
    // The time a request has to arrive whole, and a peer to stay quiet between requests.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // Processes events until `count` requests arrived or the time-out passed.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

protected:
    // Routes are added by the stand-in before the first request; each handler calls record().
    QHttpServer& server() { return *m_server; }
    void record(const QHttpServerRequest& request);
    // In a route: the connection of the request being routed, to check before a later answer is
    // written into it (a responder writes into a connection that has gone).
    QTcpSocket* connectionBeingRead() const;
    bool keepsRequests() const;

private:
    std::shared_ptr<struct ConnectionBounds> m_bounds;
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    bool m_keepsRequests = true;
};

} // namespace Platform::ServiceFakes
