#include "AudioRecordingKit/capture_unit_worker.h"

#include "AudioRecordingKit/recorder_support_p.h"

#include "Foundation/idle_thread_end.h"

namespace AudioRecordingKit {

CaptureUnitWorker::CaptureUnitWorker(std::shared_ptr<Platform::AudioInput> input,
                                     std::shared_ptr<AudioDeviceManager> devices)
    : m_input(std::move(input))
    , m_devices(std::move(devices))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.AudioRecorder.worker")))
{
    // Blocking calls that leave nothing on the thread.
    fdn::endThreadWhenIdle(*m_queue);
}

QCoro::Task<std::shared_ptr<AudioUnitRecorder>> CaptureUnitWorker::build(std::uint32_t deviceId, double deviceRate,
                                                                         double targetRate, int channels, int accumMs)
{
    auto input = m_input;
    auto make = [input, deviceId, deviceRate, targetRate, channels, accumMs] {
        auto unit = std::make_shared<AudioUnitRecorder>(deviceId, deviceRate, targetRate, channels, accumMs, input);
        unit->setupAudioUnit();
        return unit;
    };
    co_return co_await m_queue->run(std::move(make));
}

QCoro::Task<void> CaptureUnitWorker::start(std::shared_ptr<AudioUnitRecorder> unit)
{
    auto startUnit = [unit] { unit->startRecording(); };
    co_await m_queue->run(std::move(startUnit));
}

QCoro::Task<QByteArray> CaptureUnitWorker::stop(std::shared_ptr<AudioUnitRecorder> unit)
{
    auto stopUnit = [unit]() -> QByteArray {
        try {
            return unit->stop();
        } catch (...) {
            return {};
        }
    };
    co_return co_await m_queue->run(std::move(stopUnit));
}

QCoro::Task<std::optional<std::vector<AudioInputDevice>>> CaptureUnitWorker::listDevices()
{
    auto manager = m_devices;
    auto list = [manager]() -> std::optional<std::vector<AudioInputDevice>> {
        try {
            return manager->getAvailableDevices();
        } catch (...) {
            return std::nullopt;
        }
    };
    co_return co_await m_queue->run(std::move(list));
}

QCoro::Task<std::vector<AudioInputDevice>> CaptureUnitWorker::devices()
{
    auto listed = co_await listDevices();
    co_return listed ? std::move(*listed) : std::vector<AudioInputDevice>();
}

QCoro::Task<std::optional<AudioInputDevice>> CaptureUnitWorker::defaultDeviceQuietly()
{
    auto manager = m_devices;
    auto resolve = [manager] { return detail::defaultDeviceQuietly(*manager); };
    co_return co_await m_queue->run(std::move(resolve));
}

QCoro::Task<AudioInputDevice> CaptureUnitWorker::defaultDevice()
{
    auto manager = m_devices;
    auto read = [manager] { return detail::defaultDevice(*manager); };
    co_return co_await m_queue->run(std::move(read));
}

QCoro::Task<bool> CaptureUnitWorker::isListed(std::uint32_t deviceId)
{
    auto manager = m_devices;
    auto present = [manager, deviceId] {
        try {
            return manager->getDevice(deviceId).has_value();
        } catch (...) {
            return true;
        }
    };
    co_return co_await m_queue->run(std::move(present));
}

QCoro::Task<void> CaptureUnitWorker::validate(AudioInputDevice device,
                                              std::function<void(const AudioInputDevice&)> validator)
{
    auto manager = m_devices;
    auto check = [manager, validator = std::move(validator), device] {
        if (validator)
            validator(device);
        else
            manager->validateDevice(device);
    };
    co_await m_queue->run(std::move(check));
}

} // namespace AudioRecordingKit
