#include "AudioRecordingKit/audio_device_manager.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/intelligent_device_selection.h"

#include "Platform/AudioInput/audio_input.h"

#include <QCryptographicHash>
#include <QStringList>

#include <map>

namespace AudioRecordingKit {
namespace {

bool isBluetooth(AudioInputDeviceType type)
{
    return type == AudioInputDeviceType::bluetoothHFP || type == AudioInputDeviceType::bluetoothA2DP;
}

QString joinedNames(const std::vector<AudioInputDevice>& devices)
{
    QStringList names;
    for (const AudioInputDevice& device : devices)
        names << AudioDeviceManager::loggedName(device);
    return names.join(QStringLiteral(", "));
}

} // namespace

AudioDeviceManager::AudioDeviceManager(std::shared_ptr<AudioRecordingLogging> logger,
                                       std::shared_ptr<Platform::AudioInput> input)
    : m_logger(std::move(logger))
    , m_input(input ? std::move(input) : systemAudioInput())
    , m_listener(std::make_unique<AudioDeviceListener>(m_input))
{
}

AudioDeviceManager::~AudioDeviceManager() = default;

AudioInputDeviceType AudioDeviceManager::deviceTypeOf(const Platform::AudioSourceInfo& source)
{
    const QString bus = source.bus.toLower();
    if (bus == QLatin1String("pci") || bus == QLatin1String("platform"))
        return AudioInputDeviceType::builtIn;
    if (bus == QLatin1String("usb"))
        return AudioInputDeviceType::usb;
    if (bus == QLatin1String("firewire") || bus == QLatin1String("hdmi"))
        return AudioInputDeviceType::wired;
    if (bus == QLatin1String("bluetooth")) {
        const QString name = source.description.toLower();
        const bool headUnit = source.profile.contains(QLatin1String("head_unit"))
            || name.contains(QLatin1String("hands-free")) || name.contains(QLatin1String("hfp"));
        return headUnit ? AudioInputDeviceType::bluetoothHFP : AudioInputDeviceType::bluetoothA2DP;
    }
    return AudioInputDeviceType::unknown;
}

QString AudioDeviceManager::uidHash(const QString& uid)
{
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

QString AudioDeviceManager::loggedName(const AudioInputDevice& device)
{
    return isBluetooth(device.deviceType) ? caseName(device.deviceType) : device.name;
}

std::vector<std::uint32_t> inputDeviceIdsOf(Platform::AudioInput& input)
{
    std::vector<Platform::AudioSourceInfo> sources;
    try {
        sources = input.sources();
    } catch (const Platform::AudioInputError& error) {
        throw AudioRecordingError::devicePropertyQueryFailed(QStringLiteral("kAudioHardwarePropertyDevices"),
                                                             error.status());
    }
    std::vector<std::uint32_t> ids;
    for (const Platform::AudioSourceInfo& source : sources)
        if (Platform::isMicrophone(source))
            ids.push_back(deviceIdOfSource(source.index));
    return ids;
}

std::vector<std::uint32_t> AudioDeviceManager::inputDeviceIDs() const
{
    return inputDeviceIdsOf(*m_input);
}

int AudioDeviceManager::inputChannelCount(std::uint32_t deviceId) const
{
    const auto source = m_input->source(sourceIndexOfDevice(deviceId));
    // A playback monitor is no microphone.
    return source && Platform::isMicrophone(*source) ? source->channels : 0;
}

std::optional<AudioInputDevice> AudioDeviceManager::deviceInfo(std::uint32_t id, bool isDefault) const
{
    const auto source = m_input->source(sourceIndexOfDevice(id));
    if (!source || source->description.isEmpty())
        return std::nullopt;
    AudioInputDevice device;
    device.id = id;
    device.name = source->description;
    if (!source->manufacturer.isEmpty())
        device.manufacturer = source->manufacturer;
    if (source->sampleRate > 0)
        device.sampleRate = source->sampleRate;
    device.channelCount = Platform::isMicrophone(*source) ? source->channels : 0;
    if (!source->name.isEmpty())
        device.uid = source->name;
    device.isDefault = isDefault;
    device.deviceType = deviceTypeOf(*source);
    if (device.deviceType == AudioInputDeviceType::builtIn && source->hasPorts
        && !source->activePortDescription.isEmpty())
        device.activeDataSourceName = source->activePortDescription;
    if (m_logger) {
        m_logger->log(AudioRecordingLogCategory::device, QStringLiteral("enumerated"),
                      {{QStringLiteral("deviceId"), QString::number(id)},
                       {QStringLiteral("name"), loggedName(device)},
                       {QStringLiteral("uid"), device.uid ? uidHash(*device.uid) : QStringLiteral("nil")},
                       {QStringLiteral("transportType"), source->bus.isEmpty() ? QStringLiteral("none") : source->bus},
                       {QStringLiteral("deviceType"), caseName(device.deviceType)},
                       {QStringLiteral("channels"), QString::number(device.channelCount)},
                       {QStringLiteral("sampleRate"),
                        device.sampleRate ? QString::number(qint64(*device.sampleRate)) : QStringLiteral("nil")},
                       {QStringLiteral("isDefault"), isDefault ? QStringLiteral("true") : QStringLiteral("false")}});
    }
    return device;
}

std::uint32_t AudioDeviceManager::defaultInputDeviceID() const
{
    try {
        const std::uint32_t index = m_input->defaultSourceIndex();
        // A playback monitor as the default input is no microphone: there is none.
        const auto source = index == Platform::noAudioSource ? std::nullopt : m_input->source(index);
        return source && !Platform::isMicrophone(*source) ? 0 : deviceIdOfSource(index);
    } catch (const Platform::AudioInputError& error) {
        throw AudioRecordingError::devicePropertyQueryFailed(QStringLiteral("kAudioHardwarePropertyDefaultInputDevice"),
                                                             error.status());
    }
}

AudioInputDevice AudioDeviceManager::getDefaultDevice() const
{
    const std::uint32_t id = defaultInputDeviceID();
    if (id == 0)
        throw AudioRecordingError::noDevicesAvailable();
    auto device = deviceInfo(id, true);
    if (!device)
        throw AudioRecordingError::deviceNotFound(id);
    return *device;
}

void AudioDeviceManager::validateDevice(const AudioInputDevice& device) const
{
    const std::vector<std::uint32_t> ids = inputDeviceIDs();
    if (std::find(ids.begin(), ids.end(), device.id) == ids.end())
        throw AudioRecordingError::deviceNotFound(device.id);
    if (inputChannelCount(device.id) == 0)
        throw AudioRecordingError::deviceHasNoInput(device.id);
}

std::vector<AudioInputDevice> AudioDeviceManager::getAvailableDevices() const
{
    const std::vector<std::uint32_t> ids = inputDeviceIDs();
    std::optional<std::uint32_t> defaultId;
    try {
        defaultId = defaultInputDeviceID();
    } catch (const AudioRecordingError&) {
    }
    std::vector<AudioInputDevice> devices;
    for (const std::uint32_t id : ids)
        if (auto device = deviceInfo(id, defaultId == id))
            devices.push_back(*device);
    if (m_logger)
        m_logger->log(AudioRecordingLogCategory::device, QStringLiteral("beforeDedup"),
                      {{QStringLiteral("count"), QString::number(devices.size())},
                       {QStringLiteral("devices"), joinedNames(devices)}});

    std::vector<AudioInputDevice> result;
    std::map<QString, std::size_t> positions;
    auto logDrop = [this](const AudioInputDevice& dropped, const AudioInputDevice& kept, const QString& reason) {
        if (m_logger)
            m_logger->log(AudioRecordingLogCategory::device, QStringLiteral("dedupDropped"),
                          {{QStringLiteral("droppedDeviceId"), QString::number(dropped.id)},
                           {QStringLiteral("droppedName"), loggedName(dropped)},
                           {QStringLiteral("keptDeviceId"), QString::number(kept.id)},
                           {QStringLiteral("keptName"), loggedName(kept)},
                           {QStringLiteral("reason"), reason}});
    };
    for (const AudioInputDevice& device : devices) {
        if (device.deviceType == AudioInputDeviceType::builtIn) {
            result.push_back(device);
            continue;
        }
        const auto found = positions.find(device.name);
        if (found == positions.end()) {
            positions.emplace(device.name, result.size());
            result.push_back(device);
            continue;
        }
        AudioInputDevice& kept = result[found->second];
        const QString counts = QString::number(device.channelCount) + QStringLiteral("vs")
            + QString::number(kept.channelCount);
        const QString keptCounts = QString::number(kept.channelCount) + QStringLiteral("vs")
            + QString::number(device.channelCount);
        if (device.isDefault) {
            logDrop(kept, device, QStringLiteral("newIsDefault"));
            kept = device;
        } else if (kept.isDefault) {
            logDrop(device, kept, QStringLiteral("existingIsDefault"));
        } else if (device.channelCount > kept.channelCount) {
            logDrop(kept, device, QStringLiteral("newHasMoreChannels(") + counts + QStringLiteral(")"));
            kept = device;
        } else {
            logDrop(device, kept, QStringLiteral("existingHasMoreOrEqualChannels(") + keptCounts + QStringLiteral(")"));
        }
    }
    if (m_logger)
        m_logger->log(AudioRecordingLogCategory::device, QStringLiteral("afterDedup"),
                      {{QStringLiteral("count"), QString::number(result.size())},
                       {QStringLiteral("devices"), joinedNames(result)}});
    return result;
}

std::optional<AudioInputDevice> AudioDeviceManager::selectDevice(const std::vector<AudioInputDevice>& devices,
                                                                 const std::set<std::uint32_t>& excluded,
                                                                 const std::shared_ptr<AudioRecordingLogging>& logger)
{
    std::vector<AudioInputDevice> remaining;
    for (const auto& device : devices) {
        if (!excluded.contains(device.id))
            remaining.push_back(device);
    }
    return IntelligentDeviceSelection(logger).selectDevice(remaining);
}

} // namespace AudioRecordingKit
