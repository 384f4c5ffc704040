#include "AudioRecordingKit/audio_input_device.h"

namespace AudioRecordingKit {
namespace {

bool containsInsensitive(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

bool namesPhoneOrTablet(const QString& name)
{
    const QString lower = name.toLower();
    return lower.contains(u"iphone") || lower.contains(u"ipad") || lower.endsWith(u"_ios microphone");
}

bool dataSourceIsExternal(const std::optional<QString>& source)
{
    return source
        && (containsInsensitive(*source, QStringLiteral("external"))
            || containsInsensitive(*source, QStringLiteral("line in")));
}

} // namespace

QString caseName(AudioInputDeviceType type)
{
    switch (type) {
    case AudioInputDeviceType::builtIn:
        return QStringLiteral("builtIn");
    case AudioInputDeviceType::bluetoothHFP:
        return QStringLiteral("bluetoothHFP");
    case AudioInputDeviceType::bluetoothA2DP:
        return QStringLiteral("bluetoothA2DP");
    case AudioInputDeviceType::usb:
        return QStringLiteral("usb");
    case AudioInputDeviceType::wired:
        return QStringLiteral("wired");
    case AudioInputDeviceType::aggregate:
        return QStringLiteral("aggregate");
    case AudioInputDeviceType::virtualDevice:
        return QStringLiteral("virtual");
    case AudioInputDeviceType::continuityCapture:
        return QStringLiteral("continuityCapture");
    case AudioInputDeviceType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

bool AudioInputDevice::isInternalMicrophone() const
{
    return deviceType == AudioInputDeviceType::builtIn && !dataSourceIsExternal(activeDataSourceName);
}

bool AudioInputDevice::isNonPhysicalDevice() const
{
    if (deviceType == AudioInputDeviceType::continuityCapture || namesPhoneOrTablet(name)
        || deviceType == AudioInputDeviceType::aggregate)
        return true;
    return deviceType == AudioInputDeviceType::virtualDevice
        && !containsInsensitive(manufacturer.value_or(QString()), QStringLiteral("Apple"));
}

bool AudioInputDevice::isContinuityDevice() const
{
    return deviceType == AudioInputDeviceType::continuityCapture || namesPhoneOrTablet(name);
}

bool AudioInputDevice::isHeadphones() const
{
    return deviceType == AudioInputDeviceType::bluetoothHFP
        || (deviceType == AudioInputDeviceType::builtIn && dataSourceIsExternal(activeDataSourceName));
}

QString AudioInputDevice::displayName() const
{
    if (deviceType == AudioInputDeviceType::builtIn && activeDataSourceName)
        return *activeDataSourceName;
    return name;
}

} // namespace AudioRecordingKit
