#include "Dictation/PillPeriphery/punctuation_nudge_service.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

TEST(PunctuationNudgeDetection, FindsTypedOrSwappedMarksOnly)
{
    struct Case
    {
        const char* before;
        const char* after;
        std::optional<QChar> expected;
    };
    const Case cases[] = {
        {"hello world", "hello, world", QChar(u',')},
        {"Hello world", "hello world.", QChar(u'.')},
        {"hello world", "hello there.", std::nullopt},
        {"hello, world", "hello. world", QChar(u'.')},
        {"pi is 3,14", "pi is 3.14", std::nullopt},
        {"what", "what?!", QChar(u'?')},
        {"what", "what ", std::nullopt},
        {"what", "what;", std::nullopt},
        {"wait what", "what wait!", QChar(u'!')},
        {"hello, world", "hello, world", std::nullopt},
        {"a, b, c", "a. b. c", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QChar> found = insertedPunctuation(QString::fromUtf8(c.before), QString::fromUtf8(c.after));
        if (!found)
            found = replacedPunctuation(QString::fromUtf8(c.before), QString::fromUtf8(c.after));
        EXPECT_EQ(found, c.expected) << c.before << " -> " << c.after;
    }
}

TEST(PunctuationNudgeDetection, TheMessageNamesTheSpokenWord)
{
    EXPECT_EQ(punctuationNudgeMessage(u'?'), QStringLiteral("Next time, just say \"question mark\" while dictating."));
    EXPECT_EQ(punctuationNudgeMessage(u','), QStringLiteral("Next time, just say \"comma\" while dictating."));
    EXPECT_EQ(punctuationNudgeMessage(u';'), std::nullopt);
}

class RecordingPresenter final : public PunctuationNudgePresenting
{
public:
    void present(const QString& message) override { messages << message; }
    QStringList messages;
};

class PunctuationNudgeServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        fdn::UserDefaults::resetForTesting();
        defaults = fdn::UserDefaults::suite(QStringLiteral("punctuation-nudge-test"));
        ASSERT_NE(defaults, nullptr);
        for (const QString& key : defaults->persistedKeys())
            defaults->remove(key);
        service = makeService();
    }
    void TearDown() override
    {
        service->stopObserving();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<PunctuationNudgeService> makeService()
    {
        PunctuationNudgeService::Dependencies deps;
        deps.liveEditStreamFactory = [this] {
            auto [stream, continuation] = fdn::makeStream<LiveEdit>();
            edits.emplace(std::move(continuation));
            return std::move(stream);
        };
        deps.presenter = presenter;
        deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
        deps.userIdProvider = [this] { return userId; };
        deps.defaults = defaults;
        deps.clock = &clock;
        return PunctuationNudgeService::create(std::move(deps));
    }

    void edit(const char* baseline, const char* edited, std::optional<QString> session = QStringLiteral("s1"))
    {
        edits->yield(LiveEdit{QString::fromUtf8(baseline), QString::fromUtf8(edited), std::move(session)});
        fdn::testing::runUntilIdle(clock);
    }
    void settle()
    {
        clock.advance(1500ms);
        fdn::testing::runUntilIdle(clock);
    }
    bool logged(const QString& text) const
    {
        for (const QString& line : logLines->lines())
            if (line.contains(text))
                return true;
        return false;
    }

    std::shared_ptr<fdn::testing::CapturedLogLines> logLines = fdn::testing::processLogLines();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<fdn::UserDefaults> defaults;
    std::optional<QString> userId = QStringLiteral("user-a");
    std::optional<fdn::StreamContinuation<LiveEdit>> edits;
    std::shared_ptr<PunctuationNudgeService> service;
};

