#pragma once
// What a dictation's recording session hands out: cut segments, analysed chunks, the finished
// recording, where the session stands and why it failed. Plain values, safe to pass between
// threads; times are seconds on the recording's time line, audio is 16-bit little-endian PCM with
// channels interleaved.

#include "AudioRecordingKit/audio_recording_values.h"
#include "DictationSession/session_values.h"
#include "Foundation/raw_value.h"
#include "VADKit/voice_activity_detector.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace vorela {

// A span of recorded audio cut by a segment accumulator.
struct AudioSegment
{
    QUuid id;
    // Sequence number within the accumulator that cut it.
    std::int64_t index = 0;
    QByteArray pcmData;
    double startTime = 0;
    double endTime = 0;
    // Absent when the accumulator saw no speech in the segment.
    std::optional<double> speechStartTime{};
    std::optional<double> speechEndTime{};
    double sampleRate = 0;
    std::int64_t channels = 0;

    double duration() const { return endTime - startTime; }
};

// One microphone chunk as the recorder delivered it, with the detector's verdict.
struct RecordChunkResult
{
    QByteArray pcmData;
    // Not resampled.
    std::vector<float> floatSamples;
    double startTime = 0;
    double endTime = 0;
    float level = 0;
    // The state after this chunk.
    VADKit::VADState vadState = VADKit::VADState::silence;
    // The state differs from the one after the previous analysed chunk.
    bool isStateTransition = false;
    float speechProbability = 0;
    // Speech has been followed by enough silence for the open segment to be closed.
    bool isSilenceConfirmed = false;

    double duration() const { return endTime - startTime; }
    std::int64_t sampleCount() const { return static_cast<std::int64_t>(floatSamples.size()); }
    bool isSpeech() const { return vadState == VADKit::VADState::speech; }
};

// The finished recording handed back by stop.
struct RecordSessionResult
{
    // A whole WAV file of 16-bit PCM, or empty when nothing was recorded.
    QByteArray audioData;
    AudioRecordingKit::AudioExportFormat format = AudioRecordingKit::AudioExportFormat::wav;
    // 0 when nothing was recorded.
    double duration = 0;
    double sampleRate = 0;
    std::int64_t channels = 0;
};

// Why a recording session failed. Thrown by the session; what() is the user-facing description.
class RecordSessionError : public std::exception
{
public:
    enum class Case {
        hardwareRateUnsupported,
        audioHardwareFailure,
        recordingStartFailed,
        invalidState,
        interruptedWithNoRecovery,
        permissionDenied,
        permissionRestricted,
        noDevicesAvailable,
        vadInitializationFailed,
        deviceBusy
    };

    // The session's requested rate, which the recorder rejected.
    static RecordSessionError hardwareRateUnsupported(double sampleRate);
    // The recorder could not select the device or create, initialise or start its unit, or its
    // callback failed.
    static RecordSessionError audioHardwareFailure(std::int32_t osStatus);
    // Any other failure of the recorder's start; compared by the underlying error's text.
    static RecordSessionError recordingStartFailed(SessionErrorValue underlying);
    static RecordSessionError recordingStartFailed(std::exception_ptr underlying);
    // The message names the state that forbade the call.
    static RecordSessionError invalidState(QString message);
    // The message names the cause.
    static RecordSessionError interruptedWithNoRecovery(QString message);
    static RecordSessionError permissionDenied() { return RecordSessionError(Case::permissionDenied); }
    static RecordSessionError permissionRestricted() { return RecordSessionError(Case::permissionRestricted); }
    static RecordSessionError noDevicesAvailable() { return RecordSessionError(Case::noDevicesAvailable); }
    static RecordSessionError vadInitializationFailed() { return RecordSessionError(Case::vadInitializationFailed); }
    static RecordSessionError deviceBusy() { return RecordSessionError(Case::deviceBusy); }

