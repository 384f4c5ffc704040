#include "SpeechEngines/Cloud/network_request_engine.h"
#include "SpeechEngines/Cloud/network_stream_engine.h"

#include "SpeechEngines/Cloud/audio_server_token_provider.h"

#include "cloud_test_support.h"

#include "PlayerEngine/testing/fake_segment_output.h"

#include "Platform/AudioOutput/audio_decoder.h"
#include "OnlineServiceStandIns/speech_service_fake.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Fake = Platform::ServiceFakes::SpeechServiceFake;
using testing::failsWith;

SpeechMark mark(const QString& type, const QString& value, double startMs, double endMs, int start = 0, int end = 0)
{
    SpeechMark m;
    m.type = type;
    m.value = value;
    m.startTime = startMs;
    m.endTime = endMs;
    m.rangeStart = start;
    m.rangeEnd = end;
    return m;
}

QList<std::pair<int, int>> rangesOf(const QList<SpeechMark>& marks)
{
    QList<std::pair<int, int>> ranges;
    for (const SpeechMark& m : marks)
        ranges.append({m.rangeStart, m.rangeEnd});
    return ranges;
}

TEST(PlaceMarks, FindsWordsInSpeakingOrderWithTimesInSeconds)
{
    const QString text = QStringLiteral("the cat saw the dog");
    const QList<SpeechMark> marks = NetworkRequestEngine::placeMarks(
        {mark("word", "the", 0, 100), mark("", "cat", 100, 250), mark("word", " ", 250, 260),
         mark("word", "saw", 260, 400), mark("word", "the", 400, 500), mark("word", "dog", 500, 750)},
        text);
    // The empty type counts as a word; the blank one is dropped; the second "the" is the fourth word.
    EXPECT_EQ(rangesOf(marks), (QList<std::pair<int, int>>{{0, 3}, {4, 7}, {8, 11}, {12, 15}, {16, 19}}));
    EXPECT_DOUBLE_EQ(marks[1].startTime, 0.1);
    EXPECT_DOUBLE_EQ(marks[4].endTime, 0.75);
}

TEST(PlaceMarks, AWordNotFoundAfterThePreviousMatchIsDroppedAndTheSearchGoesOn)
{
    const QString text = QStringLiteral("salt & pepper and salt");
    const QList<SpeechMark> marks = NetworkRequestEngine::placeMarks(
        {mark("word", "pepper", 0, 1), mark("word", "salt", 1, 2), mark("word", "missing", 2, 3),
         mark("word", "&amp;", 3, 4)},
        text);
    // "salt" is found after "pepper" only; "&amp;" would be before the cursor.
    EXPECT_EQ(rangesOf(marks), (QList<std::pair<int, int>>{{7, 13}, {18, 22}}));

    const QList<SpeechMark> escaped = NetworkRequestEngine::placeMarks({mark("word", "&amp;", 0, 1)}, text);
    EXPECT_EQ(rangesOf(escaped), (QList<std::pair<int, int>>{{5, 6}}));
}

TEST(PlaceMarks, WithoutAnyPlacedWordTheReceivedMarksInsideTheTextAreKept)
{
    const QString text = QStringLiteral("Hello there.");
    const QList<SpeechMark> marks = NetworkRequestEngine::placeMarks({mark("sentence", "Hello there.", 0, 900, 0, 12),
                                                                      mark("viseme", "p", 100, 100, 2, 3),
                                                                      mark("sentence", "Beyond", 900, 1000, 10, 40)},
                                                                     text);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].type, QStringLiteral("sentence"));
    EXPECT_DOUBLE_EQ(marks[0].endTime, 0.9);
    EXPECT_EQ(marks[1].type, QStringLiteral("viseme"));
    EXPECT_TRUE(NetworkRequestEngine::placeMarks({}, text).isEmpty());
}

StreamChunk::Mark streamMark(const QString& value, int start, int end, int startTime = 0, int endTime = 0)
{
    return {value, start, end, startTime, endTime};
}

