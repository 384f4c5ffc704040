#pragma once
// The program's recorder: owns its capture units (one recording or preroll unit, one prewarmed
// unit, one metering unit), its device manager with its listener, its streams and their
// subscribers (`RecorderStreams`), what the recording captured (`RecordedCapture`), what device
// events do to a recording (`RecorderDeviceFollower`) and its worker (`CaptureUnitWorker`). State
// is touched on the main thread only; building, starting and stopping capture units and listing
// devices run on the recorder's worker thread while the main thread awaits them.
// The operations are spread over several source files: construction and streams, prewarm and
// preroll, starting, stopping, and device switching.

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_recorder.h"
#include "AudioRecordingKit/audio_unit_recorder.h"
#include "AudioRecordingKit/capture_unit_worker.h"
#include "AudioRecordingKit/microphone_permission_manager.h"
#include "AudioRecordingKit/recorder_capture.h"
#include "AudioRecordingKit/recorder_device_follower.h"
#include "AudioRecordingKit/recorder_streams.h"
#include "AudioRecordingKit/recorder_subscribers_p.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QDateTime>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>

namespace Platform {
class AudioInput;
class AudioInputSubscription;
class WorkspaceNotifications;
} // namespace Platform

namespace AudioRecordingKit {

// The machine the recorder reaches through: the sound server's microphones and the desktop's
// sleep notice. Empty members mean the system's own.
struct AudioRecorderEnvironment
{
    std::shared_ptr<Platform::AudioInput> audioInput{};
    std::shared_ptr<Platform::WorkspaceNotifications> workspace{};
    // Times recordings and the ducking's delay; the system clock when null.
    fdn::Clock* clock = nullptr;
};

class AudioRecorderImplementation final : public AudioRecorder,
                                          private RecorderDeviceHost,
                                          public std::enable_shared_from_this<AudioRecorderImplementation>
{
    struct Passkey
    {
    };

public:
    // Construction runs on the main thread; the listener starts and the sleep notice is observed.
    static std::shared_ptr<AudioRecorderImplementation> create(std::shared_ptr<AudioRecordingLogging> logger,
                                                               std::shared_ptr<AudioDucking> ducking,
                                                               AudioRecorderEnvironment environment = {});
    AudioRecorderImplementation(Passkey, std::shared_ptr<AudioRecordingLogging> logger,
                                std::shared_ptr<AudioDucking> ducking, AudioRecorderEnvironment environment);
    ~AudioRecorderImplementation() override;
    AudioRecorderImplementation(const AudioRecorderImplementation&) = delete;
    AudioRecorderImplementation& operator=(const AudioRecorderImplementation&) = delete;

    fdn::AsyncStream<float> audioLevelStream() override;
    fdn::AsyncStream<AudioSampleChunk> audioSampleStream() override;
    fdn::AsyncStream<RecordingState> stateStream() override;
    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() override;
    fdn::AsyncStream<MicrophonePermissionStatus> permissionStream() override;
    fdn::AsyncStream<AudioRecordingError> prewarmErrorStream() override;

    QCoro::Task<MicrophonePermissionStatus> permissionStatus() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<std::vector<AudioInputDevice>> availableDevices() override;
    std::optional<AudioInputDevice> currentDevice() const override { return m_currentDevice; }
    QCoro::Task<void> selectDevice(AudioInputDevice device) override;
    void clearSelectedDevice() override;
    RecordingState state() const override { return m_state; }
    bool isCapturing() const override;
    QCoro::Task<void> startRecording(AudioRecordingConfiguration configuration) override;
    QCoro::Task<AudioRecordingResult> stopRecording(AudioExportFormat exportFormat) override;
    QCoro::Task<void> cancelRecording() override;
    QCoro::Task<void> pauseRecording() override;
    QCoro::Task<void> resumeRecording() override;
    QCoro::Task<void> startMonitoringLevels() override;
    QCoro::Task<void> stopMonitoringLevels() override;
    QCoro::Task<void> prewarm() override;
    QCoro::Task<void> beginPreroll() override;
    QCoro::Task<void> cancelPreroll() override;
    QCoro::Task<void> suppressCapture(double seconds) override;
    QCoro::Task<void> holdCapture(CaptureHoldRelease release) override;
    QCoro::Task<void> releaseCapture(std::optional<CaptureSpan> cut) override;
    qint64 suppressionDroppedSampleCount() const override { return m_capture->droppedSampleCount(); }
    double currentDuration() const override;
    std::optional<fdn::Duration> lastStreamStartDuration() const override { return m_lastStreamStartDuration; }

    // Replaces the device manager's validation in selectDevice when set.
    void setDeviceValidator(std::function<void(const AudioInputDevice&)> validator);

    // Read-only views of the capture units, for the managed recorder's logs and for tests.
    bool isPrerolling() const { return m_isPrerolling; }
    bool isMonitoringLevels() const { return m_isMonitoringLevels; }
    bool hasPrewarmedUnit() const { return m_prewarmState.has_value(); }
    std::optional<std::uint32_t> prewarmedDeviceId() const;
    const std::shared_ptr<AudioDeviceManager>& deviceManager() const { return m_deviceManager; }

private:
    struct PrewarmState
    {
        std::shared_ptr<AudioUnitRecorder> recorder;
        std::uint32_t deviceId = 0;
        double sampleRate = 16000;
        int channels = 1;
        int accumMs = 100;
    };
    void start();

    void setState(RecordingState state);
    // A preroll activation is under way.
    bool activationPending() const
    {
        return m_prerollActivationTask.isValid() && !m_prerollActivationTask.isFinished();
    }
    MicrophonePermissionStatus currentPermissionStatus() const override;
    QCoro::Task<void> observeDeviceChanges(std::weak_ptr<AudioRecorderImplementation> weak);
    void handleSystemSleep();
    void handleMonitoringLevel(float level);

    // Prewarm and preroll.
    QCoro::Task<void> activatePreroll(std::stop_token token);
    void reportPrewarmError(std::exception_ptr error);
    void reportPrewarmError(const AudioRecordingError& error);
    // What a capture unit hands over goes to the preroll window until the preroll commits.
    bool collectsPreroll() const { return m_isPrerolling || m_prerollStarting; }
    void takeTail(const QByteArray& tail) { m_capture->takeTail(tail, collectsPreroll()); }
    void commitRecordingStart(const AudioRecordingConfiguration& configuration);
    void installCallbacks(AudioUnitRecorder& recorder);
    // The chosen device, else the system default (read on the worker; its errors are thrown).
    QCoro::Task<AudioInputDevice> chosenOrDefaultDevice();

    // Starting.
    QCoro::Task<std::shared_ptr<AudioUnitRecorder>> tryStartRecorder(AudioInputDevice device, double targetRate,
                                                                     int channels, int accumMs,
                                                                     std::shared_ptr<AudioUnitRecorder> reusing);
    void scheduleOutputDucking();
    void cancelDuckingTask();

    // Stopping.
    void resetAfterRecording();

    // Device switching, as the device follower decides.
    void setCurrentDevice(const AudioInputDevice& device) override { m_currentDevice = device; }
    const std::optional<AudioRecordingConfiguration>& recordingConfiguration() const override
    {
        return m_configuration;
    }
    QCoro::Task<void> switchRecordingDevice(AudioInputDevice device, InterruptionReason reason) override;
    // Answers whether the new unit was installed (false when overtaken or the recording ended).
    QCoro::Task<bool> restartCapture(AudioInputDevice device);
    void announce(const InterruptionReason& reason) override;
    bool recordingActive() const override;

    // Fields, in the order the design gives them.
    std::shared_ptr<MicrophonePermissionManager> m_permissionManager;
    std::shared_ptr<AudioDeviceManager> m_deviceManager;
    RecordingState m_state = RecordingState::idle();
    std::optional<AudioInputDevice> m_currentDevice;
    std::optional<AudioRecordingConfiguration> m_configuration;
    std::shared_ptr<AudioUnitRecorder> m_audioUnitRecorder;
    std::optional<QDateTime> m_recordingStartTime;
    double m_pausedDuration = 0;
    std::optional<QDateTime> m_pauseStartTime;
    std::unique_ptr<RecorderStreams> m_streams;
    bool m_isMonitoringLevels = false;
    std::shared_ptr<AudioUnitRecorder> m_monitoringRecorder;
    float m_monitoringSmoothedLevel = 0;
    fdn::Subscription m_sleepObserver;
    std::optional<PrewarmState> m_prewarmState;
    fdn::TaskHandle<void> m_duckingTask;
    bool m_isPrerolling = false;
    // The preroll's stream is starting: what it hands over before the preroll commits is its lead-in.
    bool m_prerollStarting = false;
    std::int64_t m_prerollToken = 0;
    std::int64_t m_selectDeviceToken = 0;
    std::int64_t m_deviceSwitchToken = 0;
    std::function<void(const AudioInputDevice&)> m_deviceValidator;
    fdn::TaskHandle<void> m_prerollActivationTask;
    int m_prerollChannels = 1;
    std::optional<std::uint32_t> m_prerollDeviceId;
    std::optional<fdn::Duration> m_lastStreamStartDuration;
    std::shared_ptr<AudioRecordingLogging> m_audioLogger;
    std::shared_ptr<AudioDucking> m_ducking;

    AudioRecorderEnvironment m_environment;
    fdn::Clock& clock() const { return m_environment.clock ? *m_environment.clock : fdn::defaultClock(); }
    // What the recording captured, delivered to the streams' sample and level subscribers.
    std::unique_ptr<RecordedCapture> m_capture;
    fdn::TaskHandle<void> m_deviceObservationTask;
    std::unique_ptr<RecorderDeviceFollower> m_follower;
    // Last: joined first, while the fields its jobs never touch are still there.
    std::unique_ptr<CaptureUnitWorker> m_worker;
};

} // namespace AudioRecordingKit
