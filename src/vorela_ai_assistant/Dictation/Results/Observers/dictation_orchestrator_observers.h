#pragma once

// What the dictation orchestrator watches for its whole life: each change of the signed-in
// user's id calls its callback once, and a change of the chosen microphone while it is idle
// warms the recorder again for the new device. Main thread. Each loop keeps what it needs alive
// until its stream ends; releasing this object does not stop them.

#include "Dictation/Contracts/Results/dictation_orchestrator_observing.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela {

class DictationOrchestratorObservers final : public DictationOrchestratorObserving
{
public:
    // `rewarmRecorder` replaces the recorder's fresh preparation (tests); by default the
    // inputs' recorder is warmed again.
    explicit DictationOrchestratorObservers(DictationOrchestratorObserverInputs inputs,
                                            std::function<void()> rewarmRecorder = {});

    void start() override;

    const fdn::TaskHandle<void>& authObserverTask() const { return m_authObserverTask; }
    const fdn::TaskHandle<void>& micPrefObserverTask() const { return m_micPrefObserverTask; }

    // The orchestrator's maker of these.
    static DictationOrchestratorObserversMaking maker();

private:
    struct Watched
    {
        DictationOrchestratorObserverInputs inputs;
        std::function<void()> rewarmRecorder;
    };

    static QCoro::Task<void> observeAuthUser(std::weak_ptr<Watched> weak, std::stop_token stop);
    static QCoro::Task<void> observeMicrophonePreference(std::weak_ptr<Watched> weak, std::stop_token stop);

    fdn::TaskHandle<void> m_authObserverTask;
    fdn::TaskHandle<void> m_micPrefObserverTask;
    std::shared_ptr<Watched> m_watched;
};

} // namespace vorela
