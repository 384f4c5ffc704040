#include "Platform/ModelRuntime/model_runtime.h"
#include "VADKit/silero_vad.h"
#include "VADKit/tests/vad_test_support.h"
#include "VADKit/vad_factory.h"

#include "Foundation/fake_clock.h"
#include "Foundation/resident_code.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace VADKit {
namespace {

using testing::frameOf;

class SileroVADTest : public testing::VADModelsTest
{
protected:
    std::unique_ptr<SileroVAD> make(const char* name = "last_sample",
                                    VADConfiguration configuration = VADConfiguration::defaultConfiguration())
    {
        return std::make_unique<SileroVAD>(fdn::mainExecutor(), model(name), configuration);
    }
};

// 'S' a speech frame (0.9), '.' a silence frame (0.1), 'm' one between the thresholds (0.4).
float probabilityOf(char c)
{
    return c == 'S' ? 0.9f : c == 'm' ? 0.4f : 0.1f;
}

struct Trace
{
    // Per frame: 's' speech or '_' silence after it, and 'F' where that frame's call flushed.
    std::string states;
    std::string flushes;
};

Trace feedFrames(SileroVAD& vad, const std::string& script)
{
    Trace trace;
    for (const char c : script) {
        const auto result = vad.processNow(frameOf(probabilityOf(c)));
        EXPECT_FLOAT_EQ(result.probability, probabilityOf(c));
        trace.states += result.state == VADState::speech ? 's' : '_';
        trace.flushes += result.shouldFlush ? 'F' : '-';
    }
    return trace;
}

TEST_F(SileroVADTest, DerivedCountsFollowTheConfiguration)
{
    const auto vad = make();
    EXPECT_EQ(vad->postSpeechSilenceFrames(), 12);
    EXPECT_EQ(vad->tailPaddingSamples(), 4800);
    EXPECT_EQ(vad->ringBuffer().capacity(), 16000);
    EXPECT_EQ(vad->ringBuffer().frameBuffer.size(), 512u);
    EXPECT_EQ(vad->stateNow(), VADState::silence);
    EXPECT_EQ(vad->lastProbabilityNow(), 0.0f);
    EXPECT_EQ(VADConfiguration::defaultConfiguration(), (VADConfiguration{16000, 512, 0.5f, 0.35f, 5, 10, 300, 400}));

    VADConfiguration narrow;
    narrow.sampleRate = 8000;
    narrow.frameSize = 256;
    narrow.postSpeechSilenceMs = -50;
    const auto eight = make("last_sample", narrow);
    EXPECT_EQ(eight->postSpeechSilenceFrames(), 0);
    EXPECT_EQ(eight->tailPaddingSamples(), 2400);
    EXPECT_EQ(contextSampleCount(8000), 32);
    EXPECT_EQ(contextSampleCount(16000), 64);
}

TEST_F(SileroVADTest, ConfigurationsWithoutFiniteCountsAreRefused)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto with = [](auto change) {
        VADConfiguration c;
        change(c);
        return c;
    };
    const std::vector<std::pair<const char*, VADConfiguration>> cases{
        {"negative rate", with([](VADConfiguration& c) { c.sampleRate = -16000; })},
        {"no rate", with([nan](VADConfiguration& c) { c.sampleRate = nan; })},
        {"endless rate", with([](VADConfiguration& c) { c.sampleRate = 1e300; })},
        {"zero frame", with([](VADConfiguration& c) { c.frameSize = 0; })},
        {"huge frame", with([](VADConfiguration& c) { c.frameSize = int64_t(1) << 40; })},
        {"no padding", with([nan](VADConfiguration& c) { c.tailPaddingMs = nan; })},
        {"negative padding", with([](VADConfiguration& c) { c.tailPaddingMs = -1; })},
        {"endless silence", with([](VADConfiguration& c) { c.postSpeechSilenceMs = HUGE_VAL; })},
        {"no threshold", with([](VADConfiguration& c) { c.positiveSpeechThreshold = NAN; })},
        {"negative redemption", with([](VADConfiguration& c) { c.redemptionFrames = -1; })},
    };
    for (const auto& [what, configuration] : cases) {
        EXPECT_THROW(make("last_sample", configuration), std::invalid_argument) << what;
        EXPECT_EQ(VADFactory::createSilero(model("last_sample"), configuration), nullptr) << what;
    }
}

