#include "AudioRecordingKit/audio_device_listener.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/log.h"
#include "Foundation/serial_queue.h"

#include <algorithm>
#include <map>
#include <set>

namespace AudioRecordingKit {
namespace {

const fdn::Logger& listenerLogger()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.AudioDeviceListener"));
    return logger;
}

const QString disconnectedName = QStringLiteral("Disconnected Device");

AudioInputDevice plainDevice(std::uint32_t id, const QString& name, bool isDefault, int channels)
{
    AudioInputDevice device;
    device.id = id;
    device.name = name;
    device.isDefault = isDefault;
    device.deviceType = AudioInputDeviceType::unknown;
    device.channelCount = channels;
    return device;
}

} // namespace

const QString AudioDeviceListener::queueLabel = QStringLiteral("com.vorela.AudioDeviceListener");

struct AudioDeviceListener::Core
{
    std::shared_ptr<Platform::AudioInput> input;
    DeviceIdsProvider deviceIdsProvider;
    std::weak_ptr<fdn::Executor> executor;
    std::weak_ptr<Core> self;

    // Everything below only on the queue.
    bool isListening = false;
    std::map<int, fdn::StreamContinuation<DeviceChangeEvent>> continuations;
    int nextContinuation = 0;
    std::set<std::uint32_t> knownDeviceIds;
    bool devicesListener = false;
    bool defaultDeviceListener = false;
    bool serviceRestartedListener = false;
    std::set<std::uint32_t> dataSourceListeners;
    bool aliveListener = false;
    std::optional<std::uint32_t> aliveDeviceId;
    std::optional<QString> aliveDeviceName;
    std::unique_ptr<Platform::AudioInputSubscription> subscription;

    void emit(const DeviceChangeEvent& event)
    {
        for (const auto& [id, continuation] : continuations)
            continuation.yield(event);
    }

    // Throws AudioRecordingError.
    std::vector<std::uint32_t> currentDeviceIds() const
    {
        if (deviceIdsProvider)
            return deviceIdsProvider();
        return inputDeviceIdsOf(*input);
    }

    std::optional<std::set<std::uint32_t>> readIds() const
    {
        try {
            const std::vector<std::uint32_t> ids = currentDeviceIds();
            return std::set<std::uint32_t>(ids.begin(), ids.end());
        } catch (const AudioRecordingError&) {
            return std::nullopt;
        }
    }

    std::optional<std::uint32_t> defaultId() const
    {
        try {
            return deviceIdOfSource(input->defaultSourceIndex());
        } catch (const Platform::AudioInputError&) {
            return std::nullopt;
        }
    }

    // The server's events reach us while something listens or a device is watched.
    void updateSubscription()
    {
        const bool wanted = devicesListener || defaultDeviceListener || serviceRestartedListener
            || !dataSourceListeners.empty() || aliveListener;
        if (wanted && !subscription) {
            std::shared_ptr<fdn::Executor> queue = executor.lock();
            if (!queue)
                return;
            std::weak_ptr<Core> weak = self;
            subscription = input->subscribe(queue, [weak](const Platform::AudioInputEvent& event) {
                if (auto core = weak.lock())
                    core->handle(event);
            });
        } else if (!wanted) {
            subscription.reset();
        }
    }

    void installDataSourceListeners()
    {
        dataSourceListeners.clear();
        for (const std::uint32_t id : knownDeviceIds) {
            const auto source = input->source(sourceIndexOfDevice(id));
            if (source && source->hasPorts)
                dataSourceListeners.insert(id);
        }
    }

    void startListening()
    {
        if (isListening)
            return;
        isListening = true;
        if (knownDeviceIds.empty())
            knownDeviceIds = readIds().value_or(std::set<std::uint32_t>{});
        devicesListener = true;
        defaultDeviceListener = true;
        serviceRestartedListener = true;
        installDataSourceListeners();
        updateSubscription();
    }

    void removeAliveWatch()
    {
        aliveListener = false;
        aliveDeviceId.reset();
        aliveDeviceName.reset();
    }

    void stopListening()
    {
        removeAliveWatch();
        if (isListening) {
            isListening = false;
            devicesListener = false;
            defaultDeviceListener = false;
            serviceRestartedListener = false;
            dataSourceListeners.clear();
        }
        updateSubscription();
    }

    void watchDeviceAlive(std::uint32_t deviceId)
    {
        removeAliveWatch();
        const auto source = input->source(sourceIndexOfDevice(deviceId));
        aliveDeviceId = deviceId;
        aliveDeviceName = source && !source->description.isEmpty() ? source->description : disconnectedName;
        if (!source || !Platform::isMicrophone(*source)) {
            const std::int32_t status = Platform::AudioInputStatus::hardwareBadDevice;
            listenerLogger().warning(QStringLiteral("Failed to install isAlive listener for device ")
                                     + QString::number(deviceId) + QStringLiteral(": OSStatus ")
                                     + QString::number(status));
            aliveDeviceId.reset();
            aliveDeviceName.reset();
        } else {
            aliveListener = true;
        }
        updateSubscription();
    }

    void unwatchDeviceAlive()
    {
        removeAliveWatch();
        updateSubscription();
    }

