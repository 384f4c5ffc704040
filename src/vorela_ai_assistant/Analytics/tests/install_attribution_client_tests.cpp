#include "Analytics/install_attribution_client.h"

#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/install_attribution_fake.h"

#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela;
using Platform::ServiceFakes::InstallAttributionFake;

namespace {

InstallAttributionPayload payload(std::optional<double> dns = 4.5)
{
    InstallAttributionInputs in;
    in.operatingSystemVersion = {12, 5, 0};
    in.cpuCores = 8;
    in.timeZoneIdentifier = QStringLiteral("UTC");
    in.locale = QStringLiteral("en_US");
    in.vendorId = QStringLiteral("VENDOR-1");
    return InstallAttributionPayload::make(in, dns, QDateTime::fromSecsSinceEpoch(1740821400, Qt::UTC));
}

// The status of an accepted request, or the error.
using Result = std::variant<int, InstallAttributionError>;

Result sendOnce(InstallAttributionClient& client, InstallAttributionPayload p = payload())
{
    try {
        return fdn::testing::runTask(client.send(std::move(p)), fdn::testing::Guard{.realTime = 5000ms});
    } catch (const InstallAttributionError& error) {
        return error;
    }
}

TEST(InstallAttributionEndpointTest, PathGetsTheEndpointWithoutQueryOrFragment)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"https://config.example", "https://config.example/appInstallDesktop"},
        {"https://config.example/", "https://config.example/appInstallDesktop"},
        {"https://config.example/api/", "https://config.example/api/appInstallDesktop"},
        {"https://config.example/api?x=1#top", "https://config.example/api/appInstallDesktop"},
        {"http://127.0.0.1:8085/", "http://127.0.0.1:8085/appInstallDesktop"},
    };
    for (const auto& [base, endpoint] : cases)
        EXPECT_EQ(InstallAttributionClient::makeEndpointURL(QUrl(QString::fromLatin1(base))).toString(),
                  QLatin1String(endpoint))
            << base;
}

TEST(InstallAttributionClientTest, PostsTheJsonBodyWithOnlyTheContentType)
{
    InstallAttributionFake service;
    service.setAnswer({204, {}});
    QUrl base = service.baseUrl();
    base.setPath(QStringLiteral("/api/"));
    InstallAttributionClient client(base);
    EXPECT_EQ(std::get<int>(sendOnce(client)), 204);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/appInstallDesktop"));
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("application/json"));
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
    EXPECT_EQ(requests[0].body, *payload().encode());
}

// Only the status counts: the body of an answer is never read, so odd bodies change nothing and
// no answer is taken for more than its status says.
TEST(InstallAttributionClientTest, AnswersAreJudgedByTheirStatusAlone)
{
    struct Case
    {
        const char* name;
        InstallAttributionFake::Answer answer;
        Result expected;
    };
    const auto rejected = [](int status) {
        return InstallAttributionError(InstallAttributionError::RequestFailed{status});
    };
    const std::vector<Case> cases{
        {"created", {201, "{}"}, 201},
        {"error body with 200", {200, "{\"error\":\"quota exceeded\"}"}, 200},
        {"truncated json with 200", {200, "{\"ok\":tr"}, 200},
        {"html page with 200", {200, "<html><body>Maintenance</body></html>", "text/html"}, 200},
        {"huge body", {200, QByteArray(4 * 1024 * 1024, 'x'), "text/plain"}, 200},
        {"199", {199, {}}, rejected(199)},
        {"300", {300, {}}, rejected(300)},
        {"bad request", {400, "{\"error\":\"bad\"}"}, rejected(400)},
        {"not found", {404, "<html>404</html>", "text/html"}, rejected(404)},
        {"server error html", {500, "<html><h1>Internal Server Error</h1></html>", "text/html"}, rejected(500)},
    };
    for (const Case& c : cases) {
        InstallAttributionFake service;
        service.setAnswer(c.answer);
        InstallAttributionClient client(service.baseUrl());
        EXPECT_EQ(sendOnce(client), c.expected) << c.name;
    }
}

TEST(InstallAttributionClientTest, NoAnswerAndNoServiceAreTransportFailures)
{
    InstallAttributionFake silent;
    InstallAttributionFake::Answer unanswered;
    unanswered.unanswered = true;
    silent.setAnswer(unanswered);
    InstallAttributionClient waiting(silent.baseUrl(), 200ms);
    EXPECT_EQ(sendOnce(waiting),
              Result(InstallAttributionError(InstallAttributionError::TransportFailed{
                  QStringLiteral("QNetworkReply.NetworkError"), qint64(QNetworkReply::TimeoutError)})));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    InstallAttributionClient refused(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    EXPECT_EQ(sendOnce(refused),
              Result(InstallAttributionError(InstallAttributionError::TransportFailed{
                  QStringLiteral("QNetworkReply.NetworkError"), qint64(QNetworkReply::ConnectionRefusedError)})));
}

TEST(InstallAttributionClientTest, APayloadThatCannotBeEncodedIsNotSent)
{
    InstallAttributionFake service;
    InstallAttributionClient client(service.baseUrl());
    EXPECT_EQ(sendOnce(client, payload(std::nan(""))),
              Result(InstallAttributionError(
                  InstallAttributionError::TransportFailed{QStringLiteral("InstallAttributionPayload"), 1})));
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
