// The real decoder's idle release: given back once nothing used it for the idle time, loaded again
// by the next use, and kept while uses follow each other closer than that. Its streamed
// utterances: one recognition takes the decoder from them, a stop ends them.
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/fake_clock.h"
#include "Foundation/resident_code.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

namespace sr = Platform::SpeechRecognition;
using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::waitUntil;

class PocketSphinxIdleReleaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sr::PocketSphinxModel::installedUsEnglish().missingPart().isEmpty())
            << "pocketsphinx-en-us is missing (scripts/bootstrap installs it)";
    }
    static std::shared_ptr<sr::SpeechRecognizing> recognizer(std::chrono::milliseconds idle)
    {
        return sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish(), idle);
    }
    // Half a second of silence: a recognition that ends with no words.
    static std::vector<std::int16_t> silence() { return std::vector<std::int16_t>(8000, 0); }
};

TEST_F(PocketSphinxIdleReleaseTest, TheDecoderIsGivenBackWhenIdleAndLoadedAgainByTheNextRecognition)
{
    auto decoder = recognizer(300ms);
    EXPECT_FALSE(sr::holdsLoadedDecoder(*decoder)) << "nothing loads before the first use";

    ASSERT_EQ(runTask(decoder->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    EXPECT_TRUE(sr::holdsLoadedDecoder(*decoder));
    EXPECT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));

    const sr::RecognitionOutcome again = runTask(decoder->recognize(silence(), {}), {20s});
    EXPECT_EQ(again.status, sr::RecognitionOutcome::Status::recognized) << again.detail.toStdString();
    EXPECT_EQ(again.samplesFed, 8000);
    EXPECT_TRUE(sr::holdsLoadedDecoder(*decoder));
    EXPECT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));
}

// Given back for having gone unused, the decoder takes the program's code with it: the code's own
// wait (a clock that never moves here) is not waited for again.
TEST_F(PocketSphinxIdleReleaseTest, TheIdleDecodersReleaseLetsTheResidentCodeGoAtOnce)
{
    fdn::FakeClock codeClock;
    int codeReleases = 0;
    const fdn::QuietCodeRelease quiet(
        {{&codeClock, 30s}, [] { return true; }, [&](std::size_t, std::chrono::nanoseconds) { ++codeReleases; }});
    auto decoder = recognizer(300ms);
    ASSERT_EQ(runTask(decoder->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return codeReleases == 1; }, 5s));
}

TEST_F(PocketSphinxIdleReleaseTest, EachUseRestartsTheIdleTime)
{
    // Uses 0.5 s apart, each well inside the 2 s idle time: the decoder stays through all of them.
    auto decoder = recognizer(2000ms);
    ASSERT_EQ(runTask(decoder->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    for (int use = 0; use < 6; ++use) {
        QThread::msleep(500);
        ASSERT_TRUE(sr::holdsLoadedDecoder(*decoder)) << "released before use " << use;
        runTask(decoder->recognize(silence(), {}), {20s});
    }
    EXPECT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));
}

TEST_F(PocketSphinxIdleReleaseTest, WithoutAnIdleTimeTheDecoderStays)
{
    auto decoder = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish());
    ASSERT_EQ(runTask(decoder->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    EXPECT_FALSE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 1s));
}

TEST_F(PocketSphinxIdleReleaseTest, AMissingModelIsReportedEachTimeAndNothingIsHeld)
{
    auto decoder = sr::makePocketSphinxRecognizer(
        {QStringLiteral("/nonexistent/hmm"), QStringLiteral("/nonexistent/lm"), QStringLiteral("/nonexistent/dict")},
        100ms);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const sr::RecognitionOutcome outcome = runTask(decoder->prepare(), {5s});
        EXPECT_EQ(outcome.status, sr::RecognitionOutcome::Status::modelMissing);
        EXPECT_FALSE(sr::holdsLoadedDecoder(*decoder));
    }
}

class PocketSphinxStreamedUtteranceTest : public PocketSphinxIdleReleaseTest
{
};

TEST_F(PocketSphinxStreamedUtteranceTest, ARecognitionMeanwhileTakesTheDecoderAndTheNextUtteranceStillWorks)
{
    auto decoder = recognizer(std::chrono::milliseconds::max());
    auto utterance = decoder->openUtterance({});
    ASSERT_TRUE(utterance);
    utterance->feed(silence());
    EXPECT_EQ(runTask(decoder->recognize(silence(), {}), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    EXPECT_FALSE(runTask(utterance->finish(silence()), {20s})) << "the audio fed before is lost to it";

    auto next = decoder->openUtterance({});
    next->feed(silence());
    const std::optional<sr::RecognitionOutcome> outcome = runTask(next->finish(silence()), {20s});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, sr::RecognitionOutcome::Status::recognized) << outcome->detail.toStdString();
    EXPECT_EQ(outcome->samplesFed, 16000);
}

TEST_F(PocketSphinxStreamedUtteranceTest, AStopEndsItAndAnAbandonedOneLeavesTheDecoderWhole)
{
    auto decoder = recognizer(std::chrono::milliseconds::max());
    std::stop_source stop;
    auto stopped = decoder->openUtterance(stop.get_token());
    stopped->feed(silence());
    // Queued after the feed: once it answers, the feed has been decoded.
    runTask(decoder->prepare(), {20s});
    stop.request_stop();
    const std::optional<sr::RecognitionOutcome> outcome = runTask(stopped->finish(silence()), {20s});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, sr::RecognitionOutcome::Status::stopped);
    EXPECT_EQ(outcome->samplesFed, 8000) << "nothing after the stop";

    auto abandoned = decoder->openUtterance({});
    abandoned->feed(silence());
    abandoned.reset();
    const sr::RecognitionOutcome after = runTask(decoder->recognize(silence(), {}), {20s});
    EXPECT_EQ(after.status, sr::RecognitionOutcome::Status::recognized) << after.detail.toStdString();
    EXPECT_EQ(after.samplesFed, 8000);
}

} // namespace
