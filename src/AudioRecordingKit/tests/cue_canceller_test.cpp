// The start cue taken out of captured audio: speech-like sound with the cue mixed in at a known
// place and level (the cue computed from its tones at the capture's rate, not by the canceller's
// own resampling).
#include "AudioRecordingKit/cue_canceller.h"
#include "AudioRecordingKit/sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace AudioRecordingKit {
namespace {

constexpr double rate = 16000;
constexpr double cueRate = 44100;

// Two soft-edged tones, as the program's start cue.
double cueAt(double t)
{
    const auto tone = [](double at, double frequency, double seconds) {
        if (at < 0 || at >= seconds)
            return 0.0;
        const double envelope = std::min({1.0, at / 0.006, (seconds - at) / 0.006});
        return 0.45 * envelope * std::sin(2 * std::numbers::pi * frequency * at);
    };
    return tone(t, 660, 0.07) + tone(t - 0.085, 990, 0.09);
}

CueWaveform cueWaveform()
{
    CueWaveform cue{{}, cueRate};
    for (int i = 0; i < int(0.175 * cueRate); ++i)
        cue.samples.push_back(float(cueAt(i / cueRate)));
    return cue;
}

// Voiced sound: harmonics of a gliding pitch shaped by two formants, in syllables of 0.25 s.
std::vector<double> speechLike(double seconds, double firstFormant = 700, double secondFormant = 1200,
                               double level = 0.5)
{
    std::vector<double> out(std::size_t(seconds * rate));
    double phase = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) / rate;
        const double pitch = 120 + 40 * std::sin(2 * std::numbers::pi * 1.3 * t);
        phase += 2 * std::numbers::pi * pitch / rate;
        double sum = 0;
        for (int h = 1; h * pitch < 4000; ++h) {
            const double f = h * pitch;
            const double formants = 1 / (1 + std::pow((f - firstFormant) / 150, 2))
                + 0.5 / (1 + std::pow((f - secondFormant) / 200, 2));
            sum += formants * std::sin(h * phase) / h;
        }
        const double syllable = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * t);
        out[n] = level * syllable * sum;
    }
    return out;
}

QByteArray pcmOf(const std::vector<double>& samples)
{
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
    for (std::size_t n = 0; n < samples.size(); ++n)
        out[n] = std::int16_t(std::clamp(std::lround(samples[n] * 32767), -32768L, 32767L));
    return pcm;
}

// Mean square over [from, from + count) of a − b.
double errorEnergy(const QByteArray& a, const std::vector<double>& b, std::size_t from, std::size_t count)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(a.constData());
    double sum = 0;
    for (std::size_t n = from; n < from + count; ++n)
        sum += std::pow(samples[n] / 32767.0 - b[n], 2);
    return sum / double(count);
}

constexpr std::size_t cueLength = std::size_t(0.175 * rate);

struct Placed
{
    double start;
    double gain;
};

class CueCancellerTest : public ::testing::TestWithParam<Placed>
{
};

TEST_P(CueCancellerTest, TheCueIsTakenOutAndTheSpeechBeneathItStays)
{
    const auto [start, gain] = GetParam();
    const std::vector<double> speech = speechLike(1.0);
    std::vector<double> heard = speech;
    for (std::size_t n = 0; n < heard.size(); ++n)
        heard[n] += gain * cueAt(double(n) / rate - start);
    QByteArray pcm = pcmOf(heard);

    // The window reaches 0.25 s either side of where the cue was expected.
    const auto expected = std::int64_t(0.3 * rate);
    const CueCancellation result = cancelCue(
        pcm, rate, cueWaveform(), std::min<std::int64_t>(expected - 4000, start * rate - 100), expected + 4000);

    ASSERT_EQ(result.outcome, CueCancellation::Outcome::subtracted) << result.presence << ' ' << result.rival;
    EXPECT_NEAR(result.gain, gain, 0.05 * gain);
    EXPECT_EQ(pcm.size(), qsizetype(2 * heard.size())) << "nothing is cut";
    const auto from = std::size_t(std::max(start, 0.0) * rate);
    double cueEnergy = 0;
    for (std::size_t n = from; n < from + cueLength; ++n)
        cueEnergy += std::pow(gain * cueAt(double(n) / rate - start), 2);
    cueEnergy /= double(cueLength);
    // What is left differs from the speech by less than 1/100 of the cue's energy (20 dB).
    EXPECT_LT(errorEnergy(pcm, speech, from, cueLength), 0.01 * cueEnergy);
}

INSTANTIATE_TEST_SUITE_P(Placements, CueCancellerTest,
                         ::testing::Values(Placed{0.3, 1.0}, Placed{0.1237, 0.8}, Placed{0.5419, 0.3},
                                           // Begun before the capture, its first tone's onset lost.
                                           Placed{-0.0043, 1.0}, Placed{-0.0137, 0.9}));

