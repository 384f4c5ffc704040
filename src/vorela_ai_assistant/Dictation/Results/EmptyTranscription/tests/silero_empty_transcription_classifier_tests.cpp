#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"
#include "Dictation/Results/EmptyTranscription/saved_chunk_speech.h"

#include "Dictation/Input/Recording/testing/test_speech.h"

#include "Foundation/testing/run.h"
#include "Foundation/thread_pool.h"
#include "VADKit/voice_activity_detector.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

namespace vorela {
namespace {

using Verdict = EmptyTranscriptionVerdict;
using fdn::testing::runTask;

// The recorder's form: a canonical 44-byte header, then the samples.
QByteArray wavOf(const std::vector<std::int16_t>& samples)
{
    QByteArray wav(44, '\0');
    wav.replace(0, 4, "RIFF");
    wav.replace(8, 8, "WAVEfmt ");
    wav.replace(36, 4, "data");
    for (std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        wav.append(static_cast<char>(value & 0xff));
        wav.append(static_cast<char>(value >> 8));
    }
    return wav;
}

std::vector<std::int16_t> tone(double seconds, double amplitude, double hertz)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * M_PI * hertz * double(i) / 16000)));
    return samples;
}

std::vector<std::int16_t> lowNoise(double seconds)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (auto& sample : samples)
        sample = static_cast<std::int16_t>(std::lround(noise(random)));
    return samples;
}

// Spoken by flite, as 16 kHz mono 16-bit samples.
std::vector<std::int16_t> fliteSpeech(const QString& text, QString* error)
{
    QTemporaryDir folder;
    const auto utterance = dictation_testing::makeUtterance(text, folder.path(), error);
    if (!utterance)
        return {};
    // Back to the recorder's 16-bit values (the utterance holds each one / 32767).
    std::vector<std::int16_t> samples;
    samples.reserve(utterance->samples.size());
    for (float sample : utterance->samples)
        samples.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0f)));
    if (samples.empty())
        *error = QStringLiteral("flite's file holds no samples");
    return samples;
}

// Answers a scripted result per frame (then silence at probability 0) a moment later, as the
// detector's own thread would, and keeps every frame it was handed.
class ScriptedDetector final : public VADKit::VoiceActivityDetector
{
public:
    explicit ScriptedDetector(std::vector<VADKit::VADProcessResult> answers) : answers(std::move(answers)) {}

    QCoro::Task<VADKit::VADState> state() override { co_return VADKit::VADState::silence; }
    QCoro::Task<int64_t> processedSampleCount() override { co_return 0; }
    QCoro::Task<float> lastProbability() override { co_return 0.0f; }
    QCoro::Task<void> reset() override { co_return; }
    QCoro::Task<VADKit::VADProcessResult> process(std::vector<float> samples) override
    {
        ++inFlight;
        overlapped = overlapped || inFlight > 1;
        frames.push_back(std::move(samples));
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        --inFlight;
        const std::size_t index = frames.size() - 1;
        co_return index < answers.size() ? answers[index] : VADKit::VADProcessResult{};
    }

    std::vector<VADKit::VADProcessResult> answers;
    std::vector<std::vector<float>> frames;
    int inFlight = 0;
    bool overlapped = false;
};

VADKit::VADProcessResult silenceAt(float probability)
{
    return {false, VADKit::VADState::silence, probability};
}

VADKit::VADProcessResult speech()
{
    return {false, VADKit::VADState::speech, 0.9f};
}

// Hands out `detector` and watches that it is let go.
struct Scripted
{
    explicit Scripted(std::vector<VADKit::VADProcessResult> answers)
        : detector(std::make_shared<ScriptedDetector>(std::move(answers)))
    {
    }

    SileroEmptyTranscriptionClassifier classifier()
    {
        return SileroEmptyTranscriptionClassifier(
            [this]() -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
                ++makes;
                handedOut = detector;
                auto given = std::move(detector);
                co_return given;
            });
    }

    bool released()
    {
        fdn::waitForThreadPoolIdle();
        return handedOut.expired();
    }

    std::shared_ptr<ScriptedDetector> detector;
    std::weak_ptr<ScriptedDetector> handedOut;
    int makes = 0;
};

