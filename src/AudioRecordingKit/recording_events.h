#pragma once
// What the recorder reports: its state, device and interruption events, permission, errors.

#include "AudioRecordingKit/audio_input_device.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace AudioRecordingKit {

class RecordingState
{
public:
    enum class Case { idle, starting, recording, paused, stopping, exporting };

    static RecordingState idle() { return RecordingState(Case::idle); }
    static RecordingState starting() { return RecordingState(Case::starting); }
    static RecordingState recording() { return RecordingState(Case::recording); }
    static RecordingState paused() { return RecordingState(Case::paused); }
    static RecordingState stopping() { return RecordingState(Case::stopping); }
    // `progress` 0 to 1.
    static RecordingState exporting(float progress) { return RecordingState(Case::exporting, progress); }

    Case stateCase() const { return m_case; }
    // Of `exporting`; 0 for the other cases.
    float progress() const { return m_progress; }

    bool canStart() const { return m_case == Case::idle; }
    bool canStop() const { return m_case == Case::recording || m_case == Case::paused; }
    bool canPause() const { return m_case == Case::recording; }
    bool canResume() const { return m_case == Case::paused; }
    bool isActive() const { return canStop(); }

    // Float equality for the progress: a NaN progress equals nothing.
    friend bool operator==(const RecordingState&, const RecordingState&) = default;

private:
    explicit RecordingState(Case c, float progress = 0) : m_case(c), m_progress(progress) {}
    Case m_case;
    float m_progress;
};

// The case name; exporting with its progress in parentheses.
QString caseName(const RecordingState& state);

class InterruptionReason
{
public:
    enum class Case {
        unknown,
        deviceDisconnected,
        systemInterruption,
        exclusiveAccess,
        systemSleep,
        audioHardwareNotRunning,
        permissionRevoked
    };

    static InterruptionReason unknown(QString text) { return InterruptionReason(Case::unknown, std::move(text)); }
    static InterruptionReason deviceDisconnected() { return InterruptionReason(Case::deviceDisconnected); }
    static InterruptionReason systemInterruption() { return InterruptionReason(Case::systemInterruption); }
    static InterruptionReason exclusiveAccess() { return InterruptionReason(Case::exclusiveAccess); }
    static InterruptionReason systemSleep() { return InterruptionReason(Case::systemSleep); }
    static InterruptionReason audioHardwareNotRunning() { return InterruptionReason(Case::audioHardwareNotRunning); }
    static InterruptionReason permissionRevoked() { return InterruptionReason(Case::permissionRevoked); }

    Case reasonCase() const { return m_case; }
    // Of `unknown`.
    const QString& text() const { return m_text; }
    QString description() const;

    friend bool operator==(const InterruptionReason&, const InterruptionReason&) = default;

private:
    explicit InterruptionReason(Case c, QString text = {}) : m_case(c), m_text(std::move(text)) {}
    Case m_case;
    QString m_text;
};

class DeviceChangeEvent
{
public:
    enum class Case {
        deviceConnected,
        deviceDisconnected,
        defaultDeviceChanged,
        recordingInterrupted,
        dataSourceChanged,
        recordingResumed,
        audioServiceRestarted
    };

    static DeviceChangeEvent deviceConnected(AudioInputDevice device);
    static DeviceChangeEvent deviceDisconnected(AudioInputDevice device);
    static DeviceChangeEvent defaultDeviceChanged(AudioInputDevice device);
    static DeviceChangeEvent recordingInterrupted(InterruptionReason reason);
    static DeviceChangeEvent dataSourceChanged(std::uint32_t deviceId);
    static DeviceChangeEvent recordingResumed();
    static DeviceChangeEvent audioServiceRestarted();

    Case eventCase() const { return m_case; }
    // Of deviceConnected, deviceDisconnected and defaultDeviceChanged.
    const std::optional<AudioInputDevice>& device() const { return m_device; }
    // Of recordingInterrupted.
    const std::optional<InterruptionReason>& reason() const { return m_reason; }
    // Of dataSourceChanged.
    std::uint32_t deviceId() const { return m_deviceId; }

private:
    explicit DeviceChangeEvent(Case c) : m_case(c) {}
    Case m_case;
    std::optional<AudioInputDevice> m_device;
    std::optional<InterruptionReason> m_reason;
    std::uint32_t m_deviceId = 0;
};

// The case name, with the device's id or the reason in parentheses.
QString caseName(const DeviceChangeEvent& event);

enum class MicrophonePermissionStatus { notDetermined, granted, denied, restricted };

inline bool isAuthorized(MicrophonePermissionStatus status)
{
    return status == MicrophonePermissionStatus::granted;
}

QString caseName(MicrophonePermissionStatus status);

// The name of a status code inside error messages: "noErr", "paramErr", the audio hardware's
// constant names, or "unknown".
QString statusName(std::int32_t status);

