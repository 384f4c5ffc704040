#pragma once
// While the pill shows a recording: the live capture polling, which hands the audio level and
// whether capture is live to the pill every 50 ms, and the warm-up watch, which offers another
// microphone when an outside microphone is still not capturing 0.4 s after recording started
// (each device once while it stays connected), and logs once per recording how long capture
// took to become live; never over the onboarding's dictation practice. Main thread; the pill
// service owns it and answers its questions.

#include "AudioRecordingKit/audio_input_device.h"
#include "Banners/banner_service.h"
#include "DictationFlow/dictation_state_types.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// A device's key: its uid, else its numeric id in decimal.
QString inputDeviceKey(const AudioRecordingKit::AudioInputDevice& device);

// The tip's content; `builtInAvailable` picks the body that points at the computer's microphone.
BannerContent makeSlowMicrophoneBanner(bool builtInAvailable, std::function<void()> onChangeMicrophone);

// What the watch reads of and does to the pill service.
class PillWarmupHost
{
public:
    // What the polling reads of the dictation's observable state.
    struct ObservedCapture
    {
        // Recording, transcribing, inserting or cancelled.
        bool isActiveOrCancelled = false;
        float audioLevel = 0;
        bool isCaptureLive = false;
    };

    virtual ~PillWarmupHost() = default;
    // The state the pill last handled.
    virtual DictationFlow::DictationState currentDictationState() const = 0;
    virtual ObservedCapture observedCapture() const = 0;
    // The recording's own device, else the pill's resolved selection.
    virtual std::optional<AudioRecordingKit::AudioInputDevice> watchedInputDevice() const = 0;
    virtual std::vector<AudioRecordingKit::AudioInputDevice> availableInputDevices() const = 0;
    virtual void setPanelAudioLevel(float level) = 0;
    virtual void setPanelCaptureLive(bool live) = 0;
    virtual void refreshRecordingSignalTooltip() = 0;
    virtual BannerServiceType* bannerService() = 0;
    virtual BannerPlacement pillTipPlacement() const = 0;
    // The onboarding window hosts the pill for its dictation practice: a tip above the pill
    // would cover the practice.
    virtual bool isOnboardingPracticeShown() const = 0;
    virtual void openMicrophoneSelection() = 0;
    // Where the polling runs; the state handling cancels it when the dictation is over.
    virtual fdn::TaskSlot& audioLevelTask() = 0;
};

class PillWarmupWatch final : public std::enable_shared_from_this<PillWarmupWatch>
{
public:
    static constexpr std::chrono::milliseconds gracePeriod{400};
    static constexpr std::chrono::milliseconds pollingPeriod{50};
    static constexpr double tipAutoDismissSeconds = 6.0;
    static inline const QString bannerId = QStringLiteral("slow_microphone_warmup_tip");

    // `host` must outlive the watch's tasks or go with it; it is held weakly.
    // `clock` must outlive the watch's tasks.
    static std::shared_ptr<PillWarmupWatch> create(std::weak_ptr<PillWarmupHost> host, fdn::Logger logger,
                                                   fdn::Clock& clock = fdn::defaultClock());

    void startSlowWarmupWatch();
    void stopSlowWarmupWatch();
    void raiseSlowWarmupWarningIfNeeded();
    void logCaptureLiveTransitionIfNeeded();
    void startAudioLevelMonitoring();
    // The state handling's end of the polling (cancelled or idle), and the end of observation.
    void stopAudioLevelMonitoring();
    // Keeps only the keys of the devices now present, so a device plugged in again may be warned.
    void keepWarnedDevices(const std::vector<AudioRecordingKit::AudioInputDevice>& present);

    bool isWatchPending() const { return m_watchTask.has_value(); }
    const QSet<QString>& warnedDeviceKeys() const { return m_warnedDeviceKeys; }
    // Polling ticks since the process started; benchmarks read it.
    std::uint64_t pollingTicks() const { return m_pollingTicks; }

private:
    PillWarmupWatch(std::weak_ptr<PillWarmupHost> host, fdn::Logger logger, fdn::Clock& clock);
    static QCoro::Task<void> pollLoop(std::weak_ptr<PillWarmupWatch> weak, std::stop_token stop);

    std::weak_ptr<PillWarmupHost> m_host;
    fdn::Logger m_logger;
    fdn::Clock& m_clock;
    std::optional<fdn::TaskHandle<void>> m_watchTask;
    std::optional<fdn::UptimeInstant> m_watchStartedAt;
    bool m_loggedCaptureLive = false;
    QSet<QString> m_warnedDeviceKeys;
    std::uint64_t m_pollingTicks = 0;
};

} // namespace vorela
