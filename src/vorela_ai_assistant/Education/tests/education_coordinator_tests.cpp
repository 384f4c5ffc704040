#include "Education/education_coordinator.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;

namespace {

using Step = EducationStep;
using Event = EducationCoordinator::EducationEvent;

struct FakePill final : PillEducationControlProtocol
{
    std::vector<QString> calls;
    void setEducationMode(bool enabled) override
    {
        calls.push_back(enabled ? QStringLiteral("education on") : QStringLiteral("education off"));
    }
    void setPillModeOverride(std::optional<DictationFlow::DictationPillMode> mode) override
    {
        calls.push_back(mode ? QStringLiteral("override") : QStringLiteral("no override"));
    }
    fdn::AsyncStream<std::optional<PillPlacement>> placementUpdates() override
    {
        return fdn::makeStream<std::optional<PillPlacement>>().stream;
    }
};

struct FakeDictation final : EducationDictationMonitorProtocol
{
    std::optional<fdn::StreamContinuation<EducationDictationEvent>> continuation;
    fdn::AsyncStream<EducationDictationEvent> events() override
    {
        auto [stream, made] = fdn::makeStream<EducationDictationEvent>();
        continuation = made;
        return std::move(stream);
    }
};

struct RecordingTracker final : EducationAnalyticsTracking
{
    std::vector<QString> calls;
    static QString name(Step step) { return educationStepAnalyticsName(step).value_or(QStringLiteral("?")); }
    void trackStarted(Step s) override { calls.push_back(u"started "_qs + name(s)); }
    void trackTooltipShown(Step s) override { calls.push_back(u"tooltip "_qs + name(s)); }
    void trackClosePressed(Step s) override { calls.push_back(u"close "_qs + name(s)); }
    void trackHotkeyPressed() override { calls.push_back(u"hotkey"_qs); }
    void trackDictationFinished() override { calls.push_back(u"dictation finished"_qs); }
    void trackCompleted() override { calls.push_back(u"completed"_qs); }
    void trackCancelled(Step s) override { calls.push_back(u"cancelled "_qs + name(s)); }
};

struct Run : fdn::testing::FakeClockTest
{
    std::shared_ptr<FakePill> pill = std::make_shared<FakePill>();
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
    std::shared_ptr<EducationCoordinator> coordinator = std::make_shared<EducationCoordinator>(pill, dictation, tracker,
                                                                                               &clock);
    fdn::testing::Collection<Step> seen;
    int finishedCalls = 0;