TEST(MakeMarks, KeepsTheServicesRangeForAWordNotFoundWhenItLiesInTheText)
{
    const QString text = QStringLiteral("one two three");
    qint64 cursor = 0;
    const QList<SpeechMark> marks = NetworkStreamEngine::makeMarks(
        {streamMark("one", 0, 3, 250, 400), streamMark("zwei", 4, 7), streamMark("two", 4, 7), streamMark("   ", 0, 0),
         streamMark("drei", 9, 5), streamMark("vier", 8, 99)},
        text, cursor);
    // "zwei" keeps 4..7 and leaves the cursor; the reversed and the past-the-text ones go.
    EXPECT_EQ(rangesOf(marks), (QList<std::pair<int, int>>{{0, 3}, {4, 7}, {4, 7}}));
    EXPECT_EQ(marks[0].type, QStringLiteral("word"));
    EXPECT_DOUBLE_EQ(marks[0].startTime, 0.25);
    EXPECT_EQ(cursor, 7);
    // The cursor carries over to the next message.
    const QList<SpeechMark> next = NetworkStreamEngine::makeMarks({streamMark("three", 0, 0)}, text, cursor);
    EXPECT_EQ(rangesOf(next), (QList<std::pair<int, int>>{{8, 13}}));
}

class CloudEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tokens = std::make_shared<AudioServerTokenProvider>(fake.baseUrl(), &network,
                                                            std::make_shared<testing::FakeTokenProvider>());
        api = std::make_shared<AudioAPI>(fake.baseUrl(), &network, tokens);
    }

    testing::Drained<AudioPlayerEngine::ProducedSegment> produce(AudioPlayerEngine& engine, const QString& text)
    {
        return fdn::testing::runTask(testing::drain(engine.produceSegments(text, voice, {})), testing::realTimeGuard());
    }

    QNetworkAccessManager network;
    Fake fake;
    std::shared_ptr<AudioServerTokenProvider> tokens;
    std::shared_ptr<AudioAPI> api;
    VoiceRef voice = std::make_shared<testing::TestVoice>(QStringLiteral("voice-7"));
};

TEST_F(CloudEngineTest, TheRequestEngineYieldsOneSpokenSegmentWithItsWordsPlaced)
{
    fake.setAudioProducer(Fake::espeakProducer());
    NetworkRequestEngine engine(api);
    EXPECT_EQ(engine.maxChunkSize, 300);
    const QString text = QStringLiteral("Good morning, dear world.");
    const auto drained = produce(engine, text);
    ASSERT_FALSE(drained.error);
    ASSERT_EQ(drained.values.size(), 1);
    const auto& [segment, marks] = drained.values[0];
    // MP3 as the service sends it: an ID3 tag or a frame sync.
    EXPECT_TRUE(segment.audioData.startsWith("ID3")
                || (!segment.audioData.isEmpty() && quint8(segment.audioData.at(0)) == 0xff));
    EXPECT_GT(segment.duration, 0.5);
    EXPECT_LT(segment.duration, 5.0);
    QStringList words;
    for (const SpeechMark& m : marks) {
        words.append(text.mid(m.rangeStart, m.rangeEnd - m.rangeStart));
        EXPECT_LE(m.startTime, segment.duration);
    }
    // The synthesizer's words leave their punctuation out.
    EXPECT_EQ(words,
              (QStringList{QStringLiteral("Good"), QStringLiteral("morning"), QStringLiteral("dear"),
                           QStringLiteral("world")}));
}

TEST_F(CloudEngineTest, TheRequestEngineEndsWithTheErrorOfTheRequestOrOfTheAudio)
{
    NetworkRequestEngine engine(api);
    fake.answerNext(Fake::Endpoint::synthesis, {503, "text/plain", "busy"});
    auto failed = produce(engine, QStringLiteral("Hi"));
    EXPECT_TRUE(failed.values.isEmpty());
    EXPECT_TRUE(failsWith<HTTPService::RequestError>(failed.error));

    Fake::Audio garbage;
    garbage.data = QByteArray("this is no audio at all");
    fake.answerNext(Fake::Endpoint::synthesis,
                    {200, "application/x-protobuf", Fake::synthesisResponseMessage(garbage)});
    auto undecodable = produce(engine, QStringLiteral("Hi"));
    EXPECT_TRUE(undecodable.values.isEmpty());
    EXPECT_TRUE(failsWith<Platform::AudioDecodeError>(undecodable.error));
}

