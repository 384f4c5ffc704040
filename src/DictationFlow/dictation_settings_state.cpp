#include "DictationFlow/dictation_settings_state.h"

#include "DictationFlow/dictation_flow_strings.h"

namespace DictationFlow {

namespace {

// Stores `value` and says whether observers are to hear of it. Values compare by value, so a
// NaN, never equal to anything, is always news.
template<typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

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
    const Derived before = derived();
    if (!assign(m_availableDevices, devices))
        return;
    Q_EMIT availableDevicesChanged();
    notifyDerived(before);
}

void DictationSettingsState::setAutoDetectedDeviceName(const std::optional<QString>& name)
{
    const Derived before = derived();
    if (!assign(m_autoDetectedDeviceName, name))
        return;
    Q_EMIT autoDetectedDeviceNameChanged();
    notifyDerived(before);
}

void DictationSettingsState::setIsAutoDetectedDeviceRecommended(bool recommended)
{
    const Derived before = derived();
    if (!assign(m_isAutoDetectedDeviceRecommended, recommended))
        return;
    Q_EMIT isAutoDetectedDeviceRecommendedChanged();
    notifyDerived(before);
}

void DictationSettingsState::setMicrophoneWarning(const std::optional<DictationMicrophoneWarning>& warning)
{
    if (assign(m_microphoneWarning, warning))
        Q_EMIT microphoneWarningChanged();
}

void DictationSettingsState::setMicrophoneDeviceUID(const std::optional<QString>& uid)
{
    const Derived before = derived();
    if (!assign(m_microphoneDeviceUID, uid))
        return;
    Q_EMIT microphoneDeviceUIDChanged();
    notifyDerived(before);
}

void DictationSettingsState::setInputVolumeLevel(double level)
{
    if (assign(m_inputVolumeLevel, level))
        Q_EMIT inputVolumeLevelChanged();
}

void DictationSettingsState::setAudioLevel(float level)
{
    if (assign(m_audioLevel, level))
        Q_EMIT audioLevelChanged();
}

void DictationSettingsState::setAudioLevelSum(double sum)
{
    if (assign(m_audioLevelSum, sum))
        Q_EMIT audioLevelSumChanged();
}

void DictationSettingsState::setAudioLevelCount(std::int64_t count)
{
    if (assign(m_audioLevelCount, count))
        Q_EMIT audioLevelCountChanged();
}

void DictationSettingsState::setAudioLevelPeak(float peak)
{
    if (assign(m_audioLevelPeak, peak))
        Q_EMIT audioLevelPeakChanged();
}

void DictationSettingsState::setEngine(DictationEngine engine)
{
    if (assign(m_engine, engine))
        Q_EMIT engineChanged();
}

void DictationSettingsState::setAvailableEngines(const QList<DictationEngine>& engines)
{
    if (assign(m_availableEngines, engines))
        Q_EMIT availableEnginesChanged();
}

void DictationSettingsState::setIsDictationActive(bool active)
{
    if (assign(m_isDictationActive, active))
        Q_EMIT isDictationActiveChanged();
}

void DictationSettingsState::setPillMode(DictationPillMode mode)
{
    if (assign(m_pillMode, mode))
        Q_EMIT pillModeChanged();
}

void DictationSettingsState::setHasCustomPillPosition(bool custom)
{
    if (assign(m_hasCustomPillPosition, custom))
        Q_EMIT hasCustomPillPositionChanged();
}

void DictationSettingsState::setSoundEffectsEnabled(bool enabled)
{
    if (assign(m_soundEffectsEnabled, enabled))
        Q_EMIT soundEffectsEnabledChanged();
}

void DictationSettingsState::setAutoCopyEnabled(bool enabled)
{
    if (assign(m_autoCopyEnabled, enabled))
        Q_EMIT autoCopyEnabledChanged();
}

void DictationSettingsState::setPolishEnabled(bool enabled)
{
    if (assign(m_polishEnabled, enabled))
        Q_EMIT polishEnabledChanged();
}

void DictationSettingsState::setSaveHistoryEnabled(bool enabled)
{
    if (assign(m_saveHistoryEnabled, enabled))
        Q_EMIT saveHistoryEnabledChanged();
}

void DictationSettingsState::setPrivacyModeEnabled(bool enabled)
{
    if (assign(m_privacyModeEnabled, enabled))
        Q_EMIT privacyModeEnabledChanged();
}

} // namespace DictationFlow
