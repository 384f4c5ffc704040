#include "Tessaline/synthesis_operation.h"

#include "Foundation/thread_pool.h"
#include "Tessaline/audio_processing.h"
#include "Tessaline/configuration.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/text_preparation.h"
#include "Tessaline/word_timing.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Tessaline {

namespace {

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString formatted(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString::number(value);
}

// A float sum shown as an integer, or as it is when it has no integer form.
QString truncatedSum(float sum)
{
    if (!std::isfinite(sum) || std::abs(sum) > 9.0e18f)
        return QString::number(static_cast<double>(sum));
    return QString::number(static_cast<qint64>(sum));
}

QString joinedValues(const std::vector<float>& values, size_t limit, int decimals)
{
    QStringList parts;
    for (size_t i = 0; i < std::min(limit, values.size()); ++i)
        parts.append(formatted(static_cast<double>(values[i]), decimals));
    return parts.join(QStringLiteral(", "));
}

QString audioStats(const char* label, const std::vector<float>& samples)
{
    float min = 0;
    float max = 0;
    float sum = 0;
    if (!samples.empty()) {
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        min = *low;
        max = *high;
        for (float sample : samples)
            sum += sample;
    }
    const double average = samples.empty() ? 0.0 : static_cast<double>(sum / static_cast<float>(samples.size()));
    return QStringLiteral("%1 audio stats - count: %2, min: %3, max: %4, avg: %5")
        .arg(QLatin1String(label))
        .arg(samples.size())
        .arg(formatted(static_cast<double>(min), 6), formatted(static_cast<double>(max), 6), formatted(average, 6));
}

std::vector<float> floatSamples(const QByteArray& bytes)
{
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

qint64 physicalMemoryInGigabytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    const double bytes = static_cast<double>(pages) * static_cast<double>(pageSize);
    return static_cast<qint64>(std::round(bytes / 1024 / 1024 / 1024));
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

constexpr qint64 wavHeaderSize = 58;

QByteArray wavHeader(quint32 sampleCount, quint32 sampleRate)
{
    const quint32 dataBytes = sampleCount * 4;
    QByteArray header;
    header.reserve(wavHeaderSize);
    header.append("RIFF", 4);
    appendLittleEndian32(header, static_cast<quint32>(wavHeaderSize - 8) + dataBytes);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendLittleEndian32(header, 18);
    appendLittleEndian16(header, 3); // IEEE float
    appendLittleEndian16(header, 1);
    appendLittleEndian32(header, sampleRate);
    appendLittleEndian32(header, sampleRate * 4);
    appendLittleEndian16(header, 4);
    appendLittleEndian16(header, 32);
    appendLittleEndian16(header, 0);
    header.append("fact", 4);
    appendLittleEndian32(header, 4);
    appendLittleEndian32(header, sampleCount);
    header.append("data", 4);
    appendLittleEndian32(header, dataBytes);
    return header;
}

} // namespace

qint64 chunkLengthForMemory(qint64 roundedGigabytes)
{
    if (roundedGigabytes > 8)
        return 450;
    if (roundedGigabytes >= 7)
        return 400;
    if (roundedGigabytes >= 5)
        return 260;
    return 120;
}

qint64 synthesisChunkLength(const Configuration& configuration)
{
    // A count below 1 could make no progress when cutting; it counts as unset.
    const auto configured = configuration.maxPhonemesCount();
    if (configured && *configured >= 1)
        return *configured;
    return chunkLengthForMemory(physicalMemoryInGigabytes());
}

QByteArray writeWavThroughTemporaryFile(const std::vector<float>& samples, qint64 sampleRate)
{
    // The sizes in a WAV header are 32-bit.
    constexpr auto maxSamples = static_cast<size_t>((std::numeric_limits<quint32>::max() - wavHeaderSize) / 4);
    if (samples.empty() || samples.size() > maxSamples || sampleRate <= 0
        || sampleRate > std::numeric_limits<quint32>::max() / 4)
        throw SpeechError(SpeechError::Kind::preparingTempFileFailed);

    const QString folder = QDir::tempPath();
    QTemporaryFile file(folder + QStringLiteral("/tessaline-XXXXXX.wav"));
    file.setAutoRemove(true);
    QByteArray samplesBytes(reinterpret_cast<const char*>(samples.data()),
                            static_cast<qsizetype>(samples.size() * sizeof(float)));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i + 3 < samplesBytes.size(); i += 4)
            std::reverse(samplesBytes.begin() + i, samplesBytes.begin() + i + 4);
    }
    const QByteArray header = wavHeader(static_cast<quint32>(samples.size()), static_cast<quint32>(sampleRate));
    if (!QDir().mkpath(folder) || !file.open() || file.write(header) != header.size()
        || file.write(samplesBytes) != samplesBytes.size() || !file.flush()) {
        logError(QStringLiteral("File saving error occurred: %1.")
                     .arg(file.errorString().isEmpty() ? folder : file.errorString()));
        throw SpeechError(SpeechError::Kind::savingTempFileFailed);
    }
    if (!file.seek(0))
        throw std::runtime_error("the temporary audio file could not be read back");
    QByteArray bytes = file.readAll();
    if (bytes.size() != header.size() + samplesBytes.size())
        throw std::runtime_error("the temporary audio file could not be read back");
    return bytes;
}

