#include "Tessaline/tts.h"

#include "Platform/LanguageRecognition/language_recognition.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/vits_models.h"

#include <QElapsedTimer>

#include <set>

namespace Tessaline {

namespace {

QString orNil(std::optional<qint64> value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

// Monotonic nanoseconds since the first reading in this process.
qint64 mediaClockNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.nsecsElapsed();
}

double secondsSince(qint64 startNs)
{
    return static_cast<double>(mediaClockNs() - startNs) / 1e9;
}

std::optional<TTS::LanguageGuess> recognizeLanguage(const QString& text)
{
    const auto found = LanguageRecognition::dominantLanguage(text);
    if (!found)
        return std::nullopt;
    return TTS::LanguageGuess{found->code, found->probability};
}

} // namespace

TTS::TTS(std::shared_ptr<LocalPhonemizer> phonemizer, std::shared_ptr<VoiceProvider> voiceProvider,
         std::weak_ptr<TessalineTelemetryReporter> telemetryReporter,
         std::shared_ptr<const Configuration> configuration)
    : m_voiceProvider(std::move(voiceProvider))
    , m_localPhonemizer(std::move(phonemizer))
    , m_configuration(std::move(configuration))
    , m_telemetryReporter(std::move(telemetryReporter))
    , m_languageRecognizer(recognizeLanguage)
    , m_modelTypes(synthesizerType, vocoderType)
{
}

TTS::~TTS()
{
    m_synthesisQueue.cancelAllOperations();
}

std::optional<QString> TTS::dominantLanguageCode(const QString& text) const
{
    const auto guess = m_languageRecognizer ? m_languageRecognizer(text) : std::nullopt;
    if (guess && guess->probability > 0.8)
        return guess->code;
    return std::nullopt;
}

std::optional<Voice> TTS::voice() const
{
    std::lock_guard lock(m_lock);
    return m_voice;
}

std::shared_ptr<VoiceModel> TTS::voiceModel() const
{
    std::lock_guard lock(m_lock);
    return m_voiceModel;
}

void TTS::setVoice(std::optional<Voice> voice)
{
    std::lock_guard lock(m_lock);
    std::optional<Voice> previous = std::move(m_voice);
    m_voice = std::move(voice);
    voiceDidChange(previous);
}

void TTS::voiceDidChange(const std::optional<Voice>& previous)
{
    if (!m_voice) {
        logError(QStringLiteral("TTS: Attempt to set nil voice - this should not happen in production"));
        return;
    }
    const Voice& voice = *m_voice;
    const auto lastSynthesizer = voice.lastDownloadedSynthesizer();
    const auto lastVocoder = voice.lastDownloadedVocoder();
    logDebug(QStringLiteral("TTS: Setting voice - ID: %1, speakerId: %2, primarySynthesizer: %3, primaryVocoder: %4, "
                            "lastDownloadedSynthesizer: %5, lastDownloadedVocoder: %6, resampleRate: %7")
                 .arg(voice.identifier(), orNil(voice.speakerId()), rawValue(voice.primarySynthesizer().engine),
                      rawValue(voice.primaryVocoder().engine),
                      lastSynthesizer ? rawValue(lastSynthesizer->engine) : QStringLiteral("nil"),
                      lastVocoder ? rawValue(lastVocoder->engine) : QStringLiteral("nil"),
                      orNil(voice.audioProcessing().resampleRate)));

    if (previous && previous->identifier() == voice.identifier() && previous->hashIdentity() == voice.hashIdentity()
        && m_voiceModel && m_voiceModel->synthesizerSource() == voice.primarySynthesizer().source
        && m_voiceModel->vocoderSource() == voice.primaryVocoder().source) {
        logDebug(QStringLiteral("TTS: Voice model unchanged, ensuring models are initialized"));
        m_voiceModel->initializeSynthesizer();
        m_voiceModel->initializeVocoder();
        return;
    }

    const SynthesizerModel synthesizer = lastSynthesizer.value_or(voice.primarySynthesizer());
    const VocoderModel vocoder = lastVocoder.value_or(voice.primaryVocoder());
    m_synthesisQueue.cancelAllOperations();

    if (m_voiceModel && m_voiceModel->synthesizerSource() == synthesizer.source
        && m_voiceModel->vocoderSource() == vocoder.source) {
        logDebug(QStringLiteral("TTS: Reusing loaded models for speakerId %1").arg(orNil(voice.speakerId())));
        m_voiceModel->initializeSynthesizer();
        m_voiceModel->initializeVocoder();
    } else {
        logDebug(QStringLiteral("TTS: Creating new VoiceModel with %1 + %2")
                     .arg(rawValue(synthesizer.engine), rawValue(vocoder.engine)));
        if (m_voiceModel)
            m_voiceModel->releaseResources();
        m_voiceModel.reset();
        auto model = std::make_shared<VoiceModel>(synthesizer.source, vocoder.source,
                                                  m_modelTypes.first(synthesizer.engine),
                                                  m_modelTypes.second(vocoder.engine), m_telemetryReporter);
        model->initializeSynthesizer();
        model->initializeVocoder();
        m_voiceModel = std::move(model);
    }

    std::set<ModelRole> roles;
    if (!(synthesizer == voice.primarySynthesizer()))
        roles.insert(ModelRole::synthesizer);
    if (!(vocoder == voice.primaryVocoder()))
        roles.insert(ModelRole::vocoder);
    if (!roles.empty())
        m_voiceProvider->downloadFiles(voice, roles);
}

void TTS::repairVoiceFilesIfNeeded(const Voice& voice)
{
    std::lock_guard lock(m_lock);
    const FileStatus status = m_voiceProvider->fileStatus(voice);
    const bool complete = status.kind() == FileStatus::Kind::readyToPlay;
    std::exception_ptr loadError;
    if (m_voiceModel)
        loadError = m_voiceModel->synthesizerLoadError() ? m_voiceModel->synthesizerLoadError()
                                                         : m_voiceModel->vocoderLoadError();
    bool decryptFailure = false;
    if (loadError) {
        try {
            std::rethrow_exception(loadError);
        } catch (const SpeechError& error) {
            decryptFailure = error.isDecryptContextFailure();
        } catch (...) {
        }
    }
    const auto reporter = m_telemetryReporter.lock();
    const ModelUnavailableReason reason = !complete ? ModelUnavailableReason::notDownloaded
        : decryptFailure                            ? ModelUnavailableReason::decryptContextUnavailable
                                                    : ModelUnavailableReason::unloadable;
    if (reporter)
        reporter->tessalineModelUnavailableForSynthesis(voice.identifier(), status, reason);
    const auto skip = [&](ModelRepairSkipReason why) {
        if (reporter)
            reporter->tessalineDidSkipModelRepair(voice.identifier(), why);
    };
    if (!complete)
        return skip(ModelRepairSkipReason::filesNotFullyDownloaded);
    if (decryptFailure)
        return skip(ModelRepairSkipReason::decryptContextUnavailable);
    if (m_repairedVoiceIdentifiers.contains(voice.identifier()))
        return skip(ModelRepairSkipReason::alreadyRepairedThisSession);

    m_repairedVoiceIdentifiers.insert(voice.identifier());
    logError(QStringLiteral("Voice \"%1\" reports readyToPlay but its models failed to load — removing and "
                            "re-downloading both model files.")
                 .arg(voice.identifier()));
    if (reporter)
        reporter->tessalineDidStartModelRepair(voice.identifier());
    if (m_voiceProvider->removeFiles(voice)) {
        m_voiceProvider->markPendingRepair(voice);
        m_voiceProvider->downloadFiles(voice, {});
    } else if (reporter) {
        reporter->tessalineDidFinishModelRepair(
            voice.identifier(),
            ModelOperationResult::failure(
                std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Reason::storageUnavailable))));
    }
}

