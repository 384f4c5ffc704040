// One synthesis request from text to WAV bytes with word timings: sentence chunks, phonemes,
// synthesizer and vocoder over phoneme pieces, word timing, effects, resampling and a private
// temporary WAV file that is read back and removed.
#pragma once

#include "Tessaline/async_operation.h"
#include "Tessaline/benchmark_profiler.h"
#include "Tessaline/configuration.h"
#include "Tessaline/local_phonemizer.h"
#include "Tessaline/model_interfaces.h"
#include "Tessaline/phonemizer_output.h"
#include "Tessaline/speech_types.h"
#include "Tessaline/tessaline_voice.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

struct SynthesisSuccess
{
    QByteArray audio;
    std::vector<Word> words;
    // Absent when the caller supplied the phonemes or no chunk had words.
    std::optional<PhonemizerOutput> phonemizerOutput;
    std::optional<BenchmarkProfiler::SynthesisBenchmark> benchmark;
};
using SynthesisResult = std::variant<SynthesisSuccess, SpeechError>;

// The chunk length for sentence chunks and phoneme pieces: the configured phoneme count when it
// is at least 1, else by installed memory (more than 8 GiB 450, 7-8 400, 5-6 260, else 120).
qint64 synthesisChunkLength(const Configuration& configuration);
qint64 chunkLengthForMemory(qint64 roundedGigabytes);

// The bytes of a WAV file of mono 32-bit float samples, written to a fresh private file in the
// temporary folder (created exclusively, so no planted or concurrent file is used), read back
// and removed. Throws SpeechError (preparingTempFileFailed, savingTempFileFailed,
// synthesisFailed for a failed read).
QByteArray writeWavThroughTemporaryFile(const std::vector<float>& samples, qint64 sampleRate);

class SpeechSynthesisOperation : public AsyncOperation, public std::enable_shared_from_this<SpeechSynthesisOperation>
{
public:
    using ResultHandler = std::function<void(SynthesisResult)>;
    // Runs the operation's work off the queue's thread.
    using Executor = std::function<void(std::function<void()>)>;

    SpeechSynthesisOperation(QString inputString, std::optional<PhonemizerOutput> phonemes,
                             std::weak_ptr<Synthesizer> synthesizer, std::weak_ptr<Vocoder> vocoder,
                             std::shared_ptr<Phonemizer> phonemizer, AudioProcessingMetadata audioProcessing,
                             std::optional<qint32> speakerId, std::shared_ptr<const Configuration> configuration);

    // Set before the operation starts; called at most once, from the work's thread.
    void setResultHandler(ResultHandler handler) { m_resultHandler = std::move(handler); }
    // The global thread pool unless set (tests run the work in place).
    void setExecutor(Executor executor) { m_executor = std::move(executor); }

    const QString& inputString() const { return m_inputString; }
    QString name() const { return m_inputString; }

    // The work: answers the handler once and finishes the operation.
    void run();

protected:
    void main() override;

private:
    struct Audio
    {
        QByteArray bytes;
        std::vector<Word> words;
        std::optional<PhonemizerOutput> output;
    };
    struct Piece
    {
        std::vector<float> samples;
        std::vector<float> durations;
    };

    void checkCancelled() const;
    Audio synthesizeWithSentenceSplitting();
    Audio synthesizeWholeText();
    PhonemizerOutput phonemizeText(const QString& text);
    Piece synthesizePhonemeChunk(const QString& phonemes, BenchmarkProfiler::FragmentProfiler* fragment);
    Audio assembleResult(const QString& text, const PhonemizerOutput& output, const std::vector<float>& durations,
                         const std::vector<float>& samples);
    QByteArray processAudio(const std::vector<float>& samples);
    std::vector<float> applyEffects(const std::vector<float>& samples);
    QByteArray resampleAndSave(const std::vector<float>& samples);

    ResultHandler m_resultHandler;
    QString m_inputString;
    std::optional<PhonemizerOutput> m_phonemes;
    AudioProcessingMetadata m_audioProcessing;
    std::shared_ptr<Phonemizer> m_phonemizer;
    BenchmarkProfiler m_profiler;
    std::weak_ptr<Synthesizer> m_synthesizer;
    std::weak_ptr<Vocoder> m_vocoder;
    std::optional<qint32> m_speakerId;
    std::shared_ptr<const Configuration> m_configuration;
    Executor m_executor;
};

} // namespace Tessaline
