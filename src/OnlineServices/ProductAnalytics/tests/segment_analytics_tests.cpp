#include "OnlineServices/ProductAnalytics/segment_analytics.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/analytics_collector_fake.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Platform::SegmentAnalytics;
using Platform::SegmentConfiguration;
using Platform::SegmentEvent;
using Platform::SegmentPluginType;
using Platform::ServiceFakes::AnalyticsCollectorFake;

namespace {

const QString kWriteKey = QStringLiteral("write-key");

// Sees every message at the enrichment stage; marks it, or drops those named "drop me".
class RecordingPlugin final : public Platform::SegmentPlugin
{
public:
    SegmentPluginType type() const override { return SegmentPluginType::enrichment; }
    void configure(std::weak_ptr<SegmentAnalytics> client) override { attached = !client.expired(); }
    void update(const QJsonObject& settings) override
    {
        this->settings.push_back(settings);
        log.push_back(QStringLiteral("settings"));
    }
    std::optional<SegmentEvent> execute(std::optional<SegmentEvent> event) override
    {
        log.push_back(event->event);
        if (event->event == QLatin1String("drop me"))
            return std::nullopt;
        event->properties.insert(QStringLiteral("enriched"), true);
        return event;
    }
    void reset() override { ++resets; }

    bool attached = false;
    std::vector<QJsonObject> settings;
    QStringList log;
    int resets = 0;
};

QCoro::Task<void> waitFor(fdn::OneShot<bool> done)
{
    co_await done.wait();
}

QStringList eventNames(const std::vector<QJsonObject>& messages)
{
    QStringList names;
    for (const QJsonObject& message : messages)
        names << message.value(QStringLiteral("event")).toString();
    return names;
}

class SegmentAnalyticsTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        client.reset();
        fdn::testing::runUntilIdle(clock);
    }

    SegmentConfiguration configuration() const
    {
        SegmentConfiguration c;
        c.writeKey = kWriteKey;
        c.apiHost = collector.host();
        c.cdnHost = collector.host();
        c.flushAt = 100;
        c.application = {QStringLiteral("Vorela"), QStringLiteral("1.2.0"),
                         QStringLiteral("42"),     QStringLiteral("com.vorela.ai-assistant"),
                         QStringLiteral("Linux"),  QStringLiteral("12.0.0")};
        c.storageDirectory = storage.path();
        c.limits.requestTimeout = 300ms;
        return c;
    }

    void start(const SegmentConfiguration& c)
    {
        client = SegmentAnalytics::create(c, fdn::mainExecutor(), clock);
        plugin = std::make_shared<RecordingPlugin>();
        client->add(plugin);
    }
    void start() { start(configuration()); }

    // Real time passes only for the loopback round trips; the fake clock stands still.
    void pumpUntil(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done,
                                        fdn::testing::Guard{.realTime = 5000ms, .autoAdvance = false, .clock = &clock});
    }

    void flush()
    {
        fdn::OneShot<bool> done;
        client->flush([done] { done.resolve(true); });
        fdn::testing::runTask(waitFor(done),
                              fdn::testing::Guard{.realTime = 5000ms, .autoAdvance = false, .clock = &clock});
    }

    void track(const QString& name) { client->track(name, QJsonObject{{QStringLiteral("n"), name}}); }

    QTemporaryDir storage;
    AnalyticsCollectorFake collector{kWriteKey};
    std::shared_ptr<SegmentAnalytics> client;
    std::shared_ptr<RecordingPlugin> plugin;
};