TEST_F(PunctuationNudgeServiceTest, ASettledCommaIsNudgedCountedAndReported)
{
    service->startObserving();
    edit("hello world", "hello, world");
    clock.advance(1400ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(presenter->messages.isEmpty());
    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);

    ASSERT_EQ(presenter->messages.size(), 1);
    EXPECT_TRUE(presenter->messages.front().contains(QStringLiteral("\"comma\"")));
    EXPECT_EQ(defaults->integer(QStringLiteral("punctuationNudgeShownCount.user-a")), 1);
    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& event = telemetry->events.front();
    EXPECT_EQ(event.name().rawValue, "dictation.punctuation_nudge.shown");
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.sessionId(), std::nullopt);
    EXPECT_EQ(event.attributes().at("dictation.punctuation_nudge.symbol"), TelemetryValue(","));
    EXPECT_EQ(event.attributes().at("dictation.punctuation_nudge.trigger_kind"), TelemetryValue("punctuation"));
    EXPECT_EQ(event.attributes().at("dictation.punctuation_nudge.server_session_id"), TelemetryValue("s1"));
    EXPECT_TRUE(logged(QStringLiteral("Nudge shown (mark=,, lifetime count=1)")));
    // The log names the mark, never the user's text.
    for (const QString& line : logLines->lines())
        EXPECT_FALSE(line.contains(QStringLiteral("hello"))) << line.toStdString();
}

TEST_F(PunctuationNudgeServiceTest, OnlyTheLastEditOfABurstIsEvaluated)
{
    service->startObserving();
    edit("hello world", "hello, world");
    clock.advance(1000ms);
    fdn::testing::runUntilIdle(clock);
    edit("hello world", "hello there");
    settle();
    EXPECT_TRUE(presenter->messages.isEmpty());
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(PunctuationNudgeServiceTest, OncePerSessionUntilObservationRestarts)
{
    service->startObserving();
    edit("hello world", "hello, world");
    settle();
    edit("what", "what?");
    settle();
    EXPECT_EQ(presenter->messages.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("Skipped: already nudged this session")));

    edit("what", "what?", QStringLiteral("s2"));
    settle();
    EXPECT_EQ(presenter->messages.size(), 2);

    service->stopObserving();
    service->startObserving();
    edit("what", "what?");
    settle();
    EXPECT_EQ(presenter->messages.size(), 3);
}

TEST_F(PunctuationNudgeServiceTest, TheLifetimeCapHoldsPerUserAcrossRestarts)
{
    service->startObserving();
    for (const char* session : {"s1", "s2", "s3", "s4"}) {
        edit("hello world", "hello, world", QString::fromUtf8(session));
        settle();
    }
    EXPECT_EQ(presenter->messages.size(), 3);
    EXPECT_TRUE(logged(QStringLiteral("Skipped: lifetime cap reached")));

    // A new process reads the count back from the file.
    service->stopObserving();
    fdn::UserDefaults::resetForTesting();
    service = makeService();
    service->startObserving();
    edit("hello world", "hello, world", QStringLiteral("s5"));
    settle();
    EXPECT_EQ(presenter->messages.size(), 3);
    EXPECT_EQ(defaults->integer(QStringLiteral("punctuationNudgeShownCount.user-a")), 3);

    userId = QStringLiteral("user-b");
    edit("hello world", "hello, world", QStringLiteral("s6"));
    settle();
    EXPECT_EQ(presenter->messages.size(), 4);

    userId.reset();
    edit("hello world", "hello, world", QStringLiteral("s7"));
    settle();
    EXPECT_EQ(presenter->messages.size(), 5);
    EXPECT_EQ(defaults->integer(QStringLiteral("punctuationNudgeShownCount.anonymous")), 1);
}

TEST_F(PunctuationNudgeServiceTest, AStoredCountOfAnotherTypeCountsAsNone)
{
    defaults->set(PunctuationNudgeService::countKey(userId), QJsonValue(QStringLiteral("many")));
    service->startObserving();
    edit("hello world", "hello world.");
    settle();
    EXPECT_EQ(presenter->messages.size(), 1);
    EXPECT_EQ(defaults->integer(QStringLiteral("punctuationNudgeShownCount.user-a")), 1);
}

TEST_F(PunctuationNudgeServiceTest, StoppingCancelsThePendingEvaluation)
{
    service->startObserving();
    edit("hello world", "hello, world");
    service->stopObserving();
    settle();
    EXPECT_TRUE(presenter->messages.isEmpty());
    EXPECT_FALSE(defaults->contains(QStringLiteral("punctuationNudgeShownCount.user-a")));
}

} // namespace
} // namespace vorela