    void begin()
    {
        coordinator->onFinished = [this] { ++finishedCalls; };
        seen = fdn::testing::collect(coordinator->start(), fdn::mainExecutor());
        settle();
    }
    void TearDown() override { seen.cancel(); }
    static void settle() { fdn::testing::runUntilIdle(); }
    void send(Event event)
    {
        coordinator->send(event);
        settle();
    }
    void dictate(EducationDictationEvent event)
    {
        dictation->continuation->yield(event);
        settle();
    }
};

struct TransitionCase
{
    Step from;
    Event event;
    std::optional<Step> to;
};

class Transitions : public ::testing::TestWithParam<TransitionCase>
{
};

TEST_P(Transitions, FollowTheTable)
{
    const TransitionCase& c = GetParam();
    EXPECT_EQ(EducationCoordinator::transition(c.from, c.event), c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(TransitionCase{Step::pillHighlight, Event::xTapped, Step::suggestApp},
                      TransitionCase{Step::pillHighlight, Event::dictationStarted, Step::finished},
                      TransitionCase{Step::pillHighlight, Event::dictationFinished, std::nullopt},
                      TransitionCase{Step::suggestApp, Event::timeoutFired, Step::suggestDictation},
                      TransitionCase{Step::suggestDictation, Event::dictationStarted, Step::dictationWait},
                      TransitionCase{Step::suggestDictation, Event::xTapped, Step::ready},
                      TransitionCase{Step::suggestDictation, Event::timeoutFired, Step::finished},
                      TransitionCase{Step::dictationWait, Event::xTapped, std::nullopt},
                      TransitionCase{Step::dictationWait, Event::timeoutFired, std::nullopt},
                      TransitionCase{Step::dictationWait, Event::dictationStarted, std::nullopt},
                      TransitionCase{Step::dictationWait, Event::dictationFinished, Step::ready},
                      TransitionCase{Step::dictationWait, Event::escPressed, Step::finished},
                      TransitionCase{Step::ready, Event::dictationStarted, std::nullopt},
                      TransitionCase{Step::ready, Event::timeoutFired, Step::finished},
                      TransitionCase{Step::finished, Event::escPressed, std::nullopt}));

// Nobody dictated: the guide ends without saying "You're ready", and nothing counts as completed.
TEST_F(Run, EveryStepTimingOutEndsTheGuideWithoutTheReadyCardWithThePillReleased)
{
    begin();
    EXPECT_EQ(seen.values(), std::vector<Step>{Step::pillHighlight});
    EXPECT_EQ(pill->calls, (std::vector<QString>{u"override"_qs, u"education on"_qs}));
    clock.advance(15s);
    settle();
    clock.advance(5s);
    settle();
    clock.advance(15s);
    settle();
    clock.advance(15s);
    settle();
    EXPECT_EQ(seen.values(),
              (std::vector<Step>{Step::pillHighlight, Step::suggestApp, Step::suggestDictation, Step::finished}));
    EXPECT_TRUE(seen.ended());
    EXPECT_EQ(tracker->calls,
              (std::vector<QString>{u"started spotlight"_qs, u"tooltip spotlight"_qs, u"tooltip open_app"_qs,
                                    u"tooltip shortcut_hint"_qs}));
    EXPECT_EQ(pill->calls.back(), u"no override"_qs);
    EXPECT_EQ(finishedCalls, 1);
    // Once per coordinator.
    auto again = coordinator->start();
    auto next = [&again]() -> QCoro::Task<std::optional<Step>> { co_return co_await again.next(); };
    EXPECT_EQ(fdn::testing::runTask(next()), std::nullopt);
}

TEST_F(Run, TheGuidedPathWaitsForTheRecordingWithoutATimer)
{
    begin();
    send(Event::xTapped);
    send(Event::xTapped);
    dictate(EducationDictationEvent::started);
    EXPECT_EQ(coordinator->currentStep(), Step::dictationWait);
    clock.advance(60s);
    send(Event::xTapped);
    EXPECT_EQ(coordinator->currentStep(), Step::dictationWait);
    dictate(EducationDictationEvent::recordingEnded);
    EXPECT_EQ(coordinator->currentStep(), Step::ready);
    EXPECT_EQ(tracker->calls,
              (std::vector<QString>{u"started spotlight"_qs, u"tooltip spotlight"_qs, u"close spotlight"_qs,
                                    u"tooltip open_app"_qs, u"tooltip shortcut_hint"_qs, u"hotkey"_qs,
                                    u"dictation finished"_qs, u"tooltip success"_qs}));
    send(Event::escPressed);
    EXPECT_EQ(tracker->calls.back(), u"cancelled success"_qs);
    EXPECT_TRUE(seen.ended());
}

TEST_F(Run, DictatingDuringTheSpotlightEndsTheRunCompleted)
{
    begin();
    dictate(EducationDictationEvent::recordingEnded);
    EXPECT_EQ(coordinator->currentStep(), Step::pillHighlight);
    dictate(EducationDictationEvent::started);
    EXPECT_EQ(coordinator->currentStep(), Step::finished);
    EXPECT_EQ(tracker->calls,
              (std::vector<QString>{u"started spotlight"_qs, u"tooltip spotlight"_qs, u"hotkey"_qs, u"completed"_qs}));
    EXPECT_EQ(pill->calls.back(), u"no override"_qs);
}

TEST_F(Run, AStopFromOutsideReportsTheStepCancelledAndSkipsTheFinishCallback)
{
    begin();
    send(Event::xTapped);
    send(Event::xTapped);
    dictate(EducationDictationEvent::started);
    coordinator->stop();
    settle();
    EXPECT_EQ(tracker->calls.back(), u"cancelled dictation_wait"_qs);
    EXPECT_EQ(pill->calls.back(), u"no override"_qs);
    EXPECT_TRUE(seen.ended());
    EXPECT_EQ(finishedCalls, 0);
    coordinator->send(Event::escPressed);
    EXPECT_EQ(tracker->calls.back(), u"cancelled dictation_wait"_qs);
}

TEST_F(Run, ACancelledTimerNeverFiresIntoTheNextStep)
{
    begin();
    clock.advance(14s);
    send(Event::xTapped);
    EXPECT_EQ(coordinator->currentStep(), Step::suggestApp);
    clock.advance(2s);
    settle();
    EXPECT_EQ(coordinator->currentStep(), Step::suggestApp);
    clock.advance(3s);
    settle();
    EXPECT_EQ(coordinator->currentStep(), Step::suggestDictation);
}

TEST(EducationCoordinatorStop, BeforeAStartItOnlyReleasesThePillAndReportsTheSpotlightCancelled)
{
    auto pill = std::make_shared<FakePill>();
    auto tracker = std::make_shared<RecordingTracker>();
    auto coordinator = std::make_shared<EducationCoordinator>(pill, std::make_shared<FakeDictation>(), tracker);
    coordinator->stop();
    EXPECT_EQ(tracker->calls, std::vector<QString>{u"cancelled spotlight"_qs});
    EXPECT_EQ(pill->calls, (std::vector<QString>{u"education off"_qs, u"no override"_qs}));
}

} // namespace
