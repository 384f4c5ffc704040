#pragma once
// The recorder's six event streams: their subscribers, what each is handed, and the permission
// watch that runs while the permission stream has subscribers (the answer changes only when the
// sound server lets us in or refuses us: it is read again then). Owned by the recorder; main
// thread only. A subscription joins and leaves on the main thread, and only while the recorder
// that owns this is alive.

#include "AudioRecordingKit/audio_recording_values.h"
#include "AudioRecordingKit/microphone_permission_manager.h"
#include "AudioRecordingKit/recorder_subscribers_p.h"
#include "AudioRecordingKit/recording_events.h"

#include "Foundation/stream.h"

#include <functional>
#include <memory>

namespace Platform {
class AudioInput;
class AudioInputSubscription;
} // namespace Platform

namespace AudioRecordingKit {

class RecorderStreams
{
public:
    RecorderStreams(std::shared_ptr<Platform::AudioInput> input,
                    std::shared_ptr<MicrophonePermissionManager> permission);
    ~RecorderStreams();
    RecorderStreams(const RecorderStreams&) = delete;
    RecorderStreams& operator=(const RecorderStreams&) = delete;

    // Each call subscribes anew; `owner` owns this. A state subscriber is first handed
    // `current()`, a permission subscriber the status as it is now.
    fdn::AsyncStream<float> levels(std::weak_ptr<const void> owner);
    fdn::AsyncStream<AudioSampleChunk> samples(std::weak_ptr<const void> owner);
    fdn::AsyncStream<RecordingState> states(std::weak_ptr<const void> owner, std::function<RecordingState()> current);
    fdn::AsyncStream<DeviceChangeEvent> deviceChanges(std::weak_ptr<const void> owner);
    fdn::AsyncStream<MicrophonePermissionStatus> permissions(std::weak_ptr<const void> owner);
    fdn::AsyncStream<AudioRecordingError> prewarmErrors(std::weak_ptr<const void> owner);

    void yieldLevel(float level) const { detail::yieldToAll(m_levels, level); }
    void yieldState(const RecordingState& state) const { detail::yieldToAll(m_states, state); }
    void yieldDeviceChange(const DeviceChangeEvent& event) const { detail::yieldToAll(m_deviceChanges, event); }
    void yieldPrewarmError(const AudioRecordingError& error) const { detail::yieldToAll(m_prewarmErrors, error); }
    // The recording is over: its sample streams end.
    void finishSamples() { detail::finishAll(m_samples); }
    // Every stream ends.
    void finishAll();
    void stopPermissionWatch();

    const detail::Subscribers<AudioSampleChunk>& sampleSubscribers() const { return m_samples; }
    const detail::Subscribers<float>& levelSubscribers() const { return m_levels; }

private:
    template<typename T>
    fdn::AsyncStream<T> subscribe(std::weak_ptr<const void> owner, detail::Subscribers<T> RecorderStreams::*list,
                                  fdn::Buffering buffering,
                                  std::function<void(const fdn::StreamContinuation<T>&)> afterJoining = {});
    void startPermissionWatch(std::weak_ptr<const void> owner);
    void stopPermissionWatchIfUnused();

    std::shared_ptr<Platform::AudioInput> m_input;
    std::shared_ptr<MicrophonePermissionManager> m_permission;
    detail::Subscribers<float> m_levels;
    detail::Subscribers<AudioSampleChunk> m_samples;
    detail::Subscribers<RecordingState> m_states;
    detail::Subscribers<DeviceChangeEvent> m_deviceChanges;
    detail::Subscribers<MicrophonePermissionStatus> m_permissions;
    detail::Subscribers<AudioRecordingError> m_prewarmErrors;
    std::unique_ptr<Platform::AudioInputSubscription> m_permissionWatch;
    MicrophonePermissionStatus m_lastPolledPermission = MicrophonePermissionStatus::notDetermined;
};

} // namespace AudioRecordingKit
