#pragma once
// The microphone section of the dictation settings page: the input devices, the device the
// automatic choice would take and whether it is recommended, the microphone warning and the live
// input level. It selects the recorder's device but never changes the saved microphone, and it
// stays out of a running dictation's way (no switching, no level meter). Main thread; every task
// reaches the adapter weakly and ends once it is gone.

#include "AudioRecordingKit/audio_recorder.h"
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"
#include "DictationSession/dictation_input_gain.h"
#include "DictationFlow/dictation_service_contracts.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class AudioInputCaptureStateCache;

// The warning a device, the lid and display state and the device's capture state call for.
using MicrophoneWarningRule = std::function<std::optional<DictationFlow::DictationMicrophoneWarning>(
    const std::optional<AudioRecordingKit::AudioInputDevice>& device, const ClamshellDisplayTopology& topology,
    const std::optional<AudioInputDeviceCaptureState>& captureState)>;

class DictationAudioServiceAdapter final : public DictationFlow::DictationAudioServiceType,
                                           public std::enable_shared_from_this<DictationAudioServiceAdapter>
{
    struct Passkey
    {
    };

public:
    using CaptureStateReader =
        std::function<std::optional<AudioInputDeviceCaptureState>(const AudioRecordingKit::AudioInputDevice&)>;

    struct Dependencies
    {
        std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
        std::shared_ptr<ClamshellDisplayStateMonitoring> clamshellMonitor;
        // Waited for before a warning is worked out, so it reads a fresh state. Keyed by the
        // sound server's source index, which is one below the recorder's device id.
        std::shared_ptr<AudioInputCaptureStateCache> captureStateCache;
        // Unset: the cache's stored state (both values absent before the first read), which
        // also starts a refresh of it.
        CaptureStateReader captureStateReader;
        MicrophoneWarningRule microphoneWarningRule;
        // Whether a dictation is recording, transcribing or inserting; asked when the page's
        // state does not already say so. Unset: never.
        std::function<bool()> dictationSessionActiveReader;
        // While the meter runs; and how long a change waits for a dictation to end.
        fdn::Duration microphoneWarningRefreshInterval = std::chrono::milliseconds(500);
        fdn::Duration deviceChangeDebounceInterval = std::chrono::milliseconds(500);
        // The waits above run on it; it must outlive the adapter.
        fdn::Clock* clock = &fdn::defaultClock();
        fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.DictationAudioServiceAdapter")};
    };

    static std::shared_ptr<DictationAudioServiceAdapter> create(Dependencies dependencies);
    DictationAudioServiceAdapter(Passkey, Dependencies dependencies);
    ~DictationAudioServiceAdapter() override;
    DictationAudioServiceAdapter(const DictationAudioServiceAdapter&) = delete;
    DictationAudioServiceAdapter& operator=(const DictationAudioServiceAdapter&) = delete;

    QCoro::Task<void> refreshDevices(std::shared_ptr<DictationFlow::DictationSettingsState> state) override;
    QCoro::Task<bool> selectDevice(std::optional<QString> uid) override;
    QCoro::Task<void> startLevelMonitoring() override;
    QCoro::Task<void> stopLevelMonitoring() override;

    // Idle, starting or running.
    bool isLevelMeterPresent() const { return m_levelTask.has_value(); }
    bool isLevelMeterRunning() const { return m_levelTask && m_levelTask->isValid(); }

    // The page's devices in selection order: the UID (else the id in decimal), the active data
    // source's name for a built-in device, the default mark, and whether it is an indirect input.
    static QList<DictationFlow::DictationAudioDevice> mapDevices(
        const std::vector<AudioRecordingKit::AudioInputDevice>& devices);

private:
    QCoro::Task<bool> selectDevice(std::optional<QString> uid, bool allowsAutomaticFallbackForMissingUID);
    QCoro::Task<void> startLevelMonitoringEngineIfNeeded();
    QCoro::Task<void> stopLevelMonitoringEngine();
    QCoro::Task<void> reconcileLevelMonitoring(bool deviceChanged);
    QCoro::Task<void> refreshAfterDeviceChange();
    QCoro::Task<void> refreshAfterTopologyChange();
    QCoro::Task<void> reselect(std::optional<QString> uid);
    QCoro::Task<void> awaitCaptureState(const std::optional<AudioRecordingKit::AudioInputDevice>& device);

    bool isDictationSessionActive() const;
    std::optional<AudioRecordingKit::AudioInputDevice> automaticDevice() const;
    std::optional<AudioRecordingKit::AudioInputDevice> resolvedDevice() const;
    std::optional<AudioRecordingKit::AudioInputDevice> currentOrResolvedDevice() const;
    std::optional<AudioInputDeviceCaptureState> captureState(const AudioRecordingKit::AudioInputDevice& device) const;
    bool hasSavedUID() const;
    void refreshAutoDetectedDevice();
    void refreshMicrophoneWarning(std::optional<AudioRecordingKit::AudioInputDevice> device = std::nullopt);
    void refreshDerivedItems();
    void autoSelectIfNeeded(const QList<DictationFlow::DictationAudioDevice>& mapped);
    void storeDevices(std::vector<AudioRecordingKit::AudioInputDevice> devices);

    void startObservers();
    void scheduleDebouncedRefresh();
    void refreshAfterCaptureStateChange();
    void startMonitoringWarningRefresh(std::int64_t requestID);
    void cancelLevelTasks();

    Dependencies m_dependencies;
    std::weak_ptr<DictationFlow::DictationSettingsState> m_state;
    // Present while the meter starts (an empty handle marks it) or runs.
    std::optional<fdn::TaskHandle<void>> m_levelTask;
    fdn::TaskHandle<void> m_microphoneWarningRefreshTask;
    std::int64_t m_levelMonitoringRequestID = 0;
    bool m_isLevelMonitoringRequested = false;
    fdn::TaskHandle<void> m_deviceTask;
    fdn::TaskHandle<void> m_displayTask;
    fdn::TaskHandle<void> m_captureStateTask;
    // A capture state change that came during a dictation, waiting for its end.
    fdn::TaskHandle<void> m_deferredCaptureRefreshTask;
    fdn::TaskHandle<void> m_debounceTask;
    bool m_pendingDebouncedDeviceRefresh = false;
    bool m_pendingDebouncedTopologyRefresh = false;
    std::vector<AudioRecordingKit::AudioInputDevice> m_cachedDevices;
};

} // namespace vorela