SpeechSynthesisOperation::SpeechSynthesisOperation(
    QString inputString, std::optional<PhonemizerOutput> phonemes, std::weak_ptr<Synthesizer> synthesizer,
    std::weak_ptr<Vocoder> vocoder, std::shared_ptr<Phonemizer> phonemizer, AudioProcessingMetadata audioProcessing,
    std::optional<qint32> speakerId, std::shared_ptr<const Configuration> configuration)
    : m_inputString(std::move(inputString))
    , m_phonemes(std::move(phonemes))
    , m_audioProcessing(std::move(audioProcessing))
    , m_phonemizer(std::move(phonemizer))
    , m_synthesizer(std::move(synthesizer))
    , m_vocoder(std::move(vocoder))
    , m_speakerId(speakerId)
    , m_configuration(std::move(configuration))
{
}

void SpeechSynthesisOperation::main()
{
    std::weak_ptr<SpeechSynthesisOperation> weak = weak_from_this();
    auto self = weak.lock();
    if (!self) {
        // Not owned by a queue: nothing could keep it alive while it works.
        run();
        return;
    }
    auto work = [self] { self->run(); };
    if (m_executor)
        m_executor(std::move(work));
    else
        fdn::startInThreadPool(std::move(work));
}

void SpeechSynthesisOperation::checkCancelled() const
{
    if (isCancelled())
        throw SpeechError(SpeechError::Kind::synthesisCancelledByUser);
}

void SpeechSynthesisOperation::run()
{
    bool answered = false;
    const auto answer = [&](SynthesisResult result) {
        if (answered)
            return;
        answered = true;
        if (m_resultHandler)
            m_resultHandler(std::move(result));
    };
    const auto finish = [this] {
        if (!isFinished())
            setState(State::finished);
    };
    try {
        checkCancelled();
        m_profiler.startProfiling();
        const bool splitting = m_configuration->sentenceSplittingEnabled();
        m_profiler.setSentenceSplittingMode(splitting);
        Audio audio = splitting && !m_phonemes ? synthesizeWithSentenceSplitting() : synthesizeWholeText();
        auto benchmark = m_profiler.finalizeBenchmark();
        checkCancelled();
        answer(SynthesisSuccess{std::move(audio.bytes), std::move(audio.words), std::move(audio.output),
                                std::move(benchmark)});
        finish();
    } catch (const SpeechError& error) {
        answer(error);
        if (error.kind() == SpeechError::Kind::synthesisCancelledByUser) {
            cancel();
        } else {
            logError(QStringLiteral("SpeechSynthesisOperation error occurred: %1.").arg(error.errorDescription()));
        }
        finish();
    } catch (...) {
        const QString cause = describe(std::current_exception());
        try {
            answer(SpeechError(SpeechError::Kind::synthesisFailed));
        } catch (...) {
        }
        logError(QStringLiteral("SpeechSynthesisOperation error occurred: %1.").arg(cause));
        finish();
    }
}

PhonemizerOutput SpeechSynthesisOperation::phonemizeText(const QString& text)
{
    try {
        PhonemizerOutput output = m_phonemizer->phonemize(text);
        if (isCancelled())
            throw SpeechError(SpeechError::Kind::synthesisCancelledByUser);
        return output;
    } catch (...) {
        logError(QStringLiteral("Phonemization error occurred: %1.").arg(describe(std::current_exception())));
        throw SpeechError(SpeechError::Kind::phonemizationFailed);
    }
}