// Under speech 15 dB louder the speech, not the cue's edges, decides which repeat of the tones
// matches best, and part of the speech resembles the cue: what is left is still much nearer the
// speech than the cue left in (a quarter of its energy) or the span cut (a tenth of the speech's).
TEST(CueCancellerTest, AFaintCueUnderLoudSpeechIsTakenOutRatherThanCut)
{
    const std::vector<double> speech = speechLike(1.0);
    std::vector<double> heard = speech;
    for (std::size_t n = 0; n < heard.size(); ++n)
        heard[n] += 0.15 * cueAt(double(n) / rate - 0.31234);
    QByteArray pcm = pcmOf(heard);

    const CueCancellation result = cancelCue(pcm, rate, cueWaveform(), 800, 8800);

    ASSERT_EQ(result.outcome, CueCancellation::Outcome::subtracted) << result.presence << ' ' << result.rival;
    const auto from = std::size_t(0.31234 * rate);
    double speechEnergy = 0;
    double cueEnergy = 0;
    for (std::size_t n = from; n < from + cueLength; ++n) {
        speechEnergy += speech[n] * speech[n];
        cueEnergy += std::pow(heard[n] - speech[n], 2);
    }
    const double error = errorEnergy(pcm, speech, from, cueLength) * double(cueLength);
    EXPECT_LT(error, 0.25 * cueEnergy);
    EXPECT_LT(error, 0.1 * speechEnergy);
}

// On the test desktop the cue is mixed in at full level and begins 3-15 ms before the capture's
// first sample, over a vowel whose formants lie on its tones. A repeat of the tones 3 ms away then
// explains about as much as the true place, wherever that is in the stretch: the cue is taken out
// at every one of them.
TEST(CueCancellerClippedTest, ACueBegunBeforeTheCaptureIsTakenOutWhereverItBegan)
{
    const std::vector<double> speech = speechLike(1.0, 650, 990, 0.15);
    std::string failures;
    for (double start = -0.015; start <= -0.003; start += 0.00023) {
        QByteArray pcm = pcmOf(speech);
        auto* samples = reinterpret_cast<std::int16_t*>(pcm.data());
        double cueEnergy = 0;
        for (std::size_t n = 0; n < cueLength; ++n) {
            const double sound = cueAt(double(n) / rate - start);
            samples[n] = std::int16_t(std::lround(std::clamp((speech[n] + sound) * 32767, -32768.0, 32767.0)));
            cueEnergy += sound * sound;
        }
        const CueCancellation result = cancelCue(pcm, rate, cueWaveform(), -1000, 1000);
        const double error = errorEnergy(pcm, speech, 0, cueLength) / (cueEnergy / double(cueLength));
        if (result.outcome != CueCancellation::Outcome::subtracted || error > 0.01)
            failures += std::to_string(start * 1000) + " ms: outcome " + std::to_string(int(result.outcome)) + ", left "
                + std::to_string(error) + " of the cue, taken at " + std::to_string(result.offset) + " for "
                + std::to_string(start * rate) + "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures;
}

// The capture converts from the sound server's rate, and a stream that began while the cue
// sounded starts with the converter's answer to that sudden start (about half the cue's value,
// ringing for a few samples), which no copy of the cue holds. Left in, it is a click at the head
// of the recording, where the first word begins.
TEST(CueCancellerClippedTest, ACueBegunBeforeAConvertedCaptureLeavesNoClickAtItsHead)
{
    const CueWaveform cue = cueWaveform();
    for (const double start : {-0.003, -0.005, -0.01}) {
        std::vector<std::int16_t> heard(std::size_t(cueRate), 0);
        const auto skipped = std::size_t(std::lround(-start * cueRate));
        for (std::size_t n = skipped; n < cue.samples.size(); ++n)
            heard[n - skipped] = std::int16_t(std::lround(cue.samples[n] * 32767));
        SampleRateConverter converter(1, cueRate, rate);
        const std::vector<float> converted = converter.convert(heard);
        QByteArray pcm = pcmOf(std::vector<double>(converted.begin(), converted.end()));
        const CueCancellation result = cancelCue(pcm, rate, cue, -1000, 1000);
        ASSERT_EQ(result.outcome, CueCancellation::Outcome::subtracted) << start;
        const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.constData());
        double peak = 0;
        for (std::size_t n = 0; n < std::size_t(0.005 * rate); ++n)
            peak = std::max(peak, std::fabs(samples[n] / 32767.0));
        EXPECT_LT(peak, 0.02) << "a click at the head with the cue begun " << -start * 1000 << " ms before";
        double cueEnergy = 0;
        for (std::size_t n = 0; n < cueLength; ++n)
            cueEnergy += std::pow(converted[n], 2);
        EXPECT_LT(errorEnergy(pcm, std::vector<double>(cueLength, 0.0), 0, cueLength) / (cueEnergy / double(cueLength)),
                  0.01)
            << start;
    }
}

