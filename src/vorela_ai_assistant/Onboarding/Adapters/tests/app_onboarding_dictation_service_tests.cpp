// The dictation demo's adapter over a real observable state and state publisher, with the
// orchestrator's requests recorded.
#include "Onboarding/Adapters/app_onboarding_dictation_service.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using OnboardingFlow::OnboardingDictationState;

std::optional<OnboardingDictationState> shown(OnboardingDictationState state)
{
    return state;
}

template<typename T>
QCoro::Task<std::optional<T>> nextOf(fdn::AsyncStream<T>& stream)
{
    co_return co_await stream.next();
}

struct StartRequest
{
    DictationActivationMode mode;
    DictationTrigger trigger;
    bool skipPersistence;
    std::optional<OnboardingDemoContext> context;
};

class AppOnboardingDictationServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        AppOnboardingDictationService::Dependencies dependencies;
        dependencies.state = state;
        dependencies.publisher = publisher;
        dependencies.startDictation = [this](DictationActivationMode mode, DictationTrigger trigger, bool skip,
                                             std::optional<OnboardingDemoContext> context) {
            starts.push_back({mode, trigger, skip, std::move(context)});
        };
        dependencies.stopDictationTranscribeOnly = [this]() -> QCoro::Task<QString> {
            ++transcribeOnlyStops;
            co_return QStringLiteral("hello from the demo");
        };
        dependencies.cancelDictation = [this] {
            ++cancels;
            if (cancelLeadsTo)
                state->setState(*cancelLeadsTo);
        };
        dependencies.clock = &clock;
        adapter = AppOnboardingDictationService::create(std::move(dependencies));
    }

    void publish(const DictationState& dictationState, std::optional<QString> transcription = std::nullopt)
    {
        StateEventSnapshot snapshot;
        snapshot.lastTranscription = std::move(transcription);
        publisher->stateEventBroadcaster.send({dictationState, snapshot});
    }

    std::shared_ptr<DictationObservableState> state = std::make_shared<DictationObservableState>();
    std::shared_ptr<DictationStatePublisher> publisher = std::make_shared<DictationStatePublisher>();
    std::vector<StartRequest> starts;
    int transcribeOnlyStops = 0;
    int cancels = 0;
    std::optional<DictationState> cancelLeadsTo;
    std::shared_ptr<AppOnboardingDictationService> adapter;
};

