#include "Playback/tests/audio_service_fixture.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;

// ---------------------------------------------------------------- state and interface

TEST_F(AudioServiceTest, StartsIdleOnTheCloudRequestEngineWithItsInitialValues)
{
    makeService();
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(service->synthesisMode(), SynthesisMode::networkRequest);
    EXPECT_EQ(service->currentRate(), 1.0f);
    EXPECT_EQ(service->currentVoice(), nullptr);
    EXPECT_EQ(service->currentFullText(), std::nullopt);
    EXPECT_EQ(service->currentWordRange(), std::nullopt);
    EXPECT_TRUE(service->isNetworkConnected());
    EXPECT_EQ(service->formattedPlaybackTime(), QStringLiteral("0:00"));
    Collector states(service->statePublisher());
    Collector routing(service->routingStatePublisher());
    EXPECT_EQ(*states, std::vector<AudioState>{AudioState::idle});
    EXPECT_EQ(*routing,
              std::vector<TTSRoutingState>{TTSRoutingState(TTSEngine::vorelaCloud, SynthesisMode::networkRequest)});
}

TEST_F(AudioServiceTest, StatePublisherDropsRepeatsWhileTheStateSubjectSendsEveryAssignment)
{
    makeServiceWithVoice();
    Collector states(service->statePublisher());
    Collector assignments(service->stateSubject());
    service->pause();
    service->pause();
    runUntilIdle(clock);
    EXPECT_EQ(*states, (std::vector<AudioState>{AudioState::idle, AudioState::paused}));
    EXPECT_EQ(*assignments, (std::vector<AudioState>{AudioState::paused, AudioState::paused}));
}

// ---------------------------------------------------------------- starting playback

// The voice is set once the user's settings are read, a moment after the start: a reading asked
// for before it waits and plays on the first voice, as asked.
TEST_F(AudioServiceTest, PlayBeforeAVoiceIsSetPlaysOnTheFirstVoice)
{
    makeService();
    const TTSPlaybackTelemetryContext context{
        QUuid::createUuid(), QStringLiteral("shortcut"), QStringLiteral("selection"), std::nullopt,
        std::nullopt,        QStringLiteral("0_512")};
    service->play(QStringLiteral("Hello there"), context);
    runUntilIdle(clock);
    clock.advance(150ms);
    runUntilIdle(clock);
    EXPECT_TRUE(request->requests.empty());
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.failed")).empty());

    service->setVoice(cloudVoice);
    runUntilIdle(clock);
    ASSERT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(request->requests[0].text, QStringLiteral("Hello there"));
    EXPECT_EQ(service->state(), AudioState::buffering);
    EXPECT_EQ(service->currentTextPlaybackSessionId(), context.sessionId);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.started")).size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.started"))[0].sessionId(), context.sessionId);

    // Only once: a later voice change starts nothing more.
    service->stop();
    service->setVoice(otherCloudVoice);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 1u);
}

// No voice ever comes: the reading fails with an error the user sees, once, and nothing plays late.
TEST_F(AudioServiceTest, PlayWithoutAVoiceFailsOnceItsWaitIsOver)
{
    makeService();
    Collector<std::exception_ptr> failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello there"));
    runUntilIdle(clock);
    clock.advance(4999ms);
    runUntilIdle(clock);
    EXPECT_EQ(failures.size(), 0u);
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.failed")).empty());

    clock.advance(1ms);
    runUntilIdle(clock);
    EXPECT_EQ(failures.size(), 1u);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 1u);
    const TelemetryEvent failed = eventsNamed(QStringLiteral("tts.failed")).front();
    EXPECT_EQ(text(failed, "tts.failure_reason"), QStringLiteral("no_current_voice"));
    EXPECT_EQ(text(failed, "tts.text_length"), QStringLiteral("11"));
    EXPECT_EQ(failed.severity(), TelemetrySeverity::error);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(service->currentFullText(), std::nullopt);

    service->setVoice(cloudVoice);
    runUntilIdle(clock);
    EXPECT_TRUE(request->requests.empty());
    EXPECT_EQ(failures.size(), 1u);
}

// A stop, or another reading, takes the place of the one waiting for the voice.
TEST_F(AudioServiceTest, AStopOrANewReadingReplacesTheOneWaitingForTheVoice)
{
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "another reading");
        makeService();
        const std::size_t before = request->requests.size();
        service->play(QStringLiteral("First text"));
        if (stopped)
            service->stop();
        else
            service->play(QStringLiteral("Second text"));
        service->setVoice(cloudVoice);
        runUntilIdle(clock);
        std::vector<QString> asked;
        for (std::size_t i = before; i < request->requests.size(); ++i)
            asked.push_back(request->requests[i].text);
        EXPECT_EQ(asked, stopped ? std::vector<QString>{} : std::vector<QString>{QStringLiteral("Second text")});
        service->stop();
    }
}

