#include "Telemetry/Service/sentry_log_forwarding.h"

#include "Foundation/testing/run.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/fake_system_log.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;
using fdn::LogLevel;

namespace {

const QString kLabel = QStringLiteral("com.vorela.ai-assistant.Playback");

TEST(SentryLogRateLimiter, FivePerKeyThenTheNextAdmittedReportsTheSuppressed)
{
    double now = 1000;
    SentryLogRateLimiter limiter([&] { return now; });
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(limiter.evaluate(kLabel, "stalled", LogLevel::warning).admitted);
    EXPECT_FALSE(limiter.evaluate(kLabel, "stalled", LogLevel::warning).admitted);

    now += 59.999;
    EXPECT_FALSE(limiter.evaluate(kLabel, "stalled", LogLevel::warning).admitted);
    now += 0.002;
    const auto admission = limiter.evaluate(kLabel, "stalled", LogLevel::error);
    EXPECT_TRUE(admission.admitted);
    EXPECT_EQ(admission.droppedCount, 2);
}

TEST(SentryLogRateLimiter, SixtyPerMinuteOverallButCriticalAlwaysPasses)
{
    double now = 0;
    SentryLogRateLimiter limiter([&] { return now; });
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(limiter.evaluate(kLabel, QString::number(i), LogLevel::warning).admitted);
    EXPECT_FALSE(limiter.evaluate(kLabel, "new", LogLevel::warning).admitted);
    EXPECT_EQ(limiter.pendingDropCount(kLabel, "new"), 1);

    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.evaluate(kLabel, "0", LogLevel::critical).admitted);
    // The suppressed record of "new" is reported by its next admitted record.
    const auto critical = limiter.evaluate(kLabel, "new", LogLevel::critical);
    EXPECT_TRUE(critical.admitted);
    EXPECT_EQ(critical.droppedCount, 1);
}

TEST(SentryLogRateLimiter, InjectedLimitsApply)
{
    double now = 0;
    SentryLogRateLimiter limiter([&] { return now; },
                                 {.perKeyLimit = 2, .globalLimit = 3, .windowSeconds = 10, .maxKeys = 8});
    EXPECT_TRUE(limiter.evaluate(kLabel, "a", LogLevel::warning).admitted);
    EXPECT_TRUE(limiter.evaluate(kLabel, "a", LogLevel::warning).admitted);
    EXPECT_FALSE(limiter.evaluate(kLabel, "a", LogLevel::warning).admitted);
    EXPECT_TRUE(limiter.evaluate(kLabel, "b", LogLevel::warning).admitted);
    EXPECT_FALSE(limiter.evaluate(kLabel, "c", LogLevel::warning).admitted);

    now = 10; // a time equal to the cut-off is still inside the window
    EXPECT_FALSE(limiter.evaluate(kLabel, "c", LogLevel::warning).admitted);
    now = 10.001;
    const auto a = limiter.evaluate(kLabel, "a", LogLevel::warning);
    EXPECT_TRUE(a.admitted);
    EXPECT_EQ(a.droppedCount, 1);
    EXPECT_EQ(limiter.evaluate(kLabel, "c", LogLevel::warning).droppedCount, 2);
}

// Which keys a full table gives up: the one forwarded longest ago, whatever order they came in.
TEST(SentryLogRateLimiter, FullTableDropsTheKeysForwardedLongestAgo)
{
    double now = 0;
    SentryLogRateLimiter limiter([&] { return now; },
                                 {.perKeyLimit = 5, .globalLimit = 100, .windowSeconds = 60, .maxKeys = 3});
    const auto forward = [&](const char* message, LogLevel level = LogLevel::warning) {
        now += 1;
        ASSERT_TRUE(limiter.evaluate(kLabel, message, level).admitted) << message;
    };
    const auto held = [&] {
        QStringList keys;
        for (const char* message : {"a", "b", "c", "d", "e", "f"}) {
            if (limiter.holdsKey(kLabel, message))
                keys << message;
        }
        return keys.join(',');
    };
    forward("a");
    forward("b");
    forward("c");
    forward("d");
    EXPECT_EQ(held(), "b,c,d");
    forward("b"); // b is now the latest; c goes next
    forward("e");
    EXPECT_EQ(held(), "b,d,e");
    forward("d", LogLevel::critical);
    forward("f");
    EXPECT_EQ(held(), "d,e,f");
    EXPECT_EQ(limiter.keyCount(), 3u);
}

