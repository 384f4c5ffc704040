// The retry orchestrator over closures that stand for the dictation orchestrator's state, a
// scripted retry operation that answers when the test says, and once the whole road to a real
// retry service and engine.

#include "Dictation/Results/Retry/dictation_retry_orchestrator.h"

#include "Dictation/Results/Retry/tests/retry_test_support.h"

#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Dictation/Making/testing/session_factory_doubles.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using retry_testing::ProcessLog;

SessionPhase cleaningUp()
{
    return SessionPhase(
        SessionPhase::CleaningUpPhase{SessionID::make(), DictationIdleContext::clean(), false, false, std::nullopt});
}

struct Call
{
    std::shared_ptr<DictationRetryService> service;
    QUuid sessionId;
    DictationActivationMode mode;
    fdn::OneShot<DictationRetryOutcome> answer;
};

struct OrchestratorFixture : ::testing::Test
{
    fdn::FakeClock clock;
    std::size_t logFrom = ProcessLog::instance().mark();
    std::shared_ptr<factory_testing::SignedInUserObserver> auth = [] {
        auto made = std::make_shared<factory_testing::SignedInUserObserver>();
        made->userId = QStringLiteral("ada");
        return made;
    }();
    DictationState state = DictationState::idle(DictationIdleContext::noSpeech());
    SessionPhase phase = SessionPhase::idle(DictationIdleContext::noSpeech());
    std::vector<DictationIdleContext> appliedIdle;
    std::vector<QString> lastTranscriptions;
    std::vector<std::optional<QString>> storesOpened;
    std::vector<std::shared_ptr<Call>> calls;
    std::shared_ptr<retry_testing::MemorySessionStorage> storage =
        std::make_shared<retry_testing::MemorySessionStorage>();
    std::shared_ptr<vorela::testing::RecordingClipboard> clipboard =
        std::make_shared<vorela::testing::RecordingClipboard>();
    std::shared_ptr<vorela::testing::RecordingEventTracker> tracker =
        std::make_shared<vorela::testing::RecordingEventTracker>();
    std::shared_ptr<retry_testing::TimedFinishService> stt = std::make_shared<retry_testing::TimedFinishService>(clock);
    bool scripted = true;
    std::shared_ptr<DictationRetryOrchestrator> orchestrator;

