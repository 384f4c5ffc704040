#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "Foundation/container.h"
#include "Foundation/oneshot.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/serial_queue.h"
#include "Platform/AudioInput/audio_input.h"

#include <algorithm>

namespace vorela {

namespace {

// Suspends the caller until the producer answers on its queue or `bound` has passed, whichever
// comes first; a read that has not answered by then counts as one that failed.
QCoro::Task<AudioInputDeviceCaptureState> readOffMain(AudioInputCaptureStateCache::Producer producer,
                                                      AudioInputCaptureStateCache::DeviceId deviceId,
                                                      std::shared_ptr<fdn::Executor> queue, fdn::Duration bound)
{
    const fdn::OneShot<AudioInputDeviceCaptureState> answer;
    queue->post([answer, producer = std::move(producer), deviceId] { answer.resolve(producer(deviceId)); });
    const fdn::TaskHandle<void> timer = fdn::defaultClock().after(
        bound, [answer] { answer.resolve(AudioInputDeviceCaptureState{}); });
    const std::optional<AudioInputDeviceCaptureState> state = co_await answer.wait();
    timer.cancel();
    co_return state.value_or(AudioInputDeviceCaptureState{});
}

} // namespace

AudioInputCaptureStateCache::AudioInputCaptureStateCache(Producer producer, fdn::Executor& producerQueue,
                                                         fdn::Duration readBound)
    : m_producer(std::move(producer))
    , m_producerQueue(producerQueue.shared_from_this())
    , m_readBound(readBound)
{
}

std::shared_ptr<AudioInputCaptureStateCache> AudioInputCaptureStateCache::create(Producer producer,
                                                                                 fdn::Executor& producerQueue,
                                                                                 fdn::Duration readBound)
{
    return std::make_shared<AudioInputCaptureStateCache>(std::move(producer), producerQueue, readBound);
}

fdn::Executor& AudioInputCaptureStateCache::sharedProducerQueue()
{
    // Never destroyed: a read may still be running when the process ends. The reads are
    // blocking server queries that leave nothing on the thread: it ends 10 s after the last.
    static fdn::SerialQueue* const queue = [] {
        auto* made = new fdn::SerialQueue(QStringLiteral("com.vorela.dictation.captureStateProducer"));
        fdn::endThreadWhenIdle(*made);
        return made;
    }();
    return queue->executor();
}

fdn::TaskHandle<void> AudioInputCaptureStateCache::refresh(DeviceId deviceId)
{
    Q_ASSERT(fdn::isMainThread());
    if (const auto running = m_inFlight.find(deviceId);
        running != m_inFlight.end() && running->second.generation == m_generation)
        return running->second.task;

    const std::weak_ptr<AudioInputCaptureStateCache> weak = weak_from_this();
    const std::int64_t generation = m_generation;
    Producer producer = m_producer;
    std::shared_ptr<fdn::Executor> queue = m_producerQueue;
    const fdn::Duration bound = m_readBound;
    auto body = [weak, deviceId, generation, producer = std::move(producer), queue = std::move(queue),
                 bound]() mutable -> QCoro::Task<void> {
        const AudioInputDeviceCaptureState state = co_await readOffMain(std::move(producer), deviceId, std::move(queue),
                                                                        bound);
        if (const std::shared_ptr<AudioInputCaptureStateCache> cache = weak.lock())
            cache->store(state, deviceId, generation);
    };
    fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_inFlight[deviceId] = InFlight{generation, task};
    return task;
}

void AudioInputCaptureStateCache::store(const AudioInputDeviceCaptureState& state, DeviceId deviceId,
                                        std::int64_t generation)
{
    if (const auto running = m_inFlight.find(deviceId);
        running != m_inFlight.end() && running->second.generation == generation)
        m_inFlight.erase(running);
    if (generation != m_generation)
        return;
    const auto [stored, added] = m_snapshots.try_emplace(deviceId, state);
    if (!added && stored->second == state)
        return;
    stored->second = state;
    m_changes.send(deviceId);
}

std::optional<AudioInputDeviceCaptureState> AudioInputCaptureStateCache::snapshot(DeviceId deviceId)
{
    std::optional<AudioInputDeviceCaptureState> stored;
    if (const auto found = m_snapshots.find(deviceId); found != m_snapshots.end())
        stored = found->second;
    refresh(deviceId);
    return stored;
}

void AudioInputCaptureStateCache::invalidate(bool forgetSnapshots)
{
    Q_ASSERT(fdn::isMainThread());
    ++m_generation;
    m_inFlight.clear();
    if (forgetSnapshots)
        m_snapshots.clear();
}

void AudioInputCaptureStateCache::noteGainChanged(DeviceId deviceId)
{
    Q_ASSERT(fdn::isMainThread());
    // A refresh already running may have read before the change.
    if (const auto running = m_inFlight.find(deviceId); running != m_inFlight.end())
        invalidate(false);
    refresh(deviceId);
}

std::unique_ptr<Platform::AudioInputSubscription> AudioInputCaptureStateCache::followGainEvents(
    Platform::AudioInput& input)
{
    const std::weak_ptr<AudioInputCaptureStateCache> weak = weak_from_this();
    return input.subscribe(fdn::mainExecutor().shared_from_this(), [weak](const Platform::AudioInputEvent& event) {
        if (event.kind != Platform::AudioInputEventKind::GainChanged)
            return;
        if (const std::shared_ptr<AudioInputCaptureStateCache> cache = weak.lock())
            cache->noteGainChanged(event.index);
    });
}

AudioInputCaptureStateCache::Producer audioInputCaptureStateProducer(std::shared_ptr<Platform::AudioInput> input)
{
    return [input = std::move(input)](AudioInputCaptureStateCache::DeviceId deviceId) {
        AudioInputDeviceCaptureState state;
        state.isMuted = CoreAudioInputGain::readMuteState(*input, deviceId);
        // The server allows gain above its norm; the state's scale ends at 1.
        if (const std::optional<float> volume = CoreAudioInputGain::readVolume(*input, deviceId))
            state.inputVolume = std::min(*volume, 1.0F);
        return state;
    };
}

} // namespace vorela
