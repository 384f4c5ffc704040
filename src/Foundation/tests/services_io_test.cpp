#include "Foundation/errors.h"
#include "Foundation/fake_clock.h"
#include "Foundation/http.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/process.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/run.h"
#include "Foundation/url_text_p.h"
#include "Foundation/websocket.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QCoro/QCoroTask>

#include <unistd.h>

using namespace std::chrono_literals;

namespace fdn {
namespace {

using testing::runTask;

// Accepts connections and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_sockets.push_back(s);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_sockets;
};

class HttpTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        server.route(QStringLiteral("/hello"), [](const QHttpServerRequest& request) {
            QHttpServerResponse response(QByteArray("hi ") + request.body());
            response.setHeader("X-Test", "yes");
            return response;
        });
        server.route(QStringLiteral("/missing"),
                     [] { return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound); });
        server.route(QStringLiteral("/moved"), [] {
            QHttpServerResponse response(QHttpServerResponder::StatusCode::TemporaryRedirect);
            response.setHeader("Location", "/hello");
            return response;
        });
        server.route(QStringLiteral("/big"), [] { return QHttpServerResponse(QByteArray(2000, 'b')); });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }
    QUrl url(const char* path, quint16 p = 0) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(p ? p : port).arg(QLatin1String(path)));
    }

    QHttpServer server;
    quint16 port = 0;
    HttpClient client;
};

TEST_F(HttpTest, ReturnsStatusHeadersAndBody)
{
    HttpRequest request{url("/hello"), "POST", {{"Content-Type", "text/plain"}}, "there", 5s};
    const HttpResponse response = runTask(client.send(request), clock);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray("hi there"));
    EXPECT_EQ(response.header("x-test"), QByteArray("yes"));

    const HttpResponse missing = runTask(client.send({url("/missing"), "GET", {}, {}, 5s}), clock);
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.isSuccess());
}

TEST_F(HttpTest, TimesOutAgainstAServerThatNeverAnswers)
{
    SilentServer silent;
    try {
        runTask(client.send({url("/slow?key=s3cret-api-key", silent.port()), "GET", {}, {}, 50ms}), clock);
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::timedOut);
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("/slow"))) << e.what();
        EXPECT_FALSE(message.contains(QStringLiteral("s3cret"))) << e.what();
    }
}

// Out of processes a manager's first request would start the manager's network thread, which the
// manager never tries again, so that every later request of it would wait for good: it is refused
// at once, and once threads start again the next one goes through.
TEST_F(HttpTest, AFirstRequestThatCannotHaveItsThreadIsRefusedAndTheNextGoesThrough)
{
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        try {
            runTask(client.send({url("/hello"), "GET", {}, {}, 2s}), clock);
            ADD_FAILURE() << "sent with no thread to carry it";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::network) << e.what();
        }
    }
    const HttpResponse response = runTask(client.send({url("/hello"), "GET", {}, {}, 5s}), clock);
    EXPECT_EQ(response.status, 200);
}

TEST_F(HttpTest, StopTokenCancelsARequestInFlight)
{
    SilentServer silent;
    std::stop_source source;
    auto task = client.send({url("/slow", silent.port()), "GET", {}, {}, 10s}, source.get_token());
    QTimer::singleShot(0, [&] { source.request_stop(); });
    EXPECT_THROW(runTask(std::move(task), clock), CancellationError);
}

TEST_F(HttpTest, RefusedConnectionsAndBadUrlsAreTypedErrors)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    try {
        runTask(client.send({url("/x", closedPort), "GET", {}, {}, 5s}), clock);
        ADD_FAILURE();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::network);
        EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError);
    }
    try {
        runTask(client.send({QUrl(QStringLiteral("file:///etc/passwd?token=s3cret")), "GET", {}, {}, 5s}), clock);
        ADD_FAILURE();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::invalidRequest);
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("s3cret"))) << e.what();
    }
}

// Answers every request with a chunked body of `chunks` pieces of 1,000 bytes and no length announced.
class ChunkedServer
{
public:
    explicit ChunkedServer(int chunks)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, chunks] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, chunks] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                    for (int i = 0; i < chunks; ++i)
                        socket->write("3e8\r\n" + QByteArray(1000, 'c') + "\r\n");
                    socket->write("0\r\n\r\n");
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

TEST_F(HttpTest, RedirectsAreFollowedUnlessTheRequestSaysNot)
{
    HttpRequest request{url("/moved"), "GET", {}, {}, 5s};
    const HttpResponse followed = runTask(client.send(request), clock);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, QByteArray("hi "));

    request.followRedirects = false;
    const HttpResponse kept = runTask(client.send(request), clock);
    EXPECT_EQ(kept.status, 307);
    EXPECT_EQ(kept.header("location"), QByteArray("/hello"));
}

