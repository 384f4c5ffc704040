#include "AudioRecordingKit/recording_events.h"

#include <cmath>
#include <limits>

namespace AudioRecordingKit {
namespace {

constexpr std::int32_t fourCharCode(const char (&code)[5])
{
    return std::int32_t((std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
                        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3])));
}

struct NamedStatus
{
    std::int32_t status;
    const char* name;
};

// The audio hardware's status constants, as the messages name them.
constexpr NamedStatus namedStatuses[] = {
    {0, "noErr"},
    {-50, "paramErr"},
    {fourCharCode("nrdy"), "kAudioHardwareNotReadyError"},
    {fourCharCode("stop"), "kAudioHardwareNotRunningError"},
    {fourCharCode("what"), "kAudioHardwareUnspecifiedError"},
    {fourCharCode("who?"), "kAudioHardwareUnknownPropertyError"},
    {fourCharCode("!siz"), "kAudioHardwareBadPropertySizeError"},
    {fourCharCode("nope"), "kAudioHardwareIllegalOperationError"},
    {fourCharCode("!dev"), "kAudioHardwareBadDeviceError"},
    {fourCharCode("!str"), "kAudioHardwareBadStreamError"},
    {fourCharCode("unop"), "kAudioHardwareUnsupportedOperationError"},
    {fourCharCode("!dat"), "kAudioDeviceUnsupportedFormatError"},
    {fourCharCode("!hog"), "kAudioDevicePermissionsError"},
    {-10879, "kAudioUnitErr_InvalidProperty"},
    {-10878, "kAudioUnitErr_InvalidParameter"},
    {-10877, "kAudioUnitErr_InvalidElement"},
    {-10876, "kAudioUnitErr_NoConnection"},
    {-10868, "kAudioUnitErr_FormatNotSupported"},
    {-10863, "kAudioUnitErr_CannotDoInCurrentContext"},
    {-10851, "kAudioUnitErr_InvalidPropertyValue"},
};

QString withStatus(const QString& text, std::int32_t status)
{
    return QStringLiteral("%1. OSStatus: %2 (%3)").arg(text).arg(status).arg(statusName(status));
}

// A rate as a whole number of hertz, truncated toward zero; a rate no whole number holds as it is.
QString wholeHertz(double rate)
{
    if (std::isfinite(rate) && std::fabs(rate) < 9.0e18)
        return QString::number(qint64(std::trunc(rate)));
    return QString::number(rate);
}

} // namespace

QString caseName(const RecordingState& state)
{
    switch (state.stateCase()) {
    case RecordingState::Case::idle:
        return QStringLiteral("idle");
    case RecordingState::Case::starting:
        return QStringLiteral("starting");
    case RecordingState::Case::recording:
        return QStringLiteral("recording");
    case RecordingState::Case::paused:
        return QStringLiteral("paused");
    case RecordingState::Case::stopping:
        return QStringLiteral("stopping");
    case RecordingState::Case::exporting:
        break;
    }
    return QStringLiteral("exporting(progress: %1)").arg(double(state.progress()));
}

QString InterruptionReason::description() const
{
    switch (m_case) {
    case Case::unknown:
        return QStringLiteral("Unknown interruption: ") + m_text;
    case Case::deviceDisconnected:
        return QStringLiteral("Recording device was disconnected");
    case Case::systemInterruption:
        return QStringLiteral("System audio interruption");
    case Case::exclusiveAccess:
        return QStringLiteral("Another application took exclusive audio access");
    case Case::systemSleep:
        return QStringLiteral("System went to sleep");
    case Case::audioHardwareNotRunning:
        return QStringLiteral("Audio hardware I/O stopped (system routing change)");
    case Case::permissionRevoked:
        break;
    }
    return QStringLiteral("Microphone permission was revoked");
}

