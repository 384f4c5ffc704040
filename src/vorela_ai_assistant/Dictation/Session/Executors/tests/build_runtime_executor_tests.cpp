#include "Dictation/Session/Executors/build_runtime_executor.h"

#include "runtime_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using E = SessionEffect;

class BuildRuntimeExecutorTest : public runtime_testing::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        orchestrator->networkMonitorValue = network;
    }
    void build(SessionID session, DictationActivationMode mode = DictationActivationMode::hold,
               DictationTrigger trigger = DictationTrigger::hotkey)
    {
        fdn::testing::runTask(executor.execute(E::BuildRuntime{session, mode, trigger}));
    }
    std::shared_ptr<SessionRuntime> runtimeOf(const SessionID& session)
    {
        const auto found = orchestrator->runtimes().find(session);
        return found == orchestrator->runtimes().end() ? nullptr : found->second;
    }
    static QString text(const TelemetryAttributes& attributes, const char* key)
    {
        const auto found = attributes.find(TelemetryAttributeKey(QString::fromUtf8(key)));
        if (found == attributes.end())
            return QStringLiteral("<absent>");
        const QString* value = found->second.string();
        return value ? *value : QStringLiteral("<not text>");
    }

    BuildRuntimeExecutor executor{*orchestrator};
};

TEST_F(BuildRuntimeExecutorTest, TheNewSessionBecomesActiveWithItsRuntimeRegistered)
{
    orchestrator->pendingSkipPersistenceValue = true;
    orchestrator->pendingUserIdAtStartValue = QStringLiteral("user-7");
    orchestrator->pendingOnboardingContextValue = OnboardingDemoContext{QStringLiteral("path"), QStringLiteral("app")};
    build(id, DictationActivationMode::handsFree, DictationTrigger::click);

    const std::shared_ptr<ActiveDictationSession> session = orchestrator->activeSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, id.rawValue);
    EXPECT_EQ(session->observabilityId, id.rawValue);
    EXPECT_EQ(session->startedAt, clock.wallNow());
    EXPECT_TRUE(session->soundEffectsEnabled);
    EXPECT_FALSE(session->autoCopyEnabled);
    EXPECT_TRUE(session->skipPersistence);
    EXPECT_EQ(session->initiatingUserId, std::optional<QString>(QStringLiteral("user-7")));
    EXPECT_EQ(session->contentLanguage, QStringLiteral("undefined"));
    EXPECT_EQ(session->onboardingContext, orchestrator->pendingOnboardingContextValue);
    EXPECT_FALSE(session->holdReleaseReceivedAt);
    EXPECT_EQ(orchestrator->currentSessionID(), std::optional<SessionID>(id));

    const auto runtime = runtimeOf(id);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->session(), session);
    EXPECT_EQ(runtime->mode(), DictationActivationMode::handsFree);
    EXPECT_EQ(runtime->trigger(), DictationTrigger::click);
    EXPECT_EQ(runtime->startedAt(), session->startedAt);
    EXPECT_EQ(runtime->manager(), nullptr);
    EXPECT_EQ(orchestrator->resultProcessorRequests.size(), 1u);
}

TEST_F(BuildRuntimeExecutorTest, WithAProcessorMadeAheadTheStartMakesNone)
{
    orchestrator->readyResultProcessorValue = fdn::spawn(
        fdn::mainExecutor(), []() -> QCoro::Task<std::shared_ptr<DictationResultProcessing>> {
            co_return std::shared_ptr<DictationResultProcessing>();
        });
    build(id);

    EXPECT_TRUE(orchestrator->resultProcessorRequests.empty());
    const auto runtime = runtimeOf(id);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->stopController().resultProcessor(), nullptr);
}

