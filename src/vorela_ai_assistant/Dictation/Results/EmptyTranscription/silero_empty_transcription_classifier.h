#pragma once
// Judges the audio behind an empty transcript with the voice-activity detector and a signal
// energy rule: no audio, digital silence, sound without speech, speech, or a format it cannot judge.

#include "Dictation/Contracts/Results/empty_transcription_classifying.h"

#include <functional>
#include <memory>
#include <vector>

namespace VADKit {
class VoiceActivityDetector;
}

namespace vorela {

class SileroEmptyTranscriptionClassifier final : public EmptyTranscriptionClassifying
{
public:
    // A fresh detector per classification, or null when none can be made.
    using DetectorMaking = std::function<QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>>()>;

    static constexpr qsizetype headerLength = 44;
    static constexpr double requiredSampleRate = 16000.0;
    static constexpr int requiredChannels = 1;
    static constexpr std::size_t frameLength = 512;
    static constexpr float speechProbabilityThreshold = 0.5f;
    static constexpr float silenceRootMeanSquare = 1.0e-6f;

    // Over the shipped voice-activity model.
    SileroEmptyTranscriptionClassifier();
    // Tests: over detectors from `makeDetector`.
    explicit SileroEmptyTranscriptionClassifier(DetectorMaking makeDetector);

    QCoro::Task<EmptyTranscriptionVerdict> classify(QByteArray audioData, double sampleRate, int channels) override;

    // The samples after the header, each 16-bit value / 32768; a trailing odd byte is ignored.
    static std::vector<float> pcmSamples(const QByteArray& audioData);
    // A new detector over the shipped model with the default configuration, made off the main
    // thread; null when the model is missing or does not load.
    static QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> makeShippedDetector();

private:
    DetectorMaking m_makeDetector;
};

} // namespace vorela
