// The one caller of the on-device framework's speech: makes the framework facade on first use
// from the model decryption key, resolves the requested voice through the catalogue (with a
// substitute when it is missing or not ready), waits a bounded time for model files, runs the
// synthesis with cancellation and a time limit, and turns the framework's words into marks.
#pragma once

#include "SpeechEngines/OnDevice/local_inference_errors.h"
#include "SpeechEngines/OnDevice/ml_voice_catalog.h"
#include "SpeechEngines/OnDevice/tessaline_telemetry_reporter.h"
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/user_defaults.h"
#include "Tessaline/tts.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Tessaline {
class SpeechProvider;
class VoiceProvider;
} // namespace Tessaline

namespace vorela::speech {

// The framework calls this road makes; tests stand in for the framework here.
class LocalInferenceFramework
{
public:
    virtual ~LocalInferenceFramework() = default;
    virtual Tessaline::FileStatus fileStatus(const Tessaline::Voice& voice) = 0;
    // Starts the download of the voice's model files (no roles to refresh) and returns.
    virtual void downloadFiles(const Tessaline::Voice& voice) = 0;
    // Queues one synthesis at the highest priority, without precomputed phonemes.
    virtual Tessaline::CancelHandle generateSpeech(const QString& text, const Tessaline::Voice& voice,
                                                   Tessaline::SpeechCompletion completion) = 0;
    virtual bool unloadModelsIfIdle() = 0;
};

// The framework through a voice provider and a speech provider; `owner` keeps them alive.
class TessalineProvidersFramework final : public LocalInferenceFramework
{
public:
    TessalineProvidersFramework(std::shared_ptr<void> owner, Tessaline::VoiceProvider& voices,
                                Tessaline::SpeechProvider& speech);

    Tessaline::FileStatus fileStatus(const Tessaline::Voice& voice) override;
    void downloadFiles(const Tessaline::Voice& voice) override;
    Tessaline::CancelHandle generateSpeech(const QString& text, const Tessaline::Voice& voice,
                                           Tessaline::SpeechCompletion completion) override;
    bool unloadModelsIfIdle() override;

private:
    std::shared_ptr<void> m_owner;
    Tessaline::VoiceProvider& m_voices;
    Tessaline::SpeechProvider& m_speech;
};

// The process's framework facade, made with the key and the reporter; its model storage settings
// are read from `defaults` then.
std::shared_ptr<LocalInferenceFramework> makeTessalineFramework(
    const QString& mlDecryptionKey, std::shared_ptr<Tessaline::TessalineTelemetryReporter> telemetryReporter,
    const fdn::UserDefaults& defaults);

struct LocalInferenceSpeech
{
    QByteArray audioData;
    QList<SpeechMark> speechMarks;
};

struct LocalInferenceSynthesis
{
    QByteArray audioData;
    QList<SpeechMark> speechMarks;
    std::vector<LocalInferenceBackendEvent> events;
};

class LocalInferenceSynthesizing
{
public:
    virtual ~LocalInferenceSynthesizing() = default;
    // Never fails.
    virtual QCoro::Task<void> prewarm(LocalInferenceVoiceDescriptor descriptor) = 0;
    // Throws LocalInferenceError, LocalInferenceSynthesisFailure (events gathered before the
    // failure) or fdn::CancellationError once `token` fires.
    virtual QCoro::Task<LocalInferenceSynthesis> synthesize(QString text, LocalInferenceVoiceDescriptor descriptor,
                                                            std::stop_token token) = 0;
    // The error every synthesis would fail with now before the framework starts; null when it
    // may run. Any thread.
    virtual std::exception_ptr refusal() const { return nullptr; }
};

class LocalInferenceModelUnloading
{
public:
    virtual ~LocalInferenceModelUnloading() = default;
    virtual QCoro::Task<bool> unloadModelsIfIdle() = 0;
};

// Joins one framework synthesis to the task awaiting it: whichever of completion, cancellation
// and the time limit comes first delivers the one result; later ones are dropped.
class CancellationBox
{
public:
    using Result = fdn::detail::ResultState<LocalInferenceSpeech>;

    void setContinuation(std::shared_ptr<Result> continuation);
    void setDestructor(Tessaline::CancelHandle destructor);
    void finish(LocalInferenceSpeech speech);
    void finish(std::exception_ptr error);
    void cancel();
    // Cancels the framework's synthesis and fails with `error` in place of the cancellation.
    void cancelWith(std::exception_ptr error);

private:
    void deliver(std::variant<LocalInferenceSpeech, std::exception_ptr> result);

