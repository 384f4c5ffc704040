#pragma once
// What the dictation orchestrator watches for its whole life: a change of the signed-in user
// (its per-user dictation work is dropped) and of the user's microphone choice (the recorder is
// warmed again while no dictation runs). Main thread.

#include <functional>
#include <memory>

namespace AudioRecordingKit {
class ManagedAudioRecorder;
}

namespace vorela {

class CurrentUserObservingService;

class DictationOrchestratorObserving
{
public:
    virtual ~DictationOrchestratorObserving() = default;
    // Once, right after it is made: from then on the callbacks follow the changes.
    virtual void start() = 0;
};

// What the orchestrator hands its observers; both callbacks hold it weakly.
struct DictationOrchestratorObserverInputs
{
    std::shared_ptr<CurrentUserObservingService> authIntegration;
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder;
    // Once per change of the signed-in user's id.
    std::function<void()> onAuthUserChanged;
    // Asked before the recorder is warmed again: true only while the dictation state is idle.
    std::function<bool()> isIdleForRewarm;
};

using DictationOrchestratorObserversMaking =
    std::function<std::unique_ptr<DictationOrchestratorObserving>(DictationOrchestratorObserverInputs inputs)>;

} // namespace vorela