TEST_F(HttpTest, ABodyOverTheCapEndsTheExchange)
{
    ChunkedServer chunked(5);
    const struct
    {
        QUrl url;
        std::optional<qint64> cap;
        qsizetype received; // -1: too large
    } cases[] = {
        {url("/big"), std::nullopt, 2000},
        {url("/big"), 2000, 2000},
        {url("/big"), 1999, -1}, // announced by its length
        {url("/x", chunked.port()), 5000, 5000},
        {url("/x", chunked.port()), 4999, -1}, // found while it arrives
        {url("/x", chunked.port()), std::nullopt, 5000},
    };
    for (const auto& c : cases) {
        HttpRequest request{c.url, "GET", {}, {}, 5s};
        request.maxResponseBytes = c.cap;
        SCOPED_TRACE(c.url.toString().toStdString() + " cap " + std::to_string(c.cap.value_or(-1)));
        if (c.received < 0) {
            try {
                runTask(client.send(request), clock);
                ADD_FAILURE() << "no error";
            } catch (const HttpBodyTooLargeError& e) {
                EXPECT_EQ(e.limit(), *c.cap);
            }
        } else {
            EXPECT_EQ(runTask(client.send(request), clock).body.size(), c.received);
        }
    }
}

TEST(SecureOrLoopback, HttpsAnywherePlainHttpOnlyToThisMachine)
{
    const struct
    {
        const char* url;
        bool usable;
    } cases[] = {
        {"https://id.example/v1/", true}, {"http://127.0.0.1:8086/", true}, {"http://localhost/x", true},
        {"http://[::1]:80/", true},       {"http://127.9.9.9/", true},      {"http://id.example/", false},
        {"http://10.0.0.1/", false},      {"ftp://127.0.0.1/", false},      {"https:///nohost", false},
        {"not a url at all", false},      {"ws://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSecureOrLoopback(QUrl(QString::fromUtf8(c.url))), c.usable) << c.url;
}

// Counts the connections it is offered.
class CountingServer
{
public:
    CountingServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(&m_server);
                ++connections;
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    QTcpServer m_server;
};

TEST(LoopbackPeers, ARefusedListenerIsNeitherSentToNorConnectedTo)
{
    fdn::FakeClock clock;
    CountingServer listener;
    std::vector<std::pair<QString, quint16>> asked;
    setLoopbackListenerCheck([&](const std::vector<QHostAddress>& addresses, quint16 port) {
        for (const QHostAddress& address : addresses)
            asked.emplace_back(address.toString(), port);
        return false;
    });
    HttpRequest request{QUrl(QStringLiteral("http://127.0.0.1:%1/v1/token").arg(listener.port())),
                        "POST",
                        {{"Authorization", "Bearer secret"}},
                        "refresh_token=secret",
                        2s};
    try {
        runTask(HttpClient().send(request), clock);
        ADD_FAILURE() << "sent";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::network);
        EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError);
    }
    try {
        runTask(WebSocketConnection::connect(
                    QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/voice-typing").arg(listener.port()))), 2s),
                clock);
        ADD_FAILURE() << "connected";
    } catch (const WebSocketError& e) {
        EXPECT_EQ(e.kind(), WebSocketError::Kind::connectFailed);
    }
    testing::runUntilIdle(clock);
    EXPECT_EQ(listener.connections, 0);
    const std::pair<QString, quint16> expected{QStringLiteral("127.0.0.1"), listener.port()};
    EXPECT_EQ(asked, (std::vector{expected, expected}));

    const struct
    {
        const char* url;
        std::vector<std::pair<QString, quint16>> asked;
    } cases[] = {
        {"https://id.example/v1/token", {}},
        {"http://10.0.0.1:8086/", {}},
        {"http://localhost:8090/x", {{QStringLiteral("127.0.0.1"), 8090}, {QStringLiteral("::1"), 8090}}},
        {"https://[::1]/x", {{QStringLiteral("::1"), 443}}},
        {"ws://127.0.0.2/x", {{QStringLiteral("127.0.0.2"), 80}}},
    };
    for (const auto& c : cases) {
        asked.clear();
        const bool loopback = !c.asked.empty();
        EXPECT_EQ(mayReachLoopbackPeer(QUrl(QString::fromUtf8(c.url))), !loopback) << c.url;
        EXPECT_EQ(asked, c.asked) << c.url;
    }
    setLoopbackListenerCheck({});
    EXPECT_TRUE(mayReachLoopbackPeer(QUrl(QStringLiteral("http://127.0.0.1:8086/"))));
}

TEST(UrlText, ErrorTextsKeepTheAddressButNotItsQueryFragmentOrUserInfo)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Error transferring https://id.example/v1/token?key=AIza123 - server replied: Bad Request",
         "Error transferring https://id.example/v1/token - server replied: Bad Request"},
        {"wss://user:pw@voice.example:443/stream?token=t0k#frag failed", "wss://voice.example:443/stream failed"},
        {"two: http://a/x?k=1 and http://b/y#f", "two: http://a/x and http://b/y"},
        {"http://plain.example/path stays", "http://plain.example/path stays"},
        {"no address here ?key=v", "no address here ?key=v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::withoutUrlSecrets(QString::fromUtf8(c.text)).toStdString(), c.expected) << c.text;
    EXPECT_EQ(detail::urlForMessages(QUrl(QStringLiteral("https://u:p@h.example/a?key=1#x"))).toStdString(),
              "https://h.example/a");
}

