#include "AudioRecordingKit/recorder_streams.h"

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/executor.h"

namespace AudioRecordingKit {

RecorderStreams::RecorderStreams(std::shared_ptr<Platform::AudioInput> input,
                                 std::shared_ptr<MicrophonePermissionManager> permission)
    : m_input(std::move(input))
    , m_permission(std::move(permission))
{
}

RecorderStreams::~RecorderStreams() = default;

template<typename T>
fdn::AsyncStream<T> RecorderStreams::subscribe(std::weak_ptr<const void> owner,
                                               detail::Subscribers<T> RecorderStreams::*list, fdn::Buffering buffering,
                                               std::function<void(const fdn::StreamContinuation<T>&)> afterJoining)
{
    const QUuid key = QUuid::createUuid();
    auto pair = fdn::makeStream<T>(buffering);
    // The owner owns this: `self` is alive while the owner is.
    pair.continuation.onTermination([owner, self = this, key, list](fdn::Termination) {
        fdn::mainExecutor().post([owner, self, key, list] {
            auto alive = owner.lock();
            if (!alive)
                return;
            (self->*list).erase(key);
            if constexpr (std::is_same_v<T, MicrophonePermissionStatus>)
                self->stopPermissionWatchIfUnused();
        });
    });
    fdn::mainExecutor().post([owner, self = this, key, list, continuation = pair.continuation, afterJoining] {
        auto alive = owner.lock();
        if (!alive || continuation.isTerminated())
            return;
        (self->*list).emplace(key, continuation);
        if (afterJoining)
            afterJoining(continuation);
    });
    return std::move(pair.stream);
}

fdn::AsyncStream<float> RecorderStreams::levels(std::weak_ptr<const void> owner)
{
    return subscribe<float>(std::move(owner), &RecorderStreams::m_levels, fdn::Buffering::newest(1));
}

fdn::AsyncStream<AudioSampleChunk> RecorderStreams::samples(std::weak_ptr<const void> owner)
{
    return subscribe<AudioSampleChunk>(std::move(owner), &RecorderStreams::m_samples, fdn::Buffering::unbounded());
}

fdn::AsyncStream<RecordingState> RecorderStreams::states(std::weak_ptr<const void> owner,
                                                         std::function<RecordingState()> current)
{
    return subscribe<RecordingState>(std::move(owner), &RecorderStreams::m_states, fdn::Buffering::unbounded(),
                                     [current](const fdn::StreamContinuation<RecordingState>& continuation) {
        continuation.yield(current());
    });
}

fdn::AsyncStream<DeviceChangeEvent> RecorderStreams::deviceChanges(std::weak_ptr<const void> owner)
{
    return subscribe<DeviceChangeEvent>(std::move(owner), &RecorderStreams::m_deviceChanges,
                                        fdn::Buffering::unbounded());
}

fdn::AsyncStream<MicrophonePermissionStatus> RecorderStreams::permissions(std::weak_ptr<const void> owner)
{
    auto joined = [this, owner](const fdn::StreamContinuation<MicrophonePermissionStatus>& continuation) {
        continuation.yield(m_permission->authorizationStatus());
        startPermissionWatch(owner);
    };
    return subscribe<MicrophonePermissionStatus>(std::move(owner), &RecorderStreams::m_permissions,
                                                 fdn::Buffering::unbounded(), std::move(joined));
}

fdn::AsyncStream<AudioRecordingError> RecorderStreams::prewarmErrors(std::weak_ptr<const void> owner)
{
    return subscribe<AudioRecordingError>(std::move(owner), &RecorderStreams::m_prewarmErrors,
                                          fdn::Buffering::unbounded());
}

void RecorderStreams::finishAll()
{
    detail::finishAll(m_levels);
    detail::finishAll(m_samples);
    detail::finishAll(m_states);
    detail::finishAll(m_deviceChanges);
    detail::finishAll(m_permissions);
    detail::finishAll(m_prewarmErrors);
}

void RecorderStreams::startPermissionWatch(std::weak_ptr<const void> owner)
{
    if (m_permissionWatch)
        return;
    m_lastPolledPermission = m_permission->authorizationStatus();
    m_permissionWatch = m_input->subscribe(fdn::mainExecutor().shared_from_this(),
                                           [owner, self = this](const Platform::AudioInputEvent& event) {
        if (event.kind != Platform::AudioInputEventKind::AccessChanged)
            return;
        auto alive = owner.lock();
        if (!alive)
            return;
        const auto status = self->m_permission->authorizationStatus();
        if (status != self->m_lastPolledPermission) {
            self->m_lastPolledPermission = status;
            detail::yieldToAll(self->m_permissions, status);
        }
    });
}

void RecorderStreams::stopPermissionWatchIfUnused()
{
    if (m_permissions.empty())
        m_permissionWatch.reset();
}

void RecorderStreams::stopPermissionWatch()
{
    m_permissionWatch.reset();
}

} // namespace AudioRecordingKit
