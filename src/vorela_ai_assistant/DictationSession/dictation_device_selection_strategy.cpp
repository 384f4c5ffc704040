#include "DictationSession/dictation_device_selection_strategy.h"

#include "AudioRecordingKit/audio_device_manager.h"

namespace vorela {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::DeviceSelectionOutcome;

std::optional<AudioInputDevice> DictationRecorderSelection::deviceMatchingUID(const std::optional<QString>& uid,
                                                                              const std::vector<AudioInputDevice>& in)
{
    if (!uid || uid->isEmpty() || in.empty())
        return std::nullopt;
    for (const AudioInputDevice& candidate : in) {
        const QString key = candidate.uid ? *candidate.uid : QString::number(candidate.id);
        if (key == *uid)
            return candidate;
    }
    return std::nullopt;
}

std::optional<AudioInputDevice> DictationRecorderSelection::firstDefaultDevice(const std::vector<AudioInputDevice>& in)
{
    for (const AudioInputDevice& candidate : in) {
        if (candidate.isDefault)
            return candidate;
    }
    return std::nullopt;
}

std::optional<AudioInputDevice> DictationRecorderSelection::automaticFallbackDevice(
    const std::vector<AudioInputDevice>& in, bool isClamshellMode)
{
    std::vector<AudioInputDevice> physical;
    for (const AudioInputDevice& candidate : in) {
        if (!candidate.isNonPhysicalDevice())
            physical.push_back(candidate);
    }
    const std::vector<AudioInputDevice> candidates = AudioRecordingKit::sortedForPicker(physical.empty() ? in
                                                                                                         : physical);
    if (candidates.empty())
        return std::nullopt;

    const auto first = [&](auto&& accepts) -> std::optional<AudioInputDevice> {
        for (const AudioInputDevice& candidate : candidates) {
            if (accepts(candidate))
                return candidate;
        }
        return std::nullopt;
    };
    const auto isDefault = [](const AudioInputDevice& d) { return d.isDefault; };
    const auto isInternal = [](const AudioInputDevice& d) { return d.isInternalMicrophone(); };
    const auto isExternal = [](const AudioInputDevice& d) { return !d.isInternalMicrophone(); };

    std::optional<AudioInputDevice> chosen;
    if (isClamshellMode) {
        chosen = first([](const AudioInputDevice& d) { return d.isDefault && !d.isInternalMicrophone(); });
        if (!chosen)
            chosen = first(isExternal);
    } else {
        chosen = first(isInternal);
    }
    if (!chosen)
        chosen = first(isDefault);
    if (!chosen)
        chosen = candidates.front();
    return chosen;
}

DictationRecorderSelection DictationRecorderSelection::resolve(const std::optional<QString>& savedUID,
                                                               const std::vector<AudioInputDevice>& devices,
                                                               std::optional<AudioInputDevice> fallback)
{
    if (std::optional<AudioInputDevice> saved = deviceMatchingUID(savedUID, devices))
        return {std::move(saved), {DictationRecorderSelectionMode::Explicit{*savedUID}}, std::nullopt};
    return {std::move(fallback), {DictationRecorderSelectionMode::Automatic{}}, savedUID};
}

QCoro::Task<DeviceSelectionOutcome> DictationDeviceSelectionStrategy::selectDevice(
    std::vector<AudioInputDevice> devices) const
{
    if (overrideActive && overrideActive())
        co_return DeviceSelectionOutcome(std::nullopt, true);

    std::optional<QString> savedUID;
    if (microphoneDeviceUID) {
        QString saved = co_await microphoneDeviceUID();
        if (!saved.isEmpty())
            savedUID = saved;
    }
    bool clamshell = false;
    if (isClamshellMode)
        clamshell = co_await isClamshellMode();

    std::optional<AudioInputDevice> fallback = DictationRecorderSelection::automaticFallbackDevice(devices, clamshell);
    DictationRecorderSelection selection = DictationRecorderSelection::resolve(savedUID, devices, std::move(fallback));
    // A Bluetooth device's uid holds its address: logs get a hash.
    if (selection.missingExplicitUID && logger) {
        logger->log(
            AudioRecordingKit::AudioRecordingLogCategory::selection,
            QStringLiteral("saved device not found; using automatic fallback"),
            {{QStringLiteral("uid"), AudioRecordingKit::AudioDeviceManager::uidHash(*selection.missingExplicitUID)},
             {QStringLiteral("available"), QString::number(qsizetype(devices.size()))}});
    }
    DeviceSelectionOutcome outcome(selection.device, selection.mode.isAutomatic());
    co_return outcome;
}

} // namespace vorela
