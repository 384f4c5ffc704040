#include "OnlineServices/CrashReporting/sentry_client.h"
#include "OnlineServices/CrashReporting/testing/silent_endpoint.h"

#include "Foundation/testing/run.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace Platform {
namespace {

using namespace std::chrono_literals;

// Well under the 30-second request time-out: the requests were ended, not timed out.
constexpr qint64 kPromptMs = 2000;

QByteArray envelope()
{
    return "{}\n{\"type\":\"event\",\"length\":2}\n{}\n";
}

class HttpSentryTransportTest : public ::testing::Test
{
protected:
    std::unique_ptr<HttpSentryTransport> transportWithRequestsInFlight(int count)
    {
        auto transport = std::make_unique<HttpSentryTransport>(*SentryDsn::parse(endpoint.dsn()),
                                                               QStringLiteral("test/1"));
        for (int i = 0; i < count; ++i)
            transport->send(envelope());
        EXPECT_TRUE(endpoint.waitForRequests(count));
        EXPECT_FALSE(transport->flush(50ms));
        return transport;
    }

    SilentEndpoint endpoint;
};

TEST_F(HttpSentryTransportTest, ShutdownEndsTheRequestsAnEndpointNeverAnswersAndRefusesNewOnes)
{
    auto transport = transportWithRequestsInFlight(3);

    QElapsedTimer timer;
    timer.start();
    fdn::testing::runTask(transport->shutdown());
    EXPECT_LT(timer.elapsed(), kPromptMs);
    EXPECT_TRUE(transport->flush(0ms));
    EXPECT_TRUE(endpoint.waitForOpenConnections(0));

    transport->send(envelope());
    EXPECT_TRUE(transport->flush(0ms));
    EXPECT_FALSE(endpoint.waitForRequests(4, 200ms));

    // A second shutdown and the destructor find nothing left to do.
    fdn::testing::runTask(transport->shutdown());
    transport.reset();
}

TEST_F(HttpSentryTransportTest, DestroyedWithRequestsInFlightItEndsThemPromptly)
{
    auto transport = transportWithRequestsInFlight(3);

    QElapsedTimer timer;
    timer.start();
    transport.reset();
    EXPECT_LT(timer.elapsed(), kPromptMs);
    EXPECT_TRUE(endpoint.waitForOpenConnections(0));
}

TEST_F(HttpSentryTransportTest, AShutDownClientCapturesNothingMore)
{
    auto client = SentryClient::create();
    client->start([&](SentryOptions& options) { options.dsn = endpoint.dsn(); });
    EXPECT_NE(client->captureMessage(QStringLiteral("in flight")), SentryId::empty());
    ASSERT_TRUE(endpoint.waitForRequests(1));

    fdn::testing::runTask(client->shutdown());
    EXPECT_FALSE(client->isEnabled());
    EXPECT_EQ(client->captureMessage(QStringLiteral("too late")), SentryId::empty());
    EXPECT_TRUE(client->flush(0ms));
    EXPECT_TRUE(endpoint.waitForOpenConnections(0));
}

} // namespace
} // namespace Platform