// Every failure of capture, device access, conversion and export, with a fixed English message.
class AudioRecordingError : public std::exception
{
public:
    enum class Case {
        permissionCheckFailed,
        deviceNotFound,
        deviceHasNoInput,
        deviceSelectionFailed,
        deviceDisconnected,
        devicePropertyQueryFailed,
        deviceSampleRateUnavailable,
        audioUnitCreationFailed,
        audioUnitInitializationFailed,
        audioUnitStartFailed,
        audioUnitStopFailed,
        audioUnitConfigurationFailed,
        audioCallbackError,
        recordingInterrupted,
        invalidFormat,
        sampleRateConversionFailed,
        converterCreationFailed,
        bufferAllocationFailed,
        exportFormatNotSupported,
        exportEncodingFailed,
        internalError,
        permissionDenied,
        permissionRestricted,
        permissionNotDetermined,
        noDevicesAvailable,
        audioComponentNotFound,
        alreadyRecording,
        notRecording,
        notPaused,
        cannotPause,
        recordingCancelled,
        noAudioData,
        exportCancelled
    };

    static AudioRecordingError permissionCheckFailed(QString reason);
    static AudioRecordingError deviceNotFound(std::uint32_t deviceId);
    static AudioRecordingError deviceHasNoInput(std::uint32_t deviceId);
    static AudioRecordingError deviceSelectionFailed(std::uint32_t deviceId, std::int32_t osStatus);
    static AudioRecordingError deviceDisconnected(QString deviceName);
    static AudioRecordingError devicePropertyQueryFailed(QString property, std::int32_t osStatus);
    static AudioRecordingError deviceSampleRateUnavailable(std::uint32_t deviceId);
    static AudioRecordingError audioUnitCreationFailed(std::int32_t osStatus);
    static AudioRecordingError audioUnitInitializationFailed(std::int32_t osStatus);
    static AudioRecordingError audioUnitStartFailed(std::int32_t osStatus);
    static AudioRecordingError audioUnitStopFailed(std::int32_t osStatus);
    static AudioRecordingError audioUnitConfigurationFailed(QString property, std::int32_t osStatus);
    static AudioRecordingError audioCallbackError(std::int32_t osStatus);
    static AudioRecordingError recordingInterrupted(QString reason);
    static AudioRecordingError invalidFormat(QString reason);
    static AudioRecordingError sampleRateConversionFailed(double from, double to, QString reason);
    static AudioRecordingError converterCreationFailed(QString reason);
    static AudioRecordingError bufferAllocationFailed(qint64 requestedSize);
    static AudioRecordingError exportFormatNotSupported(QString format);
    static AudioRecordingError exportEncodingFailed(QString format, QString reason);
    static AudioRecordingError internalError(QString reason);
    static AudioRecordingError permissionDenied() { return AudioRecordingError(Case::permissionDenied); }
    static AudioRecordingError permissionRestricted() { return AudioRecordingError(Case::permissionRestricted); }
    static AudioRecordingError permissionNotDetermined() { return AudioRecordingError(Case::permissionNotDetermined); }
    static AudioRecordingError noDevicesAvailable() { return AudioRecordingError(Case::noDevicesAvailable); }
    static AudioRecordingError audioComponentNotFound() { return AudioRecordingError(Case::audioComponentNotFound); }
    static AudioRecordingError alreadyRecording() { return AudioRecordingError(Case::alreadyRecording); }
    static AudioRecordingError notRecording() { return AudioRecordingError(Case::notRecording); }
    static AudioRecordingError notPaused() { return AudioRecordingError(Case::notPaused); }
    static AudioRecordingError cannotPause() { return AudioRecordingError(Case::cannotPause); }
    static AudioRecordingError recordingCancelled() { return AudioRecordingError(Case::recordingCancelled); }
    static AudioRecordingError noAudioData() { return AudioRecordingError(Case::noAudioData); }
    static AudioRecordingError exportCancelled() { return AudioRecordingError(Case::exportCancelled); }

    Case errorCase() const { return m_case; }
    std::uint32_t deviceId() const { return m_deviceId; }
    std::int32_t osStatus() const { return m_osStatus; }
    // The reason, property, device name or format the case carries.
    const QString& text() const { return m_text; }
    // The reason of exportEncodingFailed and sampleRateConversionFailed.
    const QString& secondText() const { return m_secondText; }
    double fromRate() const { return m_from; }
    double toRate() const { return m_to; }
    qint64 requestedSize() const { return m_requestedSize; }

    // The fixed English message; also the localised description.
    QString description() const;
    QString errorDescription() const { return description(); }
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const AudioRecordingError& a, const AudioRecordingError& b)
    {
        return a.m_case == b.m_case && a.m_deviceId == b.m_deviceId && a.m_osStatus == b.m_osStatus
            && a.m_text == b.m_text && a.m_secondText == b.m_secondText && a.m_from == b.m_from && a.m_to == b.m_to
            && a.m_requestedSize == b.m_requestedSize;
    }

private:
    explicit AudioRecordingError(Case c) : m_case(c) { finish(); }
    void finish();

    Case m_case;
    std::uint32_t m_deviceId = 0;
    std::int32_t m_osStatus = 0;
    QString m_text;
    QString m_secondText;
    double m_from = 0;
    double m_to = 0;
    qint64 m_requestedSize = 0;
    QByteArray m_what;
};

// When other sound goes back to its level: on entering any state but starting or recording.
namespace AudioDuckingPolicy {
bool shouldStopDucking(const RecordingState& whenEntering);
}

} // namespace AudioRecordingKit