TEST_F(BuildRuntimeExecutorTest, TheIdleGapIsTheTimeSinceTheLastTeardownAndAbsentBeforeTheFirst)
{
    build(id);
    EXPECT_FALSE(orchestrator->activeSession()->idleGapBeforeStart);

    orchestrator->lastSessionTeardownAt() = clock.continuousNow();
    clock.advance(3500ms);
    const SessionID next = SessionID::make();
    build(next);
    EXPECT_EQ(orchestrator->activeSession()->idleGapBeforeStart, std::optional<fdn::Duration>(3500ms));
}

TEST_F(BuildRuntimeExecutorTest, TheSessionSpanCarriesModeEngineTriggerAndId)
{
    using Engine = DictationFlow::DictationEngine;
    struct Case
    {
        DictationActivationMode mode;
        DictationTrigger trigger;
        Engine engine;
        const char* modeText;
        const char* triggerText;
        const char* engineText;
    };
    const std::vector<Case> cases = {
        {DictationActivationMode::hold, DictationTrigger::hotkey, Engine::parakeetMultilingual, "hold", "hotkey",
         "Vorela On Device"},
        {DictationActivationMode::handsFree, DictationTrigger::click, Engine::vorelaCloud, "handsFree", "click",
         "Vorela Cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineText);
        orchestrator->prefCache()->engine = c.engine;
        const SessionID session = SessionID::make();
        build(session, c.mode, c.trigger);

        ASSERT_FALSE(orchestrator->telemetry->spans.empty());
        const auto& opened = orchestrator->telemetry->spans.back();
        EXPECT_EQ(opened.start.name.rawValue, QStringLiteral("dictation.session"));
        EXPECT_EQ(opened.start.featureArea, TelemetryFeatureArea::dictation);
        EXPECT_EQ(opened.start.routeHint, TelemetryRoute::localDiagnostic);
        EXPECT_EQ(text(opened.start.attributes, "dictation.mode"), QString::fromUtf8(c.modeText));
        EXPECT_EQ(text(opened.start.attributes, "dictation.trigger"), QString::fromUtf8(c.triggerText));
        EXPECT_EQ(text(opened.start.attributes, "dictation.engine"), QString::fromUtf8(c.engineText));
        EXPECT_EQ(text(opened.handle->attributes(), "session.id"),
                  session.rawValue.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(orchestrator->activeSession()->span, opened.handle);
    }
}

TEST_F(BuildRuntimeExecutorTest, WithoutASpanTheSessionHasNoneAndTheTraceStillRecordsThePrologue)
{
    orchestrator->telemetry->spansEnabled = false;
    orchestrator->startupTrace() = trace;
    orchestrator->activeSession() = ActiveDictationSession::make(QUuid::createUuid(), false, std::nullopt, std::nullopt,
                                                                 std::nullopt);
    orchestrator->activeSession()->spanOutcomeOverride = TelemetrySpanOutcome::failure;
    const std::size_t before = trace->entries().size();
    build(id);
    EXPECT_EQ(orchestrator->activeSession()->span, nullptr);
    EXPECT_FALSE(orchestrator->activeSession()->spanOutcomeOverride);

    const auto entries = trace->entries();
    std::vector<QString> labels;
    for (std::size_t index = before; index < entries.size(); ++index)
        labels.push_back(entries[index].label);
    EXPECT_EQ(labels,
              (std::vector<QString>{QStringLiteral("coordinator.telemetrySpanBegin"),
                                    QStringLiteral("coordinator.syncPrologueDone")}));
    ASSERT_GT(entries.size(), before);
    // The span was closed, so it has a length.
    EXPECT_TRUE(entries[before].duration.has_value());
}

TEST_F(BuildRuntimeExecutorTest, TheFrontmostApplicationIsReadOnlyWhenNoneIsKnown)
{
    orchestrator->frontmostAppName = QStringLiteral("Editor");
    build(id);
    EXPECT_EQ(orchestrator->frontmostApplicationReads, 1);
    EXPECT_EQ(orchestrator->dictationSessionState()->activeAppName(), std::optional<QString>(QStringLiteral("Editor")));

    orchestrator->frontmostAppName = QStringLiteral("Browser");
    build(SessionID::make());
    EXPECT_EQ(orchestrator->frontmostApplicationReads, 1);
    EXPECT_EQ(orchestrator->dictationSessionState()->activeAppName(), std::optional<QString>(QStringLiteral("Editor")));
}

TEST_F(BuildRuntimeExecutorTest, PausedReadAloudMovesIntoTheSessionRecord)
{
    orchestrator->didPauseTTS() = true;
    build(id);
    EXPECT_TRUE(orchestrator->activeSession()->didPauseAudioForDictation);
    EXPECT_FALSE(orchestrator->didPauseTTS());
}

TEST_F(BuildRuntimeExecutorTest, ASecondBuildOfTheSameSessionReplacesTheFirst)
{
    build(id);
    const auto first = runtimeOf(id);
    const auto firstRecord = orchestrator->activeSession();
    build(id);
    EXPECT_NE(runtimeOf(id), first);
    EXPECT_EQ(orchestrator->runtimes().size(), 1u);
    EXPECT_NE(orchestrator->activeSession(), firstRecord);
    EXPECT_EQ(runtimeOf(id)->session(), orchestrator->activeSession());
}

TEST_F(BuildRuntimeExecutorTest, OtherEffectsBuildNothing)
{
    fdn::testing::runTask(executor.execute(E::Launch{id}));
    fdn::testing::runTask(executor.execute(E::Teardown{id, DictationIdleContext::clean()}));
    EXPECT_TRUE(orchestrator->runtimes().empty());
    EXPECT_EQ(orchestrator->activeSession(), nullptr);
}

TEST_F(BuildRuntimeExecutorTest, TheRuntimesEventsReachTheCoreLoopWhileTheOrchestratorLives)
{
    build(id);
    const auto runtime = runtimeOf(id);
    runtime->emit()(
        SessionEvent::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    EXPECT_EQ(orchestrator->phaseChanges.size(), 1u);

    // The runtime keeps no orchestrator alive; once it is gone its events are dropped.
    std::weak_ptr<testing::FakeOrchestrator> weak = orchestrator;
    orchestrator->runtimes().clear();
    orchestrator.reset();
    EXPECT_TRUE(weak.expired());
    runtime->emit()(SessionEvent::CancelRequested{id});
    orchestrator = testing::FakeOrchestrator::create(clock);
}

TEST_F(BuildRuntimeExecutorTest, SilenceIsLoggedOnlyWhileRecordingAndOnlyToTheSessionsManager)
{
    struct Case
    {
        const char* name;
        bool recording;
        bool withManager;
        bool registered;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"recording with a manager", true, true, true, true},
        {"not recording", false, true, true, false},
        {"no manager yet", true, false, true, false},
        {"runtime already removed", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        managed = launch_testing::ManagedSession();
        const SessionID session = SessionID::make();
        build(session);
        const auto runtime = runtimeOf(session);
        orchestrator->dictationSessionState()->setState(c.recording ? DictationState::recording()
                                                                    : DictationState::idle());
        if (c.withManager)
            runtime->setManager(managed.manager);
        if (!c.registered)
            orchestrator->runtimes().erase(session);

        runtime->observer().updateSilence(true);
        fdn::testing::runUntilIdle(clock);
        clock.advance(10s);
        fdn::testing::runUntilIdle(clock);

        EXPECT_EQ(runtime->observer().hasTasks(), c.recording);
        EXPECT_EQ(managed.log->first(QStringLiteral("Silence threshold reached (10s)")).has_value(), c.logged);
        if (c.logged) {
            EXPECT_EQ(managed.log->first(QStringLiteral("Silence threshold reached (10s)"))->category,
                      SessionLogCategory::audio);
        }
        runtime->tearDown();
    }
}

} // namespace
} // namespace vorela
