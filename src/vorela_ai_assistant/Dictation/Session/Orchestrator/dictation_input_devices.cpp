#include "Dictation/Session/Orchestrator/dictation_input_devices.h"

#include "Foundation/l10n.h"

#include <mutex>

namespace vorela {

namespace {

using AudioRecordingKit::AudioInputDeviceType;

const QString stringModule = QStringLiteral("DictationOrchestrator");

QString tipString(const char* key)
{
    static std::once_flag once;
    std::call_once(once, [] {
        fdn::l10n::registerStrings(
            stringModule,
            {
                {QStringLiteral("banner.tipBadge"), QStringLiteral("Tip")},
                {QStringLiteral("dictation.bluetoothTip.airpods.title"),
                 QStringLiteral("Your AirPods microphone lowers the sound quality")},
                {QStringLiteral("dictation.bluetoothTip.generic.title"),
                 QStringLiteral("Your Bluetooth microphone lowers the sound quality")},
                {QStringLiteral("dictation.bluetoothTip.body"),
                 QStringLiteral("While a Bluetooth headset records, it plays back in lower quality and dictation "
                                "hears less. Use the computer's own microphone for clearer results.")},
                {QStringLiteral("dictation.bluetoothTip.changeMic"), QStringLiteral("Change Microphone")},
                {QStringLiteral("dictation.bluetoothTip.dontShowAgain"), QStringLiteral("Don't Show Again")},
            });
    });
    return fdn::l10n::string(stringModule, QString::fromLatin1(key));
}

} // namespace

QString inputDeviceTypeText(AudioInputDeviceType type)
{
    switch (type) {
    case AudioInputDeviceType::builtIn:
        return QStringLiteral("built_in");
    case AudioInputDeviceType::bluetoothHFP:
        return QStringLiteral("bluetooth_hfp");
    case AudioInputDeviceType::bluetoothA2DP:
        return QStringLiteral("bluetooth_a2dp");
    case AudioInputDeviceType::usb:
        return QStringLiteral("usb");
    case AudioInputDeviceType::wired:
        return QStringLiteral("wired");
    case AudioInputDeviceType::aggregate:
        return QStringLiteral("aggregate");
    case AudioInputDeviceType::virtualDevice:
        return QStringLiteral("virtual");
    case AudioInputDeviceType::continuityCapture:
        return QStringLiteral("continuity_capture");
    case AudioInputDeviceType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

AnalyticsScalars inputDeviceAnalyticsProperties(const AudioRecordingKit::AudioInputDevice& device)
{
    AnalyticsScalars properties{{QStringLiteral("type"), inputDeviceTypeText(device.deviceType)},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("channel_count"), qint64(device.channelCount)}};
    if (device.manufacturer)
        properties[QStringLiteral("manufacturer")] = *device.manufacturer;
    if (device.sampleRate)
        properties[QStringLiteral("sample_rate")] = *device.sampleRate;
    if (device.activeDataSourceName)
        properties[QStringLiteral("active_data_source")] = *device.activeDataSourceName;
    return properties;
}

TelemetryAttributes inputDeviceTelemetryAttributes(const AudioRecordingKit::AudioInputDevice& device)
{
    TelemetryAttributes attributes;
    for (const auto& [key, value] : inputDeviceAnalyticsProperties(device)) {
        const TelemetryAttributeKey name(QStringLiteral("dictation.audio_input_device_") + key);
        std::visit([&](const auto& payload) { attributes.insert_or_assign(name, TelemetryValue(payload)); },
                   value.storage());
    }
    return attributes;
}

AnalyticsProperties addInputDeviceAnalyticsProperties(const std::map<QString, QString>& properties,
                                                      const std::optional<AudioRecordingKit::AudioInputDevice>& device)
{
    AnalyticsProperties result;
    for (const auto& [key, value] : properties)
        result.emplace(key, AnalyticsValue(value));
    if (device)
        result.insert_or_assign(QStringLiteral("audio_input_device"),
                                AnalyticsValue(inputDeviceAnalyticsProperties(*device)));
    return result;
}

QString analyticsText(BluetoothTipAction action)
{
    switch (action) {
    case BluetoothTipAction::changeMic:
        return QStringLiteral("change_mic");
    case BluetoothTipAction::dontShowAgain:
        return QStringLiteral("dont_show_again");
    case BluetoothTipAction::closed:
        return QStringLiteral("closed");
    case BluetoothTipAction::autoDismissed:
        break;
    }
    return QStringLiteral("auto_dismissed");
}

BannerContent makeBluetoothTipBanner(const QString& deviceName, std::function<void()> changeMicrophone,
                                     std::function<void()> dontShowAgain)
{
    BannerContent content;
    // The desktop's themed icon nearest to a lit bulb.
    content.badge = BannerContent::Badge{tipString("banner.tipBadge"), QStringLiteral("dialog-information"),
                                         BannerContent::Badge::Style::neutral};
    content.title = deviceName.toLower().contains(QStringLiteral("airpods"))
        ? tipString("dictation.bluetoothTip.airpods.title")
        : tipString("dictation.bluetoothTip.generic.title");
    content.body = tipString("dictation.bluetoothTip.body");
    content.primaryAction = BannerContent::Action{tipString("dictation.bluetoothTip.changeMic"),
                                                  QStringLiteral("bluetooth_tip_change_mic"),
                                                  std::move(changeMicrophone)};
    content.secondaryAction = BannerContent::Action{tipString("dictation.bluetoothTip.dontShowAgain"),
                                                    QStringLiteral("bluetooth_tip_dont_show_again"),
                                                    std::move(dontShowAgain)};
    content.isDismissible = true;
    content.autoDismissAfter = 10.0;
    return content;
}

void BluetoothDictationTipEventTracker::trackShown(const AudioRecordingKit::AudioInputDevice& device) const
{
    const QString kind = device.deviceType == AudioInputDeviceType::bluetoothA2DP ? QStringLiteral("bluetooth_a2dp")
                                                                                  : QStringLiteral("bluetooth_hfp");
    if (m_analyticsService)
        m_analyticsService->logRawEvent(
            QStringLiteral("Dictation Bluetooth Tip Shown"),
            addInputDeviceAnalyticsProperties({{QStringLiteral("input_device_kind"), kind}}, device));
}

void BluetoothDictationTipEventTracker::trackActionSelected(
    BluetoothTipAction action, const std::optional<AudioRecordingKit::AudioInputDevice>& device) const
{
    QString kind = QStringLiteral("other");
    if (device && device->deviceType == AudioInputDeviceType::bluetoothHFP)
        kind = QStringLiteral("bluetooth_hfp");
    else if (device && device->deviceType == AudioInputDeviceType::bluetoothA2DP)
        kind = QStringLiteral("bluetooth_a2dp");
    const auto properties = addInputDeviceAnalyticsProperties(
        {{QStringLiteral("action"), analyticsText(action)}, {QStringLiteral("input_device_kind"), kind}}, device);
    if (m_analyticsService)
        m_analyticsService->logRawEvent(QStringLiteral("Dictation Bluetooth Tip Action Selected"), properties);
}

} // namespace vorela
