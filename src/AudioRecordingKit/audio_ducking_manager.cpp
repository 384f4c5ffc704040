#include "AudioRecordingKit/audio_ducking_manager.h"

#include "Platform/AudioDucking/output_ducker.h"
#include "Platform/AudioDucking/pulse_output_ducker.h"

#include "Foundation/serial_queue.h"
#include "Foundation/shutdown.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <vector>

namespace AudioRecordingKit {

// Touched on the queue only.
struct AudioDuckingManager::State
{
    std::unique_ptr<Platform::OutputDucker> ducker;
    bool isDucking = false;
    Configuration configuration = Configuration::defaultValue();

    void duck(const Configuration& requested)
    {
        if (isDucking)
            return;
        configuration = requested;
        // No sound server: nothing was lowered, so nothing is in effect.
        isDucking = ducker->duck(requested.duckLevel(), requested.muteInsteadOfDuck());
    }

    void restore()
    {
        if (!isDucking)
            return;
        ducker->restore();
        isDucking = false;
    }
};

AudioDuckingManager& AudioDuckingManager::makeForProcess(fdn::ShutdownSequence& shutdown)
{
    auto* manager = new AudioDuckingManager(
        [](fdn::Executor& queue) { return std::make_unique<Platform::PulseOutputDucker>(queue); });
    shutdown.add(fdn::ShutdownStage::platform, QStringLiteral("AudioDuckingManager"),
                 [manager] { return manager->restoreForQuit(); });
    // Never deleted, but its thread ends with the application object: a thread still starting
    // its event loop while the exit tore Qt down corrupted Qt's own state.
    if (QCoreApplication::instance()) {
        static std::mutex lock;
        static std::vector<AudioDuckingManager*> ending;
        const std::lock_guard guard(lock);
        if (ending.empty())
            qAddPostRoutine([] {
                const std::lock_guard held(lock);
                for (AudioDuckingManager* each : ending)
                    each->endQueueThread();
            });
        ending.push_back(manager);
    }
    return *manager;
}

AudioDuckingManager::AudioDuckingManager(const DuckerFactory& makeDucker, std::chrono::milliseconds idleEnd)
    : m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.audioDucking")))
    , m_state(std::make_shared<State>())
{
    // Its jobs leave nothing on the thread: the ducker's connection has a loop thread of its own
    // and what it hands the queue are plain jobs.
    fdn::endThreadWhenIdle(*m_queue, idleEnd);
    m_state->ducker = makeDucker(m_queue->executor());
}

void AudioDuckingManager::endQueueThread()
{
    QThread* thread = nullptr;
    const bool reached = m_queue->syncUntil(fdn::Deadline::after(std::chrono::seconds(1), fdn::SystemClock::instance()),
                                            [&thread] {
        thread = QThread::currentThread();
        thread->quit();
    });
    if (reached && thread)
        thread->wait(1000);
}

AudioDuckingManager::~AudioDuckingManager()
{
    m_queue->sync([state = m_state] {
        state->restore();
        state->ducker.reset();
    });
}

void AudioDuckingManager::startDucking(const Configuration& configuration)
{
    m_queue->async([state = m_state, configuration] { state->duck(configuration); });
}

void AudioDuckingManager::stopDucking()
{
    m_queue->async([state = m_state] { state->restore(); });
}

void AudioDuckingManager::restoreLeftoverDucking()
{
    m_queue->async([state = m_state] { state->ducker->restoreLeftovers(); });
}

QCoro::Task<void> AudioDuckingManager::restoreForQuit()
{
    // Named first: a capturing lambda written inside the co_await is destroyed twice (g++ 12).
    auto work = [state = m_state] { state->restore(); };
    co_await m_queue->run(std::move(work));
}

bool AudioDuckingManager::isDucking() const
{
    return m_queue->sync([state = m_state] { return state->isDucking; });
}

AudioDuckingManager::Configuration AudioDuckingManager::configuration() const
{
    return m_queue->sync([state = m_state] { return state->configuration; });
}

} // namespace AudioRecordingKit
