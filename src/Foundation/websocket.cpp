#include "Foundation/websocket.h"

#include "Foundation/errors.h"
#include "Foundation/io_wait_p.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/url_text_p.h"

#include "Foundation/oneshot.h"
#include "Foundation/timing.h"

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace fdn {

WebSocketError::WebSocketError(Kind kind, const QString& message, std::optional<int> httpStatus)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_httpStatus(httpStatus)
{
}

std::optional<int> refusedUpgradeStatus(const QString& errorText)
{
    static const QRegularExpression status(QStringLiteral("Unhandled http status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = status.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QCoro::Task<std::unique_ptr<WebSocketConnection>> WebSocketConnection::connect(QNetworkRequest request,
                                                                               std::chrono::milliseconds timeout,
                                                                               std::stop_token stop)
{
    const QString scheme = request.url().scheme();
    if (!request.url().isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")))
        throw WebSocketError(WebSocketError::Kind::invalidRequest,
                             QStringLiteral("Not a ws(s) URL: ") + detail::urlForMessages(request.url()));
    if (stop.stop_requested())
        throw CancellationError();
    if (!mayReachLoopbackPeer(request.url()))
        throw WebSocketError(WebSocketError::Kind::connectFailed,
                             QStringLiteral("Not connected: the listener at %1 is not this user's")
                                 .arg(detail::urlForMessages(request.url())));

    auto socket = std::make_unique<QWebSocket>();
    // QWebSocket takes its TLS settings (trusted authorities, say) from itself, not the request.
    if (scheme == QLatin1String("wss"))
        socket->setSslConfiguration(request.sslConfiguration());
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
    detail::IoWait io(stop, timeout);
    QObject::connect(socket.get(), &QWebSocket::connected, io.context(), [&io] { io.end(detail::IoEnd::done); });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), io.context(),
                     [&io] { io.end(detail::IoEnd::failed); });
    QObject::connect(socket.get(), &QWebSocket::disconnected, io.context(), [&io] { io.end(detail::IoEnd::failed); });

    socket->open(request);
    const detail::IoEnd ended = co_await io.wait();
    QObject::disconnect(socket.get(), nullptr, io.context(), nullptr);
    if (ended != detail::IoEnd::done)
        socket->abort();

    switch (ended) {
    case detail::IoEnd::cancelled:
        throw CancellationError();
    case detail::IoEnd::timedOut:
        throw WebSocketError(WebSocketError::Kind::timedOut,
                             QStringLiteral("No connection within %1 ms to %2")
                                 .arg(timeout.count())
                                 .arg(detail::urlForMessages(request.url())));
    case detail::IoEnd::failed:
    case detail::IoEnd::pending: {
        const QString text = socket->errorString();
        throw WebSocketError(WebSocketError::Kind::connectFailed, detail::withoutUrlSecrets(text),
                             refusedUpgradeStatus(text));
    }
    case detail::IoEnd::done:
        break;
    }
    co_return std::unique_ptr<WebSocketConnection>(
        new WebSocketConnection(std::move(socket), makeStream<WebSocketMessage>()));
}

WebSocketConnection::WebSocketConnection(std::unique_ptr<QWebSocket> socket, StreamPair<WebSocketMessage> stream)
    : m_socket(std::move(socket))
    , m_messages(std::move(stream.stream))
    , m_sink(std::move(stream.continuation))
{
    QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
    const auto sink = m_sink;
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [sink](const QString& text) { sink.yield(WebSocketMessage{text}); });
    QObject::connect(m_socket.get(), &QWebSocket::binaryMessageReceived, m_socket.get(),
                     [sink](const QByteArray& data) { sink.yield(WebSocketMessage{data}); });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, m_socket.get(), [sink] { sink.finish(); });
}

QCoro::Task<bool> WebSocketConnection::ping(Duration timeout, Clock& clock, std::stop_token stop)
{
    if (!isOpen())
        co_return false;
    // Any pong after the ping answers it: the peer answers pings in order.
    OneShot<bool> answered;
    QObject context;
    QObject::connect(m_socket.get(), &QWebSocket::pong, &context, [answered] { answered.resolve(true); });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, &context, [answered] { answered.resolve(false); });
    m_socket->ping();
    // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
    auto awaitPong = [answered](std::stop_token token) -> QCoro::Task<bool> {
        const std::optional<bool> value = co_await answered.wait(token);
        if (!value)
            throw CancellationError();
        co_return *value;
    };
    bool ponged = false;
    try {
        ponged = co_await withTimeout(timeout, std::move(awaitPong), stop, clock);
    } catch (const TimeoutError&) {
        ponged = false;
    }
    co_return ponged;
}

WebSocketConnection::~WebSocketConnection()
{
    QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
    m_sink.finish();
    // A close frame written just before still goes out.
    m_socket->flush();
    m_socket->abort();
}

qint64 WebSocketConnection::sendText(const QString& text)
{
    return m_socket->sendTextMessage(text);
}

qint64 WebSocketConnection::sendBinary(const QByteArray& data)
{
    return m_socket->sendBinaryMessage(data);
}

void WebSocketConnection::close(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    m_socket->close(code, reason);
}

bool WebSocketConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QWebSocketProtocol::CloseCode WebSocketConnection::closeCode() const
{
    return m_socket->closeCode();
}

QString WebSocketConnection::closeReason() const
{
    return m_socket->closeReason();
}

} // namespace fdn