TEST_F(SileroVADTest, OnlyWholeFramesReachTheModel)
{
    const auto vad = make();
    vad->processNow(frameOf(0.2f));
    EXPECT_EQ(vad->processNow(std::vector<float>(511, 0.7f)), (VADProcessResult{false, VADState::silence, 0.2f}));
    EXPECT_EQ(vad->processedSampleCountNow(), 512);
    EXPECT_EQ(vad->processNow(frameOf(0.7f, 1)).probability, 0.7f);
    EXPECT_EQ(vad->processedSampleCountNow(), 1024);

    EXPECT_EQ(vad->processNow({}), (VADProcessResult{false, VADState::silence, 0.7f}));
    std::vector<float> three = frameOf(0.1f, 1536);
    three.back() = 0.3f;
    EXPECT_EQ(vad->processNow(three).probability, 0.3f);
    EXPECT_EQ(vad->processedSampleCountNow(), 1024 + 1536);
    EXPECT_EQ(vad->ringBuffer().count, 0);
}

TEST_F(SileroVADTest, SpeechAndSilenceFollowTheHysteresis)
{
    const std::string nine(9, '.');
    const std::string silence(20, '.');
    struct Case
    {
        const char* what;
        std::string script;
        std::string states;
    };
    const std::vector<Case> cases{
        {"four speech frames never enter speech", "SSSS" + silence, "____" + std::string(20, '_')},
        {"a fifth after some silence does", "SSSS..S.", "______ss"},
        {"frames between the thresholds neither count nor end", "SmSmSmSmS", "________s"},
        {"nine silence frames and one between keep speech", "SSSSS" + nine + "m" + nine + ".",
         "____s" + std::string(19, 's') + "_"},
        {"ten consecutive silence frames end it", "SSSSS" + nine + ".SSSS", "____s" + std::string(9, 's') + "_____"},
        {"a new passage needs five speech frames again", "SSSSS" + nine + ".SSSSS",
         "____s" + std::string(9, 's') + "_" + "____s"},
    };
    for (const auto& c : cases) {
        const auto vad = make();
        EXPECT_EQ(feedFrames(*vad, c.script).states, c.states) << c.what;
    }
}

TEST_F(SileroVADTest, AFlushFollowsTheHeldSilenceAfterAPassage)
{
    const std::string passage = "SSSSS" + std::string(10, '.'); // ends on its last frame
    struct Case
    {
        const char* what;
        std::string after;
        // Frames after the ending frame up to and including the first flush.
        size_t firstFlush;
        VADConfiguration configuration = VADConfiguration::defaultConfiguration();
    };
    VADConfiguration noHold;
    noHold.postSpeechSilenceMs = 0;
    const std::vector<Case> cases{
        {"silence", std::string(14, '.'), 11},
        {"between the thresholds counts like silence", "m.m.m.m.m.m.m.", 11},
        {"a speech frame restarts the countdown", "...S" + std::string(14, '.'), 4 + 11},
    };
    for (const auto& c : cases) {
        const auto vad = make("last_sample", c.configuration);
        const auto trace = feedFrames(*vad, passage + c.after);
        const size_t ending = passage.size() - 1;
        const std::string expected = std::string(ending + c.firstFlush, '-')
            + std::string(trace.flushes.size() - ending - c.firstFlush, 'F');
        EXPECT_EQ(trace.flushes, expected) << c.what;
        EXPECT_EQ(trace.states.back(), '_') << c.what;
    }
    // With no hold every silence-state frame after a speech frame is ready: the ending frame and,
    // before the passage begins, its first speech frames too.
    const auto held = make("last_sample", noHold);
    EXPECT_EQ(feedFrames(*held, passage + "...").flushes, "FFFF" + std::string(10, '-') + "FFFF");
    // Never before any speech frame.
    const auto quiet = make("last_sample", noHold);
    EXPECT_EQ(feedFrames(*quiet, std::string(30, '.')).flushes, std::string(30, '-'));
}

TEST_F(SileroVADTest, AFlushDropsTheCallsRemainingWholeFramesButKeepsAPartOne)
{
    const auto vad = make();
    feedFrames(*vad, "SSSSS" + std::string(10, '.') + std::string(10, '.'));
    const int64_t before = vad->processedSampleCountNow();
    // The first of these frames brings the hold to 0.
    const auto result = vad->processNow(frameOf(0.1f, 3 * 512 + 100));
    EXPECT_TRUE(result.shouldFlush);
    EXPECT_EQ(vad->processedSampleCountNow(), before + 512);
    EXPECT_EQ(vad->ringBuffer().count, 100);
    EXPECT_TRUE(vad->processNow(frameOf(0.1f, 412)).shouldFlush);
    vad->resetNow();
    EXPECT_FALSE(vad->processNow(frameOf(0.1f)).shouldFlush);
}