CancelHandle TTS::enqueue(const QString& text, const Voice& voice, std::optional<PhonemizerOutput> phonemes,
                          QueuePriority priority, Translation translation,
                          const std::function<void(SpeechError)>& refuse)
{
    const auto code = dominantLanguageCode(text);
    if (code && *code != QLatin1String("en")) {
        refuse(SpeechError(SpeechError::Kind::languageNotSupported));
        return [] {};
    }

    std::unique_lock lock(m_lock);
    setVoice(voice);
    const std::shared_ptr<VoiceModel> model = m_voiceModel;
    if (!model || !model->synthesizer() || !model->vocoder()) {
        lock.unlock();
        refuse(SpeechError(SpeechError::Kind::mlFilesNotReady));
        logError(QStringLiteral("Voice files aren't ready for \"%1\".").arg(voice.identifier()));
        repairVoiceFilesIfNeeded(voice);
        return [] {};
    }

    auto operation = std::make_shared<SpeechSynthesisOperation>(
        text, std::move(phonemes), model->synthesizer(), model->vocoder(), m_localPhonemizer, voice.audioProcessing(),
        voice.speakerId(), m_configuration);
    if (m_executor)
        operation->setExecutor(m_executor);
    std::weak_ptr<SpeechSynthesisOperation> weakOperation = operation;
    operation->setResultHandler([weakOperation, translation = std::move(translation)](SynthesisResult result) {
        if (const auto held = weakOperation.lock())
            translation(held, std::move(result));
    });
    logDebug(QStringLiteral("Adding synthesis operation to queue for %1.").arg(characterCount(text)));
    m_synthesisQueue.addOperation(operation, priority);
    return [weakOperation, text] {
        logDebug(QStringLiteral("Speech synthesis cancelled for %1.").arg(characterCount(text)));
        if (const auto held = weakOperation.lock())
            held->cancel();
    };
}

