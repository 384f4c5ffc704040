#pragma once
// The last known mute state and input volume of each microphone, answered at once on the main
// thread and refreshed in the background: device reads block, so they run one at a time on the
// producer queue, and each is waited for no longer than `readBound`, after which the state is
// stored with both fields absent. At most one refresh per device is in flight; raising the
// generation (invalidate) drops running refreshes and lets new ones start. A stored state that
// differs from the one before is announced, so readers follow the server's gain events instead of
// reading again and again. Main thread.

#include "DictationSession/dictation_input_gain.h"
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Platform {
class AudioInputSubscription;
}

namespace vorela {

class AudioInputCaptureStateCache final : public std::enable_shared_from_this<AudioInputCaptureStateCache>
{
public:
    using DeviceId = std::uint32_t;
    // Reads one device; called on the producer queue, may block.
    using Producer = std::function<AudioInputDeviceCaptureState(DeviceId)>;

    static constexpr fdn::Duration defaultReadBound = std::chrono::seconds(1);

    struct InFlight
    {
        std::int64_t generation = 0;
        fdn::TaskHandle<void> task{};
    };

    // `producerQueue`: where the producer runs (the shared queue unless a test brings its own).
    static std::shared_ptr<AudioInputCaptureStateCache> create(Producer producer,
                                                               fdn::Executor& producerQueue = sharedProducerQueue(),
                                                               fdn::Duration readBound = defaultReadBound);
    // "com.vorela.dictation.captureStateProducer": one serial queue for every cache.
    static fdn::Executor& sharedProducerQueue();

    // The running refresh of the device in this generation, else a new one.
    fdn::TaskHandle<void> refresh(DeviceId deviceId);
    // The stored state (none before the first refresh lands); starts a refresh either way.
    std::optional<AudioInputDeviceCaptureState> snapshot(DeviceId deviceId);
    bool hasSnapshot(DeviceId deviceId) const { return m_snapshots.count(deviceId) != 0; }

    // The pill's invalidation: running refreshes are dropped when they land, new ones start at
    // the next read; `forgetSnapshots` also empties the stored states (a recording starts).
    void invalidate(bool forgetSnapshots);

    // The devices whose stored state changed (a first one included), from the subscription on.
    fdn::AsyncStream<DeviceId> changes() { return m_changes.subscribe(); }
    // The device's mute state or volume changed: it is read again, past any running refresh.
    void noteGainChanged(DeviceId deviceId);
    // Each gain event of `input` is a noteGainChanged, on the main thread, while the returned
    // subscription lives.
    std::unique_ptr<Platform::AudioInputSubscription> followGainEvents(Platform::AudioInput& input);

    const std::map<DeviceId, AudioInputDeviceCaptureState>& snapshots() const { return m_snapshots; }
    std::int64_t generation() const { return m_generation; }
    const std::map<DeviceId, InFlight>& inFlight() const { return m_inFlight; }

    AudioInputCaptureStateCache(Producer producer, fdn::Executor& producerQueue, fdn::Duration readBound);

private:
    void store(const AudioInputDeviceCaptureState& state, DeviceId deviceId, std::int64_t generation);

    Producer m_producer;
    // Shared with running refreshes: a queue that is closed meanwhile drops the read, and the
    // refresh ends at its bound.
    std::shared_ptr<fdn::Executor> m_producerQueue;
    fdn::Duration m_readBound;
    std::map<DeviceId, AudioInputDeviceCaptureState> m_snapshots;
    std::int64_t m_generation = 0;
    std::map<DeviceId, InFlight> m_inFlight;
    fdn::Broadcaster<DeviceId> m_changes;
};

// The default producer: mute state, then volume (capped at 1), of a capture source by index.
AudioInputCaptureStateCache::Producer audioInputCaptureStateProducer(std::shared_ptr<Platform::AudioInput> input);

// A cache over the system's audio input that follows the server's gain events while it lives.
std::shared_ptr<AudioInputCaptureStateCache> makeSystemAudioInputCaptureStateCache();

} // namespace vorela
