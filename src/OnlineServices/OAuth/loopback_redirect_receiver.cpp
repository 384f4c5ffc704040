#include "OnlineServices/OAuth/loopback_redirect_receiver.h"

#include "OnlineServices/OAuth/loopback_redirect_receiver_p.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace Platform {

namespace {

QByteArray page(const QByteArray& message)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vorela</title></head>"
           "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em\"><p>"
        + message + "</p></body></html>";
}

} // namespace

RedirectRequest readRedirectRequest(const QByteArray& buffer, qsizetype maxRequestBytes)
{
    const qsizetype headersEnd = buffer.indexOf("\r\n\r\n");
    if (headersEnd < 0)
        return {buffer.size() > maxRequestBytes ? RedirectRequest::Kind::tooLarge : RedirectRequest::Kind::incomplete,
                {}};
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/') || !requestLine[2].startsWith("HTTP/1."))
        return {RedirectRequest::Kind::badRequest, {}};
    if (requestLine[0] != "GET")
        return {RedirectRequest::Kind::notGet, {}};
    QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine[1], QUrl::StrictMode);
    if (!target.isValid() || target.path() != QLatin1String("/"))
        return {RedirectRequest::Kind::notFound, {}};
    return {RedirectRequest::Kind::redirect, std::move(target)};
}

struct LoopbackRedirectReceiver::Pending
{
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
};

LoopbackRedirectReceiver::LoopbackRedirectReceiver(Limits limits, QObject* parent) : QObject(parent), m_limits(limits)
{
}

LoopbackRedirectReceiver::~LoopbackRedirectReceiver()
{
    close();
}

bool LoopbackRedirectReceiver::listen()
{
    if (m_server)
        return m_server->isListening();
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    connect(m_server.get(), &QTcpServer::newConnection, this, &LoopbackRedirectReceiver::accept);
    return true;
}

bool LoopbackRedirectReceiver::isListening() const
{
    return m_server && m_server->isListening();
}

QUrl LoopbackRedirectReceiver::redirectUri() const
{
    if (m_port == 0)
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QCoro::Task<std::optional<QUrlQuery>> LoopbackRedirectReceiver::waitForRedirect(std::stop_token stop)
{
    const auto result = m_result;
    std::optional<std::optional<QUrlQuery>> outcome = co_await result.wait(stop);
    if (!outcome)
        co_return std::nullopt;
    co_return *outcome;
}

void LoopbackRedirectReceiver::close()
{
    stopListening();
    m_result.resolve(std::nullopt);
}

void LoopbackRedirectReceiver::stopListening()
{
    if (m_server)
        m_server->close();
    for (auto& pending : std::exchange(m_pending, {})) {
        pending->socket->disconnect(this);
        pending->socket->abort();
        pending->socket->deleteLater();
    }
}

void LoopbackRedirectReceiver::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Kept apart from the server, so an answer still goes out after the server has closed.
        socket->setParent(nullptr);
        auto pending = std::make_unique<Pending>();
        pending->socket = socket;
        m_pending.push_back(std::move(pending));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        read(socket);
    }
}

void LoopbackRedirectReceiver::read(QTcpSocket* socket)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [socket](const auto& p) { return p->socket == socket; });
    if (it == m_pending.end())
        return;
    Pending& pending = **it;
    pending.buffer += socket->readAll();
    const RedirectRequest request = readRedirectRequest(pending.buffer, m_limits.maxRequestBytes);
    switch (request.kind) {
    case RedirectRequest::Kind::incomplete:
        return;
    case RedirectRequest::Kind::tooLarge:
        answer(socket, "431 Request Header Fields Too Large", page("The request was too large."));
        return;
    case RedirectRequest::Kind::badRequest:
        answer(socket, "400 Bad Request", page("The request was not understood."));
        return;
    case RedirectRequest::Kind::notGet:
        answer(socket, "405 Method Not Allowed", page("Only GET is answered here."));
        return;
    case RedirectRequest::Kind::notFound:
        answer(socket, "404 Not Found", page("Nothing here."));
        return;
    case RedirectRequest::Kind::redirect:
        break;
    }
    if (m_result.isResolved()) {
        answer(socket, "404 Not Found", page("Nothing here."));
        return;
    }
    const QUrl& target = request.target;
    answer(socket, "200 OK", page("Vorela has the browser's answer. You can close this tab and return to Vorela."));
    // One answer only: nothing else is accepted for this sign-in.
    const QUrlQuery query(target);
    stopListening();
    m_result.resolve(query);
}

void LoopbackRedirectReceiver::answer(QTcpSocket* socket, QByteArray status, const QByteArray& body)
{
    forget(socket);
    QByteArray response = "HTTP/1.1 " + status
        + "\r\n"
          "Content-Type: text/html; charset=utf-8\r\n"
          "Cache-Control: no-store\r\n"
          "Referrer-Policy: no-referrer\r\n"
          "Connection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void LoopbackRedirectReceiver::forget(QTcpSocket* socket)
{
    socket->disconnect(this);
    std::erase_if(m_pending, [socket](const auto& p) { return p->socket == socket; });
}

} // namespace Platform
