#include "DictationFlow/dictation_settings_state.h"

#include "DictationFlow/dictation_flow_strings.h"

namespace DictationFlow {

QList<DictationAudioDevice> DictationSettingsState::selectableDevices() const
{
    QList<DictationAudioDevice> devices;
    for (const DictationAudioDevice& device : m_availableDevices) {
        if (!device.isVirtual)
            devices.append(device);
    }
    return devices;
}

bool DictationSettingsState::isSavedMicrophoneUnavailable() const
{
    if (!m_microphoneDeviceUID || m_microphoneDeviceUID->isEmpty())
        return false;
    for (const DictationAudioDevice& device : m_availableDevices) {
        if (!device.isVirtual && device.id == *m_microphoneDeviceUID)
            return false;
    }
    return true;
}

QString DictationSettingsState::autoDetectedDeviceText() const
{
    if (!m_autoDetectedDeviceName)
        return dictationString(QStringLiteral("dictation.microphone.autoDetectDefault"));
    const QString key = m_isAutoDetectedDeviceRecommended
        ? QStringLiteral("dictation.microphone.autoDetectFormat %@")
        : QStringLiteral("dictation.microphone.autoDetectNotRecommendedFormat %@");
    return dictationFormat(key, {*m_autoDetectedDeviceName});
}

template<typename T>
void DictationSettingsState::update(T& field, const T& value, void (DictationSettingsState::*changed)(),
                                    bool feedsDerived)
{
    // Values compare by value, so a NaN, never equal to anything, is always news.
    if (field == value)
        return;
    std::optional<Derived> before;
    if (feedsDerived)
        before = derived();
    field = value;
    Q_EMIT(this->*changed)();
    if (before)
        notifyDerived(*before);
}

DictationSettingsState::Derived DictationSettingsState::derived() const
{
    return {selectableDevices(), isSavedMicrophoneUnavailable(), autoDetectedDeviceText()};
}

void DictationSettingsState::notifyDerived(const Derived& before)
{
    const Derived after = derived();
    if (after.selectableDevices != before.selectableDevices)
        Q_EMIT selectableDevicesChanged();
    if (after.isSavedMicrophoneUnavailable != before.isSavedMicrophoneUnavailable)
        Q_EMIT isSavedMicrophoneUnavailableChanged();
    if (after.autoDetectedDeviceText != before.autoDetectedDeviceText)
        Q_EMIT autoDetectedDeviceTextChanged();
}

void DictationSettingsState::setAvailableDevices(const QList<DictationAudioDevice>& devices)
{
    update(m_availableDevices, devices, &DictationSettingsState::availableDevicesChanged, true);
}

void DictationSettingsState::setAutoDetectedDeviceName(const std::optional<QString>& name)
{
    update(m_autoDetectedDeviceName, name, &DictationSettingsState::autoDetectedDeviceNameChanged, true);
}

void DictationSettingsState::setIsAutoDetectedDeviceRecommended(bool recommended)
{
    update(m_isAutoDetectedDeviceRecommended, recommended,
           &DictationSettingsState::isAutoDetectedDeviceRecommendedChanged, true);
}

void DictationSettingsState::setMicrophoneWarning(const std::optional<DictationMicrophoneWarning>& warning)
{
    update(m_microphoneWarning, warning, &DictationSettingsState::microphoneWarningChanged);
}

void DictationSettingsState::setMicrophoneDeviceUID(const std::optional<QString>& uid)
{
    update(m_microphoneDeviceUID, uid, &DictationSettingsState::microphoneDeviceUIDChanged, true);
}

void DictationSettingsState::setInputVolumeLevel(double level)
{
    update(m_inputVolumeLevel, level, &DictationSettingsState::inputVolumeLevelChanged);
}

void DictationSettingsState::setAudioLevel(float level)
{
    update(m_audioLevel, level, &DictationSettingsState::audioLevelChanged);
}

void DictationSettingsState::setAudioLevelSum(double sum)
{
    update(m_audioLevelSum, sum, &DictationSettingsState::audioLevelSumChanged);
}

void DictationSettingsState::setAudioLevelCount(std::int64_t count)
{
    update(m_audioLevelCount, count, &DictationSettingsState::audioLevelCountChanged);
}

void DictationSettingsState::setAudioLevelPeak(float peak)
{
    update(m_audioLevelPeak, peak, &DictationSettingsState::audioLevelPeakChanged);
}

void DictationSettingsState::setEngine(DictationEngine engine)
{
    update(m_engine, engine, &DictationSettingsState::engineChanged);
}

void DictationSettingsState::setAvailableEngines(const QList<DictationEngine>& engines)
{
    update(m_availableEngines, engines, &DictationSettingsState::availableEnginesChanged);
}

void DictationSettingsState::setIsDictationActive(bool active)
{
    update(m_isDictationActive, active, &DictationSettingsState::isDictationActiveChanged);
}

void DictationSettingsState::setPillMode(DictationPillMode mode)
{
    update(m_pillMode, mode, &DictationSettingsState::pillModeChanged);
}

void DictationSettingsState::setHasCustomPillPosition(bool custom)
{
    update(m_hasCustomPillPosition, custom, &DictationSettingsState::hasCustomPillPositionChanged);
}

void DictationSettingsState::setSoundEffectsEnabled(bool enabled)
{
    update(m_soundEffectsEnabled, enabled, &DictationSettingsState::soundEffectsEnabledChanged);
}

void DictationSettingsState::setAutoCopyEnabled(bool enabled)
{
    update(m_autoCopyEnabled, enabled, &DictationSettingsState::autoCopyEnabledChanged);
}

void DictationSettingsState::setPolishEnabled(bool enabled)
{
    update(m_polishEnabled, enabled, &DictationSettingsState::polishEnabledChanged);
}

void DictationSettingsState::setSaveHistoryEnabled(bool enabled)
{
    update(m_saveHistoryEnabled, enabled, &DictationSettingsState::saveHistoryEnabledChanged);
}

void DictationSettingsState::setPrivacyModeEnabled(bool enabled)
{
    update(m_privacyModeEnabled, enabled, &DictationSettingsState::privacyModeEnabledChanged);
}

} // namespace DictationFlow
