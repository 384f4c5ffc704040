#pragma once
// A runtime for the runtime's own tests: built by the real factory over the stand-in
// orchestrator and the launch road's doubles, its events kept.

#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/session_stream_observer.h"
#include "Dictation/Session/Executors/stop_controller.h"

#include "launch_test_support.h"

#include <vector>

namespace vorela::runtime_testing {

class RuntimeTest : public launch_testing::LaunchTest
{
protected:
    std::shared_ptr<SessionRuntime> makeRuntime(SessionID runtimeId)
    {
        return orchestrator->sessionRuntimeFactory().makeRuntime(makeInputs(runtimeId));
    }

    SessionRuntimeInputs makeInputs(SessionID runtimeId)
    {
        SessionRuntimeInputs inputs;
        inputs.id = runtimeId;
        inputs.mode = DictationActivationMode::hold;
        inputs.trigger = DictationTrigger::hotkey;
        inputs.session = ActiveDictationSession::make(runtimeId.rawValue, false, QStringLiteral("user-1"), std::nullopt,
                                                      std::nullopt);
        inputs.dictationSessionState = orchestrator->dictationSessionState();
        inputs.clipboard = orchestrator->clipboard();
        inputs.soundPlayer = orchestrator->soundPlayer();
        inputs.networkMonitor = network;
        inputs.managedRecorder = orchestrator->managedRecorder();
        inputs.prefCache = orchestrator->prefCache();
        inputs.eventTracker = orchestrator->events;
        inputs.failureReporter = orchestrator->failures;
        inputs.authIntegration = user;
        inputs.emit = [this](SessionEvent event) { emitted.push_back(std::move(event)); };
        inputs.silenceLog = []() -> QCoro::Task<void> { co_return; };
        inputs.isRecordingGate = [] { return true; };
        return inputs;
    }

    std::vector<QString> emittedNames() const
    {
        std::vector<QString> names;
        for (const SessionEvent& event : emitted)
            names.push_back(event.name());
        return names;
    }

    std::vector<SessionEvent> emitted;
};

} // namespace vorela::runtime_testing
