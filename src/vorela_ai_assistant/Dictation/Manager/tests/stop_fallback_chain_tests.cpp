// The order of the stop's sources of text: the race's transcript, the on-device replay when that
// gave nothing or a replay is asked for, then the chunks' own text, and a forced finish only
// when even that cannot finish the session.
#include "Dictation/Manager/stop_fallback_chain_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using record_testing::KeptSessionLog;
using Op = FakeSTTSessionService::Operation;

struct ChainCase
{
    const char* name;
    // What the service's finish and its on-device replay answer.
    const char* finalText;
    bool replay;
    bool storedChunks;
    std::optional<QString> offlineText;
    bool finishFails;
    // The texts the session was asked to finish with, "(chunks)" for its chunks' own.
    QStringList finishes;
    bool replayed;
    bool forced;
    // The finish gave only the partial text heard before its final failed to come.
    bool partialsOnly = false;
};

class StopFallbackChainTest : public fdn::testing::FakeClockTest, public testing::WithParamInterface<ChainCase>
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    QCoro::Task<void> finish(std::optional<QString> text)
    {
        finishes << text.value_or(QStringLiteral("(chunks)"));
        if (finishFails)
            throw std::runtime_error("session not processing");
        co_return;
    }
    QCoro::Task<void> forceFinish()
    {
        ++forced;
        co_return;
    }

    void run(bool storedChunks)
    {
        StopFallbackChain::Steps steps;
        steps.finish = [this](std::optional<QString> text) { return finish(std::move(text)); };
        steps.forceFinish = [this] { return forceFinish(); };
        steps.storedChunks = [storedChunks] {
            std::vector<DictationChunkInfo> stored;
            if (storedChunks) {
                stored.emplace_back();
                stored.back().endTime = 2;
            }
            return stored;
        };
        const StopFallbackChain chain(stt, log, clock);
        source = runTask(chain.run(HeldChunkSends{}, 2.0, std::stop_token{}, std::move(steps)), clock);
    }

    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    QStringList finishes;
    bool finishFails = false;
    int forced = 0;
    StopFallbackChain::Source source = StopFallbackChain::Source::transcript;
};

TEST_P(StopFallbackChainTest, TheFirstSourceWithTextFinishesTheSession)
{
    const ChainCase& c = GetParam();
    stt->finalText = QString::fromUtf8(c.finalText);
    stt->replayRequired = c.replay;
    stt->finishGavePartials = c.partialsOnly;
    stt->offlineText = c.offlineText;
    finishFails = c.finishFails;
    run(c.storedChunks);
    EXPECT_EQ(finishes, c.finishes);
    EXPECT_EQ(stt->calls(Op::recoverOffline) > 0, c.replayed);
    EXPECT_EQ(forced, c.forced ? 1 : 0);
    EXPECT_EQ(log->first(QStringLiteral("Overriding partial transcript - forcing offline replay")).has_value(),
              c.replay);
    EXPECT_EQ(
        log->first(QStringLiteral("Final transcription missing - replaying the recording on the device")).has_value(),
        c.partialsOnly);
    EXPECT_EQ(
        log->first(QStringLiteral("Device replay gave nothing - typing the partial text, recording kept for Retry"))
            .has_value(),
        c.partialsOnly && finishes == QStringList{QString::fromUtf8(c.finalText)});
    // Only typed partials tell the user the text may be short of the recording.
    EXPECT_EQ(source == StopFallbackChain::Source::partialsOnly,
              c.partialsOnly && finishes == QStringList{QString::fromUtf8(c.finalText)} && !c.finishFails);
}

const QString chunks = QStringLiteral("(chunks)");

INSTANTIATE_TEST_SUITE_P(
    Sources, StopFallbackChainTest,
    testing::Values(
        ChainCase{"TheRacesTranscript",
                  "hello",
                  false,
                  true,
                  QStringLiteral("device"),
                  false,
                  {QStringLiteral("hello")},
                  false,
                  false},
        ChainCase{"AFailedFinishWithTheRacesTranscriptEndsTheChain",
                  "hello",
                  false,
                  true,
                  QStringLiteral("device"),
                  true,
                  {QStringLiteral("hello")},
                  false,
                  false},
        ChainCase{"NothingFromTheRaceGoesOnTheDevice",
                  "",
                  false,
                  true,
                  QStringLiteral("device"),
                  false,
                  {QStringLiteral("device")},
                  true,
                  false},
        ChainCase{"AReplayOverridesThePartialTranscript",
                  "partial",
                  true,
                  true,
                  QStringLiteral("full"),
                  false,
                  {QStringLiteral("full")},
                  true,
                  false},
        ChainCase{"AFailedFinishWithTheDevicesTextEndsTheChain",
                  "",
                  false,
                  true,
                  QStringLiteral("device"),
                  true,
                  {QStringLiteral("device")},
                  true,
                  false},
        // Partial text is not the recording's: the device hears it whole, and only when it hears
        // nothing are the partials typed.
        ChainCase{"PartialTextIsReplacedByTheDevicesText",
                  "partial",
                  false,
                  true,
                  QStringLiteral("device"),
                  false,
                  {QStringLiteral("device")},
                  true,
                  false,
                  true},
        ChainCase{"PartialTextIsTypedWhenTheDeviceHearsNothing",
                  "partial",
                  false,
                  true,
                  std::nullopt,
                  false,
                  {QStringLiteral("partial")},
                  true,
                  false,
                  true},
        ChainCase{"PartialTextIsTypedWithoutStoredChunks",
                  "partial",
                  false,
                  false,
                  QStringLiteral("device"),
                  false,
                  {QStringLiteral("partial")},
                  false,
                  false,
                  true},
        // Nothing was typed, so nothing may be incomplete.
        ChainCase{"PartialTextWhoseFinishFailsIsForced",
                  "partial",
                  false,
                  false,
                  std::nullopt,
                  true,
                  {QStringLiteral("partial")},
                  false,
                  true,
                  true},
        ChainCase{
            "NoTextOnTheDeviceFallsBackToTheChunks", "", false, true, QStringLiteral(""), false, {chunks}, true, false},
        ChainCase{
            "NoStoredChunksSkipTheDevice", "", false, false, QStringLiteral("device"), false, {chunks}, false, false},
        ChainCase{
            "WhenNothingCanFinishTheSessionItIsForced", "", false, false, std::nullopt, true, {chunks}, false, true}),
    [](const testing::TestParamInfo<ChainCase>& each) { return std::string(each.param.name); });

