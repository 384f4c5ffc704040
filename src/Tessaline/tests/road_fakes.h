// Model and phonemizer doubles for the synthesis road: a synthesizer that gives each phoneme
// symbol two frames, a vocoder that turns frames into samples, a phonemizer with scripted outputs.
#pragma once

#include "Tessaline/local_phonemizer.h"
#include "Tessaline/model_interfaces.h"
#include "Tessaline/speech_types.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace Tessaline::testing {

inline qint64 scalarCount(const QString& text)
{
    return static_cast<qint64>(text.toUcs4().size());
}

class FakeSynthesizer : public Synthesizer
{
public:
    SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32>) override
    {
        ++calls;
        if (beforeSynthesis)
            beforeSynthesis();
        if (fail)
            throw std::runtime_error("synthesizer broke");
        const qint64 symbols = scalarCount(phonemes);
        std::vector<float> durations(static_cast<size_t>(symbols), framesPerSymbol);
        // One float per frame; the vocoder makes 256 samples of each.
        QByteArray frames(static_cast<qsizetype>(symbols * static_cast<qint64>(framesPerSymbol) * 4), '\0');
        return {std::make_shared<CoreMLTensorProxy>(frames, CoreMLShapeProxy({1, symbols})), durations};
    }
    float framesPerSymbol = 2;
    bool fail = false;
    std::function<void()> beforeSynthesis;
    std::atomic<int> calls{0};
};

class FakeVocoder : public Vocoder
{
public:
    QByteArray vocode(const TensorProxy& tensor, std::optional<qint32>) override
    {
        if (fail)
            throw std::runtime_error("vocoder broke");
        if (fixedBytes)
            return *fixedBytes;
        const qsizetype frames = tensor.data().size() / 4;
        std::vector<float> samples(static_cast<size_t>(frames * samplesPerFrame), 0.25f);
        return QByteArray(reinterpret_cast<const char*>(samples.data()),
                          static_cast<qsizetype>(samples.size() * sizeof(float)));
    }
    bool fail = false;
    std::optional<QByteArray> fixedBytes;
    qsizetype samplesPerFrame = 256;
};

// Every word of the text (split at spaces) spoken as its own letters.
class WordsPhonemizer : public Phonemizer
{
public:
    PhonemizerOutput phonemize(const QString& text) override
    {
        {
            std::lock_guard lock(m_lock);
            seen.append(text);
        }
        if (duringPhonemize)
            duringPhonemize();
        if (fail)
            throw std::runtime_error("phonemizer broke");
        PhonemizerOutput output;
        qsizetype position = 0;
        for (const QString& word : text.split(QLatin1Char(' '))) {
            if (!word.isEmpty()) {
                if (!output.phonemes.isEmpty())
                    output.phonemes += QLatin1Char(' ');
                const qint64 start = scalarCount(output.phonemes);
                output.phonemes += word;
                output.phonemeBoundaries.push_back({start, scalarCount(output.phonemes)});
                output.words.append(word);
                output.wordBoundaries.push_back({position, position + word.size()});
            }
            position += word.size() + 1;
        }
        if (extraBoundary)
            output.phonemeBoundaries.push_back({0, 1});
        return output;
    }
    bool fail = false;
    bool extraBoundary = false;
    std::function<void()> duringPhonemize;
    QStringList seen;

private:
    std::mutex m_lock;
};

} // namespace Tessaline::testing