    std::mutex m_lock;
    Tessaline::CancelHandle m_destructor;
    std::shared_ptr<Result> m_continuation;
    bool m_cancelled = false;
    bool m_finished = false;
};

class LocalInferenceSynthesisBackend final : public fdn::Actor,
                                             public LocalInferenceSynthesizing,
                                             public LocalInferenceModelUnloading
{
public:
    using FrameworkFactory = std::function<std::shared_ptr<LocalInferenceFramework>(
        const QString& key, std::shared_ptr<Tessaline::TessalineTelemetryReporter> reporter)>;

    struct Options
    {
        // The model decryption key setting; absent and empty mean none.
        std::function<std::optional<QString>()> decryptionKey;
        // Required: the application's is makeTessalineFramework over its settings store.
        FrameworkFactory makeFramework;
        std::function<MLVoiceCatalogMap()> catalog = [] { return MLVoiceCatalog::voicesByID(); };
        // The language code of a text when it is recognized with more than 0.8 probability.
        std::function<std::optional<QString>(const QString&)> detectLanguage;
        fdn::Clock* clock = nullptr; // the default clock when null
        std::chrono::milliseconds filesWait{60000};
        std::chrono::milliseconds filesPollInterval{250};
        // A framework synthesis that has not answered by then is cancelled and fails.
        std::chrono::milliseconds synthesisTimeLimit{30000};
    };

    LocalInferenceSynthesisBackend(std::shared_ptr<TessalineTelemetryReporterImpl> telemetryReporter, Options options,
                                   fdn::Executor& executor = fdn::mainExecutor());

    QCoro::Task<void> prewarm(LocalInferenceVoiceDescriptor descriptor) override;
    QCoro::Task<LocalInferenceSynthesis> synthesize(QString text, LocalInferenceVoiceDescriptor descriptor,
                                                    std::stop_token token) override;
    QCoro::Task<bool> unloadModelsIfIdle() override;
    // No decryption key: the framework is never made.
    std::exception_ptr refusal() const override;

    // Isolated. The facade, made on the first call; nothing without a key, for good.
    std::shared_ptr<LocalInferenceFramework> resolvedTessaline();

    // Marks of the words that lie inside a text of `textLength` UTF-16 units, in order.
    static QList<SpeechMark> speechMarks(const std::vector<Tessaline::Word>& words, qsizetype textLength);
    // CLD2's answer when above 0.8.
    static std::optional<QString> detectedLanguage(const QString& text);

private:
    struct Resolved
    {
        Tessaline::Voice voice;
        std::vector<LocalInferenceBackendEvent> events;
    };

    static Resolved resolvedWith(const Tessaline::Voice& voice,
                                 std::optional<LocalInferenceBackendEvent> event = std::nullopt);
    QCoro::Task<void> prewarmIsolated(LocalInferenceVoiceDescriptor descriptor);
    QCoro::Task<LocalInferenceSynthesis> synthesizeIsolated(QString text, LocalInferenceVoiceDescriptor descriptor,
                                                            std::stop_token token);
    QCoro::Task<Resolved> resolveVoice(const LocalInferenceVoiceDescriptor& descriptor,
                                       std::shared_ptr<LocalInferenceFramework> tessaline, std::stop_token token);
    QCoro::Task<Resolved> fallbackVoice(const LocalInferenceVoiceDescriptor& descriptor,
                                        std::shared_ptr<LocalInferenceFramework> tessaline,
                                        std::optional<Tessaline::Voice> requestedMLVoice,
                                        std::optional<Tessaline::FileStatus> requestedStatus, QString reason,
                                        std::stop_token token);
    QCoro::Task<LocalInferenceSpeech> generateSpeech(QString text, Tessaline::Voice voice,
                                                     std::shared_ptr<LocalInferenceFramework> tessaline,
                                                     std::stop_token token);
    std::vector<Tessaline::Voice> voices(const QStringList& ids) const;
    fdn::Clock& clock() const;

    std::shared_ptr<LocalInferenceFramework> m_tessaline;
    bool m_didResolveTessaline = false;
    std::shared_ptr<TessalineTelemetryReporterImpl> m_telemetryReporter;
    Options m_options;
};

} // namespace vorela::speech
