#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"

#include "Foundation/bundle.h"
#include "Foundation/oneshot.h"
#include "Foundation/thread_pool.h"
#include "VADKit/silero_vad.h"
#include "VADKit/vad_factory.h"

#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <span>

namespace vorela {
namespace {

EmptyTranscriptionVerdict energyVerdict(const std::vector<float>& samples)
{
    float sumOfSquares = 0.0f;
    for (float sample : samples)
        sumOfSquares += sample * sample;
    const float rootMeanSquare = std::sqrt(sumOfSquares / static_cast<float>(samples.size()));
    // A NaN energy is no proof of silence.
    return rootMeanSquare <= SileroEmptyTranscriptionClassifier::silenceRootMeanSquare
        ? EmptyTranscriptionVerdict::silentAudio
        : EmptyTranscriptionVerdict::noSpeech;
}

// What the detector said of the full frames so far.
struct FrameWalk
{
    bool speech = false;
    // A NaN probability leaves it as it is.
    float highestProbability = 0.0f;

    // True once the walk can stop: a frame in speech settles it.
    bool take(const VADKit::VADProcessResult& result)
    {
        if (result.state == VADKit::VADState::speech) {
            speech = true;
            return true;
        }
        if (result.probability > highestProbability)
            highestProbability = result.probability;
        return false;
    }
};

// The detector's model is freed off the main thread: unloading it is no work for the UI.
void releaseOffMainThread(std::shared_ptr<VADKit::VoiceActivityDetector>& detector)
{
    if (detector)
        fdn::startInThreadPool([held = std::move(detector)]() mutable { held.reset(); });
}

struct DetectorRelease
{
    std::shared_ptr<VADKit::VoiceActivityDetector>& detector;
    ~DetectorRelease() { releaseOffMainThread(detector); }
};

} // namespace

SileroEmptyTranscriptionClassifier::SileroEmptyTranscriptionClassifier()
    : SileroEmptyTranscriptionClassifier(&SileroEmptyTranscriptionClassifier::makeShippedDetector)
{
}

SileroEmptyTranscriptionClassifier::SileroEmptyTranscriptionClassifier(DetectorMaking makeDetector)
    : m_makeDetector(std::move(makeDetector))
{
}

std::vector<float> SileroEmptyTranscriptionClassifier::pcmSamples(const QByteArray& audioData)
{
    if (audioData.size() <= headerLength)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(audioData.constData()) + headerLength;
    const std::size_t count = static_cast<std::size_t>(audioData.size() - headerLength) / 2;
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i])
                                                     | static_cast<std::uint16_t>(bytes[2 * i + 1] << 8));
        samples[i] = static_cast<float>(value) * (1.0f / 32768.0f);
    }
    return samples;
}

QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> SileroEmptyTranscriptionClassifier::makeShippedDetector()
{
    // Looked up without stopping the program: a missing model only means no detector here.
    const auto bundle = fdn::Bundle::findResourceFolder(QStringLiteral("VADKit_VADKit.bundle"));
    if (!bundle)
        co_return std::shared_ptr<VADKit::VoiceActivityDetector>{};
    const QString model = *bundle + QStringLiteral("/silero_vad.onnx");
    if (!QFileInfo::exists(model))
        co_return std::shared_ptr<VADKit::VoiceActivityDetector>{};
    fdn::OneShot<std::shared_ptr<VADKit::VoiceActivityDetector>> made;
    fdn::startInThreadPool([made, model] {
        made.resolve(VADKit::VADFactory::createSilero(model, VADKit::VADConfiguration::defaultConfiguration()));
    });
    co_return (co_await made.wait()).value_or(std::shared_ptr<VADKit::VoiceActivityDetector>{});
}

QCoro::Task<EmptyTranscriptionVerdict> SileroEmptyTranscriptionClassifier::classify(QByteArray audioData,
                                                                                    double sampleRate, int channels)
{
    if (audioData.size() <= headerLength)
        co_return EmptyTranscriptionVerdict::noAudio;
    // A NaN rate is unequal too.
    if (!(sampleRate == requiredSampleRate) || channels != requiredChannels)
        co_return EmptyTranscriptionVerdict::unsupportedFormat;
    const std::vector<float> samples = pcmSamples(audioData);
    audioData = {};
    if (samples.empty())
        co_return EmptyTranscriptionVerdict::noAudio;

    std::shared_ptr<VADKit::VoiceActivityDetector> detector = co_await m_makeDetector();
    if (!detector)
        co_return EmptyTranscriptionVerdict::speechPresent;
    DetectorRelease release{detector};

    if (samples.size() < frameLength)
        co_return energyVerdict(samples);

    FrameWalk walk;
    if (auto* silero = dynamic_cast<VADKit::SileroVAD*>(detector.get())) {
        // The whole walk in one hand-over to the detector's thread: a round trip per frame
        // costs more than the model's run. The frames still go one at a time, in order.
        auto walkFrames = [silero, &samples] {
            FrameWalk frames;
            for (std::size_t start = 0; start + frameLength <= samples.size(); start += frameLength) {
                if (frames.take(silero->processNow(std::span<const float>(samples.data() + start, frameLength))))
                    break;
            }
            return frames;
        };
        auto walking = silero->isolated(std::move(walkFrames));
        const FrameWalk walked = co_await std::move(walking);
        walk = walked;
    } else {
        for (std::size_t start = 0; start + frameLength <= samples.size(); start += frameLength) {
            std::vector<float> frame(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                     samples.begin() + static_cast<std::ptrdiff_t>(start + frameLength));
            if (walk.take(co_await detector->process(std::move(frame))))
                break;
        }
    }
    if (walk.speech)
        co_return EmptyTranscriptionVerdict::speechPresent;
    const float highestProbability = walk.highestProbability;
    if (highestProbability >= speechProbabilityThreshold)
        co_return EmptyTranscriptionVerdict::speechPresent;
    co_return energyVerdict(samples);
}

} // namespace vorela
