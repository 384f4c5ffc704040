#pragma once
// Everything the dictation pages show of the user's dictation settings and the microphone
// situation. The audio service writes the devices, warnings and levels, the settings service the
// stored settings; the pages only read it, except the main page's view model, which shows a
// microphone choice at once while it applies it. Each property notifies only when its value
// changes (a NaN always does); the derived values notify when their result changes. Main thread.

#include "DictationFlow/dictation_setting_value_types.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace DictationFlow {

class DictationSettingsState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAutoDetectedDeviceRecommended READ isAutoDetectedDeviceRecommended WRITE
                   setIsAutoDetectedDeviceRecommended NOTIFY isAutoDetectedDeviceRecommendedChanged)
    Q_PROPERTY(double inputVolumeLevel READ inputVolumeLevel WRITE setInputVolumeLevel NOTIFY inputVolumeLevelChanged)
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(double audioLevelSum READ audioLevelSum WRITE setAudioLevelSum NOTIFY audioLevelSumChanged)
    Q_PROPERTY(qint64 audioLevelCount READ audioLevelCount WRITE setAudioLevelCount NOTIFY audioLevelCountChanged)
    Q_PROPERTY(float audioLevelPeak READ audioLevelPeak WRITE setAudioLevelPeak NOTIFY audioLevelPeakChanged)
    Q_PROPERTY(bool isDictationActive READ isDictationActive WRITE setIsDictationActive NOTIFY isDictationActiveChanged)
    Q_PROPERTY(bool hasCustomPillPosition READ hasCustomPillPosition WRITE setHasCustomPillPosition NOTIFY
                   hasCustomPillPositionChanged)
    Q_PROPERTY(bool soundEffectsEnabled READ soundEffectsEnabled WRITE setSoundEffectsEnabled NOTIFY
                   soundEffectsEnabledChanged)
    Q_PROPERTY(bool autoCopyEnabled READ autoCopyEnabled WRITE setAutoCopyEnabled NOTIFY autoCopyEnabledChanged)
    Q_PROPERTY(bool polishEnabled READ polishEnabled WRITE setPolishEnabled NOTIFY polishEnabledChanged)
    Q_PROPERTY(
        bool saveHistoryEnabled READ saveHistoryEnabled WRITE setSaveHistoryEnabled NOTIFY saveHistoryEnabledChanged)
    Q_PROPERTY(
        bool privacyModeEnabled READ privacyModeEnabled WRITE setPrivacyModeEnabled NOTIFY privacyModeEnabledChanged)
    Q_PROPERTY(
        bool isSavedMicrophoneUnavailable READ isSavedMicrophoneUnavailable NOTIFY isSavedMicrophoneUnavailableChanged)
    Q_PROPERTY(QString autoDetectedDeviceText READ autoDetectedDeviceText NOTIFY autoDetectedDeviceTextChanged)