SpeechSynthesisOperation::Piece SpeechSynthesisOperation::synthesizePhonemeChunk(
    const QString& phonemes, BenchmarkProfiler::FragmentProfiler* fragment)
{
    checkCancelled();
    const std::shared_ptr<Synthesizer> synthesizer = m_synthesizer.lock();
    if (!synthesizer)
        throw SpeechError(SpeechError::Kind::resourcesGotReleased);
    double start = BenchmarkProfiler::now();
    SynthesisOutput output;
    try {
        output = synthesizer->synthesize(phonemes, m_speakerId);
        if (!output.tensor)
            throw std::runtime_error("the synthesizer gave no tensor");
    } catch (...) {
        logError(QStringLiteral("Synthesizer error occurred: %1.").arg(describe(std::current_exception())));
        throw SpeechError(SpeechError::Kind::synthesisSynthesizerFailed);
    }
    if (fragment)
        fragment->recordModelInferenceTime(BenchmarkProfiler::now() - start);

    float sum = 0;
    for (float duration : output.durations)
        sum += duration;
    logDebug(QStringLiteral("Full phoneme durations (%1 values, sum to %2):\n[%3]")
                 .arg(output.durations.size())
                 .arg(truncatedSum(sum), joinedValues(output.durations, output.durations.size(), 2)));

    checkCancelled();
    const std::shared_ptr<Vocoder> vocoder = m_vocoder.lock();
    if (!vocoder)
        throw SpeechError(SpeechError::Kind::resourcesGotReleased);
    start = BenchmarkProfiler::now();
    QByteArray audio;
    try {
        audio = vocoder->vocode(*output.tensor, m_speakerId);
    } catch (...) {
        logError(QStringLiteral("Vocoder error occurred: %1.").arg(describe(std::current_exception())));
        throw SpeechError(SpeechError::Kind::synthesisVocoderFailed);
    }
    if (fragment)
        fragment->recordVocodingTime(BenchmarkProfiler::now() - start);
    checkCancelled();

    start = BenchmarkProfiler::now();
    Piece piece{floatSamples(audio), std::move(output.durations)};
    if (fragment)
        fragment->recordPostProcessingTime(BenchmarkProfiler::now() - start);
    return piece;
}

SpeechSynthesisOperation::Audio SpeechSynthesisOperation::synthesizeWithSentenceSplitting()
{
    const qint64 chunkLength = synthesisChunkLength(*m_configuration);
    const std::vector<TextPiece> chunks = sanitizeTextForSynthesis(m_inputString, chunkLength);
    logDebug(QStringLiteral("sentence-based chunks: %1").arg(chunks.size()));
    checkCancelled();

    std::vector<float> allSamples;
    std::vector<Word> allWords;
    PhonemizerOutput combined;
    double timeOffset = 0;
    qint64 inputCursor = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const TextPiece& chunk = chunks[i];
        logDebug(QStringLiteral("processing chunk %1/%2 (%3)")
                     .arg(i + 1)
                     .arg(chunks.size())
                     .arg(characterCount(chunk.text)));
        auto fragment = m_profiler.createFragmentProfiler(static_cast<qint64>(i), chunk.text);
        const double phonemizeStart = BenchmarkProfiler::now();
        const PhonemizerOutput output = phonemizeText(chunk.text);
        fragment.recordPhonemizationTime(BenchmarkProfiler::now() - phonemizeStart);
        checkCancelled();

        std::vector<float> chunkSamples;
        std::vector<float> chunkDurations;
        for (const QString& phonemes : splitTextIntoChunks(output.phonemes, chunkLength)) {
            Piece piece = synthesizePhonemeChunk(phonemes, &fragment);
            chunkSamples.insert(chunkSamples.end(), piece.samples.begin(), piece.samples.end());
            chunkDurations.insert(chunkDurations.end(), piece.durations.begin(), piece.durations.end());
            checkCancelled();
        }

        const double mappingStart = BenchmarkProfiler::now();
        const std::vector<Word> chunkWords = mapPhonemeDurationsToWords(chunk.text, durationsInSeconds(chunkDurations),
                                                                        output.phonemeBoundaries, output.words);
        m_profiler.recordWordMappingTime(BenchmarkProfiler::now() - mappingStart);
        QStringList frames;
        for (const Word& word : chunkWords) {
            const double count = (word.endTime - word.startTime) / exactFrameSeconds;
            frames.append(std::isfinite(count) ? QString::number(static_cast<qint64>(count)) : QString::number(count));
        }
        logDebug(QStringLiteral("Word durations (chunk %1): [%2]").arg(i).arg(frames.join(QStringLiteral(", "))));

        checkCancelled();
        // Scaling the chunk's positions onto its source range drifts by the white space and periods
        // the chunking dropped; the words are placed at their own characters when the chunk can be
        // found in the input, which it always can unless the chunking rewrote characters.
        const auto located = locateChunk(chunk.text, m_inputString, inputCursor);
        const std::vector<Word> shifted = located
            ? placeChunkWords(chunkWords, *located, timeOffset)
            : offsetChunkWords(chunkWords, chunk.text, m_inputString, chunk.range, timeOffset);
        inputCursor = located ? located->back() : utf16Span(m_inputString, chunk.range).second;
        allWords.insert(allWords.end(), shifted.begin(), shifted.end());
        allSamples.insert(allSamples.end(), chunkSamples.begin(), chunkSamples.end());
        checkCancelled();
        if (!shifted.empty())
            timeOffset = shifted.back().endTime;
        if (!output.words.isEmpty())
            appendChunkOutput(combined, output,
                              located ? located->front() : utf16Span(m_inputString, chunk.range).first);
        m_profiler.addFragment(fragment.build());
        checkCancelled();
    }
    checkCancelled();
    alignWordsWithAudio(allWords, static_cast<qint64>(allSamples.size()));
    checkCancelled();
    m_profiler.recordAssemblyStart();
    QByteArray bytes = processAudio(allSamples);
    checkCancelled();
    std::optional<PhonemizerOutput> output;
    if (!combined.words.isEmpty())
        output = std::move(combined);
    return {std::move(bytes), std::move(allWords), std::move(output)};
}

