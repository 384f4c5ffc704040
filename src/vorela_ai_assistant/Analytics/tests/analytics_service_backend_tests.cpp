#include "Analytics/analytics_service_backend.h"

#include "Analytics/amplitude_session_plugin.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/analytics_collector_fake.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela;
using Platform::ServiceFakes::AnalyticsCollectorFake;

namespace {

const QString kWriteKey = QStringLiteral("wk-test");
const AnalyticsDeviceValues kDevice{QStringLiteral("12.5.0"), QStringLiteral("en_US"), QStringLiteral("US"),
                                    QStringLiteral("Precision 5570")};

// The analytics service with our client's backend against the loopback collector; the fake
// clock drives flush intervals and retry delays, and its wall time stamps the Amplitude session.
class SegmentServiceTest : public fdn::testing::FakeClockTest
{
protected:
    SegmentServiceTest() { clock.setWallTime(QDateTime::fromMSecsSinceEpoch(1700000000750, Qt::UTC)); }

    void TearDown() override
    {
        backend.reset();
        fdn::testing::runUntilIdle();
    }

    std::shared_ptr<SegmentService> makeBackend(const std::optional<QString>& writeKey)
    {
        const auto factory = [this](Platform::SegmentConfiguration c) {
            c.apiHost = collector.host();
            c.cdnHost = collector.host();
            c.storageDirectory = storage.path();
            c.limits.requestTimeout = 300ms;
            return Platform::SegmentAnalytics::create(std::move(c), fdn::mainExecutor(), clock);
        };
        return std::make_shared<SegmentService>(writeKey, factory, clock);
    }

    void install(const std::optional<QString>& writeKey = kWriteKey)
    {
        backend = makeBackend(writeKey);
        service.setBackend(backend, QStringLiteral("1.4.0"), QStringLiteral("com.vorela.ai-assistant"),
                           QStringLiteral("VENDOR-1"));
    }

    void flush()
    {
        fdn::testing::runTask(service.flush(), fdn::testing::Guard{.realTime = 5000ms, .autoAdvance = false});
    }

    static void pumpUntil(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done, fdn::testing::Guard{.realTime = 5000ms, .autoAdvance = false});
    }

    std::vector<QJsonObject> ours() const
    {
        std::vector<QJsonObject> messages;
        for (const QJsonObject& message : collector.acceptedMessages()) {
            if (!message.value(QStringLiteral("event")).toString().startsWith(QLatin1String("Application ")))
                messages.push_back(message);
        }
        return messages;
    }

    QTemporaryDir storage;
    AnalyticsCollectorFake collector{kWriteKey};
    AnalyticsService service{[] { return kDevice; }};
    std::shared_ptr<SegmentService> backend;
};

TEST_F(SegmentServiceTest, EventsFromBeforeTheBackendAndFromAnOutageArriveOnceInOrderWithTheSession)
{
    collector.setSettings(QJsonObject{{"integrations", QJsonObject{{"Actions Amplitude", QJsonObject()}}}});
    service.logRawEvent(QStringLiteral("Early One"), {{QStringLiteral("n"), 1}});
    service.logRawEvent(QStringLiteral("Early Two"), {{QStringLiteral("n"), 2}});
    collector.failNextBatches(1, {503, {}});
    install();
    service.logRawEvent(QStringLiteral("Offline"), {{QStringLiteral("n"), 3}});
    flush();
    EXPECT_TRUE(collector.acceptedMessages().empty());

    service.logRawEvent(QStringLiteral("Later"), {{QStringLiteral("n"), 4}});
    clock.advance(2s);
    pumpUntil([&] { return backend->analytics()->queuedCount() == 0 && ours().size() == 4; });
    flush();

    const auto messages = ours();
    ASSERT_EQ(messages.size(), 4u);
    QStringList names;
    QSet<QString> ids;
    for (const QJsonObject& message : messages) {
        names << message.value(QStringLiteral("event")).toString();
        ids.insert(message.value(QStringLiteral("messageId")).toString());
        const QJsonObject properties = message.value(QStringLiteral("properties")).toObject();
        EXPECT_EQ(properties.value(QStringLiteral("app_platform")).toString(), QStringLiteral("mac_os"));
        EXPECT_EQ(properties.value(QStringLiteral("device_id")).toString(), QStringLiteral("VENDOR-1"));
        EXPECT_EQ(properties.value(QStringLiteral("device_model")).toString(), QStringLiteral("Precision 5570"));
        EXPECT_EQ(message.value(QStringLiteral("integrations"))
                      .toObject()
                      .value(QStringLiteral("Actions Amplitude"))
                      .toObject(),
                  (QJsonObject{{"session_id", qint64(1700000000000)}}));
        EXPECT_EQ(message.value(QStringLiteral("anonymousId")).toString(), service.anonymousId());
    }
    EXPECT_EQ(names, (QStringList{"Early One", "Early Two", "Offline", "Later"}));
    EXPECT_EQ(ids.size(), 4);
    // The client's own life-cycle messages went out too, in the same session.
    EXPECT_EQ(collector.acceptedMessages().size(), 6u);
}

