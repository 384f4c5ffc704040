#pragma once
// The banners beside the dictation pill: the tip that a Bluetooth microphone lowers the sound
// quality (at most once an hour, never over a microphone warning, never again once the user says
// so) and the banner that a dictation cut short by a vanished microphone kept its text. Main
// thread; the pill service owns it and answers its questions.

#include "AudioRecordingKit/audio_input_device.h"
#include "Banners/banner_service.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "DictationFlow/dictation_state_types.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class BluetoothDictationTipEventTracker;
class DictationUserSettings;

bool isBluetoothInputDevice(const AudioRecordingKit::AudioInputDevice& device);

BannerContent makeInterruptedSavedBanner(std::function<void()> onOpenHome);

class DictationInterruptedBannerEventTracker
{
public:
    explicit DictationInterruptedBannerEventTracker(std::shared_ptr<AnalyticsService> analyticsService);

    void trackShown(const std::optional<QUuid>& sessionId) const;
    void trackOpenHome(const std::optional<QUuid>& sessionId) const;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

// What the banners read of and do to the pill service.
class PillBannersHost
{
public:
    virtual ~PillBannersHost() = default;
    virtual DictationFlow::DictationState currentDictationState() const = 0;
    // The override when set, else the stored mode.
    virtual DictationFlow::DictationPillMode effectivePillMode() const = 0;
    // The device the recording in progress reads, else the pill's resolved selection.
    virtual std::optional<AudioRecordingKit::AudioInputDevice> tipInputDevice() const = 0;
    virtual std::optional<DictationFlow::DictationMicrophoneWarning> activeMicrophoneWarning() const = 0;
    // The signed-in user's dictation settings; null without one.
    virtual std::shared_ptr<DictationUserSettings> dictationSettings() const = 0;
    virtual std::optional<QUuid> currentSessionId() const = 0;
    virtual BannerServiceType* bannerService() = 0;
    virtual BannerPlacement pillTipPlacement() const = 0;
    virtual void openMicrophoneSelection() = 0;
    // Ignored (with a warning) while onboarding hosts the pill.
    virtual void openHomePage() = 0;
    // The slot rules read the tip's visibility from the pill.
    virtual void bluetoothTipVisibilityChanged(bool visible) { (void)visible; }
};

// One state event as the interrupted banner reads it.
struct PillStateEvent
{
    DictationFlow::DictationState state;
    std::optional<QString> lastTranscription;
    std::optional<QUuid> sessionId;
};

class PillBanners final : public std::enable_shared_from_this<PillBanners>
{
public:
    static constexpr double bluetoothTipCooldownSeconds = 3600;
    static inline const QString bluetoothTipId = QStringLiteral("bluetooth_dictation_tip");
    static inline const QString interruptedBannerId = QStringLiteral("dictation_interrupted_saved");

    static std::shared_ptr<PillBanners> create(std::weak_ptr<PillBannersHost> host,
                                               std::shared_ptr<AnalyticsService> analyticsService, fdn::Logger logger,
                                               fdn::Clock& clock = fdn::defaultClock());

    // At the move into recording: checks the state and the mode, then evaluates in a task.
    void maybeShowBluetoothTip();
    // Before the state handling applies the event, so the pill's state is still the old one.
    void maybeShowInterruptedBanner(const PillStateEvent& event);

    bool isBluetoothTipVisible() const { return m_isBluetoothTipVisible; }

private:
    PillBanners(std::weak_ptr<PillBannersHost> host, std::shared_ptr<AnalyticsService> analyticsService,
                fdn::Logger logger, fdn::Clock& clock);
    static QCoro::Task<void> evaluateBluetoothTip(std::weak_ptr<PillBanners> weak,
                                                  AudioRecordingKit::AudioInputDevice device);
    void bluetoothTipDismissed(BannerDismissReason reason, const AudioRecordingKit::AudioInputDevice& device);
    BluetoothDictationTipEventTracker& bluetoothTipEventTracker();
    DictationInterruptedBannerEventTracker& interruptedBannerEventTracker();

    std::weak_ptr<PillBannersHost> m_host;
    std::shared_ptr<AnalyticsService> m_analyticsService;
    fdn::Logger m_logger;
    fdn::Clock& m_clock;
    bool m_isBluetoothTipVisible = false;
    std::unique_ptr<BluetoothDictationTipEventTracker> m_bluetoothTipEventTracker;
    std::unique_ptr<DictationInterruptedBannerEventTracker> m_interruptedBannerEventTracker;
};

} // namespace vorela
