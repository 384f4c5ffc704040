#pragma once

// The end of an authorization in the browser for a program on this machine: the browser is
// redirected to http://127.0.0.1:<port>/ with the answer in the query. Listens on 127.0.0.1 only,
// at a port the system picks, takes the first request for "/" and answers it with a page that
// sends the user back to the program, then stops listening. Other requests (a favicon, say) get
// 404; connections that send nothing never hold it up.

#include "Foundation/oneshot.h"

#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace Platform {

struct LoopbackRedirectLimits
{
    // A larger request line and headers end the connection.
    qsizetype maxRequestBytes = 8 * 1024;
};

class LoopbackRedirectReceiver final : public QObject
{
    Q_OBJECT

public:
    using Limits = LoopbackRedirectLimits;

    explicit LoopbackRedirectReceiver(Limits limits = {}, QObject* parent = nullptr);
    ~LoopbackRedirectReceiver() override;

    bool listen();
    bool isListening() const;
    // "http://127.0.0.1:<port>/"; empty before listen().
    QUrl redirectUri() const;

    // The query of the redirect; nullopt when `stop` fires or close() comes first. The query
    // holds one-time secrets: never log it.
    QCoro::Task<std::optional<QUrlQuery>> waitForRedirect(std::stop_token stop = {});
    // Stops listening and drops the connections not yet answered; a waiter gets nullopt.
    void close();

private:
    struct Pending;

    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, QByteArray status, const QByteArray& page);
    void forget(QTcpSocket* socket);
    void stopListening();

    Limits m_limits;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Pending>> m_pending;
    fdn::OneShot<std::optional<QUrlQuery>> m_result;
};

} // namespace Platform
