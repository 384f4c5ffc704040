#include "OnlineServices/CrashReporting/sentry_bridge.h"
#include "OnlineServices/CrashReporting/testing/envelope_collector.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Platform {
namespace {

TEST(SentryDsnTest, ParsesEndpointAndKey)
{
    const struct
    {
        const char* text;
        bool valid;
        const char* url;
    } cases[] = {
        {"https://abc123@o1.ingest.example.com/4507", true, "https://o1.ingest.example.com/api/4507/envelope/"},
        {"http://key@127.0.0.1:9000/sub/path/7", true, "http://127.0.0.1:9000/sub/path/api/7/envelope/"},
        {"https://o1.ingest.example.com/4507", false, ""},
        {"https://abc@o1.ingest.example.com/", false, ""},
        {"not a url", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const auto dsn = SentryDsn::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(dsn.has_value(), c.valid) << c.text;
        if (dsn) {
            EXPECT_EQ(dsn->envelopeUrl().toString(), QString::fromUtf8(c.url)) << c.text;
        }
    }
    const auto dsn = SentryDsn::parse(QStringLiteral("https://pub:secret@host.example/12"));
    ASSERT_TRUE(dsn);
    const QByteArray auth = dsn->authHeader(QStringLiteral("client/1"));
    EXPECT_TRUE(auth.startsWith("Sentry sentry_version=7,"));
    EXPECT_TRUE(auth.contains("sentry_key=pub"));
    EXPECT_FALSE(auth.contains("secret"));
}

TEST(SentryEnvelopeTest, ParsesItemsWithAndWithoutLength)
{
    const QByteArray data = "{\"event_id\":\"ab\"}\n"
                            "{\"type\":\"event\",\"length\":12}\n{\"a\":\"x\\ny\"}\n"
                            "{\"type\":\"log\"}\n{\"items\":[]}\n";
    const auto envelope = parseEnvelope(data);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->items.size(), 2u);
    EXPECT_EQ(envelope->items[0].payload.value("a").toString(), QStringLiteral("x\ny"));
    EXPECT_EQ(envelope->items[1].header.value("type").toString(), QStringLiteral("log"));
    EXPECT_FALSE(parseEnvelope("{\"type\":\"event\",\"length\":99}\n{}"));
}

class SentryClientTest : public ::testing::Test
{
protected:
    std::shared_ptr<SentryClient> start(const std::function<void(SentryOptions&)>& more = {}, double random = 0.0)
    {
        auto client = SentryClient::create(nullptr, [random] { return random; });
        startSentry(*client, [&](SentryOptions& options) {
            options.dsn = collector.dsn();
            options.environment = QStringLiteral("development");
            options.releaseName = QStringLiteral("app@1.0+7");
            if (more)
                more(options);
        });
        return client;
    }

    EnvelopeItem onlyItem(std::size_t index = 0)
    {
        const auto all = collector.envelopes();
        EXPECT_GT(all.size(), index);
        if (all.size() <= index || all[index].items.size() != 1)
            return {};
        return all[index].items[0];
    }