TEST_F(AudioServiceTest, PlayChunksLoadsTheFirstChunkAndBuffersUntilTheEnginePlays)
{
    makeServiceWithVoice();
    const QString whole = fourChunkText();
    const TTSPlaybackTelemetryContext context{
        QUuid::createUuid(), QStringLiteral("shortcut"), QStringLiteral("selection"), std::nullopt,
        std::nullopt,        QStringLiteral("513_2048")};
    service->play(whole, context);
    runUntilIdle(clock);
    ASSERT_EQ(service->textChunks().size(), 4);
    EXPECT_EQ(service->state(), AudioState::buffering);
    ASSERT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(request->requests[0].text, service->textChunks()[0].text);
    ASSERT_TRUE(request->requests[0].context.forward.has_value());
    EXPECT_EQ(request->requests[0].context.forward->payload(), service->textChunks()[1].text);
    EXPECT_EQ(service->currentTextPlaybackSessionId(), context.sessionId);

    const auto started = eventsNamed(QStringLiteral("tts.started"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].sessionId(), context.sessionId);
    EXPECT_EQ(text(started[0], "tts.chunk_count"), QStringLiteral("4"));
    EXPECT_EQ(text(started[0], "tts.truncated"), QStringLiteral("false"));
    EXPECT_EQ(text(started[0], "tts.first_audio_seen"), QStringLiteral("false"));
    EXPECT_EQ(text(started[0], "flow.entrypoint"), QStringLiteral("shortcut"));
    EXPECT_EQ(text(started[0], "tts.extraction_method"), QStringLiteral("<absent>"));

    answer(request->requests[0]);
    EXPECT_EQ(service->state(), AudioState::playing);
    EXPECT_TRUE(service->isPlaybackTimerRunning());
}

TEST_F(AudioServiceTest, EmptyOrBlankTextEndsIdleWithoutAStartEvent)
{
    makeServiceWithVoice();
    for (const QString& blank : {QString(), QStringLiteral("  \r\n\t  \r\n")}) {
        service->play(blank);
        runUntilIdle(clock);
        EXPECT_EQ(service->state(), AudioState::idle);
        EXPECT_TRUE(service->textChunks().isEmpty());
    }
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.started")).empty());
    EXPECT_TRUE(request->requests.empty());
}

struct CapCase
{
    const char* name;
    std::function<QString()> make;
    qint64 expectedUtf16Length;
    bool truncated;
};

class LengthCapTest : public AudioServiceTest, public ::testing::WithParamInterface<CapCase>
{
public:
    LengthCapTest() { useSentenceChunker = true; }
};

