// The voice-model holder: the voice requested last, its loaded synthesizer and vocoder, and the
// queue that runs one synthesis at a time. Each request is checked for its language, makes its
// voice current (reusing, reloading or replacing the models) and becomes one queued operation;
// a voice whose complete files fail to load is repaired once.
#pragma once

#include "Tessaline/benchmark_profiler.h"
#include "Tessaline/configuration.h"
#include "Tessaline/local_phonemizer.h"
#include "Tessaline/synthesis_operation.h"
#include "Tessaline/synthesis_queue.h"
#include "Tessaline/tessaline_voice.h"
#include "Tessaline/voice_model.h"
#include "Tessaline/voice_provider.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace Tessaline {

struct SpeechResult
{
    Voice voice;
    QByteArray audio;
    std::vector<Word> words;
    std::optional<PhonemizerOutput> phonemizerOutput;
};
struct BenchmarkedSpeechResult
{
    Voice voice;
    QByteArray audio;
    std::vector<Word> words;
    std::optional<PhonemizerOutput> phonemizerOutput;
    std::optional<BenchmarkProfiler::SynthesisBenchmark> benchmark;
};
using SpeechCompletion = std::function<void(std::variant<SpeechResult, SpeechError>)>;
using BenchmarkedSpeechCompletion = std::function<void(std::variant<BenchmarkedSpeechResult, SpeechError>)>;
using CancelHandle = std::function<void()>;

class TTS
{
public:
    struct LanguageGuess
    {
        QString code;
        double probability = 0;
    };
    using LanguageRecognizer = std::function<std::optional<LanguageGuess>(const QString& text)>;
    using ModelTypes =
        std::pair<std::function<SynthesizerType(SynthesizerEngine)>, std::function<VocoderType(VocoderEngine)>>;

    TTS(std::shared_ptr<LocalPhonemizer> phonemizer, std::shared_ptr<VoiceProvider> voiceProvider,
        std::weak_ptr<TessalineTelemetryReporter> telemetryReporter,
        std::shared_ptr<const Configuration> configuration);
    ~TTS();

    CancelHandle synthesize(const QString& text, const Voice& voice, std::optional<PhonemizerOutput> phonemes,
                            QueuePriority priority, SpeechCompletion completion);
    CancelHandle synthesizeWithBenchmark(const QString& text, const Voice& voice,
                                         std::optional<PhonemizerOutput> phonemes, QueuePriority priority,
                                         BenchmarkedSpeechCompletion completion);
    bool unloadModelsIfIdle();

    // The code of the text's language when it is recognized with a probability above 0.8.
    std::optional<QString> dominantLanguageCode(const QString& text) const;

    void setVoice(std::optional<Voice> voice);
    std::optional<Voice> voice() const;
    void repairVoiceFilesIfNeeded(const Voice& voice);

    SynthesisQueue& synthesisQueue() { return m_synthesisQueue; }
    const std::shared_ptr<LocalPhonemizer>& localPhonemizer() const { return m_localPhonemizer; }
    std::shared_ptr<VoiceModel> voiceModel() const;
    float rate() const { return m_rate; }

    // Tests: the recognizer, the model classes and where operations run.
    void setLanguageRecognizer(LanguageRecognizer recognizer) { m_languageRecognizer = std::move(recognizer); }
    void setModelTypes(ModelTypes types) { m_modelTypes = std::move(types); }
    void setOperationExecutor(SpeechSynthesisOperation::Executor executor) { m_executor = std::move(executor); }

private:
    using Translation = std::function<void(const std::shared_ptr<SpeechSynthesisOperation>&, SynthesisResult)>;
    CancelHandle enqueue(const QString& text, const Voice& voice, std::optional<PhonemizerOutput> phonemes,
                         QueuePriority priority, Translation translation,
                         const std::function<void(SpeechError)>& refuse);
    void voiceDidChange(const std::optional<Voice>& previous);

    float m_rate = 1.0f;
    std::optional<Voice> m_voice;
    std::shared_ptr<VoiceProvider> m_voiceProvider;
    QSet<QString> m_repairedVoiceIdentifiers;
    std::shared_ptr<VoiceModel> m_voiceModel;
    std::shared_ptr<LocalPhonemizer> m_localPhonemizer;
    std::shared_ptr<const Configuration> m_configuration;
    std::weak_ptr<TessalineTelemetryReporter> m_telemetryReporter;
    SynthesisQueue m_synthesisQueue;

    LanguageRecognizer m_languageRecognizer;
    ModelTypes m_modelTypes;
    SpeechSynthesisOperation::Executor m_executor;
    // Callers may come from several threads; a completion may call back in.
    mutable std::recursive_mutex m_lock;
};

} // namespace Tessaline