TEST(StopFallbackChainTimeoutTest, TheRaceGetsTwiceTheRecordingWithinTwentyAndOneHundredTwentySeconds)
{
    const std::vector<std::pair<double, double>> cases{{0, 20}, {5, 20}, {15, 30}, {60, 120}, {300, 120}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_DOUBLE_EQ(StopFallbackChain::raceTimeout(seconds), expected) << seconds;
}

// A loaded machine: the service's final may come late or never, and the on-device recognizer is
// not loaded yet when the stop comes. The recording ends at 2 s (an 8 s replay budget).
struct SlowMachineCase
{
    const char* name;
    // The service's finish ends after this; it fails (asking for the replay) unless `finalText`.
    int finishSeconds;
    const char* finalText;
    int loadSeconds;
    int recognitionSeconds;
    QStringList finishes;
    int loads;
    // Seconds from the stop to the session's finish.
    int endedSeconds;
    StopFallbackChain::Source source = StopFallbackChain::Source::transcript;
};

class StopFallbackChainSlowMachineTest : public fdn::testing::FakeClockTest,
                                         public testing::WithParamInterface<SlowMachineCase>
{
protected:
    // A recognizer given up on goes on to its end, as a real one does on its own thread.
    void TearDown() override
    {
        for (int second = 0; second < 120; ++second) {
            clock.advance(std::chrono::seconds(1));
            runUntilIdle(clock);
        }
    }

    QCoro::Task<void> finish(std::optional<QString> text)
    {
        finishes << text.value_or(QStringLiteral("(chunks)"));
        endedAt = clock.continuousNow();
        co_return;
    }

    std::shared_ptr<FakeSTTSessionService> stt = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    QStringList finishes;
    fdn::ContinuousInstant endedAt;
};

TEST_P(StopFallbackChainSlowMachineTest, TheRecognizersLoadIsNotTakenFromTheReplaysTime)
{
    const SlowMachineCase& c = GetParam();
    stt->onDevice.clock = &clock;
    stt->onDevice.load = std::chrono::seconds(c.loadSeconds);
    stt->onDevice.recognition = std::chrono::seconds(c.recognitionSeconds);
    stt->finishDelay = std::chrono::seconds(c.finishSeconds);
    if (c.finalText) {
        stt->finalText = QString::fromUtf8(c.finalText);
    } else {
        // As the service does with a final that failed: the whole recording is replayed.
        stt->failures[Op::finish] = std::make_exception_ptr(STTError::timeout());
        stt->replayRequired = true;
    }
    stt->offlineText = QStringLiteral("recovered words");
    StopFallbackChain::Steps steps;
    steps.finish = [this](std::optional<QString> text) { return finish(std::move(text)); };
    steps.forceFinish = []() -> QCoro::Task<void> { co_return; };
    steps.storedChunks = [] {
        std::vector<DictationChunkInfo> stored(1);
        stored.back().endTime = 2;
        return stored;
    };
    const fdn::ContinuousInstant stopped = clock.continuousNow();
    const StopFallbackChain chain(stt, log, clock);
    const StopFallbackChain::Source source = runTask(
        chain.run(HeldChunkSends{}, 2.0, std::stop_token{}, std::move(steps)), clock);
    EXPECT_EQ(finishes, c.finishes);
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(stt->onDevice.loads, c.loads);
    EXPECT_EQ(endedAt - stopped, std::chrono::seconds(c.endedSeconds));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopFallbackChainSlowMachineTest,
    testing::Values(
        // Loaded while the final was awaited: the replay has its whole budget for the words.
        SlowMachineCase{"ALateFinalAndASlowLoad", 8, nullptr, 3, 6, {QStringLiteral("recovered words")}, 1, 14},
        SlowMachineCase{"AFinalInTimeLoadsNothing", 1, "hello", 3, 6, {QStringLiteral("hello")}, 0, 1},
        // Still hearing at its budget's end: slow, not stuck, it is given the time to end.
        SlowMachineCase{
            "ARecognitionSlowerThanItsBudget", 8, nullptr, 3, 9, {QStringLiteral("recovered words")}, 1, 17},
        SlowMachineCase{"ARecognitionPastTheCeiling",
                        8,
                        nullptr,
                        0,
                        40,
                        {QStringLiteral("(chunks)")},
                        1,
                        38,
                        StopFallbackChain::Source::replayOutOfTime},
        // The final failed at once: the load had not begun, and is given up at its own bound.
        SlowMachineCase{"ALoadLongerThanItsBound",
                        0,
                        nullptr,
                        9,
                        1,
                        {QStringLiteral("(chunks)")},
                        1,
                        8,
                        StopFallbackChain::Source::replayOutOfTime}),
    [](const testing::TestParamInfo<SlowMachineCase>& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace vorela
