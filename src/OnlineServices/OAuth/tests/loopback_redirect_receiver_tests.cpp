#include "OnlineServices/OAuth/loopback_redirect_receiver.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTcpSocket>

#include <gtest/gtest.h>

using Platform::LoopbackRedirectReceiver;

namespace {

const fdn::testing::Guard realTime{std::chrono::seconds(10), false};

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

// Sends `bytes` to the receiver and answers what came back once it closed the connection.
QByteArray exchange(const QUrl& redirectUri, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(redirectUri.port()));
    QByteArray answer;
    bool sent = false;
    fdn::testing::detail::pumpUntil(
        [&] {
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(bytes);
            sent = true;
        }
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
        },
        realTime);
    return answer;
}

// Whether this process holds a socket listening at the redirect's port. Asked of the kernel rather
// than by connecting: once we let the port go, another test's server may take it at once.
bool listensHere(const QUrl& redirectUri)
{
    QSet<QString> sockets;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    table.readLine(); // the header
    const QByteArray localEnd = ':' + QByteArray::number(redirectUri.port(), 16).toUpper().rightJustified(4, '0');
    while (!table.atEnd()) {
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 9 && fields[1].endsWith(localEnd) && fields[3] == "0A")
            sockets.insert(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[9])));
    }
    // Each descriptor is a link, for a socket one to "socket:[<inode>]".
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (sockets.contains(QFileInfo(fd.symLinkTarget()).fileName()))
            return true;
    return false;
}

class LoopbackRedirectReceiverTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override { ASSERT_TRUE(receiver.listen()); }

    fdn::TaskHandle<std::optional<QUrlQuery>> startWaiting()
    {
        return fdn::spawn([this](std::stop_token stop) { return receiver.waitForRedirect(std::move(stop)); });
    }

    LoopbackRedirectReceiver receiver;
};

TEST_F(LoopbackRedirectReceiverTest, TakesTheFirstRedirectAnswersItAndStopsListening)
{
    const QUrl redirectUri = receiver.redirectUri();
    EXPECT_EQ(redirectUri.scheme(), QStringLiteral("http"));
    EXPECT_EQ(redirectUri.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(redirectUri.path(), QStringLiteral("/"));
    auto waiting = startWaiting();

    EXPECT_TRUE(
        exchange(redirectUri, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 404"));
    const QByteArray page = exchange(redirectUri, "GET /?code=4%2F0Aabc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.constData();
    EXPECT_TRUE(page.contains("Cache-Control: no-store"));
    EXPECT_TRUE(page.contains("return to Vorela"));

    const std::optional<QUrlQuery> query = fdn::testing::runTask(valueOf(waiting), realTime);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(query->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/0Aabc"));
    EXPECT_EQ(query->queryItemValue(QStringLiteral("state")), QStringLiteral("xyz"));
    EXPECT_FALSE(receiver.isListening());
    EXPECT_FALSE(listensHere(redirectUri));
}

TEST_F(LoopbackRedirectReceiverTest, ConnectionsThatSendNothingDoNotHoldItUp)
{
    auto waiting = startWaiting();
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(receiver.redirectUri().port()));
    fdn::testing::detail::pumpUntil([&] { return idle.state() == QAbstractSocket::ConnectedState; }, realTime);
    exchange(receiver.redirectUri(), "GET /?code=c&state=s HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(fdn::testing::runTask(valueOf(waiting), realTime).has_value());
    fdn::testing::detail::pumpUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, realTime);
}

TEST_F(LoopbackRedirectReceiverTest, RequestsThatAreNoRedirectAreRefusedAndTheWaitGoesOn)
{
    auto waiting = startWaiting();
    struct Case
    {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    const std::vector<Case> cases = {
        {"another method", "POST /?code=c&state=s HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
        {"no request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"an absolute target", "GET http://evil/?code=c HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"headers without end", "GET /?code=c HTTP/1.1\r\nX: " + QByteArray(9000, 'x'), "HTTP/1.1 431"},
        {"another path", "GET /callback?code=c&state=s HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(exchange(receiver.redirectUri(), c.request).startsWith(c.status));
    }
    EXPECT_FALSE(waiting.isFinished());
    EXPECT_TRUE(receiver.isListening());
    waiting.cancel();
}

TEST_F(LoopbackRedirectReceiverTest, StopOrCloseEndsTheWaitWithNothing)
{
    auto stopped = startWaiting();
    fdn::testing::runUntilIdle(clock);
    stopped.cancel();
    EXPECT_FALSE(fdn::testing::runTask(valueOf(stopped), realTime).has_value());

    auto closed = startWaiting();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(listensHere(receiver.redirectUri()));
    receiver.close();
    EXPECT_FALSE(fdn::testing::runTask(valueOf(closed), realTime).has_value());
    EXPECT_FALSE(receiver.isListening());
    EXPECT_FALSE(listensHere(receiver.redirectUri()));
}

} // namespace