Verdict classify(EmptyTranscriptionClassifying& classifier, const QByteArray& audio, double rate = 16000.0,
                 int channels = 1)
{
    return runTask(classifier.classify(audio, rate, channels));
}

TEST(EmptyTranscriptionVerdictTest, EachVerdictHasItsReasonText)
{
    const std::vector<std::pair<Verdict, const char*>> cases = {
        {Verdict::noAudio, "no_audio"},
        {Verdict::silentAudio, "silent_audio"},
        {Verdict::noSpeech, "no_speech"},
        {Verdict::speechPresent, "empty_transcription"},
        {Verdict::unsupportedFormat, "unsupported_format"},
    };
    for (const auto& [verdict, text] : cases)
        EXPECT_EQ(reason(verdict), QLatin1String(text));
}

TEST(PcmSamplesTest, SkipsTheHeaderAndScalesLittleEndianSamples)
{
    QByteArray audio(44, 'x');
    // 1, -1 (0xffff), the lowest, the highest, then a trailing odd byte.
    audio.append(QByteArray::fromHex("0100ffff0080ff7f01"));
    const std::vector<float> samples = SileroEmptyTranscriptionClassifier::pcmSamples(audio);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FLOAT_EQ(samples[0], 1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(samples[1], -1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(samples[2], -1.0f);
    EXPECT_FLOAT_EQ(samples[3], 32767.0f / 32768.0f);
    EXPECT_TRUE(SileroEmptyTranscriptionClassifier::pcmSamples(QByteArray(44, '\0')).empty());
}

// What is decided before any detector is asked for.
TEST(SileroEmptyTranscriptionClassifierTest, BadInputMapsToAVerdictWithoutADetector)
{
    const QByteArray oneSecond = wavOf(tone(1, 0.3, 200));
    struct Case
    {
        const char* name;
        QByteArray audio;
        double rate;
        int channels;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 16000.0, 1, Verdict::noAudio},
        {"a truncated header", oneSecond.left(30), 16000.0, 1, Verdict::noAudio},
        {"the header alone", oneSecond.left(44), 16000.0, 1, Verdict::noAudio},
        {"no complete sample", oneSecond.left(45), 16000.0, 1, Verdict::noAudio},
        {"the header alone at another rate", oneSecond.left(44), 44100.0, 1, Verdict::noAudio},
        {"44.1 kHz", oneSecond, 44100.0, 1, Verdict::unsupportedFormat},
        {"just off 16 kHz", oneSecond, 16000.5, 1, Verdict::unsupportedFormat},
        {"a NaN rate", oneSecond, std::numeric_limits<double>::quiet_NaN(), 1, Verdict::unsupportedFormat},
        {"stereo", oneSecond, 16000.0, 2, Verdict::unsupportedFormat},
        {"no channels", oneSecond, 16000.0, 0, Verdict::unsupportedFormat},
    };
    for (const Case& c : cases) {
        Scripted scripted({speech()});
        auto classifier = scripted.classifier();
        EXPECT_EQ(classify(classifier, c.audio, c.rate, c.channels), c.expected) << c.name;
        EXPECT_EQ(scripted.makes, 0) << c.name;
    }
}

TEST(SileroEmptyTranscriptionClassifierTest, WithoutADetectorSpeechIsAssumed)
{
    int makes = 0;
    SileroEmptyTranscriptionClassifier classifier([&]() -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
        ++makes;
        co_return std::shared_ptr<VADKit::VoiceActivityDetector>{};
    });
    EXPECT_EQ(classify(classifier, wavOf(std::vector<std::int16_t>(16000, 0))), Verdict::speechPresent);
    EXPECT_EQ(makes, 1);
}

