#include "SpeechEngines/OnDevice/local_inference_synthesis_backend.h"

#include "Analytics/environment_constants.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Platform/LanguageRecognition/language_recognition.h"
#include "Tessaline/speech_provider.h"
#include "Tessaline/tessaline_framework.h"
#include "Tessaline/voice_provider.h"

namespace vorela::speech {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("AudioService.LocalInferenceBackend"));
    return log;
}

bool isReady(const Tessaline::FileStatus& status)
{
    return status.kind() == Tessaline::FileStatus::Kind::readyToPlay;
}

bool isPending(const Tessaline::FileStatus& status)
{
    using Kind = Tessaline::FileStatus::Kind;
    return status.kind() == Kind::downloading || status.kind() == Kind::unknown
        || status.kind() == Kind::toBeDownloaded;
}

bool isLanguageNotSupported(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Tessaline::SpeechError& e) {
        return e.kind() == Tessaline::SpeechError::Kind::languageNotSupported;
    } catch (const LocalInferenceError& e) {
        return e.kind() == LocalInferenceError::Kind::underlying && e.underlyingError()
            && isLanguageNotSupported(e.underlyingError());
    } catch (...) {
        return false;
    }
}

LocalInferenceBackendEvent fallbackEvent(const LocalInferenceVoiceDescriptor& descriptor,
                                         const std::optional<Tessaline::Voice>& requestedMLVoice,
                                         const std::optional<Tessaline::FileStatus>& requestedStatus,
                                         const Tessaline::Voice& fallback, const QString& reason)
{
    LocalInferenceVoiceFallbackEvent event;
    event.requestedVoiceID = descriptor.id;
    event.requestedVoiceProvider = descriptor.provider;
    event.requestedVoiceGender = descriptor.genderLabel;
    event.requestedMLVoiceID = requestedMLVoice ? requestedMLVoice->identifier() : QStringLiteral("none");
    event.requestedFileStatus = requestedStatus ? fileStatusText(*requestedStatus) : QStringLiteral("not_applicable");
    event.fallbackVoiceID = fallback.identifier();
    event.fallbackReason = reason;
    return event;
}

LocalInferenceBackendEvent languageEvent(const LocalInferenceVoiceDescriptor& descriptor, const Tessaline::Voice& voice,
                                         const std::optional<QString>& detected, const QString& text)
{
    LocalInferenceLanguageUnsupportedEvent event;
    event.requestedVoiceID = descriptor.id;
    event.requestedVoiceProvider = descriptor.provider;
    event.requestedVoiceGender = descriptor.genderLabel;
    event.resolvedMLVoiceID = voice.identifier();
    event.detectedLanguage = detected.value_or(QStringLiteral("unknown"));
    event.textCharacterCountBucket = textCharacterCountBucket(text);
    return event;
}

void logUnavailable(const LocalInferenceVoiceDescriptor& descriptor, const Tessaline::Voice& target,
                    const QString& status)
{
    logger().warning(QString(QStringLiteral("Local voice unavailable after wait requested=") + descriptor.id
                             + QStringLiteral(" target=") + target.identifier() + QStringLiteral(" status=") + status));
}

std::exception_ptr timeLimitError()
{
    return std::make_exception_ptr(LocalInferenceError::underlying(
        std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::synthesisFailed))));
}

std::exception_ptr failureWithEvents(std::exception_ptr error, std::vector<LocalInferenceBackendEvent> events)
{
    if (events.empty())
        return error;
    return std::make_exception_ptr(LocalInferenceSynthesisFailure(std::move(error), std::move(events)));
}

} // namespace

TessalineProvidersFramework::TessalineProvidersFramework(std::shared_ptr<void> owner, Tessaline::VoiceProvider& voices,
                                                         Tessaline::SpeechProvider& speech)
    : m_owner(std::move(owner))
    , m_voices(voices)
    , m_speech(speech)
{
}

Tessaline::FileStatus TessalineProvidersFramework::fileStatus(const Tessaline::Voice& voice)
{
    return m_voices.fileStatus(voice);
}

void TessalineProvidersFramework::downloadFiles(const Tessaline::Voice& voice)
{
    m_voices.downloadFiles(voice, {});
}

Tessaline::CancelHandle TessalineProvidersFramework::generateSpeech(const QString& text, const Tessaline::Voice& voice,
                                                                    Tessaline::SpeechCompletion completion)
{
    return m_speech.generateSpeech(text, voice, std::nullopt, Tessaline::QueuePriority::veryHigh,
                                   std::move(completion));
}

bool TessalineProvidersFramework::unloadModelsIfIdle()
{
    return m_speech.unloadModelsIfIdle();
}

