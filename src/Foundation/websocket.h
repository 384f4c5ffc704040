// A thin coroutine wrapper over QWebSocket: connect with a time-out and stop token, send, receive
// messages as a stream (at most 1 MiB each), and ping with a bounded wait for the pong.
#pragma once

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QWebSocketProtocol>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <variant>

class QWebSocket;

namespace fdn {

struct WebSocketMessage
{
    std::variant<QString, QByteArray> payload;
    bool isText() const { return std::holds_alternative<QString>(payload); }
    const QString* text() const { return std::get_if<QString>(&payload); }
    const QByteArray* binary() const { return std::get_if<QByteArray>(&payload); }
};

class WebSocketError : public std::runtime_error
{
public:
    enum class Kind { invalidRequest, timedOut, connectFailed };
    WebSocketError(Kind kind, const QString& message, std::optional<int> httpStatus = std::nullopt);
    Kind kind() const { return m_kind; }
    // The status of a refused upgrade (QWebSocket reports it only in its error text).
    std::optional<int> httpStatus() const { return m_httpStatus; }

private:
    Kind m_kind;
    std::optional<int> m_httpStatus;
};

// The status in QWebSocket's "Unhandled http status code: 401 (Unauthorized)".
std::optional<int> refusedUpgradeStatus(const QString& errorText);

// Use on the thread that connected it.
class WebSocketConnection
{
public:
    // A larger incoming message closes the connection with 1009 (too much data).
    static constexpr qint64 maxIncomingMessageSize = 1 << 20;

    // Throws WebSocketError, or CancellationError when `stop` fires first.
    static QCoro::Task<std::unique_ptr<WebSocketConnection>> connect(QNetworkRequest request,
                                                                     std::chrono::milliseconds timeout,
                                                                     std::stop_token stop = {});
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Both return the number of bytes handed to the socket; 0 when closed.
    qint64 sendText(const QString& text);
    qint64 sendBinary(const QByteArray& data);

    // Sends a ping and waits on `clock` up to `timeout` for its pong: false without one (or once
    // closed). Throws CancellationError when `stop` fires first.
    QCoro::Task<bool> ping(Duration timeout, Clock& clock, std::stop_token stop = {});

    // Incoming messages in arrival order; the stream finishes when the connection closes.
    AsyncStream<WebSocketMessage>& messages() { return m_messages; }

    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal, const QString& reason = {});
    bool isOpen() const;
    QWebSocketProtocol::CloseCode closeCode() const;
    QString closeReason() const;

private:
    WebSocketConnection(std::unique_ptr<QWebSocket> socket, StreamPair<WebSocketMessage> stream);
    std::unique_ptr<QWebSocket> m_socket;
    AsyncStream<WebSocketMessage> m_messages;
    StreamContinuation<WebSocketMessage> m_sink;
};

} // namespace fdn