public:
    using QObject::QObject;

    // The system's input devices, in the audio service's order.
    const QList<DictationAudioDevice>& availableDevices() const { return m_availableDevices; }
    // The device the automatic choice would use.
    const std::optional<QString>& autoDetectedDeviceName() const { return m_autoDetectedDeviceName; }
    bool isAutoDetectedDeviceRecommended() const { return m_isAutoDetectedDeviceRecommended; }
    const std::optional<DictationMicrophoneWarning>& microphoneWarning() const { return m_microphoneWarning; }
    // Absent: the automatic choice.
    const std::optional<QString>& microphoneDeviceUID() const { return m_microphoneDeviceUID; }
    double inputVolumeLevel() const { return m_inputVolumeLevel; }
    float audioLevel() const { return m_audioLevel; }
    double audioLevelSum() const { return m_audioLevelSum; }
    std::int64_t audioLevelCount() const { return m_audioLevelCount; }
    float audioLevelPeak() const { return m_audioLevelPeak; }
    DictationEngine engine() const { return m_engine; }
    const QList<DictationEngine>& availableEngines() const { return m_availableEngines; }
    bool isDictationActive() const { return m_isDictationActive; }
    DictationPillMode pillMode() const { return m_pillMode; }
    bool hasCustomPillPosition() const { return m_hasCustomPillPosition; }
    bool soundEffectsEnabled() const { return m_soundEffectsEnabled; }
    bool autoCopyEnabled() const { return m_autoCopyEnabled; }
    bool polishEnabled() const { return m_polishEnabled; }
    bool saveHistoryEnabled() const { return m_saveHistoryEnabled; }
    bool privacyModeEnabled() const { return m_privacyModeEnabled; }

    // The devices that are not virtual, in their order.
    QList<DictationAudioDevice> selectableDevices() const;
    // A chosen UID (not empty) that no selectable device has; one of a virtual device counts.
    bool isSavedMicrophoneUnavailable() const;
    // The automatic choice's label, with the detected device's name when there is one.
    QString autoDetectedDeviceText() const;

    void setAvailableDevices(const QList<DictationAudioDevice>& devices);
    void setAutoDetectedDeviceName(const std::optional<QString>& name);
    void setIsAutoDetectedDeviceRecommended(bool recommended);
    void setMicrophoneWarning(const std::optional<DictationMicrophoneWarning>& warning);
    void setMicrophoneDeviceUID(const std::optional<QString>& uid);
    void setInputVolumeLevel(double level);
    void setAudioLevel(float level);
    void setAudioLevelSum(double sum);
    void setAudioLevelCount(std::int64_t count);
    void setAudioLevelPeak(float peak);
    void setEngine(DictationEngine engine);
    void setAvailableEngines(const QList<DictationEngine>& engines);
    void setIsDictationActive(bool active);
    void setPillMode(DictationPillMode mode);
    void setHasCustomPillPosition(bool custom);
    void setSoundEffectsEnabled(bool enabled);
    void setAutoCopyEnabled(bool enabled);
    void setPolishEnabled(bool enabled);
    void setSaveHistoryEnabled(bool enabled);
    void setPrivacyModeEnabled(bool enabled);

Q_SIGNALS:
    void availableDevicesChanged();
    void autoDetectedDeviceNameChanged();
    void isAutoDetectedDeviceRecommendedChanged();
    void microphoneWarningChanged();
    void microphoneDeviceUIDChanged();
    void inputVolumeLevelChanged();
    void audioLevelChanged();
    void audioLevelSumChanged();
    void audioLevelCountChanged();
    void audioLevelPeakChanged();
    void engineChanged();
    void availableEnginesChanged();
    void isDictationActiveChanged();
    void pillModeChanged();
    void hasCustomPillPositionChanged();
    void soundEffectsEnabledChanged();
    void autoCopyEnabledChanged();
    void polishEnabledChanged();
    void saveHistoryEnabledChanged();
    void privacyModeEnabledChanged();
    void selectableDevicesChanged();
    void isSavedMicrophoneUnavailableChanged();
    void autoDetectedDeviceTextChanged();

private:
    struct Derived
    {
        QList<DictationAudioDevice> selectableDevices;
        bool isSavedMicrophoneUnavailable = false;
        QString autoDetectedDeviceText;
    };
    Derived derived() const;
    // Stores `value` and notifies when it differs; `feedsDerived` also notifies the derived values
    // whose result changed.
    template<typename T>
    void update(T& field, const T& value, void (DictationSettingsState::*changed)(), bool feedsDerived = false);
    void notifyDerived(const Derived& before);

    QList<DictationAudioDevice> m_availableDevices;
    std::optional<QString> m_autoDetectedDeviceName;
    bool m_isAutoDetectedDeviceRecommended = true;
    std::optional<DictationMicrophoneWarning> m_microphoneWarning;
    std::optional<QString> m_microphoneDeviceUID;
    double m_inputVolumeLevel = 0;
    float m_audioLevel = 0;
    double m_audioLevelSum = 0;
    std::int64_t m_audioLevelCount = 0;
    float m_audioLevelPeak = 0;
    DictationEngine m_engine = DictationEngine::vorelaCloud;
    QList<DictationEngine> m_availableEngines{allDictationEngines().begin(), allDictationEngines().end()};
    bool m_isDictationActive = false;
    DictationPillMode m_pillMode = DictationPillMode::showDuringDictation;
    bool m_hasCustomPillPosition = false;
    bool m_soundEffectsEnabled = false;
    bool m_autoCopyEnabled = false;
    bool m_polishEnabled = false;
    bool m_saveHistoryEnabled = true;
    bool m_privacyModeEnabled = false;
};

} // namespace DictationFlow