DeviceChangeEvent DeviceChangeEvent::deviceConnected(AudioInputDevice device)
{
    DeviceChangeEvent event(Case::deviceConnected);
    event.m_device = std::move(device);
    return event;
}

DeviceChangeEvent DeviceChangeEvent::deviceDisconnected(AudioInputDevice device)
{
    DeviceChangeEvent event(Case::deviceDisconnected);
    event.m_device = std::move(device);
    return event;
}

DeviceChangeEvent DeviceChangeEvent::defaultDeviceChanged(AudioInputDevice device)
{
    DeviceChangeEvent event(Case::defaultDeviceChanged);
    event.m_device = std::move(device);
    return event;
}

DeviceChangeEvent DeviceChangeEvent::recordingInterrupted(InterruptionReason reason)
{
    DeviceChangeEvent event(Case::recordingInterrupted);
    event.m_reason = std::move(reason);
    return event;
}

DeviceChangeEvent DeviceChangeEvent::dataSourceChanged(std::uint32_t deviceId)
{
    DeviceChangeEvent event(Case::dataSourceChanged);
    event.m_deviceId = deviceId;
    return event;
}

DeviceChangeEvent DeviceChangeEvent::recordingResumed()
{
    return DeviceChangeEvent(Case::recordingResumed);
}

DeviceChangeEvent DeviceChangeEvent::audioServiceRestarted()
{
    return DeviceChangeEvent(Case::audioServiceRestarted);
}

QString caseName(const DeviceChangeEvent& event)
{
    const auto withDevice = [&event](const char* name) {
        return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(event.device() ? event.device()->id : 0);
    };
    switch (event.eventCase()) {
    case DeviceChangeEvent::Case::deviceConnected:
        return withDevice("deviceConnected");
    case DeviceChangeEvent::Case::deviceDisconnected:
        return withDevice("deviceDisconnected");
    case DeviceChangeEvent::Case::defaultDeviceChanged:
        return withDevice("defaultDeviceChanged");
    case DeviceChangeEvent::Case::recordingInterrupted:
        return QStringLiteral("recordingInterrupted(%1)")
            .arg(event.reason() ? event.reason()->description() : QString());
    case DeviceChangeEvent::Case::dataSourceChanged:
        return QStringLiteral("dataSourceChanged(%1)").arg(event.deviceId());
    case DeviceChangeEvent::Case::recordingResumed:
        return QStringLiteral("recordingResumed");
    case DeviceChangeEvent::Case::audioServiceRestarted:
        break;
    }
    return QStringLiteral("audioServiceRestarted");
}

QString caseName(MicrophonePermissionStatus status)
{
    switch (status) {
    case MicrophonePermissionStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case MicrophonePermissionStatus::granted:
        return QStringLiteral("granted");
    case MicrophonePermissionStatus::denied:
        return QStringLiteral("denied");
    case MicrophonePermissionStatus::restricted:
        break;
    }
    return QStringLiteral("restricted");
}

QString statusName(std::int32_t status)
{
    for (const NamedStatus& named : namedStatuses) {
        if (named.status == status)
            return QLatin1String(named.name);
    }
    return QStringLiteral("unknown");
}

#define VORELA_ERROR(NAME, ...)                                                                                        \
    AudioRecordingError error(Case::NAME);                                                                             \
    __VA_ARGS__;                                                                                                       \
    error.finish();                                                                                                    \
    return error

AudioRecordingError AudioRecordingError::permissionCheckFailed(QString reason)
{
    VORELA_ERROR(permissionCheckFailed, error.m_text = std::move(reason));
}

AudioRecordingError AudioRecordingError::deviceNotFound(std::uint32_t deviceId)
{
    VORELA_ERROR(deviceNotFound, error.m_deviceId = deviceId);
}

AudioRecordingError AudioRecordingError::deviceHasNoInput(std::uint32_t deviceId)
{
    VORELA_ERROR(deviceHasNoInput, error.m_deviceId = deviceId);
}

