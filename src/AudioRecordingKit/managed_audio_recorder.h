#pragma once
// Keeps one recorder ready for the next dictation: made through a factory, on the device a
// strategy picks (else the system default), prewarmed, and rebuilt a second after devices come
// and go, the default input changes, the sound server restarts or the machine wakes, unless the
// microphone is in use then. Every preparation has a generation; work of an older one is dropped.
// Main thread only.

#include "AudioRecordingKit/audio_recorder.h"
#include "AudioRecordingKit/intelligent_device_selection.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Platform {
class WorkspaceNotifications;
}

namespace AudioRecordingKit {

// The application's say in which device a prepared recorder uses.
class RecorderDeviceStrategy
{
public:
    virtual ~RecorderDeviceStrategy() = default;
    // `devices` in the recorder's order; an outcome without a device keeps the recorder's own
    // choice.
    virtual QCoro::Task<DeviceSelectionOutcome> selectDevice(std::vector<AudioInputDevice> devices) const = 0;
};

class ManagedAudioRecorder : public std::enable_shared_from_this<ManagedAudioRecorder>
{
public:
    struct Prepared
    {
        std::shared_ptr<AudioRecorder> recorder;
        // The strategy asked to follow device changes, or the recorder did not end up on the
        // device the strategy chose.
        bool autoSwitchOnDeviceConnect = false;
    };

    using RecorderFactory = std::function<std::shared_ptr<AudioRecorder>()>;

    // `workspace` tells of the machine waking (the desktop's notices when null); the rewarm
    // debounce passes on `clock`.
    static std::shared_ptr<ManagedAudioRecorder> create(
        std::shared_ptr<RecorderDeviceStrategy> strategy, std::shared_ptr<AudioRecordingLogging> logger,
        fdn::Duration rewarmDebounce, std::function<bool()> isMicrophoneAuthorized, RecorderFactory makeRecorder,
        std::shared_ptr<Platform::WorkspaceNotifications> workspace = nullptr, fdn::Clock& clock = fdn::defaultClock());
    ~ManagedAudioRecorder();

    ManagedAudioRecorder(const ManagedAudioRecorder&) = delete;
    ManagedAudioRecorder& operator=(const ManagedAudioRecorder&) = delete;

    // The sound server's answer: granted unless it refuses us (the orchestrator passes its own
    // check instead).
    static bool isMicrophoneSystemAuthorized();

    // Prepares a recorder in the background unless the microphone is not authorized.
    void warmUp();
    QCoro::Task<Prepared> prepare();
    QCoro::Task<std::shared_ptr<AudioRecorder>> currentRecorder();
    // Starts the prepared recorder's preroll, unless a newer preparation took over meanwhile or
    // `token` fired.
    QCoro::Task<void> beginPreroll(std::stop_token token = {});
    QCoro::Task<void> cancelPreroll();
    // Replaces the prepared recorder with a fresh preparation.
    void rewarm();

private:
    ManagedAudioRecorder(std::shared_ptr<RecorderDeviceStrategy> strategy,
                         std::shared_ptr<AudioRecordingLogging> logger, fdn::Duration rewarmDebounce,
                         std::function<bool()> isMicrophoneAuthorized, RecorderFactory makeRecorder);

    fdn::TaskHandle<Prepared> currentOrNewConfigure();
    fdn::TaskHandle<Prepared> startConfigure();
    QCoro::Task<Prepared> configure();
    QCoro::Task<void> selectSystemDefaultDevice(std::shared_ptr<AudioRecorder> recorder);
    void observeDeviceChanges(const Prepared& prepared, long long generation);
    void scheduleRewarm();
    void invalidate();
    void log(const QString& message, AudioRecordingLogMetadata metadata = {}) const;

    std::shared_ptr<RecorderDeviceStrategy> m_strategy;
    RecorderFactory m_makeRecorder;
    std::function<bool()> m_isMicrophoneAuthorized;
    std::shared_ptr<AudioRecordingLogging> m_logger;
    fdn::Duration m_rewarmDebounce;
    std::optional<fdn::TaskHandle<Prepared>> m_configureTask;
    long long m_configureGeneration = 0;
    fdn::AnyTask m_deviceObservationTask;
    fdn::AnyTask m_pendingRewarmTask;
    fdn::AnyTask m_outgoingCancelTask;
    std::optional<QUuid> m_outgoingCancelTaskId;
    fdn::Subscription m_wakeObserver;
    std::shared_ptr<Platform::WorkspaceNotifications> m_workspace;
    fdn::Clock* m_clock = nullptr;
};

} // namespace AudioRecordingKit