std::shared_ptr<LocalInferenceFramework> makeTessalineFramework(
    const QString& mlDecryptionKey, std::shared_ptr<Tessaline::TessalineTelemetryReporter> telemetryReporter,
    const fdn::UserDefaults& defaults)
{
    // The monitor outlives the facade, whose downloader holds it.
    auto monitor = std::make_shared<Tessaline::NetworkMonitor>(NetworkPath::makeSystemPathMonitor());
    std::shared_ptr<Tessaline::TessalineFramework> facade(
        new Tessaline::TessalineFramework(mlDecryptionKey, std::move(telemetryReporter), *monitor,
                                          std::make_shared<Tessaline::Configuration>(), defaults),
        [monitor](Tessaline::TessalineFramework* made) { delete made; });
    Tessaline::VoiceProvider& voices = facade->voiceProvider();
    Tessaline::SpeechProvider& speech = facade->speechProvider();
    return std::make_shared<TessalineProvidersFramework>(std::move(facade), voices, speech);
}

// --- CancellationBox ---------------------------------------------------------------------------

void CancellationBox::setContinuation(std::shared_ptr<Result> continuation)
{
    std::unique_lock lock(m_lock);
    if (m_cancelled && !m_finished) {
        m_finished = true;
        lock.unlock();
        continuation->setException(std::make_exception_ptr(fdn::CancellationError()));
        return;
    }
    m_continuation = std::move(continuation);
}

void CancellationBox::setDestructor(Tessaline::CancelHandle destructor)
{
    std::unique_lock lock(m_lock);
    if (m_cancelled) {
        lock.unlock();
        if (destructor)
            destructor();
        return;
    }
    // An answered synthesis needs no cancel; its handle may hold the completion that holds this box.
    if (m_finished)
        return;
    m_destructor = std::move(destructor);
}

void CancellationBox::deliver(std::variant<LocalInferenceSpeech, std::exception_ptr> result)
{
    std::shared_ptr<Result> continuation;
    Tessaline::CancelHandle released;
    {
        std::lock_guard lock(m_lock);
        if (m_finished || !m_continuation)
            return;
        continuation = std::exchange(m_continuation, nullptr);
        m_finished = true;
        // The handle may hold the framework's completion, which holds this box: drop the cycle.
        released = std::exchange(m_destructor, nullptr);
    }
    if (auto* error = std::get_if<std::exception_ptr>(&result))
        continuation->setException(*error);
    else
        continuation->setValue(std::get<LocalInferenceSpeech>(std::move(result)));
}

void CancellationBox::finish(LocalInferenceSpeech speech)
{
    deliver(std::move(speech));
}

void CancellationBox::finish(std::exception_ptr error)
{
    deliver(std::move(error));
}

void CancellationBox::cancel()
{
    cancelWith(std::make_exception_ptr(fdn::CancellationError()));
}

void CancellationBox::cancelWith(std::exception_ptr error)
{
    Tessaline::CancelHandle destructor;
    {
        std::lock_guard lock(m_lock);
        destructor = std::exchange(m_destructor, nullptr);
        m_cancelled = true;
    }
    if (destructor)
        destructor();
    finish(std::move(error));
}

// --- LocalInferenceSynthesisBackend ------------------------------------------------------------

LocalInferenceSynthesisBackend::Resolved LocalInferenceSynthesisBackend::resolvedWith(
    const Tessaline::Voice& voice, std::optional<LocalInferenceBackendEvent> event)
{
    Resolved resolved{voice, {}};
    if (event)
        resolved.events.push_back(std::move(*event));
    return resolved;
}

LocalInferenceSynthesisBackend::LocalInferenceSynthesisBackend(
    std::shared_ptr<TessalineTelemetryReporterImpl> telemetryReporter, Options options, fdn::Executor& executor)
    : fdn::Actor(executor)
    , m_telemetryReporter(std::move(telemetryReporter))
    , m_options(std::move(options))
{
    if (!m_options.decryptionKey)
        m_options.decryptionKey = [] { return EnvironmentConstants::mlDecryptionKey(); };
    if (!m_options.catalog)
        m_options.catalog = [] { return MLVoiceCatalog::voicesByID(); };
    if (!m_options.detectLanguage)
        m_options.detectLanguage = detectedLanguage;
}

fdn::Clock& LocalInferenceSynthesisBackend::clock() const
{
    return m_options.clock ? *m_options.clock : fdn::defaultClock();
}

std::shared_ptr<LocalInferenceFramework> LocalInferenceSynthesisBackend::resolvedTessaline()
{
    if (m_didResolveTessaline)
        return m_tessaline;
    m_didResolveTessaline = true;
    const std::optional<QString> key = m_options.decryptionKey();
    if (key && !key->isEmpty()) {
        m_tessaline = m_options.makeFramework(*key, m_telemetryReporter);
        return m_tessaline;
    }
    logger().error("ML_DECRYPTION_KEY missing - local inference engine disabled.");
    return nullptr;
}