AudioRecordingError AudioRecordingError::deviceSelectionFailed(std::uint32_t deviceId, std::int32_t osStatus)
{
    VORELA_ERROR(deviceSelectionFailed, error.m_deviceId = deviceId, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::deviceDisconnected(QString deviceName)
{
    VORELA_ERROR(deviceDisconnected, error.m_text = std::move(deviceName));
}

AudioRecordingError AudioRecordingError::devicePropertyQueryFailed(QString property, std::int32_t osStatus)
{
    VORELA_ERROR(devicePropertyQueryFailed, error.m_text = std::move(property), error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::deviceSampleRateUnavailable(std::uint32_t deviceId)
{
    VORELA_ERROR(deviceSampleRateUnavailable, error.m_deviceId = deviceId);
}

AudioRecordingError AudioRecordingError::audioUnitCreationFailed(std::int32_t osStatus)
{
    VORELA_ERROR(audioUnitCreationFailed, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::audioUnitInitializationFailed(std::int32_t osStatus)
{
    VORELA_ERROR(audioUnitInitializationFailed, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::audioUnitStartFailed(std::int32_t osStatus)
{
    VORELA_ERROR(audioUnitStartFailed, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::audioUnitStopFailed(std::int32_t osStatus)
{
    VORELA_ERROR(audioUnitStopFailed, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::audioUnitConfigurationFailed(QString property, std::int32_t osStatus)
{
    VORELA_ERROR(audioUnitConfigurationFailed, error.m_text = std::move(property), error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::audioCallbackError(std::int32_t osStatus)
{
    VORELA_ERROR(audioCallbackError, error.m_osStatus = osStatus);
}

AudioRecordingError AudioRecordingError::recordingInterrupted(QString reason)
{
    VORELA_ERROR(recordingInterrupted, error.m_text = std::move(reason));
}

AudioRecordingError AudioRecordingError::invalidFormat(QString reason)
{
    VORELA_ERROR(invalidFormat, error.m_text = std::move(reason));
}

AudioRecordingError AudioRecordingError::sampleRateConversionFailed(double from, double to, QString reason)
{
    VORELA_ERROR(sampleRateConversionFailed, error.m_from = from, error.m_to = to,
                 error.m_secondText = std::move(reason));
}

AudioRecordingError AudioRecordingError::converterCreationFailed(QString reason)
{
    VORELA_ERROR(converterCreationFailed, error.m_text = std::move(reason));
}

AudioRecordingError AudioRecordingError::bufferAllocationFailed(qint64 requestedSize)
{
    VORELA_ERROR(bufferAllocationFailed, error.m_requestedSize = requestedSize);
}

AudioRecordingError AudioRecordingError::exportFormatNotSupported(QString format)
{
    VORELA_ERROR(exportFormatNotSupported, error.m_text = std::move(format));
}

AudioRecordingError AudioRecordingError::exportEncodingFailed(QString format, QString reason)
{
    VORELA_ERROR(exportEncodingFailed, error.m_text = std::move(format), error.m_secondText = std::move(reason));
}

AudioRecordingError AudioRecordingError::internalError(QString reason)
{
    VORELA_ERROR(internalError, error.m_text = std::move(reason));
}

#undef VORELA_ERROR

void AudioRecordingError::finish()
{
    m_what = description().toUtf8();
}

QString AudioRecordingError::description() const
{
    const QString id = QString::number(m_deviceId);
    switch (m_case) {
    case Case::permissionCheckFailed:
        return QStringLiteral("Permission check failed: ") + m_text;
    case Case::deviceNotFound:
        return QStringLiteral("Audio device not found (ID: %1). The device may have been disconnected.").arg(id);
    case Case::deviceHasNoInput:
        return QStringLiteral("Device (ID: %1) has no input capability.").arg(id);
    case Case::deviceSelectionFailed:
        return withStatus(QStringLiteral("Failed to select device ") + id, m_osStatus);
    case Case::deviceDisconnected:
        return QStringLiteral("Device '%1' was disconnected during recording.").arg(m_text);
    case Case::devicePropertyQueryFailed:
        return withStatus(QStringLiteral("Failed to query device property '%1'").arg(m_text), m_osStatus);
    case Case::deviceSampleRateUnavailable:
        return QStringLiteral("Could not determine sample rate for device (ID: %1).").arg(id);
    case Case::audioUnitCreationFailed:
        return withStatus(QStringLiteral("AudioUnit creation failed"), m_osStatus);
    case Case::audioUnitInitializationFailed:
        return withStatus(QStringLiteral("AudioUnit initialization failed"), m_osStatus);
    case Case::audioUnitStartFailed:
        return withStatus(QStringLiteral("AudioUnit start failed"), m_osStatus);
    case Case::audioUnitStopFailed:
        return withStatus(QStringLiteral("AudioUnit stop failed"), m_osStatus);
    case Case::audioUnitConfigurationFailed:
        return withStatus(QStringLiteral("AudioUnit '%1' configuration failed").arg(m_text), m_osStatus);
    case Case::audioCallbackError:
        return withStatus(QStringLiteral("Audio callback error"), m_osStatus);
    case Case::recordingInterrupted:
        return QStringLiteral("Recording was interrupted: ") + m_text;
    case Case::invalidFormat:
        return QStringLiteral("Invalid audio format: ") + m_text;
    case Case::sampleRateConversionFailed:
        return QStringLiteral("Sample rate conversion from %1Hz to %2Hz failed: %3")
            .arg(wholeHertz(m_from), wholeHertz(m_to), m_secondText);
    case Case::converterCreationFailed:
        return QStringLiteral("Failed to create audio converter: ") + m_text;
    case Case::bufferAllocationFailed:
        return QStringLiteral("Buffer allocation failed. Requested %1 bytes.").arg(m_requestedSize);
    case Case::exportFormatNotSupported:
        return QStringLiteral("Export format '%1' is not supported.").arg(m_text);
    case Case::exportEncodingFailed:
        return m_text.toUpper() + QStringLiteral(" encoding failed: ") + m_secondText;
    case Case::internalError:
        return QStringLiteral("Internal error: ") + m_text;
    case Case::permissionDenied:
        return QStringLiteral("Microphone permission denied. Allow Vorela to use the microphone in the desktop's "
                              "privacy settings.");
    case Case::permissionRestricted:
        return QStringLiteral("Microphone access is restricted by system policy.");
    case Case::permissionNotDetermined:
        return QStringLiteral("Microphone permission not yet requested. Call requestPermission() first.");
    case Case::noDevicesAvailable:
        return QStringLiteral("No audio input devices available on this system.");
    case Case::audioComponentNotFound:
        return QStringLiteral("Audio component (HALOutput) not found. This is a system configuration issue.");
    case Case::alreadyRecording:
        return QStringLiteral("Recording is already in progress. Call stopRecording() first.");
    case Case::notRecording:
        return QStringLiteral("Not currently recording. Call startRecording() first.");
    case Case::notPaused:
        return QStringLiteral("Recording is not paused. Cannot resume.");
    case Case::cannotPause:
        return QStringLiteral("Cannot pause. Recording is not active.");
    case Case::recordingCancelled:
        return QStringLiteral("Recording was cancelled.");
    case Case::noAudioData:
        return QStringLiteral("No audio data available to export. Recording may be empty.");
    case Case::exportCancelled:
        break;
    }
    return QStringLiteral("Export was cancelled.");
}

bool AudioDuckingPolicy::shouldStopDucking(const RecordingState& whenEntering)
{
    const auto c = whenEntering.stateCase();
    return c != RecordingState::Case::starting && c != RecordingState::Case::recording;
}

} // namespace AudioRecordingKit
