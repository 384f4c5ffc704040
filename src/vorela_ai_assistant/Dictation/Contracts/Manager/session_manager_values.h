#pragma once
// The values that cross the session manager's contract: the result of a stop, the manager's
// error, the states it publishes and its processing strategy.

#include "Dictation/Contracts/Results/insertion_report.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "DictationSession/dictation_strategy_type.h"
#include "Dictation/Input/Recording/record_session_values.h"
#include "DictationSession/session_values.h"
#include "DictationFlow/dictation_state_types.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace vorela {

// Why a manager operation failed. what() is the user-facing description.
class DictationSessionError : public std::exception
{
public:
    enum class Case {
        sessionNotFound,
        sessionAlreadyFinished,
        finalTranscriptionFailed,
        audioSaveFailed,
        recordingStartFailed,
        recordingStopFailed,
        storageFailed,
        notRecording,
        alreadyRecording
    };

    static DictationSessionError sessionNotFound(QUuid sessionId);
    static DictationSessionError sessionAlreadyFinished(QUuid sessionId);
    static DictationSessionError finalTranscriptionFailed(std::exception_ptr underlying);
    static DictationSessionError audioSaveFailed(std::exception_ptr underlying);
    static DictationSessionError recordingStartFailed(std::exception_ptr underlying);
    static DictationSessionError recordingStopFailed(std::exception_ptr underlying);
    static DictationSessionError storageFailed(std::exception_ptr underlying);
    static DictationSessionError notRecording();
    static DictationSessionError alreadyRecording();

    // The RecordSessionError the error is, or carries as the underlying error of
    // recordingStartFailed; none for anything else (a stop failure included).
    static std::optional<RecordSessionError> wrapping(const std::exception_ptr& error);

    Case errorCase() const { return m_case; }
    // Of sessionNotFound and sessionAlreadyFinished.
    const QUuid& sessionId() const { return m_sessionId; }
    // Of the five cases that wrap an error; its text is the error's description.
    const SessionErrorValue& underlying() const { return m_underlying; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }
    // "notRecording", "recordingStopFailed(<underlying text>)": for logs.
    QString textForm() const;

    friend bool operator==(const DictationSessionError& a, const DictationSessionError& b)
    {
        return a.m_case == b.m_case && a.m_sessionId == b.m_sessionId && a.m_underlying == b.m_underlying;
    }

private:
    DictationSessionError(Case c, QUuid sessionId, SessionErrorValue underlying);

    Case m_case;
    QUuid m_sessionId;
    SessionErrorValue m_underlying;
    QByteArray m_what;
};

constexpr std::array<std::string_view, 9> fdnRawValues(const DictationSessionError::Case*)
{
    return {"sessionNotFound", "sessionAlreadyFinished", "finalTranscriptionFailed",
            "audioSaveFailed", "recordingStartFailed",   "recordingStopFailed",
            "storageFailed",   "notRecording",           "alreadyRecording"};
}

// What the manager publishes. Equal by case alone: two failed states are equal whatever their
// errors.
class DictationSessionManagerState
{
public:
    enum class Kind { failed, idle, starting, recording, processing, succeeded, microphoneDisconnected, noMicSignal };

    static DictationSessionManagerState failed(SessionErrorValue error)
    {
        return DictationSessionManagerState(Kind::failed, std::move(error));
    }
    static DictationSessionManagerState idle() { return DictationSessionManagerState(Kind::idle); }
    static DictationSessionManagerState starting() { return DictationSessionManagerState(Kind::starting); }
    static DictationSessionManagerState recording() { return DictationSessionManagerState(Kind::recording); }
    static DictationSessionManagerState processing() { return DictationSessionManagerState(Kind::processing); }
    static DictationSessionManagerState succeeded() { return DictationSessionManagerState(Kind::succeeded); }
    static DictationSessionManagerState microphoneDisconnected()
    {
        return DictationSessionManagerState(Kind::microphoneDisconnected);
    }
    static DictationSessionManagerState noMicSignal() { return DictationSessionManagerState(Kind::noMicSignal); }

    Kind kind() const { return m_kind; }
    // Of failed.
    const std::optional<SessionErrorValue>& error() const { return m_error; }

    // The case name; failed as "failed(" + the error's text + ")".
    QString textForm() const;

    friend bool operator==(const DictationSessionManagerState& a, const DictationSessionManagerState& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    explicit DictationSessionManagerState(Kind kind, std::optional<SessionErrorValue> error = std::nullopt)
        : m_kind(kind)
        , m_error(std::move(error))
    {
    }

    Kind m_kind;
    std::optional<SessionErrorValue> m_error;
};

constexpr std::array<std::string_view, 8> fdnRawValues(const DictationSessionManagerState::Kind*)
{
    return {"failed",     "idle", "starting", "recording", "processing", "succeeded", "microphoneDisconnected",
            "noMicSignal"};
}

// The outcome of a stop.
struct StopRecordingResult
{
    // The whole recording as a WAV file; empty when it held no audio.
    QByteArray audioData;
    // Seconds.
    double duration = 0;
    double sampleRate = 0;
    std::int64_t channels = 0;
    std::optional<QString> transcriptionText{};
    bool didInsertText = false;
    // Present when an insertion was attempted.
    std::optional<InsertionReport> insertionReport{};
    // Seconds.
    std::optional<double> sttDuration{};
    std::optional<double> textInsertionDuration{};
    std::optional<double> screenContextCaptureDuration{};
    // Whole milliseconds.
    std::optional<std::int64_t> firstTranscriptLatencyMs{};
    // The speech-to-text source that produced the text.
    std::optional<QString> usedSTTEngine{};
    // "online" or "offline".
    std::optional<QString> sttStartMode{};
    bool didSTTFallback = false;
    std::optional<QString> sttFallbackReason{};
    // The error that ended the online recognition, if any.
    std::optional<STTError> terminalSTTError{};
    std::optional<QString> cloudSessionId{};
    // What this computer could not keep of the dictation (a full disk); none when all was kept.
    std::optional<DictationFlow::DictationNotKept> notKept{};
    // The text is only the partial text heard before the final transcript failed to come.
    bool partialTextOnly = false;
    // No text, though the voice detector heard speech: neither the final transcript nor the
    // on-device replay came in time. Nothing says no speech was heard.
    bool transcriptionUnfinished = false;
};

} // namespace vorela
