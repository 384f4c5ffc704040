#pragma once
// Device changes as DeviceChangeEvent values: microphones plugged and pulled, a new default, a
// changed data source (port), a restarted sound server, and the loss of the one device being
// recorded from. All state lives on the serial queue "com.vorela.AudioDeviceListener", where the
// server's events arrive too.

#include "AudioRecordingKit/recording_events.h"

#include "Foundation/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Platform {
class AudioInput;
}
namespace fdn {
class SerialQueue;
}

namespace AudioRecordingKit {

class AudioDeviceListener
{
public:
    // Replaces the server's list of input device ids; may throw AudioRecordingError.
    using DeviceIdsProvider = std::function<std::vector<std::uint32_t>()>;

    explicit AudioDeviceListener(std::shared_ptr<Platform::AudioInput> input, DeviceIdsProvider deviceIdsProvider = {});
    // Stops listening on the queue, waiting for it.
    ~AudioDeviceListener();
    AudioDeviceListener(const AudioDeviceListener&) = delete;
    AudioDeviceListener& operator=(const AudioDeviceListener&) = delete;

    // Queued; a second start installs nothing more.
    void startListening();
    // Runs on the queue and waits for it (inline when already there); also ends the alive watch.
    void stopListening();
    // Queued: reports deviceDisconnected when this device goes (replaces an earlier watch).
    void watchDeviceAlive(std::uint32_t deviceId);
    void unwatchDeviceAlive();

    // A new stream of every event from its registration (queued) on; unbounded buffering.
    // Silent when the listener is gone.
    fdn::AsyncStream<DeviceChangeEvent> makeEventStream();

    // For tests: runs `job` on the queue after everything queued so far, and waits.
    void sync(const std::function<void()>& job = {});

    static const QString queueLabel; // "com.vorela.AudioDeviceListener"

private:
    struct Core;
    std::unique_ptr<fdn::SerialQueue> m_queue;
    std::shared_ptr<Core> m_core;
};

} // namespace AudioRecordingKit