TEST_P(LengthCapTest, CapsAtFiveHundredThousandCharactersBeforeTheLastWhiteSpace)
{
    makeServiceWithVoice();
    const QString given = GetParam().make();
    service->play(given);
    runUntilIdle(clock);
    ASSERT_TRUE(service->currentFullText().has_value());
    EXPECT_EQ(service->currentFullText()->size(), GetParam().expectedUtf16Length);
    EXPECT_TRUE(given.startsWith(*service->currentFullText()));
    EXPECT_EQ(service->currentPlaybackWasTruncated(), GetParam().truncated);
    // Every chunk offset is a UTF-16 position of the capped text, never inside a pair.
    for (const TextChunk& chunk : service->textChunks()) {
        EXPECT_EQ(service->currentFullText()->mid(chunk.globalStartOffset, chunk.text.size()), chunk.text);
        EXPECT_FALSE(service->currentFullText()->at(chunk.globalStartOffset).isLowSurrogate());
    }
    // The word tables of the whole text arrive; an offset at the very end selects the last word.
    runUntilIdle(clock);
    if (!service->currentFullText()->isEmpty()) {
        ASSERT_FALSE(service->wordRanges().isEmpty());
        service->engineDidUpdateCharacterOffset(*request, service->currentFullText()->size() - 1);
        EXPECT_EQ(service->currentWordIndex(), service->wordRanges().size() - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LengthCapTest,
    ::testing::Values(CapCase{"exactly_the_cap",
                              []() -> QString { return QString(QLatin1Char('a')).repeated(499999) + QLatin1Char('.'); },
                              500000, false},
                      CapCase{"one_over_cut_at_last_space",
                              []() -> QString {
                                  return QString(QLatin1Char('a')).repeated(400000) + QLatin1Char(' ')
                                      + QString(QLatin1Char('b')).repeated(100000);
                              },
                              400000, true},
                      CapCase{"one_over_without_space",
                              []() -> QString { return QString(QLatin1Char('x')).repeated(500001); }, 500000, true},
                      // Cut to nothing: the play ends as for a blank text, which also clears the flag.
                      CapCase{"only_space_first",
                              []() -> QString { return QLatin1Char(' ') + QString(QLatin1Char('x')).repeated(500000); },
                              0, false},
                      // A combining mark makes one character of two code units; a CR LF pair is one character.
                      CapCase{"combining_marks", []() -> QString { return QStringLiteral("e\u0301").repeated(500001); },
                              1000000, true},
                      CapCase{"crlf_lines", []() -> QString { return QStringLiteral("ab\r\n").repeated(166667); },
                              166666 * 4 - 2, true},
                      // An emoji outside the basic plane is one character of two code units.
                      CapCase{"surrogate_pairs",
                              []() -> QString { return QStringLiteral("\U0001F600").repeated(500001); }, 1000000,
                              true}),
    [](const ::testing::TestParamInfo<CapCase>& param) { return std::string(param.param.name); });

TEST_F(AudioServiceTest, SeekNearTheEndOfAHalfMillionCharacterEmojiTextFindsItsChunkAndKeepsTheClockRunning)
{
    useSentenceChunker = true;
    makeServiceWithVoice();
    // Two code units per emoji: chunk offsets and the seek target are UTF-16 positions.
    service->play(QStringLiteral("\U0001F600 ").repeated(250001));
    runUntilIdle(clock);
    ASSERT_TRUE(service->currentPlaybackWasTruncated());
    const qint64 target = service->currentFullText()->size() - 7;
    service->seekToOffset(target);
    runUntilIdle(clock);
    const TextChunk& chunk = service->textChunks().at(service->currentChunkIndex());
    EXPECT_LE(chunk.globalStartOffset, target);
    EXPECT_GT(chunk.globalStartOffset + chunk.text.size(), target);
    ASSERT_FALSE(requestsFor(*request, chunk.text).empty());
    answer(requestsFor(*request, chunk.text).back());
    EXPECT_EQ(service->state(), AudioState::playing);
    for (int i = 0; i < 4; ++i) {
        clock.advance(250ms);
        runUntilIdle(clock);
    }
    EXPECT_GT(service->playbackTime(), 0.0);
}

// A long selection: the first chunk goes to the engine while the rest is still to be cut; once
// cut, the chunks are those of the whole text, and "tts.started" tells their number.
class LongSelectionTest : public AudioServiceTest
{
public:
    LongSelectionTest() { useSentenceChunker = true; }

    static QString longSelection()
    {
        QString text;
        while (text.size() < 200000)
            text += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
        return text;
    }
    QString spoken(qint64 index) const
    {
        return QStringLiteral("speak %1@%2 x1").arg(whole.at(index).text).arg(whole.at(index).globalStartOffset);
    }

    const QString selection = longSelection();
    const QList<TextChunk> whole = speech::chunkText(selection, AudioService::maxChunkSizeWithoutPlayer,
                                                     AudioService::firstChunkSize, false);
};

TEST_F(LongSelectionTest, TheFirstChunkIsSpokenBeforeTheRestIsCut)
{
    makeServiceWithVoice(systemVoice);
    service->play(selection);
    ASSERT_FALSE(systemEngine->calls.isEmpty());
    EXPECT_EQ(systemEngine->calls.last(), spoken(0));
    EXPECT_LT(service->textChunks().size(), whole.size());
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.started")).empty());

    runUntilIdle(clock);
    EXPECT_EQ(service->textChunks(), whole);
    const auto started = eventsNamed(QStringLiteral("tts.started"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(text(started.front(), "tts.chunk_count"), QString::number(whole.size()));
    EXPECT_EQ(text(started.front(), "tts.text_length"), QString::number(selection.size()));
}

TEST_F(LongSelectionTest, AFirstChunkThatEndsBeforeTheRestIsCutGoesOnWithTheNext)
{
    makeServiceWithVoice(systemVoice);
    service->play(selection);
    service->engineDidFinishPlayback(*systemEngine);
    EXPECT_EQ(systemEngine->calls.last(), spoken(1));
    EXPECT_EQ(service->textChunks(), whole);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.started")).size(), 1u);
    runUntilIdle(clock);
    EXPECT_EQ(service->textChunks(), whole);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.started")).size(), 1u);
}

// ---------------------------------------------------------------- chunk loading, cache and prefetch

TEST_F(AudioServiceTest, PrefetchWaitsForTheFirstChunkThenChunkAdvancesAreCacheHits)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    const QList<TextChunk> chunks = service->textChunks();
    EXPECT_EQ(service->prefetchingChunks(), (QList<qint64>{1, 2}));
    // Waiting for the first chunk: nothing asked of the engine yet beyond chunk 0.
    EXPECT_EQ(request->requests.size(), 1u);
    answer(request->requests[0]);
    ASSERT_EQ(requestsFor(*request, chunks[1].text).size(), 1u);
    ASSERT_EQ(requestsFor(*request, chunks[2].text).size(), 1u);
    answer(requestsFor(*request, chunks[1].text)[0], 1.0, "c1");
    answer(requestsFor(*request, chunks[2].text)[0], 1.0, "c2");
    EXPECT_EQ(service->chunkAudioCache().size(), 2u);
    EXPECT_TRUE(service->prefetchingChunks().isEmpty());

    endSegment(*request); // chunk 0 ends: chunk 1 comes from the cache
    EXPECT_EQ(service->currentChunkIndex(), 1);
    EXPECT_EQ(requestsFor(*request, chunks[1].text).size(), 1u);
    EXPECT_EQ(outputOf(*request).last()->audioData, fakeSegmentData(1.0, "c1"));
    EXPECT_EQ(service->prefetchingChunks(), (QList<qint64>{3}));
    // Chunk 0 was stored when it finished.
    EXPECT_TRUE(service->chunkAudioCache().contains(0));
    EXPECT_EQ(service->state(), AudioState::playing);
}

TEST_F(AudioServiceTest, PrefetchWaitEndsAfterItsTimeoutWhileNothingPlays)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    service->pause();
    EXPECT_EQ(request->requests.size(), 1u);
    clock.advance(199ms);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 1u);
    clock.advance(1ms);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 3u);
}

