#pragma once
// Transcribes the saved audio of a stored dictation session again: which saved chunks can still
// be read, whether they hold speech at all, and a primary attempt through a fresh speech-to-text
// service bounded by a finish time-out, then the on-device fallback over the same chunks. It never
// writes the stored session and never inserts text; its callers decide what a result means.
// Main thread; nothing here fails towards the caller except finishWithTimeout.

#include "Dictation/Contracts/Results/empty_transcription_classifying.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "DictationSession/dictation_session.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Dictation/Making/dictation_session_factory.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

// The bytes of each chunk file, read at most once per retry; a file that cannot be read is cached
// as empty bytes too.
class RetryAudioLoader
{
public:
    QByteArray audioData(const DictationChunkInfo& chunk);
    // Files actually read so far.
    int fileReads() const { return m_fileReads; }

private:
    std::map<QString, QByteArray> m_cache;
    int m_fileReads = 0;
};

struct RetryTranscriptionInput
{
    DictationSession session;
    std::vector<DictationChunkInfo> chunks;
    // Shared by copies of the input.
    std::shared_ptr<RetryAudioLoader> audioLoader = std::make_shared<RetryAudioLoader>();

    // The chunks' summed spans in whole milliseconds; 0 for none or for spans that are not finite
    // or do not fit.
    qint64 audioDurationMs() const;
};

struct RetryTranscript
{
    // Trimmed; never empty.
    QString text;
    // The primary attempt's: the name of the session that answered ("Vorela Cloud", "PocketSphinx
    // (fallback)" when the cloud refused at the start...), else the engine asked for ("Vorela
    // Cloud" or "Vorela On Device"); "offline fallback" otherwise.
    QString resolvedSource;
    bool usedFallback = false;
};

// How a retry went, as its callers describe it.
struct RetryPipelineResult
{
    enum class Kind { noSpeech, transcribed, exhausted, noAudioChunks };
    Kind kind = Kind::noAudioChunks;
    QString text;
    std::optional<RetryTranscript> transcript;
    std::optional<RetryTranscriptionInput> input;

    // transcribed when the transcript has text (as returned, untrimmed), exhausted otherwise.
    static RetryPipelineResult afterTranscription(std::optional<RetryTranscript> transcript,
                                                  RetryTranscriptionInput input);
};

class RetryTranscriptionEngine
{
public:
    static constexpr double defaultSampleRate = 16000.0;
    static constexpr qint64 defaultChannels = 1;
    static constexpr qint64 finishTimeoutMs = 15000;

    // Without an override every transcription builds its own service from `services` (its
    // authentication, network monitor, telemetry sink, on-device sessions, dictionary snapshots and
    // service maker); with one, that service is used for every call and never built or released.
    RetryTranscriptionEngine(std::shared_ptr<EmptyTranscriptionClassifying> speechClassifier,
                             DictationSessionFactoryServices services,
                             std::shared_ptr<STTSessionServicing> sttServiceOverride = nullptr,
                             fdn::Clock& clock = fdn::defaultClock());

    // The session's chunks in index order (stable) whose audio file still exists, with the
    // session's format (16 kHz mono when it has none); the whole recording as one chunk instead
    // when it exists and a chunk's file does not (a finished dictation keeps only the recording).
    static std::vector<DictationChunkInfo> chunkInfos(const DictationSession& session);
    // True at the first chunk judged to hold speech.
    QCoro::Task<bool> containsSpeech(RetryTranscriptionInput input);
    // None when nothing usable came out; every error ends there. A fired `stop` cancels the service
    // and skips the fallback.
    QCoro::Task<std::optional<RetryTranscript>> transcribe(RetryTranscriptionInput input,
                                                           DictationFlow::DictationEngine engine,
                                                           QStringList languageCodes, QString strategyName,
                                                           bool privacyMode, std::optional<QString> expectedUserId,
                                                           std::stop_token stop = {});
    // The service's final text, or none after `timeoutMs` on the continuous clock (the service is
    // then told of the time-out and cancelled). Fails with the finish's error when it fails first.
    QCoro::Task<std::optional<QString>> finishWithTimeout(std::shared_ptr<STTSessionServicing> sttService,
                                                          qint64 timeoutMs);

private:
    QCoro::Task<std::shared_ptr<STTSessionServicing>> buildService(const RetryTranscriptionInput& input,
                                                                   DictationFlow::DictationEngine engine,
                                                                   QStringList languageCodes, QString strategyName,
                                                                   bool privacyMode,
                                                                   std::optional<QString> expectedUserId);
    QCoro::Task<std::optional<RetryTranscript>> runPrimaryAttempt(std::shared_ptr<STTSessionServicing> service,
                                                                  RetryTranscriptionInput input,
                                                                  DictationFlow::DictationEngine engine);

    std::shared_ptr<EmptyTranscriptionClassifying> m_speechClassifier;
    DictationSessionFactoryServices m_services;
    std::shared_ptr<STTSessionServicing> m_sttServiceOverride;
    fdn::Clock* m_clock;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.RetryTranscriptionEngine")};
};

// The number of user-perceived characters of `text`.
qsizetype perceivedCharacterCount(const QString& text);

} // namespace vorela