// A word that opens with a stop ("can"): a short, quiet burst, then the vowel, loud over the cue's
// end. On the test desktop the cue, at full level, began 3 ms after such a burst, inside the
// capture: the cue's own onset then shows where it lies, and nothing of it may be left over the
// burst, which is all the recogniser has to tell "can" from "and".
TEST(CueCancellerOnsetTest, ACueBegunJustAfterAWordsFirstSoundLeavesThatSoundAlone)
{
    constexpr double onset = 0.05;
    constexpr double burstSeconds = 0.02;
    const std::vector<double> vowel = speechLike(1.0, 650, 990, 0.4);
    std::vector<double> speech(vowel.size(), 0.0);
    std::uint32_t noise = 12345;
    for (std::size_t n = std::size_t(onset * rate); n < speech.size(); ++n) {
        const double t = double(n) / rate - onset;
        noise = noise * 1664525u + 1013904223u;
        const double burst = t < burstSeconds ? 0.03 * (double(noise >> 8) / double(1u << 24) - 0.5) : 0.0;
        speech[n] = burst + std::min(1.0, std::max(0.0, t - burstSeconds) / 0.01) * vowel[n];
    }
    const auto burstFrom = std::size_t(onset * rate);
    const auto burstCount = std::size_t(burstSeconds * rate);
    double burstEnergy = 0;
    for (std::size_t n = burstFrom; n < burstFrom + burstCount; ++n)
        burstEnergy += speech[n] * speech[n];
    burstEnergy /= double(burstCount);

    std::string failures;
    for (const double after : {0.002, 0.003, 0.0031, 0.0047, 0.006, 0.0085}) {
        const double start = onset + after;
        std::vector<double> heard = speech;
        for (std::size_t n = 0; n < heard.size(); ++n)
            heard[n] += cueAt(double(n) / rate - start);
        QByteArray pcm = pcmOf(heard);
        const CueCancellation result = cancelCue(pcm, rate, cueWaveform(), -1000, 4000);
        // What is left over the burst differs from it by less than a tenth of its energy (10 dB).
        const double error = errorEnergy(pcm, speech, burstFrom, burstCount) / burstEnergy;
        if (result.outcome != CueCancellation::Outcome::subtracted || error > 0.1)
            failures += std::to_string(after * 1000) + " ms after the onset: outcome "
                + std::to_string(int(result.outcome)) + ", error " + std::to_string(error) + " of the burst, rival "
                + std::to_string(result.rival) + "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures;
}

TEST(CueCancellerFallbackTest, WithoutTheCueNothingIsSubtracted)
{
    const std::vector<double> speech = speechLike(1.0);
    QByteArray pcm = pcmOf(speech);
    const QByteArray before = pcm;

    const CueCancellation result = cancelCue(pcm, rate, cueWaveform(), 800, 8800);

    EXPECT_EQ(result.outcome, CueCancellation::Outcome::absent) << result.presence;
    EXPECT_EQ(pcm, before);
}

// What the microphone hears of the cue through a room or a speaker: not the cue times a gain.
struct Colouring
{
    std::string name;
    std::function<double(double t)> heard;
};

class CueColouringTest : public ::testing::TestWithParam<Colouring>
{
};

TEST_P(CueColouringTest, ACueThatDoesNotCancelIsLeftForTheCut)
{
    const std::vector<double> speech = speechLike(1.0);
    std::vector<double> heard = speech;
    for (std::size_t n = 0; n < heard.size(); ++n)
        heard[n] += GetParam().heard(double(n) / rate - 0.3);
    QByteArray pcm = pcmOf(heard);
    const QByteArray before = pcm;

    const CueCancellation result = cancelCue(pcm, rate, cueWaveform(), 800, 8800);

    EXPECT_EQ(result.outcome, CueCancellation::Outcome::notCancelled) << result.leftover << ' ' << result.rival;
    EXPECT_EQ(pcm, before);
}

const Colouring colourings[] = {
    {"echo", [](double at) { return 0.7 * cueAt(at) + 0.7 * cueAt(at - 0.0113); }},
    // A speaker's two paths a third of a millisecond apart.
    {"bandPass", [](double at) { return 0.8 * cueAt(at) - 0.8 * cueAt(at - 0.00033); }},
    {"tonesOutOfStep", [](double at) { return cueAt(at) + 0.5 * cueAt(at + 0.0004); }},
};

std::string colouringName(const ::testing::TestParamInfo<Colouring>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Colourings, CueColouringTest, ::testing::ValuesIn(colourings), colouringName);

TEST(CueCancellerFallbackTest, AWindowOutsideTheAudioIsOutOfReach)
{
    QByteArray pcm = pcmOf(speechLike(0.2));
    EXPECT_EQ(cancelCue(pcm, rate, cueWaveform(), 2000, 4000).outcome, CueCancellation::Outcome::outOfReach);
}

} // namespace
} // namespace AudioRecordingKit