    EnvelopeCollector collector;
};

TEST_F(SentryClientTest, MessageReachesTheEnvelopeEndpointWithScope)
{
    auto client = start();
    client->configureScope([](SentryScope& scope) { scope.setTag("bundle_id", "com.vorela"); });
    client->setUser(SentryUser{"u1", QStringLiteral("a@example.com"), std::nullopt});
    const auto id = captureSentryMessage(*client, QStringLiteral("hello"), [](SentryScope& scope) {
        scope.setTag("area", "tts");
        scope.setExtra("count", 3);
    });
    ASSERT_TRUE(id);
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    const Envelope envelope = collector.envelopes()[0];
    EXPECT_EQ(envelope.projectId, QStringLiteral("42"));
    EXPECT_TRUE(envelope.authHeader.contains("sentry_key=publickey"));
    EXPECT_EQ(envelope.header.value("event_id").toString(), *id);
    const EnvelopeItem item = onlyItem();
    EXPECT_EQ(item.header.value("type").toString(), QStringLiteral("event"));
    const QJsonObject& event = item.payload;
    EXPECT_EQ(event.value("event_id").toString(), *id);
    EXPECT_EQ(event["message"]["formatted"].toString(), QStringLiteral("hello"));
    EXPECT_EQ(event["level"].toString(), QStringLiteral("info"));
    EXPECT_EQ(event["tags"]["area"].toString(), QStringLiteral("tts"));
    EXPECT_EQ(event["tags"]["bundle_id"].toString(), QStringLiteral("com.vorela"));
    EXPECT_EQ(event["extra"]["count"].toInt(), 3);
    EXPECT_EQ(event["user"]["id"].toString(), QStringLiteral("u1"));
    EXPECT_EQ(event["release"].toString(), QStringLiteral("app@1.0+7"));
    EXPECT_EQ(event["environment"].toString(), QStringLiteral("development"));
    // The stack of the capturing thread; module names only, never paths.
    const QJsonArray threads = event["threads"]["values"].toArray();
    ASSERT_EQ(threads.size(), 1);
    EXPECT_TRUE(threads[0]["main"].toBool());
    for (const QJsonValue& frame : threads[0]["stacktrace"]["frames"].toArray())
        EXPECT_FALSE(frame["package"].toString().contains(QLatin1Char('/')));

    // The scope block changed only that one event.
    client->captureMessage(QStringLiteral("second"));
    ASSERT_TRUE(collector.waitForEnvelopes(2));
    EXPECT_FALSE(onlyItem(1).payload["tags"].toObject().contains("area"));
}

TEST_F(SentryClientTest, ErrorsCarryTheErrorObjectAndHooksCanDrop)
{
    std::atomic<int> hookCalls = 0;
    auto client = start([&](SentryOptions& options) {
        setSentryBeforeSendHooks(options,
                                 [&](SentryEvent event) -> std::optional<SentryEvent> {
                                     ++hookCalls;
                                     EXPECT_TRUE(event.error.has_value() || event.message.has_value());
                                     if (event.message == QStringLiteral("drop me"))
                                         return std::nullopt;
                                     return event;
                                 },
                                 {}, {});
    });
    EXPECT_EQ(captureSentryMessage(*client, QStringLiteral("drop me"), {}), std::nullopt);
    captureSentryError(*client, SentryError{"AuthError", 17020, "expired"}, {});
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    EXPECT_EQ(hookCalls, 2);
    const QJsonObject event = onlyItem().payload;
    EXPECT_EQ(event["level"].toString(), QStringLiteral("error"));
    EXPECT_EQ(event["exception"]["values"][0]["type"].toString(), QStringLiteral("AuthError"));
    EXPECT_EQ(event["exception"]["values"][0]["value"].toString(), QStringLiteral("Code: 17020"));
    EXPECT_EQ(collector.envelopes().size(), 1u);
}

TEST_F(SentryClientTest, FeedbackKeepsAbsentNameAndEmailAbsent)
{
    auto client = start();
    captureSentryFeedback(*client, QStringLiteral("It crashed"), std::nullopt, std::nullopt);
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    const EnvelopeItem item = onlyItem();
    EXPECT_EQ(item.header.value("type").toString(), QStringLiteral("feedback"));
    const QJsonObject feedback = item.payload["contexts"]["feedback"].toObject();
    EXPECT_EQ(feedback.value("message").toString(), QStringLiteral("It crashed"));
    EXPECT_EQ(feedback.value("source").toString(), QStringLiteral("custom"));
    EXPECT_FALSE(feedback.contains("name"));
    EXPECT_FALSE(feedback.contains("contact_email"));
    EXPECT_FALSE(feedback.contains("associated_event_id"));
}

TEST_F(SentryClientTest, LogChannelSendsTypedAttributesWhenEnabled)
{
    auto off = SentryClient::create();
    off->start([&](SentryOptions& options) { options.dsn = collector.dsn(); });
    EXPECT_FALSE(off->log(SentryLevel::error, QStringLiteral("nope")));

    auto client = start([](SentryOptions& options) {
        options.enableLogs = true;
        options.beforeSendLog = [](SentryLog entry) -> std::optional<SentryLog> {
            if (entry.body.startsWith(QStringLiteral("telemetry.")))
                return std::nullopt;
            return entry;
        };
    });
    EXPECT_FALSE(client->log(SentryLevel::info, QStringLiteral("telemetry.echo")));
    EXPECT_TRUE(
        client->log(SentryLevel::warning, QStringLiteral("disk low"),
                    {{"free_mb", qint64(12)}, {"ratio", 0.5}, {"ok", false}, {"volume", QStringLiteral("home")}}));
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    const EnvelopeItem item = onlyItem();
    EXPECT_EQ(item.header.value("type").toString(), QStringLiteral("log"));
    EXPECT_EQ(item.header.value("item_count").toInt(), 1);
    const QJsonObject entry = item.payload["items"][0].toObject();
    EXPECT_EQ(entry["body"].toString(), QStringLiteral("disk low"));
    EXPECT_EQ(entry["level"].toString(), QStringLiteral("warn"));
    EXPECT_EQ(entry["attributes"]["free_mb"]["type"].toString(), QStringLiteral("integer"));
    EXPECT_EQ(entry["attributes"]["ratio"]["type"].toString(), QStringLiteral("double"));
    EXPECT_EQ(entry["attributes"]["ok"]["type"].toString(), QStringLiteral("boolean"));
    EXPECT_EQ(entry["attributes"]["volume"]["value"].toString(), QStringLiteral("home"));
}

TEST_F(SentryClientTest, TransactionsAreSampledFinishedOnceAndFiltered)
{
    auto unsampled = start();
    auto quiet = unsampled->startTransaction(QStringLiteral("x"), QStringLiteral("app.launch"));
    EXPECT_FALSE(quiet->isSampled());

    auto client = SentryClient::create(nullptr, [] { return 0.1; });
    client->start([&](SentryOptions& options) {
        options.dsn = collector.dsn();
        options.tracesSampleRate = 0.25;
        options.beforeSendSpan = [](SentrySpan span) -> std::optional<SentrySpan> {
            if (span.operation != QStringLiteral("dictation.session"))
                return std::nullopt;
            return span;
        };
    });
    auto dropped = client->startTransaction(QStringLiteral("other"), QStringLiteral("ui.load"));
    dropped->finish(SentrySpanStatus::ok);
    auto transaction = client->startTransaction(QStringLiteral("dictation"), QStringLiteral("dictation.session"));
    ASSERT_TRUE(transaction->isSampled());
    transaction->setTag("feature_area", "dictation");
    transaction->setData("words", 12);
    transaction->setMeasurement("memory", 80.5, SentryMeasurementUnit::megabyte);
    transaction->finish(SentrySpanStatus::deadlineExceeded);
    transaction->finish(SentrySpanStatus::ok);
    transaction->setTag("late", "ignored");
    quiet->finish(SentrySpanStatus::ok);
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    client->captureMessage(QStringLiteral("marker"));
    ASSERT_TRUE(collector.waitForEnvelopes(2));
    const QJsonObject payload = onlyItem().payload;
    EXPECT_EQ(payload["type"].toString(), QStringLiteral("transaction"));
    EXPECT_EQ(payload["transaction"].toString(), QStringLiteral("dictation"));
    EXPECT_EQ(payload["contexts"]["trace"]["op"].toString(), QStringLiteral("dictation.session"));
    EXPECT_EQ(payload["contexts"]["trace"]["status"].toString(), QStringLiteral("deadline_exceeded"));
    EXPECT_EQ(payload["contexts"]["trace"]["data"]["words"].toInt(), 12);
    EXPECT_EQ(payload["tags"]["feature_area"].toString(), QStringLiteral("dictation"));
    EXPECT_FALSE(payload["tags"].toObject().contains("late"));
    EXPECT_EQ(payload["measurements"]["memory"]["unit"].toString(), QStringLiteral("megabyte"));
    EXPECT_EQ(collector.envelopes().size(), 2u);
}

TEST_F(SentryClientTest, WithoutAValidDsnNothingIsSent)
{
    auto client = SentryClient::create();
    client->start([](SentryOptions& options) { options.dsn = QStringLiteral("$(SENTRY_DSN)"); });
    EXPECT_FALSE(client->isEnabled());
    EXPECT_EQ(captureSentryMessage(*client, QStringLiteral("x"), {}), std::nullopt);
    EXPECT_FALSE(client->startTransaction(QStringLiteral("t"), QStringLiteral("app.launch"))->isSampled());
    EXPECT_TRUE(client->flush(std::chrono::milliseconds(10)));
}

TEST_F(SentryClientTest, FlushWaitsForDeliveryAndHonoursRateLimits)
{
    auto client = start();
    collector.setResponse(429, "3600");
    client->captureMessage(QStringLiteral("first"));
    std::atomic<int> flushed = -1;
    std::thread waiter([&] { flushed = client->flush(std::chrono::seconds(5)) ? 1 : 0; });
    while (flushed < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    waiter.join();
    EXPECT_EQ(flushed, 1);
    ASSERT_EQ(collector.envelopes().size(), 1u);
    // The service asked us to hold back: nothing more goes out meanwhile.
    client->captureMessage(QStringLiteral("second"));
    EXPECT_TRUE(client->flush(std::chrono::milliseconds(100)));
    EXPECT_FALSE(collector.waitForEnvelopes(2, std::chrono::milliseconds(200)));
}

} // namespace
} // namespace Platform
