#pragma once
// The process's one ducking service: lowers other programs' sound while the microphone records
// and gives it back, one request at a time on its own queue. Unlike a plain duck, what it lowered
// also comes back at quit, and what a crashed run left lowered comes back at the next start.

#include "AudioRecordingKit/audio_ducking.h"

#include "Foundation/idle_thread_end.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace fdn {
class Executor;
class SerialQueue;
class ShutdownSequence;
} // namespace fdn

namespace Platform {
class OutputDucker;
}

namespace AudioRecordingKit {

class AudioDuckingManager final : public AudioDucking
{
public:
    using Configuration = AudioDuckingConfiguration;
    using DuckerFactory = std::function<std::unique_ptr<Platform::OutputDucker>(fdn::Executor& queue)>;

    // Over the sound server, for the process: never destroyed, given back at `shutdown`'s
    // ordered end; its queue's thread ends with the application object.
    static AudioDuckingManager& makeForProcess(fdn::ShutdownSequence& shutdown);

    // Over the ducker `makeDucker` builds for the manager's queue "com.vorela.audioDucking",
    // whose thread ends `idleEnd` after its last request and starts again with the next.
    explicit AudioDuckingManager(const DuckerFactory& makeDucker,
                                 std::chrono::milliseconds idleEnd = fdn::idleThreadEnd);
    // Gives back what is still lowered.
    ~AudioDuckingManager() override;
    AudioDuckingManager(const AudioDuckingManager&) = delete;
    AudioDuckingManager& operator=(const AudioDuckingManager&) = delete;

    // Both return at once; queued in call order, from any thread. A duck while ducking changes
    // nothing (not even the configuration); a restore while not ducking does nothing.
    void startDucking(const Configuration& configuration) override;
    void stopDucking() override;

    // Start-up, before the first recording: gives back what earlier runs left lowered.
    void restoreLeftoverDucking();
    // Quit: gives everything back; ends once it is done.
    QCoro::Task<void> restoreForQuit();

    // The state on the queue, after every request made before: for tests and diagnostics.
    bool isDucking() const;
    Configuration configuration() const;

private:
    struct State;
    // The post routine of a process's manager: its queue's thread ends before Qt goes.
    void endQueueThread();

    std::unique_ptr<fdn::SerialQueue> m_queue;
    std::shared_ptr<State> m_state;
};

} // namespace AudioRecordingKit