    void SetUp() override { orchestrator = make(); }
    void TearDown() override
    {
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<DictationRetryOrchestrator> make()
    {
        DictationRetryOrchestratorServices services;
        services.sessionStorageProvider =
            [this](std::optional<QString> userId) -> QCoro::Task<std::shared_ptr<DictationSessionStorage>> {
            storesOpened.push_back(userId);
            std::shared_ptr<DictationSessionStorage> opened = storage;
            co_return opened;
        };
        services.clipboardProvider = [this] { return clipboard; };
        services.eventTracker = tracker;
        services.authIntegration = auth;
        services.readCurrentState = [this] { return state; };
        services.readCorePhase = [this] { return phase; };
        services.readActivationMode = [] { return DictationActivationMode::handsFree; };
        services.applyTranscribingState = [this] { state = DictationState::transcribing(); };
        services.applyIdle = [this](DictationIdleContext context) {
            appliedIdle.push_back(context);
            state = DictationState::idle(context);
        };
        services.setLastTranscription = [this](QString text) { lastTranscriptions.push_back(std::move(text)); };
        if (scripted)
            services.retryOperation = [this](std::shared_ptr<DictationRetryService> service, QUuid sessionId,
                                             DictationActivationMode mode,
                                             std::stop_token) -> QCoro::Task<DictationRetryOutcome> {
                auto call = std::make_shared<Call>(Call{std::move(service), sessionId, mode, {}});
                calls.push_back(call);
                const std::optional<DictationRetryOutcome> answer = co_await call->answer.wait();
                co_return answer.value_or(DictationRetryOutcome());
            };
        services.makeSpeechClassifier = [] { return std::make_shared<FakeEmptyTranscriptionClassifier>(); };
        services.sttServiceOverride = stt;
        services.clock = &clock;
        return std::make_shared<DictationRetryOrchestrator>(std::move(services));
    }
    fdn::TaskHandle<void> startRetry(QUuid sessionId = QUuid::createUuid())
    {
        const auto target = orchestrator;
        auto handle = fdn::spawn(fdn::mainExecutor(), [target, sessionId] { return target->retry(sessionId); });
        fdn::testing::runUntilIdle(clock);
        return handle;
    }
    void finish(const fdn::TaskHandle<void>& handle)
    {
        fdn::testing::runTask([](fdn::TaskHandle<void> task) -> QCoro::Task<void> { co_await task.finished(); }(handle),
                              clock);
    }
    static DictationRetryOutcome success(QString text, DictationIdleContext context)
    {
        return DictationRetryOutcome{DictationRetryOutcome::Kind::success, context, std::move(text), nullptr};
    }
    std::vector<retry_testing::LogLine> warnings(const QString& prefix) const
    {
        return ProcessLog::instance().matching(logFrom, prefix);
    }
};

TEST_F(OrchestratorFixture, ARequestWhileADictationRunsOrTheCoreLoopIsBusyIsRefused)
{
    struct Case
    {
        const char* name;
        DictationState state;
        SessionPhase phase;
        QString logged;
    };
    const SessionPhase busyPhase = cleaningUp();
    const Case cases[] = {
        {"recording", DictationState::recording(), SessionPhase::idle(DictationIdleContext::clean()),
         QStringLiteral("retryTranscription: state is recording, ignoring")},
        {"inserting", DictationState::inserting(), SessionPhase::idle(DictationIdleContext::clean()),
         QStringLiteral("retryTranscription: state is inserting, ignoring")},
        {"idle but cleaning up", DictationState::idle(), busyPhase,
         QStringLiteral("retryTranscription rejected: phase is ") + busyPhase.description()
             + QStringLiteral(", not idle")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logFrom = ProcessLog::instance().mark();
        state = c.state;
        phase = c.phase;
        fdn::testing::runTask(orchestrator->retry(QUuid::createUuid()), clock);
        EXPECT_EQ(state, c.state);
        EXPECT_FALSE(orchestrator->isRetryRunning());
        EXPECT_TRUE(calls.empty());
        const auto logged = warnings(QStringLiteral("retryTranscription"));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged.front().message, c.logged);
        EXPECT_EQ(logged.front().level, fdn::LogLevel::warning);
    }
}

TEST_F(OrchestratorFixture, ASuccessShowsTranscribingThenStoresTheTextAndItsIdleContext)
{
    const QUuid sessionId = QUuid::createUuid();
    const auto running = startRetry(sessionId);
    EXPECT_EQ(state, DictationState::transcribing());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->sessionId, sessionId);
    EXPECT_EQ(calls[0]->mode, DictationActivationMode::handsFree);
    EXPECT_TRUE(orchestrator->isRetryRunning());

    // One at a time: the state already says transcribing.
    fdn::testing::runTask(orchestrator->retry(QUuid::createUuid()), clock);
    EXPECT_EQ(calls.size(), 1u);

    calls[0]->answer.resolve(success(QStringLiteral("found it"), DictationIdleContext::clipboardFallback()));
    finish(running);
    EXPECT_EQ(lastTranscriptions, std::vector<QString>{QStringLiteral("found it")});
    EXPECT_EQ(state, DictationState::idle(DictationIdleContext::clipboardFallback()));
    EXPECT_FALSE(orchestrator->isRetryRunning());
}

TEST_F(OrchestratorFixture, ASuccessWhileANewDictationRecordsKeepsTheTextButLeavesTheState)
{
    const auto running = startRetry();
    state = DictationState::recording();
    phase = SessionPhase(SessionPhase::ActivePhase{SessionID::make(), DictationActivationMode::hold,
                                                   DictationTrigger::hotkey, true, false});
    calls[0]->answer.resolve(success(QStringLiteral("late"), DictationIdleContext::copyOffer()));
    finish(running);
    EXPECT_EQ(lastTranscriptions, std::vector<QString>{QStringLiteral("late")});
    EXPECT_EQ(state, DictationState::recording());
    EXPECT_TRUE(appliedIdle.empty());
    EXPECT_FALSE(orchestrator->isRetryRunning());
}