// The frames are judged in order, one at a time; speech ends the walk, a probability of 0.5 or
// more counts as speech, else the energy of every sample decides.
TEST(SileroEmptyTranscriptionClassifierTest, WalksTheFramesAndFallsBackOnEnergy)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<std::int16_t> samples;
        std::vector<VADKit::VADProcessResult> answers;
        Verdict expected;
        std::size_t framesExamined;
    };
    const std::vector<std::int16_t> quiet = tone(0.2, 0.01, 300); // 3200 samples: 6 frames and 128 more
    const auto oneUnitIn = [](std::size_t count) {
        std::vector<std::int16_t> samples(count, 0);
        samples[count / 2] = 1;
        return samples;
    };
    std::vector<std::int16_t> zerosThenLoudTail(512 * 3, 0);
    zerosThenLoudTail.insert(zerosThenLoudTail.end(), 100, 20000);
    const std::vector<Case> cases = {
        {"speech in the second frame", quiet, {silenceAt(0.1f), speech(), silenceAt(0.1f)}, Verdict::speechPresent, 2},
        {"a likely frame without the speech state",
         quiet,
         {silenceAt(0.2f), silenceAt(0.5f)},
         Verdict::speechPresent,
         6},
        {"just below the threshold", quiet, {silenceAt(0.49f), silenceAt(0.3f)}, Verdict::noSpeech, 6},
        {"a NaN probability is passed over", quiet, {silenceAt(nan), silenceAt(0.2f)}, Verdict::noSpeech, 6},
        {"digital silence", std::vector<std::int16_t>(512 * 4, 0), {}, Verdict::silentAudio, 4},
        {"one unit in 2048 samples is still silence", oneUnitIn(2048), {}, Verdict::silentAudio, 4},
        {"one unit in 512 samples is sound", oneUnitIn(512), {}, Verdict::noSpeech, 1},
        {"the partial frame counts for energy only", zerosThenLoudTail, {}, Verdict::noSpeech, 3},
        {"shorter than a frame, silent", std::vector<std::int16_t>(511, 0), {speech()}, Verdict::silentAudio, 0},
        {"shorter than a frame, sound", tone(0.03, 0.2, 300), {speech()}, Verdict::noSpeech, 0},
    };
    for (const Case& c : cases) {
        Scripted scripted(c.answers);
        auto classifier = scripted.classifier();
        const std::shared_ptr<ScriptedDetector> detector = scripted.detector;
        EXPECT_EQ(classify(classifier, wavOf(c.samples)), c.expected) << c.name;
        ASSERT_EQ(detector->frames.size(), c.framesExamined) << c.name;
        EXPECT_FALSE(detector->overlapped) << c.name;
        for (std::size_t k = 0; k < detector->frames.size(); ++k) {
            ASSERT_EQ(detector->frames[k].size(), 512u) << c.name;
            EXPECT_EQ(detector->frames[k].front(), float(c.samples[512 * k]) / 32768.0f) << c.name << " frame " << k;
            EXPECT_EQ(detector->frames[k].back(), float(c.samples[512 * k + 511]) / 32768.0f)
                << c.name << " frame " << k;
        }
    }
}

TEST(SileroEmptyTranscriptionClassifierTest, EveryClassificationHasItsOwnDetectorAndLetsItGo)
{
    const std::vector<std::pair<std::vector<VADKit::VADProcessResult>, Verdict>> paths = {
        {{speech()}, Verdict::speechPresent},
        {{silenceAt(0.7f)}, Verdict::speechPresent},
        {{}, Verdict::noSpeech},
    };
    for (const auto& [answers, expected] : paths) {
        Scripted scripted(answers);
        auto classifier = scripted.classifier();
        EXPECT_EQ(classify(classifier, wavOf(tone(0.5, 0.1, 300))), expected);
        EXPECT_EQ(scripted.makes, 1);
        EXPECT_TRUE(scripted.released());
    }
    Scripted shortAudio({});
    auto classifier = shortAudio.classifier();
    EXPECT_EQ(classify(classifier, wavOf(tone(0.01, 0.1, 300))), Verdict::noSpeech);
    EXPECT_TRUE(shortAudio.released());
}