TEST_F(SegmentAnalyticsTest, SendsMessagesInOrderWithBasicAuthenticationOfTheWriteKey)
{
    start();
    track(QStringLiteral("A"));
    track(QStringLiteral("B"));
    flush();

    const auto batches = collector.batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].authorized);
    EXPECT_TRUE(batches[0].body.value(QStringLiteral("sentAt")).isString());
    const auto messages = collector.acceptedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(eventNames(messages), (QStringList{"A", "B"}));
    const QJsonObject first = messages[0];
    EXPECT_EQ(first.value(QStringLiteral("type")).toString(), QStringLiteral("track"));
    EXPECT_EQ(first.value(QStringLiteral("anonymousId")).toString(), client->anonymousId());
    EXPECT_FALSE(first.contains(QStringLiteral("userId")));
    EXPECT_EQ(first.value(QStringLiteral("properties")).toObject().value(QStringLiteral("n")).toString(),
              QStringLiteral("A"));
    EXPECT_TRUE(first.value(QStringLiteral("properties")).toObject().value(QStringLiteral("enriched")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("context"))
                  .toObject()
                  .value(QStringLiteral("library"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("vorela-analytics"));
    EXPECT_TRUE(
        QDateTime::fromString(first.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs).isValid());
    EXPECT_NE(messages[0].value(QStringLiteral("messageId")), messages[1].value(QStringLiteral("messageId")));
    EXPECT_EQ(client->queuedCount(), 0u);
}

TEST_F(SegmentAnalyticsTest, UploadsOnceFlushAtMessagesAreQueuedAndEveryInterval)
{
    SegmentConfiguration c = configuration();
    c.flushAt = 3;
    start(c);
    track(QStringLiteral("1"));
    track(QStringLiteral("2"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(collector.batches().empty());

    track(QStringLiteral("3"));
    pumpUntil([&] { return collector.acceptedMessages().size() == 3 && client->queuedCount() == 0; });

    track(QStringLiteral("4"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(collector.batches().size(), 1u);
    clock.advance(10s);
    pumpUntil([&] { return collector.acceptedMessages().size() == 4; });
    EXPECT_EQ(eventNames(collector.acceptedMessages()), (QStringList{"1", "2", "3", "4"}));
}

// Each way the service can be out of reach: the messages stay queued, are retried after a delay
// and arrive exactly once, in the order they were tracked.
struct OutageCase
{
    const char* name;
    AnalyticsCollectorFake::Failure failure;
};

class SegmentAnalyticsOutageTest : public SegmentAnalyticsTest, public ::testing::WithParamInterface<OutageCase>
{
};

TEST_P(SegmentAnalyticsOutageTest, MessagesQueuedDuringAnOutageArriveOnceInOrder)
{
    collector.failNextBatches(2, GetParam().failure);
    start();
    track(QStringLiteral("A"));
    track(QStringLiteral("B"));
    flush();
    EXPECT_EQ(collector.batches().size(), 1u);
    EXPECT_EQ(client->queuedCount(), 2u);

    track(QStringLiteral("C"));
    clock.advance(2s); // first retry: fails again
    pumpUntil(
        [&] { return collector.batches().size() == 2 && collector.batches()[1].status == GetParam().failure.status; });
    pumpUntil([&] { return clock.sleeperCount() >= 2; }); // retry and interval timers
    clock.advance(3s);
    EXPECT_EQ(collector.batches().size(), 2u) << "the second delay is longer";
    clock.advance(1s);
    pumpUntil([&] { return client->queuedCount() == 0 && collector.acceptedMessages().size() == 3; });

    track(QStringLiteral("D"));
    flush();
    const auto messages = collector.acceptedMessages();
    EXPECT_EQ(eventNames(messages), (QStringList{"A", "B", "C", "D"}));
    QSet<QString> ids;
    for (const QJsonObject& message : messages)
        ids.insert(message.value(QStringLiteral("messageId")).toString());
    EXPECT_EQ(ids.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Outages, SegmentAnalyticsOutageTest,
                         ::testing::Values(OutageCase{"server_error", {500, {}}}, OutageCase{"unavailable", {503, {}}},
                                           OutageCase{"too_many_requests", {429, {}}},
                                           OutageCase{"no_answer", {0, {}}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SegmentAnalyticsTest, TooManyRequestsWaitsForRetryAfter)
{
    collector.failNextBatches(1, {429, "7"});
    start();
    track(QStringLiteral("A"));
    flush();
    clock.advance(6s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(collector.batches().size(), 1u);
    clock.advance(1s);
    pumpUntil([&] { return collector.acceptedMessages().size() == 1; });
}

// Seconds past what the clock's nanoseconds hold wait the longest delay, not the first.
TEST_F(SegmentAnalyticsTest, TooManyRequestsWithAFarRetryAfterWaitsTheLongest)
{
    collector.failNextBatches(1, {429, "9223372037"});
    start();
    track(QStringLiteral("A"));
    flush();
    clock.advance(5min - 1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(collector.batches().size(), 1u);
    clock.advance(1s);
    pumpUntil([&] { return collector.acceptedMessages().size() == 1; });
}

TEST_F(SegmentAnalyticsTest, RefusedBatchIsDroppedAndNotRetried)
{
    collector.failNextBatches(1, {400, {}});
    start();
    track(QStringLiteral("A"));
    flush();
    EXPECT_EQ(client->queuedCount(), 0u);
    track(QStringLiteral("B"));
    flush();
    EXPECT_EQ(eventNames(collector.acceptedMessages()), QStringList{"B"});
    EXPECT_EQ(collector.batches().size(), 2u);
}

TEST_F(SegmentAnalyticsTest, BatchesStayWithinTheSizeLimitAndOversizedMessagesAreDropped)
{
    SegmentConfiguration c = configuration();
    c.limits.maxBatchBytes = 2000;
    c.limits.maxEventBytes = 1500;
    start(c);
    const QString padding(300, QLatin1Char('x'));
    for (int i = 0; i < 6; ++i)
        client->track(QString::number(i), QJsonObject{{QStringLiteral("padding"), padding}});
    client->track(QStringLiteral("huge"), QJsonObject{{QStringLiteral("padding"), QString(2000, QLatin1Char('y'))}});
    flush();

    const auto batches = collector.batches();
    EXPECT_GT(batches.size(), 1u);
    for (const auto& batch : batches)
        EXPECT_LE(QJsonDocument(batch.body).toJson(QJsonDocument::Compact).size(), 2000);
    EXPECT_EQ(eventNames(collector.acceptedMessages()), (QStringList{"0", "1", "2", "3", "4", "5"}));
}

TEST_F(SegmentAnalyticsTest, FullQueueKeepsTheNewestMessages)
{
    SegmentConfiguration c = configuration();
    c.limits.maxQueuedEvents = 3;
    start(c);
    for (int i = 0; i < 5; ++i)
        track(QString::number(i));
    flush();
    EXPECT_EQ(eventNames(collector.acceptedMessages()), (QStringList{"2", "3", "4"}));
}

TEST_F(SegmentAnalyticsTest, QueueAndIdentitySurviveARestart)
{
    collector.failNextBatches(1, {500, {}});
    start();
    const QString anonymousId = client->anonymousId();
    track(QStringLiteral("before exit"));
    flush();
    EXPECT_EQ(client->queuedCount(), 1u);
    client.reset();
    fdn::testing::runUntilIdle(clock);

    start();
    EXPECT_EQ(client->anonymousId(), anonymousId);
    track(QStringLiteral("after start"));
    flush();
    EXPECT_EQ(eventNames(collector.acceptedMessages()), (QStringList{"before exit", "after start"}));
}

TEST_F(SegmentAnalyticsTest, MessagesWaitForTheSettingsAndPluginsMayDropThem)
{
    collector.setSettings(
        QJsonObject{{QStringLiteral("integrations"), QJsonObject{{QStringLiteral("Custom"), QJsonObject()}}}});
    // Tracked before the client even started: the plug-in sees the settings first.
    client = SegmentAnalytics::create(configuration(), fdn::mainExecutor(), clock);
    plugin = std::make_shared<RecordingPlugin>();
    client->add(plugin);
    track(QStringLiteral("early"));
    track(QStringLiteral("drop me"));
    flush();

    EXPECT_TRUE(plugin->attached);
    EXPECT_EQ(plugin->log, (QStringList{"settings", "early", "drop me"}));
    ASSERT_EQ(plugin->settings.size(), 1u);
    EXPECT_TRUE(
        plugin->settings[0].value(QStringLiteral("integrations")).toObject().contains(QStringLiteral("Custom")));
    EXPECT_EQ(eventNames(collector.acceptedMessages()), QStringList{"early"});
}

// Without an answer the client uses the settings of the last run, else the defaults; an answer
// over the size cap counts as no answer.
TEST_F(SegmentAnalyticsTest, UnavailableSettingsFallBackToTheLastKnownThenTheDefaults)
{
    collector.setSettings({}, 503);
    start();
    flush();
    ASSERT_FALSE(plugin->settings.empty());
    EXPECT_EQ(plugin->settings.back(),
              (QJsonObject{{"integrations", QJsonObject{{"Segment.io", QJsonObject{{"apiKey", kWriteKey}}}}}}));
    client.reset();
    fdn::testing::runUntilIdle(clock);

    const QJsonObject remote{{QStringLiteral("integrations"), QJsonObject{{QStringLiteral("Remote"), QJsonObject()}}}};
    collector.setSettings(remote);
    start();
    flush();
    EXPECT_EQ(plugin->settings.back(), remote);
    client.reset();
    fdn::testing::runUntilIdle(clock);

    SegmentConfiguration c = configuration();
    c.limits.maxResponseBytes = 1024;
    collector.setSettingsBody("{\"integrations\":{},\"padding\":\"" + QByteArray(64 * 1024, 'z') + "\"}");
    start(c);
    flush();
    EXPECT_EQ(plugin->settings.back(), remote);
}

// Settings answers that are not a JSON object count as no answer; events still go out.
TEST_F(SegmentAnalyticsTest, MalformedSettingsAnswersFallBackToTheDefaults)
{
    const QJsonObject defaults{{"integrations", QJsonObject{{"Segment.io", QJsonObject{{"apiKey", kWriteKey}}}}}};
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"truncated json", "{\"integrations\":{\"Actions Ampl"},
        {"array", "[{\"integrations\":{}}]"},
        {"html page", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
        {"empty", ""},
        {"text", "\"Actions Amplitude\""},
    };
    for (const auto& [name, body] : cases) {
        QTemporaryDir fresh;
        SegmentConfiguration c = configuration();
        c.storageDirectory = fresh.path();
        collector.setSettingsBody(body);
        start(c);
        track(QString::fromLatin1(name));
        flush();
        ASSERT_FALSE(plugin->settings.empty()) << name;
        EXPECT_EQ(plugin->settings.back(), defaults) << name;
        EXPECT_EQ(eventNames(collector.acceptedMessages()).last(), QLatin1String(name));
        client.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(SegmentAnalyticsTest, IdentifyAndResetChangeTheIdentityOfLaterMessagesOnly)
{
    start();
    const QString firstAnonymousId = client->anonymousId();
    track(QStringLiteral("anonymous"));
    client->identify(QStringLiteral("user-1"), QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.org")}});
    track(QStringLiteral("signed in"));
    client->identify(QJsonObject{{QStringLiteral("plan"), QStringLiteral("pro")}});
    client->reset();
    track(QStringLiteral("signed out"));
    flush();

    EXPECT_NE(client->anonymousId(), firstAnonymousId);
    EXPECT_EQ(plugin->resets, 1);
    const auto messages = collector.acceptedMessages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_FALSE(messages[0].contains(QStringLiteral("userId")));
    EXPECT_EQ(messages[1].value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    EXPECT_EQ(messages[1].value(QStringLiteral("userId")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(messages[1].value(QStringLiteral("traits")).toObject().value(QStringLiteral("email")).toString(),
              QStringLiteral("a@example.org"));
    EXPECT_EQ(messages[2].value(QStringLiteral("userId")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(messages[3].value(QStringLiteral("userId")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(messages[3].value(QStringLiteral("traits")).toObject().value(QStringLiteral("plan")).toString(),
              QStringLiteral("pro"));
    EXPECT_FALSE(messages[4].contains(QStringLiteral("userId")));
    EXPECT_EQ(messages[4].value(QStringLiteral("anonymousId")).toString(), client->anonymousId());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(messages[i].value(QStringLiteral("anonymousId")).toString(), firstAnonymousId);
}

TEST_F(SegmentAnalyticsTest, LifecycleMessagesTellInstallUpdateAndOpen)
{
    SegmentConfiguration c = configuration();
    c.trackApplicationLifecycleEvents = true;
    const auto run = [&](const QString& version) {
        c.application.version = version;
        start(c);
        flush();
        client.reset();
        fdn::testing::runUntilIdle(clock);
    };
    run(QStringLiteral("1.0"));
    run(QStringLiteral("1.0"));
    run(QStringLiteral("1.1"));

    const auto messages = collector.acceptedMessages();
    EXPECT_EQ(eventNames(messages),
              (QStringList{"Application Installed", "Application Opened", "Application Opened", "Application Updated",
                           "Application Opened"}));
    const QJsonObject updated = messages[3].value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(updated.value(QStringLiteral("previous_version")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(updated.value(QStringLiteral("version")).toString(), QStringLiteral("1.1"));
}

} // namespace