TEST_F(AudioServiceTest, OneChunkTextPrefetchesNothingAndTwoChunksOnlyTheSecond)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Short text."));
    runUntilIdle(clock);
    EXPECT_TRUE(service->prefetchingChunks().isEmpty());
    service->play(QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ") + QStringLiteral("Second chunk."));
    runUntilIdle(clock);
    EXPECT_EQ(service->textChunks().size(), 2);
    EXPECT_EQ(service->prefetchingChunks(), QList<qint64>{1});
}

TEST_F(AudioServiceTest, PrefetchFinishingWhileItsChunkBuffersHandsItsAudioToThePlayer)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    const QList<TextChunk> chunks = service->textChunks();
    answer(request->requests[0]);
    endSegment(*request); // chunk 1 is not cached yet: streamed and buffering
    EXPECT_EQ(service->currentChunkIndex(), 1);
    EXPECT_EQ(request->engineState(), EngineState::buffering);
    ASSERT_EQ(requestsFor(*request, chunks[1].text).size(), 2u);
    answer(requestsFor(*request, chunks[1].text)[0], 1.0, "prefetched");
    EXPECT_EQ(request->engineState(), EngineState::playing);
    EXPECT_EQ(outputOf(*request).last()->audioData, fakeSegmentData(1.0, "prefetched"));
}

TEST_F(AudioServiceTest, PrefetchResultAfterStopIsDroppedAsStale)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    const QList<TextChunk> chunks = service->textChunks();
    answer(request->requests[0]);
    const auto pending = requestsFor(*request, chunks[1].text);
    ASSERT_EQ(pending.size(), 1u);
    service->stop();
    answer(pending[0]);
    EXPECT_FALSE(service->chunkAudioCache().contains(1));
}

TEST_F(AudioServiceTest, CacheEvictsTheFarthestChunksButNeverTheStoredOrTheCurrentOne)
{
    cacheLimitBytes = 10;
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    auto audio = [](int bytes) {
        AudioPlayerEngine::ChunkAudioCache entry;
        entry.segments = {AudioPlayerEngine::AudioSegment{QByteArray(bytes, 'x'), 1.0}};
        entry.segmentStartTimes = {0.0};
        return entry;
    };
    service->storeChunkAudio(audio(4), 0);
    service->storeChunkAudio(audio(4), 2);
    service->storeChunkAudio(audio(2), 3);
    EXPECT_EQ(service->chunkAudioCacheBytes(), 10); // exactly at the limit: nothing evicted
    service->storeChunkAudio(audio(4), 1);
    // Over by 4: chunk 3 is farthest from the current chunk 0 (2 bytes), then chunk 2.
    EXPECT_FALSE(service->chunkAudioCache().contains(3));
    EXPECT_FALSE(service->chunkAudioCache().contains(2));
    EXPECT_TRUE(service->chunkAudioCache().contains(0));
    EXPECT_TRUE(service->chunkAudioCache().contains(1));
    // Alone above the limit, the stored and the current entries stay.
    service->storeChunkAudio(audio(40), 1);
    EXPECT_EQ(service->chunkAudioCache().size(), 2u);
}

TEST_F(AudioServiceTest, OrphanedEngineIsStoppedBeforeAnotherEngineLoads)
{
    makeServiceWithVoice();
    stream->setEngineState(EngineState::playing);
    service->play(QStringLiteral("Hello."));
    runUntilIdle(clock);
    EXPECT_EQ(stream->engineState(), EngineState::idle);
    EXPECT_EQ(request->engineState(), EngineState::buffering);
}

TEST_F(AudioServiceTest, SystemVoiceSpeaksWholeChunksFromTheirOffsetAndIsNeverPrefetched)
{
    makeServiceWithVoice(systemVoice);
    const QString whole = QStringLiteral("One two three.");
    service->play(whole);
    runUntilIdle(clock);
    EXPECT_EQ(systemEngine->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("speak One two three.@0 x1")}));
    EXPECT_EQ(service->state(), AudioState::playing);
    EXPECT_TRUE(service->prefetchingChunks().isEmpty());
    EXPECT_TRUE(request->requests.empty());
    EXPECT_EQ(chunker->calls.last(), (std::pair<QString, qint64>{QStringLiteral("chunkText"), 3000}));
}