TEST_F(CloudEngineTest, TheRequestEngineTracesItsStepsAndOneEndWhenCancelled)
{
    auto logs = std::make_unique<testing::LogCapture>();
    NetworkRequestEngine engine(api);
    // Long enough to hold the request at the token exchange while it is cancelled.
    fake.setSignDelay(std::chrono::milliseconds(500));
    auto stream = engine.produceSegments(QString(120, QLatin1Char('a')), voice, {});
    ASSERT_TRUE(fake.waitForRequests(1));
    stream.cancel();
    fdn::testing::runUntilIdle();
    // The shared exchange outlives the cancelled request; the test ends it before returning, and
    // the request, woken by its end, ends too.
    const QString token = fdn::testing::runTask(tokens->fetchToken(), testing::realTimeGuard());
    fdn::testing::runUntilIdle();
    const QString all = logs->text();
    const QStringList errors = logs->linesFrom(fdn::LogLevel::warning);
    logs.reset();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::synthesis), 0);

    EXPECT_TRUE(all.contains(QStringLiteral("[TTS.Network+"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("ms] produceSegments - creating stream+task for 120ch")));
    EXPECT_TRUE(all.contains(QStringLiteral("ms] Task started (off MainActor) - 120ch, voice=voice-7")));
    EXPECT_EQ(all.count(QStringLiteral("stream terminated (cancellation)")), 1);
    EXPECT_FALSE(all.contains(QStringLiteral("API response")));
    // A reading stopped by the user is no failure.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("ms] task cancelled during API request"))) << all.toStdString();
}

QByteArray frameWith(int index, QByteArray audio, int durationMs, QList<Fake::Mark> marks, bool isFinal,
                     std::optional<QString> error = std::nullopt)
{
    Fake::Audio a;
    a.data = std::move(audio);
    a.format = QStringLiteral("wav");
    a.durationMs = durationMs;
    a.marks = std::move(marks);
    return Fake::frame(Fake::streamChunkMessage(index, a, isFinal, error));
}