TEST_F(OrchestratorFixture, AnAnswerForAUserWhoLeftIsDropped)
{
    for (const std::optional<QString>& next :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("bo"))}) {
        SCOPED_TRACE(next.value_or(QStringLiteral("signed out")).toStdString());
        auth->userId = QStringLiteral("ada");
        state = DictationState::idle();
        appliedIdle.clear();
        calls.clear();
        const auto running = startRetry();
        auth->userId = next;
        calls.back()->answer.resolve(success(QStringLiteral("secret"), DictationIdleContext::clipboardFallback()));
        finish(running);
        EXPECT_TRUE(lastTranscriptions.empty());
        EXPECT_EQ(appliedIdle, std::vector<DictationIdleContext>{DictationIdleContext::clean()});
        EXPECT_FALSE(orchestrator->isRetryRunning());
    }
}

TEST_F(OrchestratorFixture, AResetCancelsTheRetryWhoseLateAnswerChangesNothing)
{
    const auto running = startRetry();
    const std::shared_ptr<DictationRetryService> first = orchestrator->cachedRetryService();
    ASSERT_TRUE(first);
    orchestrator->reset();
    EXPECT_FALSE(orchestrator->isRetryRunning());
    EXPECT_FALSE(orchestrator->cachedRetryService());
    calls[0]->answer.resolve(success(QStringLiteral("too late"), DictationIdleContext::copyOffer()));
    finish(running);
    EXPECT_TRUE(lastTranscriptions.empty());
    EXPECT_TRUE(appliedIdle.empty());
    // The state the reset left is not touched either.
    EXPECT_EQ(state, DictationState::transcribing());
}

TEST_F(OrchestratorFixture, OneServicePerSignedInUserIsKeptAndAnotherUserGetsANewOne)
{
    for (int i = 0; i < 2; ++i) {
        state = DictationState::idle();
        const auto running = startRetry();
        calls.back()->answer.resolve(DictationRetryOutcome{DictationRetryOutcome::Kind::nothingToTranscribe,
                                                           DictationIdleContext::clean(), QString(), nullptr});
        finish(running);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]->service, calls[1]->service);
    EXPECT_EQ(calls[0]->service->ownerUserId(), std::optional<QString>(QStringLiteral("ada")));
    EXPECT_EQ(storesOpened, std::vector<std::optional<QString>>{QStringLiteral("ada")});

    auth->userId = QStringLiteral("bo");
    state = DictationState::idle();
    const auto running = startRetry();
    calls.back()->answer.resolve(DictationRetryOutcome{});
    finish(running);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[2]->service, calls[0]->service);
    EXPECT_EQ(calls[2]->service->ownerUserId(), std::optional<QString>(QStringLiteral("bo")));
}

TEST_F(OrchestratorFixture, TheWholeRoadCopiesTheRetriedTextAndRestoresTheState)
{
    scripted = false;
    orchestrator = make();
    QTemporaryDir folder;
    DictationSession session;
    session.id = QUuid::createUuid();
    session.chunks = {retry_testing::chunk(
        0,
        retry_testing::writeFile(folder.filePath(QStringLiteral("0.wav")),
                                 retry_testing::wavBytes(std::vector<std::int16_t>(1600, std::int16_t(900)))),
        0, 0.1)};
    storage->sessions[session.id] = session;
    fdn::testing::runTask(auth->interactor->dictation()->autoCopy->set(true), clock);
    stt->finalText = QStringLiteral("the retried words");
    stt->finishDelay = std::chrono::milliseconds(400);

    const auto running = startRetry(session.id);
    EXPECT_EQ(state, DictationState::transcribing());
    finish(running);
    EXPECT_EQ(lastTranscriptions, std::vector<QString>{QStringLiteral("the retried words")});
    EXPECT_EQ(clipboard->copied, std::vector<QString>{QStringLiteral("the retried words")});
    EXPECT_EQ(state, DictationState::idle(DictationIdleContext::clipboardFallback()));
    EXPECT_EQ(tracker->reportKinds(),
              (std::vector<QString>{QStringLiteral("retry_started"), QStringLiteral("retry_succeeded")}));
}

TEST_F(OrchestratorFixture, WithoutAStoreTheRetryStillAnswersThatTheSessionIsUnknown)
{
    scripted = false;
    storage.reset();
    orchestrator = make();
    const auto running = startRetry();
    finish(running);
    EXPECT_EQ(state, DictationState::idle(DictationIdleContext::error(DictationError::transcriptionFailed)));
    EXPECT_EQ(tracker->reportKinds(), std::vector<QString>{QStringLiteral("pipeline_error")});
}

} // namespace
} // namespace vorela