TEST_F(AudioServiceTest, ReplayOfTheSameTextStartsFromTheCacheAndPlaysAtOnce)
{
    makeServiceWithVoice();
    const QString whole = QStringLiteral("Hello there.");
    service->play(whole);
    runUntilIdle(clock);
    answer(request->requests[0]);
    endSegment(*request);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_TRUE(service->chunkAudioCache().contains(0));
    service->play(whole);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(service->state(), AudioState::playing);
}

// ---------------------------------------------------------------- engine events and word tracking

TEST_F(AudioServiceTest, SpokenOffsetsSelectTheWordWhoseStartIsAtOrBeforeThem)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    ASSERT_EQ(service->wordRanges(), (QList<WordRange>{{0, 5}, {6, 5}, {12, 3}}));
    Collector offsets(service->spokenCharacterOffsetPublisher());
    Collector words(service->wordIndexPublisher());
    const std::vector<std::pair<qint64, qint64>> cases{{0, 0}, {5, 0}, {6, 1}, {6, 1}, {100, 2}, {3, 0}};
    for (const auto& [offset, word] : cases) {
        service->engineDidUpdateCharacterOffset(*request, offset);
        EXPECT_EQ(service->currentWordIndex(), word) << "offset " << offset;
        EXPECT_EQ(service->currentSpokenOffset(), offset);
    }
    runUntilIdle(clock);
    EXPECT_EQ(*offsets, (std::vector<qint64>{0, 5, 6, 6, 100, 3}));
    EXPECT_EQ(*words, (std::vector<qint64>{0, 1, 2, 0}));
    EXPECT_EQ(service->currentWordRange(), (WordRange{0, 5}));
}

TEST_F(AudioServiceTest, OffsetBeforeTheFirstWordKeepsTheIndexAndAnEarlyOffsetWaitsForTheWordList)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("    four spaces first"));
    // The word list is still being built: the offset is parked.
    service->engineDidUpdateCharacterOffset(*request, 10);
    EXPECT_EQ(service->currentWordIndex(), std::nullopt);
    runUntilIdle(clock);
    EXPECT_EQ(service->currentWordIndex(), 1);
    service->engineDidUpdateCharacterOffset(*request, 2);
    EXPECT_EQ(service->currentWordIndex(), 1);
}

TEST_F(AudioServiceTest, EventsOfAnEngineNotInUseAreIgnored)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    service->engineDidUpdateCharacterOffset(*stream, 6);
    service->engineDidChangeState(*stream, EngineState::playing);
    service->engineDidFailWithError(*stream, std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(service->currentSpokenOffset(), 0);
    EXPECT_EQ(service->state(), AudioState::buffering);
}

TEST_F(AudioServiceTest, EngineStatesMoveTheServiceOnlyBetweenBufferingAndPlaying)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    service->engineDidChangeState(*request, EngineState::playing);
    EXPECT_EQ(service->state(), AudioState::playing);
    service->engineDidChangeState(*request, EngineState::buffering);
    EXPECT_EQ(service->state(), AudioState::buffering);
    EXPECT_FALSE(service->isPlaybackTimerRunning());
    service->pause();
    service->engineDidChangeState(*request, EngineState::playing);
    service->engineDidChangeState(*request, EngineState::idle);
    EXPECT_EQ(service->state(), AudioState::paused);
}

TEST_F(AudioServiceTest, LastChunkEndRecordsCompletionAndKeepsThePosition)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 12);
    EXPECT_EQ(latency->completions, 1);
    endSegment(*request);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(service->currentSpokenOffset(), 12);
    EXPECT_EQ(service->currentWordIndex(), 2);
    const auto completed = eventsNamed(QStringLiteral("tts.completed"));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(text(completed[0], "tts.percent_consumed_bucket"), QStringLiteral("75_95"));
    EXPECT_EQ(text(completed[0], "tts.first_audio_seen"), QStringLiteral("true"));
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.first_audio")).size(), 1u);
}

TEST_F(AudioServiceTest, EngineCancellationResetsAndReportsThePendingSourceOnce)
{
    makeServiceWithVoice();
    Collector cancellations(service->cancellationPublisher());
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    service->engineDidCancel(*request);
    EXPECT_EQ(service->state(), AudioState::idle);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.cancelled")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.cancelled"))[0], "tts.cancel_source"),
              QStringLiteral("engine_cancelled"));
    runUntilIdle(clock);
    EXPECT_EQ(cancellations.size(), 1u);
}

TEST_F(AudioServiceTest, FailureWithoutFallbackEndsThePlaybackOnceAndACancellationSendsNoFailedEvent)
{
    makeServiceWithVoice(systemVoice); // the system voice has no fallback
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("boom")));
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(service->state(), AudioState::idle);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.failed"))[0], "error.type"), QStringLiteral("runtime_error"));
    service->play(QStringLiteral("Again"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(fdn::CancellationError()));
    runUntilIdle(clock);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 2u);
}

// ---------------------------------------------------------------- pause, resume, speed, clock