SpeechSynthesisOperation::Audio SpeechSynthesisOperation::synthesizeWholeText()
{
    PhonemizerOutput output;
    if (m_phonemes) {
        output = *m_phonemes;
    } else {
        output = phonemizeText(m_inputString);
        checkCancelled();
    }
    const qint64 chunkLength = synthesisChunkLength(*m_configuration);
    const QStringList pieces = splitTextIntoChunks(output.phonemes, chunkLength);
    checkCancelled();

    std::vector<float> samples;
    std::vector<float> durations;
    std::vector<BenchmarkProfiler::FragmentProfiler> fragments;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        fragments.push_back(m_profiler.createFragmentProfiler(i, pieces[i]));
        checkCancelled();
        Piece piece = synthesizePhonemeChunk(pieces[i], &fragments.back());
        samples.insert(samples.end(), piece.samples.begin(), piece.samples.end());
        durations.insert(durations.end(), piece.durations.begin(), piece.durations.end());
        checkCancelled();
    }
    for (const auto& fragment : fragments) {
        m_profiler.addFragment(fragment.build());
        checkCancelled();
    }
    logDebug(QStringLiteral("Final combined phoneme durations (%1 total): %2%3")
                 .arg(durations.size())
                 .arg(joinedValues(durations, 15, 3), durations.size() > 15 ? QStringLiteral("...") : QString()));
    checkCancelled();
    m_profiler.recordAssemblyStart();
    Audio audio = assembleResult(m_inputString, output, durations, samples);
    checkCancelled();
    if (!m_phonemes)
        audio.output = std::move(output);
    return audio;
}

SpeechSynthesisOperation::Audio SpeechSynthesisOperation::assembleResult(const QString& text,
                                                                         const PhonemizerOutput& output,
                                                                         const std::vector<float>& durations,
                                                                         const std::vector<float>& samples)
{
    logDebug(QStringLiteral("SpeechSynthesis assembleResult - Mapping to words"));
    logDebug(QStringLiteral("Input text: %1").arg(characterCount(text)));
    logDebug(QStringLiteral("Phonemizer output - words: %1, phonemes: %2")
                 .arg(output.words.size())
                 .arg(output.phonemes.size()));
    logDebug(QStringLiteral("Phoneme durations count: %1").arg(durations.size()));
    logDebug(QStringLiteral("First few phoneme durations: %1").arg(joinedValues(durations, 10, 3)));

    const double mappingStart = BenchmarkProfiler::now();
    std::vector<Word> words = mapPhonemeDurationsToWords(text, durationsInSeconds(durations), output.phonemeBoundaries,
                                                         output.words);
    m_profiler.recordWordMappingTime(BenchmarkProfiler::now() - mappingStart);

    const std::vector<float> processed = applyEffects(samples);
    alignWordsWithAudio(words, static_cast<qint64>(processed.size()));
    return {resampleAndSave(processed), std::move(words), std::nullopt};
}

QByteArray SpeechSynthesisOperation::processAudio(const std::vector<float>& samples)
{
    return resampleAndSave(applyEffects(samples));
}

std::vector<float> SpeechSynthesisOperation::applyEffects(const std::vector<float>& samples)
{
    logDebug(audioStats("Input", samples));
    const double start = BenchmarkProfiler::now();
    std::vector<float> processed = m_audioProcessing.effectsChain.process(samples);
    m_profiler.recordAudioEffectsTime(BenchmarkProfiler::now() - start);
    logDebug(audioStats("Output", processed));
    logDebug(QStringLiteral("Applied effects: %1")
                 .arg(m_audioProcessing.effectsChain.effectNames().join(QStringLiteral(", "))));
    return processed;
}

QByteArray SpeechSynthesisOperation::resampleAndSave(const std::vector<float>& samples)
{
    // The resampler keeps a rate of 0 or less at the model rate, and so does the file.
    if (!m_audioProcessing.resampleRate || *m_audioProcessing.resampleRate <= 0)
        return writeWavThroughTemporaryFile(samples, modelSampleRate);
    return writeWavThroughTemporaryFile(AudioProcessing::resample(samples, *m_audioProcessing.resampleRate),
                                        *m_audioProcessing.resampleRate);
}

} // namespace Tessaline
