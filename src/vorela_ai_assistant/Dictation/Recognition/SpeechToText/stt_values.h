#pragma once
// What crosses the speech-to-text borders: the error every engine throws, the voice-activity
// events of the cloud session, the chunk a session is handed, the cloud connection's statistics
// and the summary of one dictation's recognition. Plain values, safe between threads.

#include "DictationSession/session_values.h"
#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace vorela {

// Thrown by every speech-to-text session and the session service; what() is the user-facing
// description. Equal when of the same case, whatever the payload.
class STTError : public std::exception
{
public:
    // Declaration order; code() does not follow it at the end.
    enum class Case {
        connectionFailed,
        transcriptionFailed,
        authenticationFailed,
        audioReadFailed,
        modelLoadFailed,
        encodingFailed,
        serverError,
        sessionNotStarted,
        sessionAlreadyStarted,
        sessionAlreadyFinished,
        offlineModelNotAvailable,
        speechRecognitionNotAuthorized,
        offlineRecognizerUnavailable,
        timeout
    };

    static STTError connectionFailed(SessionErrorValue underlying);
    static STTError transcriptionFailed(SessionErrorValue underlying);
    static STTError authenticationFailed(SessionErrorValue underlying);
    static STTError audioReadFailed(QString path, SessionErrorValue underlying);
    static STTError modelLoadFailed(SessionErrorValue underlying);
    static STTError encodingFailed(SessionErrorValue underlying);
    static STTError serverError(QString message);
    static STTError sessionNotStarted() { return STTError(Case::sessionNotStarted); }
    static STTError sessionAlreadyStarted() { return STTError(Case::sessionAlreadyStarted); }
    static STTError sessionAlreadyFinished() { return STTError(Case::sessionAlreadyFinished); }
    static STTError offlineModelNotAvailable() { return STTError(Case::offlineModelNotAvailable); }
    static STTError speechRecognitionNotAuthorized() { return STTError(Case::speechRecognitionNotAuthorized); }
    static STTError offlineRecognizerUnavailable() { return STTError(Case::offlineRecognizerUnavailable); }
    static STTError timeout() { return STTError(Case::timeout); }

    Case errorCase() const { return m_case; }
    // Of the six cases that wrap a foreign error.
    const SessionErrorValue& underlying() const { return m_underlying; }
    // Of audioReadFailed.
    const QString& path() const { return m_path; }
    // Of serverError.
    const QString& message() const { return m_message; }

    // Fixed per case: timeout 11, speechRecognitionNotAuthorized 12, offlineRecognizerUnavailable 13.
    int code() const;
    // The same for every case.
    static QString domain();
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }
    // "timeout", "connectionFailed(<underlying text>)": for logs, not for people.
    QString textForm() const;

    friend bool operator==(const STTError& a, const STTError& b) { return a.m_case == b.m_case; }

private:
    explicit STTError(Case c, SessionErrorValue underlying = {}, QString path = {}, QString message = {});

    Case m_case;
    SessionErrorValue m_underlying;
    QString m_path;
    QString m_message;
    QByteArray m_what;
};

constexpr std::array<std::string_view, 14> fdnRawValues(const STTError::Case*)
{
    return {"connectionFailed",
            "transcriptionFailed",
            "authenticationFailed",
            "audioReadFailed",
            "modelLoadFailed",
            "encodingFailed",
            "serverError",
            "sessionNotStarted",
            "sessionAlreadyStarted",
            "sessionAlreadyFinished",
            "offlineModelNotAvailable",
            "speechRecognitionNotAuthorized",
            "offlineRecognizerUnavailable",
            "timeout"};
}

inline QString caseName(STTError::Case value)
{
    return fdn::rawValue(value);
}

// Voice-activity changes the cloud service reports.
enum class VadActivityEvent { speechStarted, speechEnded };

constexpr std::array<std::string_view, 2> fdnRawValues(const VadActivityEvent*)
{
    return {"speechStarted", "speechEnded"};
}

// One chunk of recorded audio as a session is handed it.
struct DictationChunkInfo
{
    QUuid chunkId;
    // The session the chunk was recorded in.
    QUuid sessionId;
    // Sequence number within its kind (processed or transport chunks).
    std::int64_t index = 0;
    // 16-bit little-endian PCM, channels interleaved.
    QByteArray pcmData;
    // Seconds on the recording's time line.
    double startTime = 0;
    double endTime = 0;
    double sampleRate = 0;
    std::int64_t channels = 0;
    // Where the chunk's audio was saved; absent when it was not.
    std::optional<QString> audioFilePath{};
    // Detected speech within the chunk, on the same time line, when known.
    std::optional<double> speechStartTime{};
    std::optional<double> speechEndTime{};

    friend bool operator==(const DictationChunkInfo&, const DictationChunkInfo&) = default;
};

// The cloud connection's counters.
struct STTWebSocketStats
{
    std::int64_t totalBytesSent = 0;
    std::int64_t audioChunksSent = 0;
    std::int64_t sendFailures = 0;
    // Chunks sent as PCM because Opus encoding was unavailable or failed.
    std::int64_t opusFallbacks = 0;
    bool finalChunkSent = false;
    // Absent until the server has named the session.
    std::optional<QString> cloudSessionId{};

    friend bool operator==(const STTWebSocketStats&, const STTWebSocketStats&) = default;
};

// Whether a dictation's recognition runs on the cloud session or on the device.
enum class STTSessionMode { online, offline };

constexpr std::array<std::string_view, 2> fdnRawValues(const STTSessionMode*)
{
    return {"online", "offline"};
}

// "online", "offline", and "unknown" for no mode decided yet.
QString modeText(std::optional<STTSessionMode> mode);

// What one dictation's recognition amounted to, for telemetry.
struct STTSessionTelemetryContext
{
    // Absent while no result named its engine.
    std::optional<QString> sourceName{};
    QString providerName;
    // "online" or "offline".
    QString startedMode;
    // "online", "offline" or "unknown".
    QString finalMode;
    bool didFallback = false;
    // Such as "online_start_failed", "network_lost_mid_session".
    std::optional<QString> fallbackReason{};
    std::optional<STTWebSocketStats> webSocketStats{};

    friend bool operator==(const STTSessionTelemetryContext&, const STTSessionTelemetryContext&) = default;
};

} // namespace vorela