TEST_F(AudioServiceTest, PauseAndResumeFollowTheEngine)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->pause();
    EXPECT_EQ(service->state(), AudioState::paused);
    EXPECT_EQ(request->engineState(), EngineState::paused);
    EXPECT_FALSE(service->isPlaybackTimerRunning());
    service->resume();
    EXPECT_EQ(service->state(), AudioState::playing);
    EXPECT_TRUE(service->isPlaybackTimerRunning());
}

TEST_F(AudioServiceTest, ResumeWhileTheEngineStillBuffersStartsNoClock)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    service->pause();
    request->setEngineState(EngineState::buffering);
    service->resume();
    EXPECT_EQ(service->state(), AudioState::buffering);
    EXPECT_FALSE(service->isPlaybackTimerRunning());
}

TEST_F(AudioServiceTest, RateChangeIsSentOnceAndAppliedInPlaceKeepingTheCache)
{
    makeServiceWithVoice();
    Collector speeds(service->speedPublisher());
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->setRate(1.0f);
    service->setRate(2.0f);
    service->setRate(2.0f);
    runUntilIdle(clock);
    EXPECT_EQ(*speeds, std::vector<float>{2.0f});
    EXPECT_EQ(request->currentRate(), 2.0f);
    EXPECT_EQ(outputOf(*request).last()->rate(), 2.0f);
    EXPECT_EQ(request->requests.size(), 1u);
}

TEST_F(AudioServiceTest, SystemVoiceClockAddsOneSecondPerTick)
{
    makeServiceWithVoice(systemVoice);
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        runUntilIdle(clock);
    }
    EXPECT_EQ(service->playbackTime(), 3.0);
    EXPECT_EQ(service->formattedPlaybackTime(), QStringLiteral("0:03"));
}

TEST_F(AudioServiceTest, PlayerClockCountsListenedAudioDividedByTheRate)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    answer(request->requests[0], 4.0);
    service->setRate(2.0f);
    outputOf(*request).last()->setCurrentTime(3.0);
    clock.advance(250ms);
    runUntilIdle(clock);
    EXPECT_DOUBLE_EQ(service->playbackTime(), 1.5);
}

TEST_F(AudioServiceTest, UncachedChunksAreEstimatedFromThePaceOfTheCachedOnes)
{
    makeServiceWithVoice();
    service->play(QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ")
                  + QString(QLatin1Char('b')).repeated(250));
    runUntilIdle(clock);
    EXPECT_DOUBLE_EQ(service->estimatedDurationOfChunk(1), 20.0);
    AudioPlayerEngine::ChunkAudioCache entry;
    entry.segments = {AudioPlayerEngine::AudioSegment{QByteArray("x"), 25.0}};
    entry.segmentStartTimes = {0.0};
    service->storeChunkAudio(entry, 0); // 100 characters in 25 seconds
    EXPECT_DOUBLE_EQ(service->estimatedDurationOfChunk(1), 62.5);
}

// ---------------------------------------------------------------- sentences and seeking

struct SkipCase
{
    qint64 fromWord;
    std::optional<qint64> next;
    qint64 previous;
};

class SentenceSkipTest : public AudioServiceTest, public ::testing::WithParamInterface<SkipCase>
{
};

// Sentences start at words 0, 12 and 30.
TEST_P(SentenceSkipTest, SkipsToTheNeighbouringSentenceStart)
{
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words.append(QStringLiteral("w%1%2").arg(i).arg(i == 11 || i == 29 ? QStringLiteral(".") : QString()));
    const QString whole = words.join(QLatin1Char(' '));
    makeServiceWithVoice(systemVoice);
    service->play(whole);
    runUntilIdle(clock);
    ASSERT_EQ(service->sentenceFirstWordIndices(), (QList<qint64>{0, 12, 30}));
    const auto offsetOf = [&](qint64 word) { return service->wordRanges().at(word).location; };

    service->engineDidUpdateCharacterOffset(*systemEngine, offsetOf(GetParam().fromWord));
    service->skipToNextSentence();
    EXPECT_EQ(service->currentSpokenOffset(),
              GetParam().next ? offsetOf(*GetParam().next) : offsetOf(GetParam().fromWord));

    service->engineDidUpdateCharacterOffset(*systemEngine, offsetOf(GetParam().fromWord));
    service->skipToPreviousSentence();
    EXPECT_EQ(service->currentSpokenOffset(), offsetOf(GetParam().previous));
}

INSTANTIATE_TEST_SUITE_P(Words, SentenceSkipTest,
                         ::testing::Values(SkipCase{15, 30, 12}, SkipCase{12, 30, 0}, SkipCase{14, 30, 0},
                                           SkipCase{31, std::nullopt, 12}, SkipCase{33, std::nullopt, 30},
                                           SkipCase{5, 12, 0}, SkipCase{1, 12, 0}));

