// The real decoder's idle release: given back once nothing used it for the idle time, loaded again
// by the next use, and kept while uses follow each other closer than that. Its streamed
// utterances: one recognition takes the decoder from them, a stop ends them. A decoder made after
// one was freed starts from the cepstral mean the freed one had learnt from speech.
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/fake_clock.h"
#include "Foundation/resident_code.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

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

// Decoders side by side, each on its own thread: each loads (again after every idle release) while
// the others load, decode and write the library's log. None of them may corrupt what another is
// using; a heap corrupted here aborts the test program.
TEST_F(PocketSphinxIdleReleaseTest, DecodersLoadingAndDecodingSideBySideLeaveEachOtherWhole)
{
    std::vector<std::shared_ptr<sr::SpeechRecognizing>> decoders;
    for (int i = 0; i < 5; ++i)
        decoders.push_back(recognizer(1ms));
    for (int round = 0; round < 12; ++round) {
        std::vector<QCoro::Task<sr::RecognitionOutcome>> heard;
        for (const auto& decoder : decoders)
            heard.push_back(decoder->recognize(silence(), {}));
        for (auto& recognition : heard) {
            const sr::RecognitionOutcome outcome = runTask(std::move(recognition), {60s});
            ASSERT_EQ(outcome.status, sr::RecognitionOutcome::Status::recognized) << outcome.detail.toStdString();
        }
        for (const auto& decoder : decoders)
            ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s)) << "round " << round;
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

// Decoders on a model of their own: an acoustic model folder of its own (links to the installed
// files), so that no mean kept by another test's decoder reaches them.
class OwnModel
{
public:
    OwnModel()
    {
        const sr::PocketSphinxModel installed = sr::PocketSphinxModel::installedUsEnglish();
        const QString folder = m_dir.filePath(QStringLiteral("hmm"));
        QDir().mkpath(folder);
        const QDir files(installed.acousticModel);
        for (const QString& name : files.entryList(QDir::Files))
            QFile::link(files.filePath(name), folder + QLatin1Char('/') + name);
        m_model = {folder, installed.languageModel, installed.dictionary};
    }
    std::shared_ptr<sr::SpeechRecognizing> recognizer(std::chrono::milliseconds idle = std::chrono::milliseconds::max())
    {
        return sr::makePocketSphinxRecognizer(m_model, idle);
    }

private:
    QTemporaryDir m_dir;
    sr::PocketSphinxModel m_model;
};

class PocketSphinxLearntMeanTest : public PocketSphinxIdleReleaseTest
{
protected:
    void SetUp() override
    {
        PocketSphinxIdleReleaseTest::SetUp();
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
            << "flite is missing (scripts/bootstrap installs it)";
    }
    // flite's 16 kHz voice saying `text`.
    static std::vector<std::int16_t> spoken(const QString& text)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("speech.wav"));
        if (QProcess::execute(QStringLiteral("flite"),
                              {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text,
                               QStringLiteral("-o"), path})
            != 0)
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // A canonical 44-byte header before the samples.
        const QByteArray bytes = file.readAll().mid(44);
        std::vector<std::int16_t> samples(static_cast<size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }
    static std::vector<std::int16_t> earlierSpeech()
    {
        return spoken(QStringLiteral("open the door and close the window then turn off the light"));
    }
    static QString heard(sr::SpeechRecognizing& decoder, const std::vector<std::int16_t>& samples)
    {
        const sr::RecognitionOutcome outcome = runTask(decoder.recognize(samples, {}), {60s});
        EXPECT_EQ(outcome.status, sr::RecognitionOutcome::Status::recognized) << outcome.detail.toStdString();
        return outcome.text;
    }
};

TEST_F(PocketSphinxLearntMeanTest, ADecoderMadeAfterOneIsFreedStartsFromTheMeanItLearnt)
{
    const std::vector<std::int16_t> speech = earlierSpeech();
    ASSERT_FALSE(speech.empty());
    for (const bool idleRelease : {true, false}) {
        SCOPED_TRACE(idleRelease ? "released for going unused" : "freed with its recognizer");
        OwnModel model;
        auto first = model.recognizer(idleRelease ? 300ms : std::chrono::milliseconds::max());
        ASSERT_EQ(runTask(first->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
        const std::vector<float> initial = sr::decoderCepstralMean(*first);
        ASSERT_FALSE(initial.empty());
        heard(*first, speech);
        const std::vector<float> learnt = sr::decoderCepstralMean(*first);
        ASSERT_NE(learnt, initial) << "speech left the mean where the model starts it";

        std::shared_ptr<sr::SpeechRecognizing> next;
        if (idleRelease) {
            ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*first); }, 10s));
            next = first;
        } else {
            first.reset();
            next = model.recognizer();
        }
        ASSERT_EQ(runTask(next->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
        EXPECT_EQ(sr::decoderCepstralMean(*next), learnt);
    }
}