TEST(SentryLogRateLimiter, FullTableDropsNeverForwardedKeysFirst)
{
    double now = 0;
    SentryLogRateLimiter limiter([&] { return now; },
                                 {.perKeyLimit = 5, .globalLimit = 2, .windowSeconds = 10, .maxKeys = 3});
    EXPECT_TRUE(limiter.evaluate(kLabel, "a", LogLevel::warning).admitted);
    EXPECT_TRUE(limiter.evaluate(kLabel, "b", LogLevel::warning).admitted);
    now = 1;
    EXPECT_FALSE(limiter.evaluate(kLabel, "x", LogLevel::warning).admitted);
    EXPECT_FALSE(limiter.evaluate(kLabel, "y", LogLevel::warning).admitted);
    // Refused records leave the table alone, over its cap or not.
    EXPECT_EQ(limiter.keyCount(), 4u);

    now = 11;
    EXPECT_TRUE(limiter.evaluate(kLabel, "c", LogLevel::warning).admitted);
    EXPECT_EQ(limiter.keyCount(), 3u);
    EXPECT_TRUE(limiter.holdsKey(kLabel, "a"));
    EXPECT_TRUE(limiter.holdsKey(kLabel, "b"));
    EXPECT_TRUE(limiter.holdsKey(kLabel, "c"));
    EXPECT_FALSE(limiter.holdsKey(kLabel, "x"));
}

// The order is by time, not by arrival: after the wall clock steps back, a key forwarded later
// can still be the oldest.
TEST(SentryLogRateLimiter, FullTableOrdersByTimeWhenTheClockStepsBack)
{
    double now = 100;
    SentryLogRateLimiter limiter([&] { return now; },
                                 {.perKeyLimit = 5, .globalLimit = 100, .windowSeconds = 60, .maxKeys = 2});
    EXPECT_TRUE(limiter.evaluate(kLabel, "a", LogLevel::warning).admitted);
    now = 50;
    EXPECT_TRUE(limiter.evaluate(kLabel, "b", LogLevel::warning).admitted);
    now = 101;
    EXPECT_TRUE(limiter.evaluate(kLabel, "c", LogLevel::warning).admitted);
    EXPECT_TRUE(limiter.holdsKey(kLabel, "a"));
    EXPECT_FALSE(limiter.holdsKey(kLabel, "b"));
    EXPECT_TRUE(limiter.holdsKey(kLabel, "c"));
}

TEST(SentryLogRateLimiter, ProductionTableCap)
{
    EXPECT_EQ(SentryLogRateLimiter().limits().maxKeys, 2048u);
}

class SentryLogHandlerTest : public ::testing::Test
{
protected:
    SentryLogHandlerTest() { LoggingSupport::LoggingConfiguration::setScrubbingEnabled(true); }
    ~SentryLogHandlerTest() override
    {
        dispatcher.reset();
        fdn::testing::runUntilIdle();
    }
    SentryLogHandler handler(const QString& label) { return SentryLogHandler(label, {}, sentry, limiter, dispatcher); }
    void log(SentryLogHandler& h, LogLevel level, const QString& message, const fdn::LogMetadata& metadata = {})
    {
        h.log(level, message, metadata, QStringLiteral("Playback"), "src/Playback/player.cpp", "play", 42);
    }

    double now = 0;
    std::shared_ptr<FakeSentryService> sentry = std::make_shared<FakeSentryService>();
    std::shared_ptr<SentryLogRateLimiter> limiter = std::make_shared<SentryLogRateLimiter>([this] { return now; });
    std::shared_ptr<SystemLog::FakeSystemLog> systemLog = std::make_shared<SystemLog::FakeSystemLog>();
    std::shared_ptr<SentryLogDispatcher> dispatcher = std::make_shared<SentryLogDispatcher>(systemLog,
                                                                                            &fdn::mainExecutor());
};