TEST_F(SegmentServiceTest, PropertyValuesKeepTheirTypes)
{
    install();
    service.logRawEvent(QStringLiteral("Typed"),
                        {{QStringLiteral("text"), QStringLiteral("a")},
                         {QStringLiteral("count"), 3},
                         {QStringLiteral("ratio"), 0.25},
                         {QStringLiteral("on"), true},
                         {QStringLiteral("nested"),
                          AnalyticsValue::Object{{QStringLiteral("depth"), 2}, {QStringLiteral("name"), "x"}}}});
    flush();
    ASSERT_EQ(ours().size(), 1u);
    const QJsonObject properties = ours()[0].value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("text")), QJsonValue(QStringLiteral("a")));
    EXPECT_EQ(properties.value(QStringLiteral("count")), QJsonValue(3));
    EXPECT_EQ(properties.value(QStringLiteral("ratio")), QJsonValue(0.25));
    EXPECT_EQ(properties.value(QStringLiteral("on")), QJsonValue(true));
    EXPECT_EQ(properties.value(QStringLiteral("nested")).toObject(), (QJsonObject{{"depth", 2}, {"name", "x"}}));
}

TEST_F(SegmentServiceTest, WithoutSessionSettingsNoSessionIsStarted)
{
    install();
    service.logRawEvent(QStringLiteral("Plain"), {});
    flush();
    ASSERT_EQ(ours().size(), 1u);
    EXPECT_FALSE(
        ours()[0].value(QStringLiteral("integrations")).toObject().contains(QStringLiteral("Actions Amplitude")));
    EXPECT_EQ(backend->analytics()->find<AmplitudeSessionPlugin>()->sessionID(), std::nullopt);
}

TEST_F(SegmentServiceTest, SignOutFlushesThenResetStartsANewSessionAndAnonymousId)
{
    collector.setSettings(QJsonObject{{"integrations", QJsonObject{{"Actions Amplitude", QJsonObject()}}}});
    install();
    service.identify(QStringLiteral("uid-7"),
                     AnalyticsTraits{{QStringLiteral("email"), QStringLiteral("a@example.org")}});
    service.logRawEvent(QStringLiteral("Signed In Work"), {});
    flush();
    const QString before = service.anonymousId();
    clock.advance(1h);
    service.reset();
    service.logRawEvent(QStringLiteral("Signed Out Work"), {});
    flush();

    const auto messages = ours();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    EXPECT_EQ(messages[0].value(QStringLiteral("traits")).toObject(),
              (QJsonObject{{"email", "a@example.org"}, {"vendor_id", "VENDOR-1"}}));
    EXPECT_EQ(messages[1].value(QStringLiteral("userId")).toString(), QStringLiteral("uid-7"));
    EXPECT_FALSE(messages[2].contains(QStringLiteral("userId")));
    EXPECT_NE(messages[2].value(QStringLiteral("anonymousId")).toString(), before);
    EXPECT_EQ(messages[2]
                  .value(QStringLiteral("integrations"))
                  .toObject()
                  .value(QStringLiteral("Actions Amplitude"))
                  .toObject()
                  .value(QStringLiteral("session_id"))
                  .toInteger(),
              1700003600000);
}

TEST_F(SegmentServiceTest, WithoutAWriteKeyAnalyticsIsSilentlyOff)
{
    service.logRawEvent(QStringLiteral("Early"), {});
    install(std::nullopt);
    EXPECT_EQ(backend->analytics(), nullptr);
    service.logRawEvent(QStringLiteral("Later"), {});
    service.identify(QStringLiteral("uid"), std::nullopt);
    service.reset();
    flush();
    EXPECT_EQ(service.anonymousId(), QString());
    EXPECT_TRUE(collector.requests().empty());
    install(QString());
    EXPECT_EQ(backend->analytics(), nullptr);
}

TEST(SegmentServiceConfigurationTest, FlushPolicyHostsAndLifecycleMessages)
{
    const Platform::SegmentConfiguration c = SegmentService::configuration(kWriteKey);
    EXPECT_EQ(c.writeKey, kWriteKey);
    EXPECT_EQ(c.flushAt, 20u);
    EXPECT_EQ(c.flushInterval, std::chrono::seconds(10));
    EXPECT_TRUE(c.trackApplicationLifecycleEvents);
    EXPECT_EQ(c.apiHost, QStringLiteral("http://127.0.0.1:8084"));
    EXPECT_EQ(c.cdnHost, QStringLiteral("http://127.0.0.1:8084"));
    EXPECT_TRUE(c.storageDirectory.endsWith(QLatin1String("/ProductAnalytics")));
}

} // namespace