// A phrase a fresh decoder hears otherwise than one that heard speech before: after a release it
// is heard as by the latter.
TEST_F(PocketSphinxLearntMeanTest, TheFirstPhraseAfterAReleaseIsHeardAsByADecoderThatHeardSpeechBefore)
{
    const std::vector<std::int16_t> speech = earlierSpeech();
    const std::vector<std::int16_t> phrase = spoken(QStringLiteral("set a timer for ten minutes"));
    ASSERT_FALSE(speech.empty());
    ASSERT_FALSE(phrase.empty());

    OwnModel coldModel;
    const QString cold = heard(*coldModel.recognizer(), phrase);
    OwnModel warmModel;
    auto warmDecoder = warmModel.recognizer();
    heard(*warmDecoder, speech);
    const QString warm = heard(*warmDecoder, phrase);
    ASSERT_NE(cold, warm) << "the phrase no longer tells a fresh decoder from one that heard speech";

    OwnModel releasedModel;
    auto released = releasedModel.recognizer(300ms);
    heard(*released, speech);
    ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*released); }, 10s));
    EXPECT_EQ(heard(*released, phrase).toStdString(), warm.toStdString())
        << "a fresh decoder heard " << cold.toStdString();
}

TEST_F(PocketSphinxLearntMeanTest, OnlyAMeanMovedBySpeechIsKeptAndOnlyForItsOwnModel)
{
    const std::vector<std::int16_t> speech = earlierSpeech();
    ASSERT_FALSE(speech.empty());
    OwnModel freshModel;
    auto fresh = freshModel.recognizer();
    ASSERT_EQ(runTask(fresh->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    const std::vector<float> initial = sr::decoderCepstralMean(*fresh);
    heard(*fresh, speech);
    const std::vector<float> learntFresh = sr::decoderCepstralMean(*fresh);

    // A mean kept from silence would weigh the model's initial one into what the next decoder learns.
    OwnModel model;
    auto decoder = model.recognizer(300ms);
    heard(*decoder, silence());
    ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));
    heard(*decoder, speech);
    EXPECT_EQ(sr::decoderCepstralMean(*decoder), learntFresh) << "the freed decoder learnt nothing from silence";

    ASSERT_TRUE(waitUntil([&] { return !sr::holdsLoadedDecoder(*decoder); }, 10s));
    OwnModel otherModel;
    auto other = otherModel.recognizer();
    ASSERT_EQ(runTask(other->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    EXPECT_EQ(sr::decoderCepstralMean(*other), initial) << "another model's decoder starts from that model's mean";
}

// An utterance given up is heard again whole (or not at all): the mean its audio moved goes back,
// whether it was abandoned or a recognition took the decoder from it.
TEST_F(PocketSphinxLearntMeanTest, AnUtteranceGivenUpLeavesTheMeanAsItWas)
{
    const std::vector<std::int16_t> speech = earlierSpeech();
    ASSERT_FALSE(speech.empty());
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken by a recognition" : "abandoned");
        OwnModel model;
        auto decoder = model.recognizer();
        heard(*decoder, speech);
        const std::vector<float> before = sr::decoderCepstralMean(*decoder);
        std::vector<std::int16_t> quiet = speech;
        for (std::int16_t& sample : quiet)
            sample = std::int16_t(sample / 16);
        auto utterance = decoder->openUtterance({});
        utterance->feed(quiet);
        if (taken) {
            heard(*decoder, silence());
            EXPECT_FALSE(runTask(utterance->finish({}), {20s}));
        } else {
            utterance.reset();
        }
        // Digital silence, the recognition's own audio, moves no mean.
        EXPECT_EQ(sr::decoderCepstralMean(*decoder), before);
    }
}

} // namespace