TEST(Process, ArgumentsWithShellMetacharactersArePassedLiterally)
{
    fdn::FakeClock clock;
    const QStringList args = {QStringLiteral("$(touch /tmp/fdn-pwned)"), QStringLiteral("a; rm -rf ~"),
                              QStringLiteral("`id` | cat > x"), QStringLiteral("it's \"quoted\" *"), QString()};
    const ProcessResult result = runTask(
        runProcess({QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]\\n")} + args, {}, {}, {}, 5s}),
        clock);
    ASSERT_TRUE(result.succeeded());
    QByteArray expected;
    for (const QString& a : args)
        expected += '[' + a.toUtf8() + "]\n";
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/fdn-pwned")));
}

TEST(Process, ExitCodeStandardInputAndErrors)
{
    fdn::FakeClock clock;
    const ProcessResult cat = runTask(runProcess({QStringLiteral("cat"), {}, {}, {}, QByteArray("piped"), 5s}), clock);
    EXPECT_EQ(cat.standardOutput, QByteArray("piped"));

    const ProcessResult failing = runTask(
        runProcess(
            {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo oops >&2; exit 3")}, {}, {}, {}, 5s}),
        clock);
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.standardError, QByteArray("oops\n"));
    EXPECT_FALSE(failing.succeeded());

    try {
        runTask(runProcess({QStringLiteral("/nonexistent/program"), {}, {}, {}, {}, 5s}), clock);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::failedToStart);
    }
}

TEST(Process, TimeOutAndStopKillTheProgram)
{
    fdn::FakeClock clock;
    try {
        runTask(runProcess({QStringLiteral("sleep"), {QStringLiteral("30")}, {}, {}, {}, 50ms}), clock);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::timedOut);
    }
    std::stop_source source;
    auto task = runProcess({QStringLiteral("sleep"), {QStringLiteral("30")}, {}, {}, {}, 10s}, source.get_token());
    QTimer::singleShot(0, [&] { source.request_stop(); });
    EXPECT_THROW(runTask(std::move(task), clock), CancellationError);
}

class WebSocketTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = server.nextPendingConnection();
            // The server hands its sockets over without owning them; here they go with the fixture.
            peer->setParent(&server);
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [peer](const QString& text) {
                if (text == QLatin1String("bye"))
                    peer->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("done"));
                else
                    peer->sendTextMessage(QStringLiteral("echo:") + text);
            });
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                             [peer](const QByteArray& data) { peer->sendBinaryMessage(data + data); });
        });
    }
    QNetworkRequest request() const
    {
        return QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
    }

    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
};

TEST_F(WebSocketTest, ExchangesMessagesAndFinishesTheStreamOnClose)
{
    auto exchange = [this]() -> QCoro::Task<std::vector<QString>> {
        auto connection = co_await WebSocketConnection::connect(request(), 5s);
        std::vector<QString> seen;
        connection->sendText(QStringLiteral("one"));
        connection->sendBinary(QByteArray("ab"));
        connection->sendText(QStringLiteral("bye"));
        while (auto message = co_await connection->messages().next())
            seen.push_back(message->isText() ? *message->text() : QString::fromLatin1(*message->binary()));
        seen.push_back(QString::number(connection->closeCode()));
        co_return seen;
    };
    EXPECT_EQ(runTask(exchange(), clock),
              (std::vector<QString>{QStringLiteral("echo:one"), QStringLiteral("abab"),
                                    QString::number(QWebSocketProtocol::CloseCodeGoingAway)}));
}

TEST_F(WebSocketTest, ConnectErrorsAreTyped)
{
    SilentServer silent;
    const QNetworkRequest toSilent(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(silent.port())));
    try {
        runTask(WebSocketConnection::connect(toSilent, 50ms), clock);
        ADD_FAILURE();
    } catch (const WebSocketError& e) {
        EXPECT_EQ(e.kind(), WebSocketError::Kind::timedOut);
    }
    std::stop_source source;
    auto task = WebSocketConnection::connect(toSilent, 10s, source.get_token());
    QTimer::singleShot(0, [&] { source.request_stop(); });
    EXPECT_THROW(runTask(std::move(task), clock), CancellationError);
}