TEST_F(CloudEngineTest, TheStreamEngineYieldsOneSegmentPerMessageWithAudio)
{
    const QString text = QStringLiteral("red green blue red");
    fake.streamNext(frameWith(0, "A", 1500, {{"red", 0, 3, 0, 250}}, false)
                    + frameWith(1, QByteArray(), 0, {{"green", 4, 9, 250, 500}}, false)
                    + frameWith(2, "B", 500, {{"blue", 10, 14, 1500, 1800}}, false)
                    + frameWith(3, "C", 400, {{"red", 15, 18, 2000, 2300}}, true));
    NetworkStreamEngine engine(api);
    const auto drained = produce(engine, text);
    ASSERT_FALSE(drained.error);
    ASSERT_EQ(drained.values.size(), 3);
    EXPECT_EQ(drained.values[0].first.audioData, QByteArray("A"));
    EXPECT_DOUBLE_EQ(drained.values[0].first.duration, 1.5);
    EXPECT_DOUBLE_EQ(drained.values[0].second[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(drained.values[0].second[0].endTime, 0.25);
    // The skipped message's word moved nothing: "blue" and the second "red" are found after "red".
    EXPECT_EQ(rangesOf(drained.values[1].second), (QList<std::pair<int, int>>{{10, 14}}));
    EXPECT_EQ(rangesOf(drained.values[2].second), (QList<std::pair<int, int>>{{15, 18}}));
}

TEST_F(CloudEngineTest, AnErrorInsideTheStreamEndsItWithoutThatMessagesAudio)
{
    fake.streamNext(frameWith(0, "A", 100, {}, false)
                    + frameWith(1, "B", 100, {}, false, QStringLiteral("voice gone")));
    NetworkStreamEngine engine(api);
    const auto drained = produce(engine, QStringLiteral("text"));
    ASSERT_EQ(drained.values.size(), 1);
    EXPECT_TRUE(failsWith<NetworkStreamEngineError>(drained.error, [](const NetworkStreamEngineError& e) {
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("voice gone"));
        EXPECT_EQ(NetworkStreamEngineError::domain(), QStringLiteral("NetworkStreamEngine"));
        EXPECT_EQ(NetworkStreamEngineError::code, -1);
    }));
}

TEST_F(CloudEngineTest, TheStreamEngineEndsWithTheTransfersError)
{
    fake.streamNext(frameWith(0, "A", 100, {}, false) + frameWith(1, "BBBB", 100, {}, true).left(5));
    NetworkStreamEngine engine(api);
    const auto drained = produce(engine, QStringLiteral("text"));
    EXPECT_EQ(drained.values.size(), 1);
    EXPECT_TRUE(failsWith<fdn::HttpError>(drained.error));
}

TEST_F(CloudEngineTest, AConsumerThatStopsAfterTheFirstSegmentGetsNoError)
{
    fake.setWordsPerStreamChunk(1);
    fake.setStreamPieces(2048, std::chrono::milliseconds(3));
    NetworkStreamEngine engine(api);
    auto stream = engine.produceSegments(QStringLiteral("one two three four five six"), voice, {});
    auto first = [](AudioPlayerEngine::SegmentStream& s) -> QCoro::Task<bool> {
        std::optional<AudioPlayerEngine::ProducedSegment> value = co_await s.next();
        const bool got = value.has_value();
        co_return got;
    };
    EXPECT_TRUE(fdn::testing::runTask(first(stream), testing::realTimeGuard()));
    stream.cancel();
    fdn::testing::runUntilIdle();
    const auto rest = fdn::testing::runTask(testing::drain(std::move(stream)), testing::realTimeGuard());
    EXPECT_FALSE(rest.error);
    EXPECT_TRUE(rest.values.isEmpty());
}

TEST_F(CloudEngineTest, TheStreamedChunkLiesEndToEndOnOneTimeLineInThePlayersCache)
{
    fake.setAudioProducer(Fake::espeakProducer());
    fake.setWordsPerStreamChunk(2);
    NetworkStreamEngine engine(api);
    const QString text = QStringLiteral("Reading aloud in pieces works well");
    const auto cache = fdn::testing::runTask(engine.buildCache(text, voice, {}), testing::realTimeGuard());
    ASSERT_EQ(cache.segments.size(), 3);
    EXPECT_DOUBLE_EQ(cache.segmentStartTimes[1], cache.segments[0].duration);
    QStringList words;
    double last = -1;
    for (const SpeechMark& m : cache.speechMarks) {
        words.append(text.mid(m.rangeStart, m.rangeEnd - m.rangeStart));
        EXPECT_GE(m.startTime, last);
        last = m.startTime;
    }
    EXPECT_EQ(words, text.split(QLatin1Char(' ')));
    EXPECT_LE(last, cache.totalDuration());
}

// What the playback service hears from an engine.
class Listener final : public AudioSynthesisEngineDelegate
{
public:
    void engineDidUpdateCharacterOffset(AudioSynthesisEngine&, qint64 offset) override { offsets.append(offset); }
    void engineDidChangeState(AudioSynthesisEngine&, EngineState state) override { states.append(state); }
    void engineDidFinishPlayback(AudioSynthesisEngine&) override { finished = true; }
    void engineDidCancel(AudioSynthesisEngine&) override {}
    void engineDidFailWithError(AudioSynthesisEngine&, std::exception_ptr) override { failed = true; }

    QList<qint64> offsets;
    QList<EngineState> states;
    bool finished = false;
    bool failed = false;
};

void pumpUntil(const std::function<bool()>& done)
{
    fdn::testing::detail::pumpUntil(done, testing::realTimeGuard());
}

TEST_F(CloudEngineTest, SpeakingThroughTheStreamEnginePlaysTheServedSegmentsAndReportsItsWords)
{
    // The fake output opens "<seconds>:<tag>" as that many seconds of audio.
    fake.streamNext(frameWith(0, "0.5:a", 500, {{"red", 0, 3, 0, 400}}, false)
                    + frameWith(1, "0.5:b", 500, {{"green", 4, 9, 500, 900}}, true));
    NetworkStreamEngine engine(api);
    auto output = std::make_shared<testing::FakeSegmentOutput>();
    auto listener = std::make_shared<Listener>();
    engine.setSegmentOutput(output);
    engine.setDelegate(listener);

    engine.speak(QStringLiteral("red green"), voice, 1.0f, 100);
    pumpUntil([&] { return !output->players.empty() && output->last()->isPlaying(); });
    EXPECT_EQ(output->last()->audioData, QByteArray("0.5:a"));
    pumpUntil([&] { return listener->offsets.contains(100); });

    output->last()->finish();
    pumpUntil([&] { return output->players.size() == 2 && output->last()->isPlaying(); });
    EXPECT_EQ(output->last()->audioData, QByteArray("0.5:b"));
    // "green" starts at 0.5 s on the chunk's time line: just past the start of the second segment.
    output->last()->setCurrentTime(0.1);
    pumpUntil([&] { return listener->offsets.contains(104); });
    output->last()->finish();
    pumpUntil([&] { return listener->finished; });
    EXPECT_FALSE(listener->failed);
    EXPECT_TRUE(listener->states.contains(EngineState::playing));
}

} // namespace
} // namespace vorela::speech
