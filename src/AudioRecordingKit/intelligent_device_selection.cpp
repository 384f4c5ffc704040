#include "AudioRecordingKit/intelligent_device_selection.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include <algorithm>

namespace AudioRecordingKit {

namespace {

const AudioInputDevice* firstOfType(const std::vector<AudioInputDevice>& devices, AudioInputDeviceType type)
{
    for (const AudioInputDevice& device : devices) {
        if (device.deviceType == type)
            return &device;
    }
    return nullptr;
}

} // namespace

int sortPriority(AudioInputDeviceType type)
{
    switch (type) {
    case AudioInputDeviceType::builtIn:
        return 0;
    case AudioInputDeviceType::usb:
        return 1;
    case AudioInputDeviceType::wired:
        return 2;
    case AudioInputDeviceType::bluetoothHFP:
        return 3;
    case AudioInputDeviceType::bluetoothA2DP:
        return 4;
    case AudioInputDeviceType::aggregate:
        return 5;
    case AudioInputDeviceType::virtualDevice:
        return 6;
    case AudioInputDeviceType::continuityCapture:
        return 7;
    case AudioInputDeviceType::unknown:
        return 8;
    }
    return 8;
}

std::vector<AudioInputDevice> sortedForPicker(std::vector<AudioInputDevice> devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const AudioInputDevice& a, const AudioInputDevice& b) {
        return sortPriority(a.deviceType) < sortPriority(b.deviceType);
    });
    return devices;
}

std::optional<AudioInputDevice> IntelligentDeviceSelection::selectDevice(
    const std::vector<AudioInputDevice>& devices) const
{
    std::vector<AudioInputDevice> candidates;
    for (const AudioInputDevice& device : devices) {
        if (!device.isContinuityDevice())
            candidates.push_back(device);
    }
    if (logger) {
        logger->log(AudioRecordingLogCategory::selection, QStringLiteral("candidates"),
                    {{QStringLiteral("total"), QString::number(qsizetype(devices.size()))},
                     {QStringLiteral("afterContinuityFilter"), QString::number(qsizetype(candidates.size()))}});
    }

    const AudioInputDevice* chosen = nullptr;
    QString reason;
    for (const AudioInputDevice& device : candidates) {
        if (device.deviceType == AudioInputDeviceType::builtIn && !device.isInternalMicrophone()) {
            chosen = &device;
            reason = QStringLiteral("builtInExternal");
            break;
        }
    }
    const std::pair<AudioInputDeviceType, const char*> preferred[] = {
        {AudioInputDeviceType::bluetoothHFP, "bluetoothHFP"},
        {AudioInputDeviceType::usb, "usb"},
        {AudioInputDeviceType::wired, "wired"},
        {AudioInputDeviceType::unknown, "unknownExternal"},
    };
    for (const auto& [type, name] : preferred) {
        if (chosen)
            break;
        if ((chosen = firstOfType(candidates, type)))
            reason = QString::fromLatin1(name);
    }
    std::optional<AudioInputDevice> selected;
    if (chosen) {
        selected = *chosen;
    } else if (!candidates.empty()) {
        selected = sortedForPicker(candidates).front();
        reason = QStringLiteral("sortedFirst");
    } else {
        reason = QStringLiteral("systemDefault");
    }

    if (logger) {
        logger->log(
            AudioRecordingLogCategory::selection, QStringLiteral("selected"),
            {{QStringLiteral("deviceId"), selected ? QString::number(selected->id) : QStringLiteral("none")},
             {QStringLiteral("name"), selected ? AudioDeviceManager::loggedName(*selected) : QStringLiteral("none")},
             {QStringLiteral("reason"), reason}});
    }
    return selected;
}

} // namespace AudioRecordingKit
