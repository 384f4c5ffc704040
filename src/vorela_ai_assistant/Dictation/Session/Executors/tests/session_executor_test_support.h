#pragma once
// What the tests of the observe-streams, suspend-recording and teardown executors share: the
// stand-in orchestrator over the real core loop, a session manager over a real recording session,
// and a registered runtime whose observer reads that manager.

#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/session_stream_observer.h"
#include "Dictation/Session/Executors/stop_controller.h"
#include "Dictation/Session/Executors/testing/fake_orchestrator.h"

#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorela::executor_testing {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

// Keeps nothing; counts its finalizations.
class CountingSessionLog final : public DictationSessionLogging
{
public:
    void log(SessionLogCategory, const QString&, const SessionLogMetadata&) override {}
    QCoro::Task<void> finalize() override
    {
        ++finalizeCount;
        co_return;
    }
    int finalizeCount = 0;
};

class ExecutorTest : public fdn::testing::FakeClockTest
{
protected:
    // Ends what a test left sleeping on the fake clock, so no task outlives the test.
    void TearDown() override
    {
        for (auto& [id, runtime] : orchestrator->runtimes())
            runtime->tearDown();
        orchestrator->runtimes().clear();
        for (auto* tasks : {&orchestrator->prerollTasks(), &orchestrator->audioLevelTasks()}) {
            for (auto& [id, task] : *tasks)
                task.cancel();
            tasks->clear();
        }
        if (auto& monitor = orchestrator->secureInputSessionMonitor())
            monitor->cancel();
        runTask(manager->cancelSession(), clock);
        runUntilIdle(clock);
        clock.advance(std::chrono::seconds(1));
        runUntilIdle(clock);
    }

    // A runtime for `id` in the orchestrator's table, holding the manager when `withManager`.
    std::shared_ptr<SessionRuntime> addRuntime(const SessionID& id, bool withManager = true)
    {
        SessionRuntime::Parts parts;
        parts.id = id;
        parts.session = ActiveDictationSession::make(id.rawValue, false, std::nullopt, std::nullopt, std::nullopt);
        const auto state = orchestrator->dictationSessionState();
        parts.observer = std::make_shared<SessionStreamObserver>(
            id, state, [](SessionEvent) {}, nullptr, [state] { return state->state() == DictationState::recording(); },
            SessionStreamObserver::standardSilenceThreshold, true, clock);
        parts.timers = std::make_shared<SessionTimers>(id, clock, [](SessionEvent) {});
        parts.stopController = std::make_shared<StopController>(
            id, nullptr, nullptr, std::nullopt, [](SessionEvent) {}, clock);
        auto runtime = SessionRuntime::create(std::move(parts));
        if (withManager)
            runtime->setManager(manager);
        orchestrator->runtimes()[id] = runtime;
        return runtime;
    }
    // A level task of `id` that runs until cancelled.
    fdn::TaskHandle<void> addLevelTask(const SessionID& id)
    {
        auto task = fdn::spawn(fdn::mainExecutor(), [this](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleep(std::chrono::hours(1), token);
        });
        orchestrator->audioLevelTasks()[id] = task;
        return task;
    }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::shared_ptr<RecordSession> recordSession = RecordSession::create(recorder, detector, {});
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(recordSession);
};

inline SessionID sessionIdA()
{
    return SessionID{QUuid(QStringLiteral("aaaaaaaa-1111-4000-8000-000000000001"))};
}
inline SessionID sessionIdB()
{
    return SessionID{QUuid(QStringLiteral("bbbbbbbb-2222-4000-8000-000000000002"))};
}

} // namespace vorela::executor_testing