TEST_F(WebSocketTest, AMessageOverTheCapClosesWithTooMuchData)
{
    QObject::disconnect(&server, &QWebSocketServer::newConnection, nullptr, nullptr);
    QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
        QWebSocket* peer = server.nextPendingConnection();
        peer->setParent(&server);
        QObject::connect(peer, &QWebSocket::textMessageReceived, peer,
                         [peer](const QString& size) { peer->sendBinaryMessage(QByteArray(size.toInt(), 'x')); });
    });
    struct Case
    {
        qint64 size;
        bool arrives;
    };
    for (const Case& c : {Case{WebSocketConnection::maxIncomingMessageSize, true},
                          Case{WebSocketConnection::maxIncomingMessageSize + 1, false}}) {
        SCOPED_TRACE(c.size);
        auto exchange = [this, &c]() -> QCoro::Task<std::pair<qint64, QWebSocketProtocol::CloseCode>> {
            auto connection = co_await WebSocketConnection::connect(request(), 5s);
            connection->sendText(QString::number(c.size));
            auto message = co_await connection->messages().next();
            const qint64 received = message ? message->binary()->size() : -1;
            co_return std::pair{received, connection->closeCode()};
        };
        const auto [received, code] = runTask(exchange(), clock);
        EXPECT_EQ(received, c.arrives ? c.size : -1);
        if (!c.arrives) {
            EXPECT_EQ(code, QWebSocketProtocol::CloseCodeTooMuchData);
        }
    }
}

// Completes the opening handshake by hand and then reads nothing: pings go unanswered. Or refuses
// the upgrade with a status line.
class HandshakeOnlyServer
{
public:
    explicit HandshakeOnlyServer(QByteArray refusal = {}) : m_refusal(std::move(refusal))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s->property("upgraded").toBool())
                        return;
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    s->setProperty("upgraded", true);
                    if (!m_refusal.isEmpty()) {
                        s->write(m_refusal);
                        return;
                    }
                    const int at = m_request.indexOf("Sec-WebSocket-Key: ") + 19;
                    const QByteArray key = m_request.mid(at, m_request.indexOf("\r\n", at) - at);
                    const QByteArray accept = QCryptographicHash::hash(
                                                  QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                                  QCryptographicHash::Sha1)
                                                  .toBase64();
                    s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: "
                             + accept + "\r\n\r\n");
                });
            }
        });
    }
    QNetworkRequest request() const
    {
        return QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())));
    }

private:
    QTcpServer m_server;
    QByteArray m_refusal;
    QByteArray m_request;
};

TEST_F(WebSocketTest, APingIsAnsweredOrTimesOutOnTheGivenClock)
{
    auto pingOnce = [this](QNetworkRequest target) -> QCoro::Task<bool> {
        auto connection = co_await WebSocketConnection::connect(std::move(target), 5s);
        co_return co_await connection->ping(30s, clock);
    };
    EXPECT_TRUE(runTask(pingOnce(request())));

    HandshakeOnlyServer deaf;
    auto unanswered = pingOnce(deaf.request());
    bool ended = false;
    bool answered = true;
    auto watch = [&]() -> QCoro::Task<void> {
        answered = co_await std::move(unanswered);
        ended = true;
    };
    auto watching = watch();
    testing::detail::pumpUntil([&] { return clock.sleeperCount() > 0; }, {});
    clock.advance(29s);
    testing::runUntilIdle(clock);
    EXPECT_FALSE(ended);
    clock.advance(1s);
    testing::detail::pumpUntil([&] { return ended; }, {});
    EXPECT_FALSE(answered);
}

TEST_F(WebSocketTest, ARefusedUpgradeCarriesItsStatus)
{
    for (const int status : {401, 403}) {
        HandshakeOnlyServer refusing(QByteArray("HTTP/1.1 ") + QByteArray::number(status)
                                     + " Refused\r\nContent-Length: 0\r\n\r\n");
        try {
            runTask(WebSocketConnection::connect(refusing.request(), 5s), clock);
            ADD_FAILURE() << status;
        } catch (const WebSocketError& e) {
            EXPECT_EQ(e.kind(), WebSocketError::Kind::connectFailed);
            EXPECT_EQ(e.httpStatus(), status) << e.what();
        }
    }
    EXPECT_EQ(refusedUpgradeStatus(QStringLiteral("Connection refused")), std::nullopt);
}

} // namespace
} // namespace fdn