    void handle(const Platform::AudioInputEvent& event)
    {
        using Kind = Platform::AudioInputEventKind;
        switch (event.kind) {
        case Kind::SourceAdded:
            if (devicesListener)
                deviceListChanged();
            break;
        case Kind::SourceRemoved:
            if (aliveListener)
                aliveChanged(deviceIdOfSource(event.index));
            if (devicesListener)
                deviceListChanged();
            break;
        case Kind::DefaultSourceChanged:
            if (defaultDeviceListener)
                defaultDeviceChanged();
            break;
        case Kind::ActivePortChanged:
            if (dataSourceListeners.count(deviceIdOfSource(event.index)))
                emit(DeviceChangeEvent::dataSourceChanged(deviceIdOfSource(event.index)));
            break;
        case Kind::ServerRestarted:
            if (serviceRestartedListener)
                serviceRestarted();
            break;
        case Kind::GainChanged:
        case Kind::AccessChanged:
            break;
        }
    }

    void deviceListChanged()
    {
        const auto current = readIds();
        if (!current)
            return;
        const std::optional<std::uint32_t> defaultDevice = defaultId();
        for (const std::uint32_t id : *current) {
            if (knownDeviceIds.count(id))
                continue;
            const auto source = input->source(sourceIndexOfDevice(id));
            if (!source || source->description.isEmpty() || source->channels <= 0)
                continue;
            emit(DeviceChangeEvent::deviceConnected(
                plainDevice(id, source->description, defaultDevice == id, source->channels)));
        }
        for (const std::uint32_t id : knownDeviceIds)
            if (!current->count(id))
                emit(DeviceChangeEvent::deviceDisconnected(plainDevice(id, disconnectedName, false, 1)));
        knownDeviceIds = *current;
        installDataSourceListeners();
        updateSubscription();
    }

    void defaultDeviceChanged()
    {
        const std::optional<std::uint32_t> id = defaultId();
        if (!id || *id == 0)
            return;
        const auto source = input->source(sourceIndexOfDevice(*id));
        if (!source || !Platform::isMicrophone(*source) || source->description.isEmpty())
            return;
        emit(DeviceChangeEvent::defaultDeviceChanged(
            plainDevice(*id, source->description, defaultId() == id, source->channels)));
    }

    void serviceRestarted()
    {
        emit(DeviceChangeEvent::audioServiceRestarted());
        knownDeviceIds = readIds().value_or(std::set<std::uint32_t>{});
    }

    void aliveChanged(std::uint32_t deviceId)
    {
        if (!aliveListener || aliveDeviceId != deviceId)
            return;
        if (input->source(sourceIndexOfDevice(deviceId)))
            return;
        emit(DeviceChangeEvent::deviceDisconnected(
            plainDevice(deviceId, aliveDeviceName.value_or(disconnectedName), false, 1)));
    }
};

AudioDeviceListener::AudioDeviceListener(std::shared_ptr<Platform::AudioInput> input,
                                         DeviceIdsProvider deviceIdsProvider)
    : m_queue(std::make_unique<fdn::SerialQueue>(queueLabel))
    , m_core(std::make_shared<Core>())
{
    m_core->input = input ? std::move(input) : systemAudioInput();
    m_core->deviceIdsProvider = std::move(deviceIdsProvider);
    m_core->executor = m_queue->executor().shared_from_this();
    m_core->self = m_core;
}

AudioDeviceListener::~AudioDeviceListener()
{
    std::shared_ptr<Core> core = std::move(m_core);
    m_queue->sync([&core] {
        core->stopListening();
        core->subscription.reset();
        // Ends the streams: nothing would ever come to them now.
        core->continuations.clear();
        core.reset();
    });
    m_queue.reset();
}

void AudioDeviceListener::startListening()
{
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak] {
        if (auto core = weak.lock())
            core->startListening();
    });
}

void AudioDeviceListener::stopListening()
{
    std::shared_ptr<Core> core = m_core;
    m_queue->sync([core] { core->stopListening(); });
}

void AudioDeviceListener::watchDeviceAlive(std::uint32_t deviceId)
{
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak, deviceId] {
        if (auto core = weak.lock())
            core->watchDeviceAlive(deviceId);
    });
}

void AudioDeviceListener::unwatchDeviceAlive()
{
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak] {
        if (auto core = weak.lock())
            core->unwatchDeviceAlive();
    });
}

fdn::AsyncStream<DeviceChangeEvent> AudioDeviceListener::makeEventStream()
{
    auto [stream, continuation] = fdn::makeStream<DeviceChangeEvent>(fdn::Buffering::unbounded());
    std::weak_ptr<Core> weak = m_core;
    std::weak_ptr<fdn::Executor> executor = m_queue->executor().shared_from_this();
    auto id = std::make_shared<std::optional<int>>();
    continuation.onTermination([weak, executor, id](fdn::Termination) {
        auto queue = executor.lock();
        if (!queue)
            return;
        queue->post([weak, id] {
            if (auto core = weak.lock(); core && id->has_value())
                core->continuations.erase(**id);
        });
    });
    m_queue->async([weak, continuation = std::move(continuation), id] {
        auto core = weak.lock();
        if (!core || continuation.isTerminated())
            return;
        *id = core->nextContinuation++;
        core->continuations.emplace(**id, continuation);
    });
    return std::move(stream);
}

void AudioDeviceListener::sync(const std::function<void()>& job)
{
    m_queue->sync([&job] {
        if (job)
            job();
    });
}

} // namespace AudioRecordingKit