TEST_F(SileroVADTest, TrimmingKeepsUpToTheLastSpeechFrameAndItsPadding)
{
    const auto vad = make();
    EXPECT_EQ(vad->trimmedSampleCountNow(100000), 100000);
    feedFrames(*vad, "....SSSSSS" + std::string(20, '.'));
    EXPECT_EQ(vad->trimmedSampleCountNow(100000), 512 * 10 + 4800);
    EXPECT_EQ(vad->trimmedSampleCountNow(9000), 9000);
}

TEST_F(SileroVADTest, ResetStartsOverButKeepsTheLastProbability)
{
    const auto vad = make();
    feedFrames(*vad, "SSSSSS");
    vad->processNow(frameOf(0.3f, 100));
    vad->resetNow();
    EXPECT_EQ(vad->processedSampleCountNow(), 0);
    EXPECT_FLOAT_EQ(vad->lastProbabilityNow(), 0.9f);
    EXPECT_EQ(vad->stateNow(), VADState::silence);
    EXPECT_EQ(vad->ringBuffer().count, 0);
    EXPECT_EQ(vad->trimmedSampleCountNow(777), 777);
    // Five speech frames are needed again.
    EXPECT_EQ(feedFrames(*vad, "SSSSS").states, "____s");
}

TEST_F(SileroVADTest, TheRecurrentStateIsCarriedKeptOnFailureAndZeroedByReset)
{
    const auto counting = make("state_probe");
    for (float expected : {0.0f, 1.0f, 2.0f})
        EXPECT_FLOAT_EQ(counting->processNow(frameOf(0.0f)).probability, expected);
    counting->resetNow();
    EXPECT_FLOAT_EQ(counting->processNow(frameOf(0.0f)).probability, 0.0f);

    EXPECT_TRUE(counting->runsBound());

    // A next state that is not a finite 2 x 1 x 128 is not taken; the frame still counts. One of
    // another shape than the bound buffer, or none, moves the runs off the binding.
    struct Case
    {
        const char* name;
        bool staysBound;
    };
    for (const auto& [name, staysBound] :
         {Case{"nan_state", true}, Case{"small_state", false}, Case{"no_next_state", false}}) {
        const auto vad = make(name);
        EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.6f)).probability, 0.6f) << name;
        EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.7f)).probability, 0.7f) << name;
        EXPECT_EQ(vad->processedSampleCountNow(), 1024) << name;
        EXPECT_EQ(vad->runsBound(), staysBound) << name;
    }
}

TEST_F(SileroVADTest, EachFrameFollowsTheLastSamplesOfTheOneBefore)
{
    const auto vad = make("first_sample");
    std::vector<float> first(512);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<float>(i) / 1000;
    EXPECT_FLOAT_EQ(vad->processNow(first).probability, 0.0f);
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.9f)).probability, 0.448f);
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.2f)).probability, 0.9f);
    vad->resetNow();
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.2f)).probability, 0.0f);
}

TEST_F(SileroVADTest, TheRateReachesTheModelAsOneInteger)
{
    const auto vad = make("rate_probe");
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.0f)).probability, 0.16f);
}

TEST_F(SileroVADTest, FailedRunsAreSkippedWithoutAnyChange)
{
    for (const char* name : {"nan_output", "empty_output"}) {
        const auto vad = make(name);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(vad->processNow(frameOf(0.9f, 700)), (VADProcessResult{false, VADState::silence, 0.0f})) << name;
        EXPECT_EQ(vad->processedSampleCountNow(), 0) << name;
        EXPECT_EQ(vad->ringBuffer().count, 8 * 700 % 512) << name;
    }
}

TEST_F(SileroVADTest, SamplesThatAreNoNumbersAreHeardAsSilence)
{
    const auto vad = make();
    feedFrames(*vad, "SSSSS");
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        const auto result = vad->processNow(frameOf(bad));
        EXPECT_EQ(result.probability, 0.0f);
    }
    EXPECT_EQ(vad->processedSampleCountNow(), 8 * 512);
    const auto counting = make("state_probe");
    counting->processNow(frameOf(NAN));
    EXPECT_FLOAT_EQ(counting->processNow(frameOf(NAN)).probability, 1.0f);
}

