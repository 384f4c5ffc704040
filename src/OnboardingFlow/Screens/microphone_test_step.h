#pragma once
// The microphone test's state: the live input level, the input devices and the chosen one
// (restored, picked automatically or by the user), whether speech was heard, the warning after a
// silence, the missing-permission overlay, and continue, which remembers an explicit or restored
// choice for dictation. Main thread; every task it starts runs there too.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_service_types.h"

#include "AppUI/Controls/audio_meter.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

class OnboardingMicrophoneService;

// Where the chosen device came from.
enum class MicrophoneSelectionSource { automatic, saved, explicitChoice };

// The automatic choice: with the lid closed on an external display the built-in microphone hears
// nothing, so another device goes first.
std::optional<QString> preferredMicrophoneID(const QList<OnboardingAudioDevice>& devices, bool clamshell);
// The first default device, else the first device.
std::optional<QString> fallbackMicrophoneID(const QList<OnboardingAudioDevice>& devices);

class OnboardingMicrophoneTestNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    // The same levels for the meter, every one as it arrives.
    Q_PROPERTY(AppUI::AudioMeter* levelMeter READ levelMeter CONSTANT)
    Q_PROPERTY(bool didDetectAudio READ didDetectAudio NOTIFY didDetectAudioChanged)
    Q_PROPERTY(bool hasPreviouslyCompleted READ hasPreviouslyCompleted NOTIFY hasPreviouslyCompletedChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    Q_PROPERTY(bool showNoAudioWarning READ showNoAudioWarning NOTIFY showNoAudioWarningChanged)
    Q_PROPERTY(bool showMicPermissionError READ showMicPermissionError NOTIFY showMicPermissionErrorChanged)
    // Each {id, name, isDefault, selected}.
    Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY devicesChanged)
    Q_PROPERTY(QString selectedDeviceUID READ selectedDeviceUIDText NOTIFY selectedDeviceUIDChanged)
    Q_PROPERTY(QString selectedDeviceName READ selectedDeviceName NOTIFY devicesChanged)

public:
    static constexpr float detectionThreshold = 0.015F;
    static constexpr std::chrono::seconds defaultNoAudioTimeout{10};

    // `isMicrophoneAuthorized` and `openMicrophoneSettings`: the service's own when null.
    // `clock`: the default clock when null.
    OnboardingMicrophoneTestNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                          OnboardingAnalyticsContext analytics,
                                          std::shared_ptr<OnboardingMicrophoneService> microphoneService,
                                          bool hasPreviouslyCompleted,
                                          std::function<bool()> isMicrophoneAuthorized = {},
                                          std::function<void()> openMicrophoneSettings = {},
                                          fdn::Clock* clock = nullptr, QObject* parent = nullptr);
    ~OnboardingMicrophoneTestNodeViewModel() override;

    float audioLevel() const { return m_audioLevel; }
    AppUI::AudioMeter* levelMeter() const { return m_levelMeter.get(); }
    bool didDetectAudio() const { return m_didDetectAudio; }
    bool hasPreviouslyCompleted() const { return m_hasPreviouslyCompleted; }
    bool canContinue() const { return m_didDetectAudio || m_hasPreviouslyCompleted; }
    bool showNoAudioWarning() const { return m_showNoAudioWarning; }
    bool showMicPermissionError() const { return m_showMicPermissionError; }
    const QList<OnboardingAudioDevice>& devices() const { return m_devices; }
    QVariantList deviceRows() const;
    const std::optional<QString>& selectedDeviceUID() const { return m_selectedDeviceUID; }
    QString selectedDeviceUIDText() const { return m_selectedDeviceUID.value_or(QString()); }
    // The chosen device's name, else the first default device's, else "Default".
    QString selectedDeviceName() const;
    MicrophoneSelectionSource selectionSource() const { return m_selectionSource; }
    const OnboardingAnalyticsContext& analytics() const { return m_analytics; }

    // The view came on screen: a fresh test on the chosen device. Runs as the model's start task.
    Q_INVOKABLE void start();
    // The view left: metering and every loop stop.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void handleDeviceSelection(const QString& uid);
    Q_INVOKABLE void handleContinue();
    Q_INVOKABLE void checkMicrophonePermission();
    Q_INVOKABLE void dismissPermissionError();
    // The overlay's grant button: its click event, then the settings.
    Q_INVOKABLE void grantPermission();
    Q_INVOKABLE void openMicrophoneSettings();

    // The running start, for tests.
    bool isStarting() const { return m_startTask.isRunning(); }

Q_SIGNALS:
    void audioLevelChanged();
    void didDetectAudioChanged();
    void hasPreviouslyCompletedChanged();
    void canContinueChanged();
    void showNoAudioWarningChanged();
    void showMicPermissionErrorChanged();
    void devicesChanged();
    void selectedDeviceUIDChanged();

private:
    QCoro::Task<void> runStart(std::stop_token token);
    QCoro::Task<void> loadDevices();
    QCoro::Task<void> restartMonitoring(std::stop_token token);
    QCoro::Task<void> meterChosenDevice(std::stop_token token);
    void startLevelMonitoring();
    void startDeviceChangeMonitoring();
    void startNoAudioTimer();
    void scheduleRestart();

    void setAudioLevel(float level);
    void setDidDetectAudio(bool detected);
    void setPreviouslyCompleted(bool completed);
    void setNoAudioWarning(bool shown);
    void setPermissionError(bool shown);
    void setDevices(QList<OnboardingAudioDevice> devices);
    void setSelectedDeviceUID(std::optional<QString> uid);
    bool hasDevice(const std::optional<QString>& uid) const;

    float m_audioLevel = 0;
    bool m_didDetectAudio = false;
    bool m_hasPreviouslyCompleted = false;
    bool m_showNoAudioWarning = false;
    bool m_showMicPermissionError = false;
    QList<OnboardingAudioDevice> m_devices;
    std::optional<QString> m_selectedDeviceUID;
    MicrophoneSelectionSource m_selectionSource = MicrophoneSelectionSource::automatic;
    bool m_hasTrackedMicrophoneTested = false;

    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingMicrophoneService> m_microphoneService;
    std::chrono::seconds m_noAudioTimeout = defaultNoAudioTimeout;
    std::function<bool()> m_isMicrophoneAuthorized;
    std::function<void()> m_openMicrophoneSettings;
    fdn::Clock* m_clock;
    std::unique_ptr<AppUI::AudioMeter> m_levelMeter;

    fdn::TaskSlot m_startTask;
    fdn::TaskSlot m_levelTask;
    fdn::TaskSlot m_deviceChangeTask;
    fdn::TaskSlot m_restartTask;
    fdn::TaskSlot m_noAudioTask;
    fdn::TaskHandle<void> m_stopTask;
};

} // namespace OnboardingFlow