    Case errorCase() const { return m_case; }
    // Of hardwareRateUnsupported.
    double sampleRate() const { return m_sampleRate; }
    // Of audioHardwareFailure.
    std::int32_t osStatus() const { return m_osStatus; }
    // Of recordingStartFailed.
    const SessionErrorValue& underlying() const { return m_underlying; }
    // Of invalidState and interruptedWithNoRecovery.
    const QString& message() const { return m_message; }

    // From the application's string table for the current locale, with the case's argument
    // filled in; the built-in English text when the table lacks the key.
    QString description() const;
    QString errorDescription() const { return description(); }
    const char* what() const noexcept override;

    // "permissionDenied", "hardwareRateUnsupported(sampleRate: 44100.0)",
    // "invalidState(\"stop while idle\")": for logs, not for people.
    QString textForm() const;

    friend bool operator==(const RecordSessionError& a, const RecordSessionError& b);

private:
    explicit RecordSessionError(Case c, double sampleRate = 0, std::int32_t osStatus = 0,
                                SessionErrorValue underlying = {}, QString message = {});
    void finish();

    Case m_case;
    double m_sampleRate;
    std::int32_t m_osStatus;
    SessionErrorValue m_underlying;
    QString m_message;
    // The description when the error was made, so what() never touches the string table.
    QByteArray m_what;
};

constexpr std::array<std::string_view, 10> fdnRawValues(const RecordSessionError::Case*)
{
    return {"hardwareRateUnsupported",   "audioHardwareFailure",
            "recordingStartFailed",      "invalidState",
            "interruptedWithNoRecovery", "permissionDenied",
            "permissionRestricted",      "noDevicesAvailable",
            "vadInitializationFailed",   "deviceBusy"};
}

inline QString caseName(RecordSessionError::Case value)
{
    return fdn::rawValue(value);
}

// The argument formatted into the case's localised text; none for the cases without one.
std::optional<QString> descriptionArgument(const RecordSessionError& error);
// The string-table key of the case's description.
QString descriptionKey(RecordSessionError::Case value);

// Where a recording session stands.
class RecordSessionState
{
public:
    enum class Kind { error, idle, starting, recording, stopping, microphoneDisconnected, noMicSignal };

    static RecordSessionState error(RecordSessionError error) { return RecordSessionState(std::move(error)); }
    static RecordSessionState idle() { return RecordSessionState(Kind::idle); }
    static RecordSessionState starting() { return RecordSessionState(Kind::starting); }
    static RecordSessionState recording() { return RecordSessionState(Kind::recording); }
    static RecordSessionState stopping() { return RecordSessionState(Kind::stopping); }
    static RecordSessionState microphoneDisconnected() { return RecordSessionState(Kind::microphoneDisconnected); }
    static RecordSessionState noMicSignal() { return RecordSessionState(Kind::noMicSignal); }

    Kind kind() const { return m_kind; }
    // Present for `error` only.
    const std::optional<RecordSessionError>& sessionError() const { return m_error; }

    bool isIdle() const { return m_kind == Kind::idle; }
    bool isRecording() const { return m_kind == Kind::recording || m_kind == Kind::noMicSignal; }
    bool canStop() const;
    bool canCancel() const;

    // The case name; an error as "error(" + the error's text form + ")".
    QString textForm() const;

    friend bool operator==(const RecordSessionState&, const RecordSessionState&) = default;

private:
    explicit RecordSessionState(Kind kind) : m_kind(kind) {}
    explicit RecordSessionState(RecordSessionError error) : m_kind(Kind::error), m_error(std::move(error)) {}

    Kind m_kind;
    std::optional<RecordSessionError> m_error;
};

constexpr std::array<std::string_view, 7> fdnRawValues(const RecordSessionState::Kind*)
{
    return {"error", "idle", "starting", "recording", "stopping", "microphoneDisconnected", "noMicSignal"};
}

inline QString caseName(RecordSessionState::Kind value)
{
    return fdn::rawValue(value);
}

} // namespace vorela