TEST_F(SentryLogHandlerTest, ForwardsWarningsAndAboveFromOrdinaryLabelsOnly)
{
    auto playback = handler(kLabel);
    playback.setLogLevel(LogLevel::trace);
    auto telemetry = handler(QStringLiteral("com.vorela.ai-assistant.telemetry.dictation"));
    auto excluded = handler(QStringLiteral("com.vorela.ai-assistant.SessionLogger"));
    log(playback, LogLevel::info, "info");
    log(playback, LogLevel::warning, "warning");
    log(playback, LogLevel::critical, "critical");
    log(telemetry, LogLevel::error, "loop");
    log(excluded, LogLevel::error, "excluded");
    fdn::testing::runUntilIdle();

    ASSERT_EQ(sentry->logs.size(), 2u);
    EXPECT_EQ(sentry->logs[0].level, SentryOperationalLogLevel::warning);
    EXPECT_EQ(sentry->logs[0].message, "warning");
    EXPECT_EQ(sentry->logs[1].level, SentryOperationalLogLevel::fatal);
}

TEST_F(SentryLogHandlerTest, AttributesCarrySourceAndMetadataButNeverTheErrorEntry)
{
    auto playback = handler(kLabel);
    log(playback, LogLevel::error, "failed",
        {{"error", fdn::LogMetadataValue("raw error text")},
         {"logger", fdn::LogMetadataValue("other")},
         {"voice", fdn::LogMetadataValue("amy")}});
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), 1u);
    const auto& attributes = sentry->logs[0].attributes;
    EXPECT_FALSE(attributes.contains("error"));
    EXPECT_EQ(attributes.at("logger"), AnalyticsValue::Scalar("other"));
    EXPECT_EQ(attributes.at("log.level"), AnalyticsValue::Scalar("error"));
    EXPECT_EQ(attributes.at("voice"), AnalyticsValue::Scalar("amy"));
    EXPECT_EQ(attributes.at("source.line"), AnalyticsValue::Scalar("42"));
    EXPECT_EQ(attributes.at("source.function"), AnalyticsValue::Scalar("play"));
    EXPECT_FALSE(attributes.contains("dropped_count"));
}

TEST_F(SentryLogHandlerTest, ScrubbedMessagesShareOneRateLimitKey)
{
    auto playback = handler(kLabel);
    for (int i = 0; i < 6; ++i)
        log(playback, LogLevel::warning, QStringLiteral("sign-in failed for user%1@example.com").arg(i));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), 5u);
    EXPECT_FALSE(sentry->logs[0].message.contains("example.com"));

    now += 61;
    log(playback, LogLevel::warning, "sign-in failed for someone@example.com");
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), 6u);
    EXPECT_EQ(sentry->logs[5].attributes.at("dropped_count"), AnalyticsValue::Scalar("1"));
}

TEST_F(SentryLogHandlerTest, LoneSurrogateDoesNotLetSecretsThrough)
{
    auto playback = handler(kLabel);
    const QString lone(QChar(0xD800));
    log(playback, LogLevel::error, lone + QStringLiteral(" password=x bob@example.com"),
        {{"home", fdn::LogMetadataValue(lone + QStringLiteral(" /home/bob/notes"))}});
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), 1u);
    EXPECT_EQ(sentry->logs[0].message, QStringLiteral("\uFFFD <secret> <email>"));
    EXPECT_EQ(sentry->logs[0].attributes.at("home"), AnalyticsValue::Scalar(QStringLiteral("\uFFFD <path>")));
}

TEST_F(SentryLogHandlerTest, FullQueueLosesItsOldestRecordWithOneSystemLogLine)
{
    // Nothing has drained yet: the drain task only starts when the test's executor runs.
    for (int i = 0; i <= int(SentryLogDispatcher::bufferCapacity); ++i) {
        dispatcher->enqueue(
            SentryLogDispatch{
                QStringLiteral("label.%1").arg(i), LogLevel::warning, QString::number(i), {}, {}, {}, 0, 0},
            sentry);
    }
    ASSERT_EQ(systemLog->entries().size(), 1u);
    EXPECT_EQ(systemLog->entries()[0].text, "SentryLogDispatcher: dropped or terminated dispatch for label.1024");
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), SentryLogDispatcher::bufferCapacity);
    EXPECT_EQ(sentry->logs.front().message, "1");
}

} // namespace
