#pragma once
// What the pill service leaves to its periphery, over the pill's own state: the microphone
// warning with its card beside the pill (detection, polling while it matters, dismissal, its
// events), the Bluetooth tip and the interrupted-dictation banner, the live capture polling and
// the slow-microphone warm-up watch. Main thread; every task reaches the service weakly.

#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/recording_events.h"
#include "Banners/banner_service.h"
#include "DictationSession/dictation_input_gain.h"
#include "Dictation/Pill/dictation_pill_periphery.h"
#include "Dictation/PillPeriphery/microphone_warning_events.h"
#include "Foundation/clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace AudioRecordingKit {
class AudioRecorder;
}

namespace vorela {

class AnalyticsService;
class AppObservability;
class ClamshellDisplayStateMonitoring;
class DictationUserSettings;
class DictationPillService;
class PillBanners;
class PillWarmupWatch;

// Where the card goes for a pill at `pillOrigin` (Qt space, y down): centred on the pill, 6 px
// above its 28 px body when it fits under the top of `verticalBounds`, else 6 px below, then
// kept inside the bounds.
QPointF microphoneWarningCardOrigin(QPointF pillOrigin, qreal pillWidth, QSizeF cardSize,
                                    const QRectF& horizontalBounds, const QRectF& verticalBounds);

class AppDictationPillPeriphery final : public DictationPillPeriphery
{
public:
    static constexpr qreal pillBodyHeight = 28;
    static constexpr qreal cardGap = 6;
    static constexpr std::chrono::milliseconds recordingPollInterval{100};
    static constexpr std::chrono::milliseconds persistentWarningPollInterval{2000};
    // The card fades in over this time when it was not up.
    static constexpr std::chrono::milliseconds cardFadeIn{80};
    // While recording the microphone itself is examined on every fifth tick.
    static constexpr int recordingDetectionEvery = 5;

    struct Dependencies
    {
        std::weak_ptr<DictationPillService> service;
        std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
        std::shared_ptr<ClamshellDisplayStateMonitoring> clamshellMonitor;
        std::shared_ptr<AnalyticsService> analyticsService;
        std::shared_ptr<AppObservability> observability;
        // Resolved on first use.
        std::function<std::shared_ptr<BannerServiceType>()> bannerService;
        // The signed-in user's dictation settings; null without one.
        std::function<std::shared_ptr<DictationUserSettings>()> dictationSettings;
        // Where the pointer is; the cursor's position unless a test brings its own.
        std::function<QPointF()> pointerLocation;
        // Where the microphone picker's saved choice is announced.
        fdn::NotificationCenter* notificationCenter = nullptr;
        // The polls, tips and follow-up windows run on it; it must outlive the periphery.
        fdn::Clock* clock = &fdn::defaultClock();
    };

    explicit AppDictationPillPeriphery(Dependencies dependencies);
    ~AppDictationPillPeriphery() override;

    void observeConfiguredMicrophone() override;
    void observeMicrophonePickerSelection() override;
    void startMicrophoneInventoryObservation() override;
    void stopMicrophoneObservation() override;

    void startMicrophoneHealthPolling() override;
    void updateMicrophoneHealthPolling() override;
    void stopMicrophoneHealthPolling() override;
    void evaluateMicrophoneWarning(bool refreshDetection, double elapsed) override;
    void applyMicrophoneWarningEligibility(DictationFlow::DictationMicrophoneWarning warning) override;
    void syncMicrophoneWarningPanel() override;
    void hideMicrophoneWarningPanel() override;
    void resetMicrophoneWarning() override;
    void expireTransientPermissionWarningIfNeeded() override;
    bool rearmExpiredTransientMicrophoneWarningIfNeeded() override;
    void dismissMicrophoneWarningByUser() override;
    void performMicrophoneWarningAction(DictationFlow::DictationMicrophoneWarning warning) override;
    QPointF microphoneWarningPanelOrigin(QPointF pillOrigin, QSizeF panelSize) const override;
    void clearWarningDrivenMicrophoneSelection() override;

    void maybeShowInterruptedBanner(const DictationStateEvent& event) override;
    void maybeShowBluetoothTip() override;
    void hidePillBanners() override;

    void startAudioLevelMonitoring() override;
    void startSlowWarmupWatch() override;
    void stopSlowWarmupWatch() override;