TEST_F(SileroVADTest, ModelsThatDoNotFitAreRefusedClearly)
{
    struct Case
    {
        const char* name;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"absent", "no model file"},
        {"garbage", ""},
        {"no_state", "it has no input \"state\""},
        {"renamed_output", "it has no output \"output\""},
        {"integer_output", "its output \"output\" holds int64, not float32"},
        {"small_state_input", "its input \"state\" is not 2 x 1 x 128"},
        {"frame_without_context", "its input \"input\" takes no frame of 576 samples"},
    };
    for (const auto& c : cases) {
        try {
            make(c.name);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const ModelRuntime::ModelRuntimeError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << c.name << ": " << e.what();
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(VADFactory::createSilero(model(c.name)), nullptr) << c.name;
    }
}

} // namespace
} // namespace VADKit

namespace VADKit {
namespace {

using namespace std::chrono_literals;

class SileroVADIdleReleaseTest : public testing::VADModelsTest
{
protected:
    std::unique_ptr<SileroVAD> make(const QString& modelURL)
    {
        return std::make_unique<SileroVAD>(fdn::mainExecutor(), modelURL, VADConfiguration::defaultConfiguration(),
                                           ModelIdleRelease{&clock, 30s});
    }
    void pass(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    fdn::FakeClock clock;
};

TEST_F(SileroVADIdleReleaseTest, TheModelGoesAfterTheIdleTimeAndTheNextFrameOpensItWithNothingLost)
{
    // The probe answers how many frames its recurrent state has seen.
    const auto vad = make(model("state_probe"));
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.0f)).probability, 0.0f);
    pass(20s);
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.0f)).probability, 1.0f);
    pass(20s);
    EXPECT_TRUE(vad->holdsModel()) << "40 s after the first frame, but only 20 s after the last";
    pass(10s);
    EXPECT_FALSE(vad->holdsModel());

    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.0f)).probability, 2.0f);
    EXPECT_TRUE(vad->holdsModel());
    EXPECT_TRUE(vad->runsBound());
    EXPECT_EQ(vad->processedSampleCountNow(), 3 * 512);
}

// The model went for having been unused: the program's code, untouched as long, goes with it and
// not a wait later.
TEST_F(SileroVADIdleReleaseTest, TheModelsReleaseLetsTheResidentCodeGoAtOnce)
{
    fdn::FakeClock codeClock;
    int codeReleases = 0;
    const fdn::QuietCodeRelease quiet(
        {{&codeClock, 30s}, [] { return true; }, [&](std::size_t, std::chrono::nanoseconds) { ++codeReleases; }});
    const auto vad = make(model("last_sample"));
    vad->processNow(frameOf(0.9f));
    pass(30s);
    ASSERT_FALSE(vad->holdsModel());
    fdn::testing::runUntilIdle(codeClock);
    EXPECT_EQ(codeReleases, 1);
}

TEST_F(SileroVADIdleReleaseTest, AFrameQueuedWhenTheReleaseIsDueKeepsTheModel)
{
    const auto vad = make(model("last_sample"));
    vad->processNow(frameOf(0.9f));
    fdn::testing::runUntilIdle(clock);
    // Queued before the wait wakes: it runs first and moves the end on.
    std::optional<VADProcessResult> heard;
    fdn::mainExecutor().post([&] { heard = vad->processNow(frameOf(0.8f)); });
    clock.advance(30s);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(heard);
    EXPECT_FLOAT_EQ(heard->probability, 0.8f);
    EXPECT_TRUE(vad->holdsModel());
    pass(30s);
    EXPECT_FALSE(vad->holdsModel());
}

TEST_F(SileroVADIdleReleaseTest, AModelThatCannotBeOpenedAgainIsReportedAndItsFramesSkippedAsFailedRuns)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("vad.onnx"));
    ASSERT_TRUE(QFile::copy(model("last_sample"), copy));
    const auto vad = make(copy);
    ASSERT_TRUE(vad->prepareNow());
    pass(30s);
    ASSERT_FALSE(vad->holdsModel());
    ASSERT_TRUE(QFile::remove(copy));

    EXPECT_FALSE(vad->prepareNow());
    vad->processNow(frameOf(0.9f, 700));
    EXPECT_EQ(vad->processedSampleCountNow(), 0);
    EXPECT_EQ(vad->ringBuffer().count, 700 - 512);

    ASSERT_TRUE(QFile::copy(model("last_sample"), copy));
    EXPECT_TRUE(vad->prepareNow());
    EXPECT_FLOAT_EQ(vad->processNow(frameOf(0.9f)).probability, 0.9f);
    EXPECT_EQ(vad->processedSampleCountNow(), 512);
}

} // namespace
} // namespace VADKit