// The shipped model.
class ShippedModelClassifierTest : public ::testing::Test
{
protected:
    SileroEmptyTranscriptionClassifier classifier;
};

TEST_F(ShippedModelClassifierTest, TheModelLoads)
{
    EXPECT_NE(runTask(SileroEmptyTranscriptionClassifier::makeShippedDetector()), nullptr)
        << "VADKit_VADKit.bundle/silero_vad.onnx beside the test program";
}

TEST_F(ShippedModelClassifierTest, HearsSpokenWords)
{
    QString error;
    std::vector<std::int16_t> samples = fliteSpeech(QStringLiteral("Please send the quarterly report to the team."),
                                                    &error);
    ASSERT_FALSE(samples.empty()) << error.toStdString();
    const QByteArray audio = wavOf(samples);
    EXPECT_EQ(classify(classifier, audio), Verdict::speechPresent);
    // A recording cut inside a sample still holds its speech.
    EXPECT_EQ(classify(classifier, audio + QByteArray(1, '\x7f')), Verdict::speechPresent);
    // The format comes from the arguments, whatever the bytes hold.
    EXPECT_EQ(classify(classifier, audio, 48000.0, 1), Verdict::unsupportedFormat);
}

TEST_F(ShippedModelClassifierTest, TellsSilenceFromSoundWithoutSpeech)
{
    struct Case
    {
        const char* name;
        std::vector<std::int16_t> samples;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {"zeros", std::vector<std::int16_t>(16000 * 2, 0), Verdict::silentAudio},
        {"a quiet tone", tone(2, 0.01, 440), Verdict::noSpeech},
        {"low noise", lowNoise(2), Verdict::noSpeech},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify(classifier, wavOf(c.samples)), c.expected) << c.name;
}

// A quiet microphone's saved chunks: the replay after a failed cloud recognition asks the detector
// about audio under the loudness floor, and it must hear quiet speech there and nothing else.
TEST_F(ShippedModelClassifierTest, SavedChunksOfQuietSpeechAreHeardAsSpeech)
{
    QString error;
    std::vector<std::int16_t> speech = fliteSpeech(QStringLiteral("Please send the quarterly report to the team."),
                                                   &error);
    ASSERT_FALSE(speech.empty()) << error.toStdString();
    // The level of the dictation that was lost: -46.6 dBFS, under the -45 dBFS floor.
    double sum = 0;
    for (const std::int16_t sample : speech)
        sum += double(sample) * double(sample);
    const double gain = 32768.0 * std::pow(10.0, -46.6 / 20.0) / std::sqrt(sum / double(speech.size()));
    for (std::int16_t& sample : speech)
        sample = static_cast<std::int16_t>(std::lround(double(sample) * gain));
    struct Case
    {
        const char* name;
        std::optional<QByteArray> file;
        double sampleRate;
        bool speech;
    };
    const std::vector<Case> cases = {
        {"quiet speech", wavOf(speech), 16000.0, true},
        {"low noise", wavOf(lowNoise(2)), 16000.0, false},
        {"zeros", wavOf(std::vector<std::int16_t>(16000, 0)), 16000.0, false},
        {"another format", wavOf(speech), 48000.0, false},
        {"no file", std::nullopt, 16000.0, false},
    };
    QTemporaryDir folder;
    const ChunkSpeechDetecting detect = savedChunkSpeechDetector(
        std::make_shared<SileroEmptyTranscriptionClassifier>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationChunkInfo chunk;
        chunk.audioFilePath = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        chunk.sampleRate = c.sampleRate;
        chunk.channels = 1;
        if (c.file) {
            QFile file(*chunk.audioFilePath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        EXPECT_EQ(runTask(detect(chunk)), c.speech);
    }
}

} // namespace
} // namespace vorela
