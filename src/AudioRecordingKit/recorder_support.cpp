#include "AudioRecordingKit/recorder_support_p.h"

namespace AudioRecordingKit::detail {

const fdn::Logger& recorderLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.AudioRecorder"));
    return logger;
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<AudioInputDevice> defaultDeviceQuietly(const AudioDeviceManager& manager)
{
    try {
        const std::uint32_t id = manager.defaultInputDeviceID();
        if (id == 0)
            return std::nullopt;
        return manager.deviceInfo(id, true);
    } catch (...) {
        return std::nullopt;
    }
}

AudioInputDevice defaultDevice(const AudioDeviceManager& manager)
{
    const std::uint32_t id = manager.defaultInputDeviceID();
    if (id == 0)
        throw AudioRecordingError::noDevicesAvailable();
    auto device = manager.deviceInfo(id, true);
    if (!device)
        throw AudioRecordingError::deviceNotFound(id);
    return *device;
}

} // namespace AudioRecordingKit::detail