    // Read by tests and by the pill.
    std::optional<DictationFlow::DictationMicrophoneWarning> detectMicrophoneWarning();
    std::optional<AudioRecordingKit::AudioInputDevice> resolveInputDevice() const;
    void handleMicrophonePickerSelectionSaved(std::optional<QString> deviceUID);
    void dismissMicrophoneWarning();
    void clearMicrophoneWarning();
    void refreshRecordingSignalTooltip();
    void endDictationForMicrophoneChange();
    void openMicrophoneSelection();
    QCoro::Task<void> refreshInputDevices();

    const std::optional<QString>& configuredMicrophoneUID() const { return m_configuredMicrophoneUID; }
    const std::vector<AudioRecordingKit::AudioInputDevice>& availableInputDevices() const
    {
        return m_availableInputDevices;
    }
    const std::optional<DictationMicrophoneWarningEventContext>& activeMicrophoneWarningContext() const
    {
        return m_activeContext;
    }
    bool hasPendingWarningDrivenMicrophoneSelection() const { return m_pendingSelection.has_value(); }
    bool isMicrophoneHealthPolling() const { return m_microphoneHealthTask.isRunning(); }
    int microphoneWarningPresentationID() const { return m_presentationID; }
    PillWarmupWatch& warmupWatch() { return *m_warmupWatch; }
    PillBanners& banners() { return *m_banners; }

private:
    class Host;
    struct PendingSelection
    {
        DictationMicrophoneWarningEventContext context;
        QDateTime createdAt;
    };

    static QCoro::Task<void> pollLoop(std::weak_ptr<Host> host, bool recording, fdn::Clock& clock,
                                      std::stop_token stop);

    std::shared_ptr<DictationPillService> service() const;
    std::optional<AudioRecordingKit::AudioInputDevice> judgedDevice() const;
    bool isClamshellActive() const;
    bool isCaptureStatePending();
    bool isInputDeviceSilenced(const std::optional<AudioRecordingKit::AudioInputDevice>& device);
    std::optional<AudioInputDeviceCaptureState> captureState(const AudioRecordingKit::AudioInputDevice& device);
    DictationMicrophoneWarningEventContext makeMicrophoneWarningContext(DictationFlow::DictationMicrophoneWarning w);
    DictationMicrophoneWarningEventContext contextFor(DictationFlow::DictationMicrophoneWarning w);
    DictationMicrophoneWarningEventTracker& tracker();
    void presentMicrophoneWarningTransition(const DictationPillMicrophoneWarningState::Transition& transition);
    void showMicrophoneWarningPanel(DictationFlow::DictationMicrophoneWarning warning);
    QPointF cardPillOrigin() const;
    QRectF pillAnchor() const;
    bool isPointerOverMicrophoneWarning() const;
    double countdownProgress() const;
    void startTopologyWatch();
    // The desktop's sound settings while onboarding hosts the pill, else the Dictation page.
    void showMicrophonePicker();
    void openSystemMicrophoneSettings();

    Dependencies m_deps;
    std::shared_ptr<Host> m_host;
    std::shared_ptr<PillBanners> m_banners;
    std::shared_ptr<PillWarmupWatch> m_warmupWatch;
    std::unique_ptr<DictationMicrophoneWarningEventTracker> m_tracker;

    std::optional<QString> m_configuredMicrophoneUID;
    std::vector<AudioRecordingKit::AudioInputDevice> m_availableInputDevices;
    std::optional<DictationFlow::DictationMicrophoneWarning> m_lastEvaluatedWarning;
    std::optional<DictationMicrophoneWarningEventContext> m_activeContext;
    std::optional<PendingSelection> m_pendingSelection;
    std::optional<AudioRecordingKit::MicrophonePermissionStatus> m_permissionStatus;
    int m_presentationID = 0;
    fdn::TaskSlot m_microphoneHealthTask;
    fdn::TaskSlot m_microphoneTopologyTask;
    fdn::TaskSlot m_microphoneDeviceSelectionTask;
    fdn::TaskSlot m_microphoneInventoryTask;
    fdn::TaskSlot m_permissionTask;
    fdn::TaskSlot m_fadeInTask;
    fdn::NotificationToken m_pickerSelectionObserver;
};

} // namespace vorela