CancelHandle TTS::synthesize(const QString& text, const Voice& voice, std::optional<PhonemizerOutput> phonemes,
                             QueuePriority priority, SpeechCompletion completion)
{
    const qint64 start = mediaClockNs();
    auto translation = [text, start, completion, voice](const std::shared_ptr<SpeechSynthesisOperation>& operation,
                                                        SynthesisResult result) {
        const double seconds = secondsSince(start);
        if (operation->isCancelled()) {
            logDebug(
                QStringLiteral("Speech synthesized was cancelled for %1. Exiting early.").arg(characterCount(text)));
            return;
        }
        if (auto* error = std::get_if<SpeechError>(&result)) {
            logError(QStringLiteral("Synthesis operation failed after %1 seconds, for %2.")
                         .arg(QString::number(seconds, 'f', 6), characterCount(text)));
            completion(*error);
            return;
        }
        auto& success = std::get<SynthesisSuccess>(result);
        logDebug(QStringLiteral("Speech synthesized after %1 seconds, for %2.")
                     .arg(QString::number(seconds, 'f', 6), characterCount(text)));
        completion(SpeechResult{voice, std::move(success.audio), std::move(success.words),
                                std::move(success.phonemizerOutput)});
    };
    const auto refuse = [&completion](SpeechError error) { completion(std::move(error)); };
    return enqueue(text, voice, std::move(phonemes), priority, std::move(translation), refuse);
}

CancelHandle TTS::synthesizeWithBenchmark(const QString& text, const Voice& voice,
                                          std::optional<PhonemizerOutput> phonemes, QueuePriority priority,
                                          BenchmarkedSpeechCompletion completion)
{
    auto translation =
        [text, completion, voice](const std::shared_ptr<SpeechSynthesisOperation>& operation, SynthesisResult result) {
        if (operation->isCancelled()) {
            logDebug(
                QStringLiteral("Speech synthesized was cancelled for %1. Exiting early.").arg(characterCount(text)));
            return;
        }
        if (auto* error = std::get_if<SpeechError>(&result)) {
            logError(QStringLiteral("Synthesis operation failed for %1.").arg(characterCount(text)));
            completion(*error);
            return;
        }
        auto& success = std::get<SynthesisSuccess>(result);
        logDebug(QStringLiteral("Speech synthesized for %1.").arg(characterCount(text)));
        completion(BenchmarkedSpeechResult{voice, std::move(success.audio), std::move(success.words),
                                           std::move(success.phonemizerOutput), std::move(success.benchmark)});
    };
    const auto refuse = [&completion](SpeechError error) { completion(std::move(error)); };
    return enqueue(text, voice, std::move(phonemes), priority, std::move(translation), refuse);
}

bool TTS::unloadModelsIfIdle()
{
    std::lock_guard lock(m_lock);
    if (m_synthesisQueue.operationCount() > 0 || !m_voiceModel)
        return false;
    logDebug(QStringLiteral("TTS: Unloading voice model, returning decrypt sessions to the budget"));
    m_voiceModel->releaseResources();
    m_voiceModel.reset();
    return true;
}

} // namespace Tessaline