std::exception_ptr LocalInferenceSynthesisBackend::refusal() const
{
    const std::optional<QString> key = m_options.decryptionKey();
    if (key && !key->isEmpty())
        return nullptr;
    return std::make_exception_ptr(LocalInferenceError::decryptionKeyMissing());
}

std::vector<Tessaline::Voice> LocalInferenceSynthesisBackend::voices(const QStringList& ids) const
{
    const MLVoiceCatalogMap catalog = m_options.catalog();
    std::vector<Tessaline::Voice> found;
    for (const QString& id : ids) {
        if (auto entry = catalogEntry(id, catalog)) {
            if (auto voice = entry->toTessalineVoice())
                found.push_back(std::move(*voice));
        }
    }
    return found;
}

QCoro::Task<void> LocalInferenceSynthesisBackend::prewarm(LocalInferenceVoiceDescriptor descriptor)
{
    auto work = [this, descriptor = std::move(descriptor)]() mutable { return prewarmIsolated(std::move(descriptor)); };
    co_await isolated(std::move(work));
}

QCoro::Task<void> LocalInferenceSynthesisBackend::prewarmIsolated(LocalInferenceVoiceDescriptor descriptor)
{
    const std::shared_ptr<LocalInferenceFramework> tessaline = resolvedTessaline();
    if (!tessaline)
        co_return;
    std::vector<Tessaline::Voice> candidates = voices(descriptor.exactCandidateIDs);
    if (candidates.empty())
        candidates = voices(descriptor.fallbackCandidateIDs);
    if (candidates.empty())
        co_return;
    tessaline->downloadFiles(candidates.front());
}

QCoro::Task<bool> LocalInferenceSynthesisBackend::unloadModelsIfIdle()
{
    auto work = [this] { return m_tessaline ? m_tessaline->unloadModelsIfIdle() : false; };
    const bool released = co_await isolated(std::move(work));
    co_return released;
}

QCoro::Task<LocalInferenceSynthesis> LocalInferenceSynthesisBackend::synthesize(
    QString text, LocalInferenceVoiceDescriptor descriptor, std::stop_token token)
{
    auto work = [this, text = std::move(text), descriptor = std::move(descriptor), token]() mutable {
        return synthesizeIsolated(std::move(text), std::move(descriptor), token);
    };
    LocalInferenceSynthesis result = co_await isolated(std::move(work));
    co_return result;
}