TEST_F(AudioServiceTest, SeekIntoAnotherChunkStoresTheStreamedChunkAndLoadsTheTargetAtTheOffset)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    const QList<TextChunk> chunks = service->textChunks();
    answer(request->requests[0]);
    const auto prefetched = requestsFor(*request, chunks[2].text);
    ASSERT_EQ(prefetched.size(), 1u);
    const std::size_t askedBefore = request->requests.size();
    const qint64 target = chunks[2].globalStartOffset + 10;
    service->seekToOffset(target);
    runUntilIdle(clock);
    EXPECT_EQ(service->currentChunkIndex(), 2);
    EXPECT_TRUE(service->chunkAudioCache().contains(0));
    EXPECT_EQ(service->currentSpokenOffset(), target);
    // The seek asks for chunk 2 once, from the offset, whatever a prefetch asked for before it.
    std::vector<QString> askedAfter;
    for (std::size_t i = askedBefore; i < request->requests.size(); ++i)
        askedAfter.push_back(request->requests[i].text);
    EXPECT_EQ(std::count(askedAfter.begin(), askedAfter.end(), chunks[2].text), 1);
    EXPECT_EQ(request->pendingSeekOffset(), target);
    // The superseded prefetch's audio (the whole chunk) is dropped when it arrives.
    answer(prefetched[0]);
    EXPECT_FALSE(service->chunkAudioCache().contains(2));
}

TEST_F(AudioServiceTest, SeekWhilePausedStaysPausedAndInsideTheChunkKeepsItsIndex)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->pause();
    const qint64 generation = service->playbackGeneration();
    service->seekToOffset(20);
    EXPECT_EQ(service->currentChunkIndex(), 0);
    EXPECT_EQ(service->state(), AudioState::paused);
    EXPECT_EQ(request->engineState(), EngineState::paused);
    EXPECT_EQ(service->playbackGeneration(), generation + 1);
    EXPECT_EQ(service->prefetchingChunks(), (QList<qint64>{1, 2}));
}

// ---------------------------------------------------------------- stopping and clearing

TEST_F(AudioServiceTest, StopRecordsOneCancellationOnlyWhenSomethingPlayed)
{
    makeServiceWithVoice();
    service->stop();
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.cancelled")).empty());
    service->play(fourChunkText());
    runUntilIdle(clock);
    service->pause();
    service->stop();
    service->stop();
    service->engineDidCancel(*request);
    const auto cancelled = eventsNamed(QStringLiteral("tts.cancelled"));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(text(cancelled[0], "tts.cancel_source"), QStringLiteral("user_stop"));
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(request->engineState(), EngineState::idle);
    EXPECT_TRUE(service->prefetchingChunks().isEmpty());
    EXPECT_TRUE(service->currentFullText().has_value());
}

TEST_F(AudioServiceTest, StopWakesAWaitingPrefetchWhichThenEndsWithoutSynthesizing)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle(clock);
    service->stop();
    runUntilIdle(clock);
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 1u);
}

TEST_F(AudioServiceTest, ClearingTheCurrentTextForgetsItsChunksAndAudioButOnlyOnAnExactMatch)
{
    makeServiceWithVoice();
    const QString whole = QStringLiteral("Hello world.");
    service->play(whole);
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->clearCurrentTextIfMatches(QStringLiteral("hello world."));
    EXPECT_TRUE(service->currentFullText().has_value());
    service->clearCurrentTextIfMatches(whole);
    EXPECT_EQ(service->currentFullText(), std::nullopt);
    EXPECT_TRUE(service->textChunks().isEmpty());
    EXPECT_EQ(service->state(), AudioState::playing);
    endSegment(*request); // the sounding chunk ends and the playback completes
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.completed")).size(), 1u);
}

// ---------------------------------------------------------------- telemetry

TEST_F(AudioServiceTest, PercentConsumedFollowsItsBuckets)
{
    makeServiceWithVoice();
    EXPECT_EQ(service->percentConsumedBucket(), QStringLiteral("0"));
    service->play(QString(QLatin1Char('a')).repeated(1000));
    runUntilIdle(clock);
    const std::vector<std::pair<qint64, const char*>> cases{{0, "0_5"},     {40, "0_5"},     {50, "5_25"},
                                                            {949, "75_95"}, {950, "95_100"}, {1200, "95_100"}};
    for (const auto& [offset, bucket] : cases) {
        service->engineDidUpdateCharacterOffset(*request, offset);
        EXPECT_EQ(service->percentConsumedBucket(), QString::fromLatin1(bucket)) << offset;
    }
}

TEST_F(AudioServiceTest, PlayWithoutContextCarriesNoSessionAndNoContextAttributes)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    const auto started = eventsNamed(QStringLiteral("tts.started"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].sessionId(), std::nullopt);
    EXPECT_EQ(text(started[0], "tts.entrypoint"), QStringLiteral("<absent>"));
    EXPECT_EQ(text(started[0], "tts.voice_tier"), QStringLiteral("premium"));
    EXPECT_EQ(text(started[0], "tts.mode"), QStringLiteral("network_request"));
}

