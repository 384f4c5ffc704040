#include "DictationSession/dictation_input_gain.h"

#include "Foundation/log.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/AudioInput/audio_input.h"

namespace vorela::CoreAudioInputGain {

namespace {

const fdn::Logger& logger()
{
    // Never destroyed: reads may come from any thread until the process ends.
    static const auto* const instance = new fdn::Logger(
        LoggingSupport::LogLabel::qualified(QStringLiteral("CoreAudioInputGain")));
    return *instance;
}

// The input layer answers none without a reason; a read of a present source that fails is the
// server's unspecified error.
void logFailure(const char* what, Platform::AudioInput& input, std::uint32_t deviceId)
{
    if (!input.source(deviceId))
        return;
    const QString line = QStringLiteral("Failed to read %1 on device %2: OSStatus %3")
                             .arg(QString::fromLatin1(what))
                             .arg(deviceId)
                             .arg(Platform::AudioInputStatus::hardwareUnspecified);
    logger().debug(line);
}

} // namespace

std::optional<bool> readMuteState(Platform::AudioInput& input, std::uint32_t deviceId)
{
    std::optional<bool> muted = input.isMuted(deviceId);
    if (!muted)
        logFailure("mute state", input, deviceId);
    return muted;
}

std::optional<float> readVolume(Platform::AudioInput& input, std::uint32_t deviceId)
{
    std::optional<float> volume = input.volume(deviceId);
    if (!volume)
        logFailure("input volume", input, deviceId);
    return volume;
}

} // namespace vorela::CoreAudioInputGain