TEST(AppOnboardingDictationStates, MapsEveryPublicStateToWhatTheDemoShows)
{
    using DS = OnboardingDictationState;
    const QString spoken = QStringLiteral("dictated words");
    struct Case
    {
        const char* name;
        DictationState state;
        std::optional<QString> transcription;
        DS expected;
    };
    const std::vector<Case> cases{
        {"recording without text", DictationState::recording(), std::nullopt, {DS::Recording{std::nullopt}}},
        {"recording with partial text", DictationState::recording(), spoken, {DS::Recording{spoken}}},
        {"transcribing", DictationState::transcribing(), std::nullopt, {DS::Processing{}}},
        {"inserting", DictationState::inserting(), spoken, {DS::Processing{}}},
        {"cancelled", DictationState::cancelled(), spoken, {DS::Idle{}}},
        {"permission denied",
         DictationState::idle(DictationIdleContext::error(DictationError::permissionDenied)),
         std::nullopt,
         {DS::PermissionDenied{}}},
        {"network unavailable",
         DictationState::idle(DictationIdleContext::error(DictationError::networkUnavailable)),
         std::nullopt,
         {DS::Failed{DictationFlow::message(DictationError::networkUnavailable)}}},
        {"microphone disconnected",
         DictationState::idle(DictationIdleContext::micDisconnected()),
         spoken,
         {DS::Failed{DictationFlow::dictationString(QStringLiteral("dictation.pill.tooltip.micDisconnected"))}}},
        {"secure input", DictationState::idle(DictationIdleContext::secureInputBlocked()), spoken, {DS::Idle{}}},
        {"clean with text", DictationState::idle(), spoken, {DS::Succeeded{spoken}}},
        {"clean, empty text", DictationState::idle(), QString(), {DS::Idle{}}},
        {"no speech, no text", DictationState::idle(DictationIdleContext::noSpeech()), std::nullopt, {DS::Idle{}}},
        {"clipboard fallback",
         DictationState::idle(DictationIdleContext::clipboardFallback()),
         spoken,
         {DS::Succeeded{spoken}}},
        {"copy offer", DictationState::idle(DictationIdleContext::copyOffer()), spoken, {DS::Succeeded{spoken}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateEventSnapshot snapshot;
        snapshot.lastTranscription = c.transcription;
        EXPECT_EQ(AppOnboardingDictationService::demoState({c.state, snapshot}), c.expected);
    }
    EXPECT_FALSE(DictationFlow::message(DictationError::networkUnavailable).isEmpty());
}

TEST_F(AppOnboardingDictationServiceTest, OnlyTheLatestStateStreamHearsEventsPublishedAfterItsRead)
{
    publish(DictationState::recording());
    fdn::AsyncStream<OnboardingDictationState> first = adapter->states();
    runUntilIdle(clock);
    publish(DictationState::recording(), QStringLiteral("one"));
    EXPECT_EQ(runTask(nextOf(first), clock), shown({OnboardingDictationState::Recording{QStringLiteral("one")}}));

    fdn::AsyncStream<OnboardingDictationState> second = adapter->states();
    EXPECT_EQ(runTask(nextOf(first), clock), std::nullopt);
    first = {};
    runUntilIdle(clock);
    publish(DictationState::transcribing());
    publish(DictationState::transcribing());
    EXPECT_EQ(runTask(nextOf(second), clock), shown({OnboardingDictationState::Processing{}}));
    EXPECT_EQ(runTask(nextOf(second), clock), shown({OnboardingDictationState::Processing{}}))
        << "every event yields, repeats too";
}

TEST_F(AppOnboardingDictationServiceTest, PollsTheLevelAtOnceThenEvery33Milliseconds)
{
    state->setAudioLevel(0.2F);
    fdn::AsyncStream<float> levels = adapter->audioLevels();
    EXPECT_EQ(runTask(nextOf(levels), clock), std::optional<float>(0.2F));
    state->setAudioLevel(0.6F);
    clock.advance(32ms);
    clock.advance(1ms);
    EXPECT_EQ(runTask(nextOf(levels), clock), std::optional<float>(0.6F));
    clock.advance(33ms);
    EXPECT_EQ(runTask(nextOf(levels), clock), std::optional<float>(0.6F)) << "repeated values are not suppressed";

    fdn::AsyncStream<float> replaced = adapter->audioLevels();
    EXPECT_EQ(runTask(nextOf(levels), clock), std::nullopt);
    replaced.cancel();
    runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0U) << "a cancelled stream stops its polling";
}

TEST_F(AppOnboardingDictationServiceTest, StartsAHoldDictationThatIsNotKept)
{
    runTask(adapter->startDictation(QString()), clock);
    adapter->setOnboardingPathProvider([] { return std::optional<QString>(QStringLiteral("both")); });
    runTask(adapter->startDictation(QStringLiteral("Notes")), clock);

    ASSERT_EQ(starts.size(), 2U);
    for (const StartRequest& start : starts) {
        EXPECT_EQ(start.mode, DictationActivationMode::hold);
        EXPECT_EQ(start.trigger, DictationTrigger::click);
        EXPECT_TRUE(start.skipPersistence);
        ASSERT_TRUE(start.context.has_value());
    }
    EXPECT_EQ(starts[0].context->onboardingPath, std::nullopt);
    EXPECT_EQ(starts[0].context->demoApp, std::nullopt);
    EXPECT_EQ(starts[1].context->onboardingPath, std::optional<QString>(QStringLiteral("both")));
    EXPECT_EQ(starts[1].context->demoApp, std::optional<QString>(QStringLiteral("Notes")));
}

TEST_F(AppOnboardingDictationServiceTest, StopTranscribesOnlyWhileRecordingAndCancelsOtherwise)
{
    struct Case
    {
        const char* name;
        DictationState current;
        std::optional<DictationState> afterCancel;
        QString expectedText;
        int expectedStops;
        int expectedCancels;
    };
    const std::vector<Case> cases{
        {"recording", DictationState::recording(), std::nullopt, QStringLiteral("hello from the demo"), 1, 0},
        {"transcribing", DictationState::transcribing(), DictationState::idle(), QString(), 0, 1},
        {"cancelled stays cancelled", DictationState::cancelled(), DictationState::cancelled(), QString(), 0, 2},
        {"idle", DictationState::idle(), std::nullopt, QString(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transcribeOnlyStops = 0;
        cancels = 0;
        state->setState(c.current);
        cancelLeadsTo = c.afterCancel;
        EXPECT_EQ(runTask(adapter->stopDictation(), clock), c.expectedText);
        EXPECT_EQ(transcribeOnlyStops, c.expectedStops);
        EXPECT_EQ(cancels, c.expectedCancels);
    }
}

} // namespace
} // namespace vorela
