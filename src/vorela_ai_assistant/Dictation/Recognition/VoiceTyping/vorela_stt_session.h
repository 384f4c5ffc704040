#pragma once
// The cloud speech-to-text session of one dictation: fetches the ID token, connects with up to
// three attempts, streams every chunk as one audio message (Opus in Ogg, PCM without an
// encoder), sends the screen context with the user's dictionary, turns the server's messages into
// partial and final text, and at the end returns the final transcript or, when it does not come
// in time, the latest partial text.
//
// The session service reads its counters, voice activity and screen-context reports through
// CloudSTTSessionHooks. Main thread only. The ID token goes to the channel's connect and nowhere else: no log line,
// session-log record, error or report of this session carries it.

#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/Recognition/SpeechToText/cloud_stt_session_hooks.h"
#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_channel.h"
#include "DictationSession/dictation_session_logger.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

class VorelaSTTSession final : public STTSession,
                               public CloudSTTSessionHooks,
                               public std::enable_shared_from_this<VorelaSTTSession>
{
public:
    static constexpr int connectAttempts = 3;
    static constexpr fdn::Duration connectAttemptTimeout = std::chrono::seconds(3);

    // The signed-in user's ID token; may throw anything.
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    using CaptureProvider = std::function<QCoro::Task<EncodedScreenContext>(DictionaryContextSnapshot)>;
    // Called once per chunk; nothing sends the chunk as PCM.
    using OpusEncoderFactory = std::function<std::unique_ptr<OpusOggEncoder>()>;
    using ScreenContextReporter = std::function<void(ScreenContextCaptureReport)>;

    struct Settings
    {
        TokenProvider tokenProvider;
        DictionaryContextSnapshot userDictionaryContext;
        std::shared_ptr<VoiceTypingChannel> channel;
        CaptureProvider captureProvider;
        fdn::Duration finalTranscriptionTimeout = std::chrono::seconds(8);
        fdn::Duration tokenFetchTimeout = std::chrono::seconds(5);
        // Unset: a libopus encoder per chunk, nothing when it cannot be made.
        OpusEncoderFactory makeOpusEncoder{};
        fdn::Clock* clock = nullptr;
        std::shared_ptr<const fdn::Logger> logger{};
    };

    static std::shared_ptr<VorelaSTTSession> create(Settings settings);
    ~VorelaSTTSession() override;

    QString providerName() const override { return QStringLiteral("vorela_cloud"); }
    QString displayName() const override { return QStringLiteral("Vorela Cloud"); }

    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<void> recordingDidStop() override;

    // Also the channel's.
    void setSessionLogger(std::shared_ptr<DictationSessionLogging> logger);
    // Replaces the reporter; main thread.
    void setScreenContextReporter(ScreenContextReporter reporter) override
    {
        m_screenContextReporter = std::move(reporter);
    }

    // The channel's counters.
    QCoro::Task<STTWebSocketStats> webSocketStats() override;
    // Whether finish returned the partial text for want of a final.
    bool finishDegradedToPartials() const override { return m_finishDegradedToPartials; }
    // Seconds the screen-context capture took, once it returned.
    std::optional<double> screenContextCaptureDuration() const override { return m_screenContextCaptureDuration; }
    // The server's voice-activity events; the stream ends when the session is torn down. The
    // first call takes it, a later one gets a stream that has ended.
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override;

private:
    using FinalOutcome = std::variant<QString, STTError>;

    explicit VorelaSTTSession(Settings settings);

    QCoro::Task<QString> fetchToken();
    QCoro::Task<void> connectWithRetry(QString token);
    QCoro::Task<std::optional<STTError>> connectAttempt(QString token, int attempt);
    void startReceiveLoop();
    void startScreenContextTask();
    QCoro::Task<void> deliverScreenContext(EncodedScreenContext encoded);
    QCoro::Task<ScreenContextCaptureReport::Delivery> sendScreenContext(QByteArray payload);
    QCoro::Task<void> sendChunk(DictationChunkInfo chunk, bool isFinal);

    // False when the message ends the receive loop.
    bool handleServerMessage(const VoiceTypingServerMessage& message);
    void handleReceiveFailure(const STTError& error);
    void endReceiveLoopWith(const STTError& error);
    void resumeFinalWait(FinalOutcome outcome);
    void expireFinalWait();
    QCoro::Task<QString> awaitFinalTranscriptionWithTimeout();
    std::optional<QString> degradeToPartials(const STTError& error);
    void tearDown();

    void log(const QString& message, const SessionLogMetadata& metadata) const;
    void logConnectStepFailure(STTConnectStep step, const QString& detail) const;

    Settings m_settings;
    fdn::Clock* m_clock;
    std::shared_ptr<const fdn::Logger> m_logger;
    std::shared_ptr<DictationSessionLogging> m_sessionLogger;
    ScreenContextReporter m_screenContextReporter;

    fdn::AsyncStream<VadActivityEvent> m_vadActivity;
    fdn::StreamContinuation<VadActivityEvent> m_vadActivityContinuation;

    QString m_accumulatedText;
    bool m_isStarted = false;
    bool m_isFinished = false;
    bool m_recordingStopped = false;
    std::int64_t m_chunkCount = 0;
    bool m_sentInlineFinalChunk = false;
    double m_lastSentEndTime = 0;
    fdn::TaskHandle<void> m_receiverTask;
    fdn::TaskHandle<void> m_contextSendTask;
    std::optional<double> m_screenContextCaptureDuration;
    bool m_receivedFinalTranscription = false;
    std::optional<fdn::OneShot<FinalOutcome>> m_finalWaiter;
    std::optional<STTError> m_receiverError;
    bool m_finishDegradedToPartials = false;
    bool m_vadActivityFinished = false;
};

} // namespace vorela