QCoro::Task<LocalInferenceSynthesis> LocalInferenceSynthesisBackend::synthesizeIsolated(
    QString text, LocalInferenceVoiceDescriptor descriptor, std::stop_token token)
{
    const std::shared_ptr<LocalInferenceFramework> tessaline = resolvedTessaline();
    if (!tessaline)
        throw LocalInferenceError::decryptionKeyMissing();
    Resolved resolved = co_await resolveVoice(descriptor, tessaline, token);

    std::exception_ptr failure;
    LocalInferenceSpeech speech;
    try {
        speech = co_await generateSpeech(text, resolved.voice, tessaline, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        LocalInferenceSynthesis synthesis;
        synthesis.audioData = std::move(speech.audioData);
        synthesis.speechMarks = std::move(speech.speechMarks);
        synthesis.events = std::move(resolved.events);
        co_return synthesis;
    }
    if (isLanguageNotSupported(failure))
        resolved.events.push_back(languageEvent(descriptor, resolved.voice, m_options.detectLanguage(text), text));
    std::rethrow_exception(failureWithEvents(failure, std::move(resolved.events)));
}

QCoro::Task<LocalInferenceSynthesisBackend::Resolved> LocalInferenceSynthesisBackend::resolveVoice(
    const LocalInferenceVoiceDescriptor& descriptor, std::shared_ptr<LocalInferenceFramework> tessaline,
    std::stop_token token)
{
    std::vector<Tessaline::Voice> exact = voices(descriptor.exactCandidateIDs);
    if (exact.empty()) {
        Resolved substitute = co_await fallbackVoice(descriptor, tessaline, std::nullopt, std::nullopt,
                                                     QString::fromLatin1("unsupported_voice"), token);
        co_return substitute;
    }
    const Tessaline::Voice requested = exact.front();
    const Tessaline::FileStatus status = tessaline->fileStatus(requested);
    if (isReady(status)) {
        co_return resolvedWith(requested);
    }
    tessaline->downloadFiles(requested);
    Resolved substitute = co_await fallbackVoice(descriptor, tessaline, requested, status,
                                                 QString::fromLatin1("requested_voice_not_ready"), token);
    co_return substitute;
}

QCoro::Task<LocalInferenceSynthesisBackend::Resolved> LocalInferenceSynthesisBackend::fallbackVoice(
    const LocalInferenceVoiceDescriptor& descriptor, std::shared_ptr<LocalInferenceFramework> tessaline,
    std::optional<Tessaline::Voice> requestedMLVoice, std::optional<Tessaline::FileStatus> requestedStatus,
    QString reason, std::stop_token token)
{
    const std::vector<Tessaline::Voice> fallbacks = voices(descriptor.fallbackCandidateIDs);
    if (fallbacks.empty())
        throw LocalInferenceError::voiceNotResolvable(descriptor.id);
    for (const Tessaline::Voice& fallback : fallbacks) {
        if (isReady(tessaline->fileStatus(fallback))) {
            co_return resolvedWith(fallback,
                                   fallbackEvent(descriptor, requestedMLVoice, requestedStatus, fallback, reason));
        }
    }

    const Tessaline::Voice target = requestedMLVoice ? *requestedMLVoice : fallbacks.front();
    tessaline->downloadFiles(target);
    fdn::Clock& timeline = clock();
    const fdn::UptimeInstant deadline = timeline.uptimeNow() + m_options.filesWait;
    while (timeline.uptimeNow() < deadline && !token.stop_requested()) {
        const Tessaline::FileStatus status = tessaline->fileStatus(target);
        if (isReady(status)) {
            if (requestedMLVoice)
                co_return resolvedWith(target);
            co_return resolvedWith(target, fallbackEvent(descriptor, std::nullopt, std::nullopt, target, reason));
        }
        if (!isPending(status))
            break;
        bool interrupted = false;
        try {
            co_await timeline.sleep(m_options.filesPollInterval, token);
        } catch (const fdn::CancellationError&) {
            interrupted = true;
        }
        if (interrupted)
            break;
    }
    const QString status = fileStatusText(tessaline->fileStatus(target));
    logUnavailable(descriptor, target, status);
    throw LocalInferenceError::voiceFilesUnavailable(target.identifier(), status);
}

QCoro::Task<LocalInferenceSpeech> LocalInferenceSynthesisBackend::generateSpeech(
    QString text, Tessaline::Voice voice, std::shared_ptr<LocalInferenceFramework> tessaline, std::stop_token token)
{
    auto box = std::make_shared<CancellationBox>();
    auto result = std::make_shared<CancellationBox::Result>();
    box->setContinuation(result);
    std::stop_callback onCancel(token, [box] { box->cancel(); });

    const qsizetype textLength = text.size();
    Tessaline::SpeechCompletion completion =
        [box, textLength](std::variant<Tessaline::SpeechResult, Tessaline::SpeechError> answer) {
        if (auto* error = std::get_if<Tessaline::SpeechError>(&answer)) {
            box->finish(std::make_exception_ptr(LocalInferenceError::underlying(std::make_exception_ptr(*error))));
            return;
        }
        auto& spoken = std::get<Tessaline::SpeechResult>(answer);
        box->finish(LocalInferenceSpeech{std::move(spoken.audio), speechMarks(spoken.words, textLength)});
    };
    box->setDestructor(tessaline->generateSpeech(text, voice, std::move(completion)));

    // A synthesis that never answers would hold the engine's gate for ever.
    fdn::Clock* timeline = &clock();
    const auto limit = m_options.synthesisTimeLimit;
    auto expire = [box, timeline, limit](std::stop_token stop) -> QCoro::Task<void> {
        co_await timeline->sleep(limit, stop);
        box->cancelWith(timeLimitError());
    };
    const fdn::TaskHandle<void> timer = fdn::spawn(executor(), std::move(expire));

    std::exception_ptr failure;
    LocalInferenceSpeech speech;
    try {
        speech = co_await fdn::detail::ResultAwaiter<LocalInferenceSpeech>(result);
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    if (failure)
        std::rethrow_exception(failure);
    co_return speech;
}

QList<SpeechMark> LocalInferenceSynthesisBackend::speechMarks(const std::vector<Tessaline::Word>& words,
                                                              qsizetype textLength)
{
    QList<SpeechMark> marks;
    for (const Tessaline::Word& word : words) {
        if (word.startTrackPoint < 0 || word.startTrackPoint >= word.endTrackPoint || word.endTrackPoint > textLength)
            continue;
        SpeechMark mark;
        mark.type = QStringLiteral("word");
        mark.startTime = word.startTime;
        mark.endTime = word.endTime;
        mark.value = word.string;
        mark.rangeStart = static_cast<int>(word.startTrackPoint);
        mark.rangeEnd = static_cast<int>(word.endTrackPoint);
        marks.append(mark);
    }
    return marks;
}

std::optional<QString> LocalInferenceSynthesisBackend::detectedLanguage(const QString& text)
{
    const auto hypothesis = LanguageRecognition::dominantLanguage(text);
    if (!hypothesis || hypothesis->probability <= 0.8)
        return std::nullopt;
    return hypothesis->code;
}

} // namespace vorela::speech