TEST_F(AudioServiceTest, PlayingAnotherTextWhilePausedRecordsTheOldOneAsCancelledByTheNewPlayback)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("First"));
    runUntilIdle(clock);
    service->pause();
    service->play(QStringLiteral("Second"));
    runUntilIdle(clock);
    const auto cancelled = eventsNamed(QStringLiteral("tts.cancelled"));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(text(cancelled[0], "tts.cancel_source"), QStringLiteral("new_playback"));
}

TEST_F(AudioServiceTest, EachPlaybackEventTakesAResourceSampleOffTheCaller)
{
    class FixedSampler final : public ProcessResourceSampling
    {
    public:
        ProcessResourceSample sample(const QDateTime& capturedAt) override
        {
            return {capturedAt, 1234, std::nullopt, {}};
        }
    };
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = systemEngine;
    deps.requestEngine = request;
    deps.streamEngine = stream;
    deps.localEngine = local;
    deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
    deps.networkMonitor = network;
    deps.chunker = chunker;
    deps.resourceSampler = std::make_shared<FixedSampler>();
    deps.resourceSampleExecutor = fdn::Executor::currentShared();
    service = AudioService::create(std::move(deps));
    service->setVoice(cloudVoice);
    const TTSPlaybackTelemetryContext context{QUuid::createUuid(),       QStringLiteral("menu"),
                                              QStringLiteral("text"),    QStringLiteral("accessibility"),
                                              QStringLiteral("browser"), QStringLiteral("1_128")};
    service->play(QStringLiteral("Hello"), context);
    EXPECT_TRUE(eventsNamed(QStringLiteral("performance.resource.sampled")).empty());
    runUntilIdle(clock);
    const auto samples = eventsNamed(QStringLiteral("performance.resource.sampled"));
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].featureArea(), TelemetryFeatureArea::performance);
    EXPECT_EQ(samples[0].routeHint(), TelemetryRoute::localDiagnostic);
    EXPECT_EQ(samples[0].sessionId(), context.sessionId);
    EXPECT_EQ(text(samples[0], "performance.operation"), QStringLiteral("tts_playback"));
    EXPECT_EQ(text(samples[0], "performance.phase"), QStringLiteral("started"));
    EXPECT_EQ(text(samples[0], "performance.source_feature_area"), QStringLiteral("tts"));
    EXPECT_EQ(text(samples[0], "resource.resident_size_bytes"), QStringLiteral("1234"));
    EXPECT_EQ(text(samples[0], "tts.source_app_family"), QStringLiteral("browser"));
}

// The network watch lives as long as the service, not the other way round: a released service
// goes, although the monitor's stream never ends.
TEST_F(AudioServiceTest, ReleasedServiceIsDestroyedWhileTheNetworkIsStillWatched)
{
    makeServiceWithVoice();
    network->send(false);
    runUntilIdle(clock);
    std::weak_ptr<AudioService> weak = service;
    service.reset();
    runUntilIdle(clock);
    EXPECT_TRUE(weak.expired());
    network->send(true);
    clock.advance(10s);
    runUntilIdle(clock);
}

TEST_F(AudioServiceTest, ReleasedServiceIsDestroyedWhileItsPrefetchesWaitOrSynthesize)
{
    for (const bool firstChunkPlays : {false, true}) {
        SCOPED_TRACE(firstChunkPlays ? "synthesizing" : "waiting for the first chunk");
        makeServiceWithVoice();
        service->play(fourChunkText());
        runUntilIdle(clock);
        if (firstChunkPlays)
            answer(ScriptedPlayerEngine::Request(request->requests.back()));
        ASSERT_EQ(service->prefetchingChunks(), (QList<qint64>{1, 2}));
        std::weak_ptr<AudioService> weak = service;
        service.reset();
        runUntilIdle(clock);
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(AudioServiceTest, WordTablesBuiltOnAnotherThreadArriveOnTheCallersThreadForTheCurrentTextOnly)
{
    fdn::EventLoopThread tables(QStringLiteral("test.word-tables"));
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = systemEngine;
    deps.requestEngine = request;
    deps.streamEngine = stream;
    deps.localEngine = local;
    deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
    deps.networkMonitor = network;
    deps.wordTableExecutor = tables.sharedExecutor();
    service = AudioService::create(std::move(deps));
    service->setVoice(cloudVoice);
    service->play(QStringLiteral("First text here."));
    service->play(QStringLiteral("Second one. And more."));
    service->engineDidUpdateCharacterOffset(*request, 13);
    fdn::testing::detail::pumpUntil([&] { return !service->wordRanges().isEmpty(); }, {});
    EXPECT_EQ(service->currentWords(),
              (QStringList{QStringLiteral("Second"), QStringLiteral("one."), QStringLiteral("And"),
                           QStringLiteral("more.")}));
    EXPECT_EQ(service->sentenceFirstWordIndices(), (QList<qint64>{0, 2}));
    EXPECT_EQ(service->currentWordIndex(), 2);
    service->stop();
    service.reset();
    runUntilIdle(clock);
}

} // namespace
} // namespace vorela::playback::testing
