#include "Playback/tests/audio_service_fixture.h"

#include "Foundation/http.h"
#include "Foundation/json.h"
#include "Tessaline/speech_types.h"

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
    runUntilIdle();
    EXPECT_EQ(*states, (std::vector<AudioState>{AudioState::idle, AudioState::paused}));
    EXPECT_EQ(*assignments, (std::vector<AudioState>{AudioState::paused, AudioState::paused}));
}

// ---------------------------------------------------------------- starting playback

TEST_F(AudioServiceTest, PlayWithoutVoiceReportsFailureAndChangesNothing)
{
    makeService();
    service->play(QStringLiteral("Hello there"));
    runUntilIdle();
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 1u);
    const TelemetryEvent failed = eventsNamed(QStringLiteral("tts.failed")).front();
    EXPECT_EQ(text(failed, "tts.failure_reason"), QStringLiteral("no_current_voice"));
    EXPECT_EQ(text(failed, "tts.text_length"), QStringLiteral("11"));
    EXPECT_EQ(failed.severity(), TelemetrySeverity::error);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(service->currentFullText(), std::nullopt);
}

TEST_F(AudioServiceTest, PlayChunksLoadsTheFirstChunkAndBuffersUntilTheEnginePlays)
{
    makeServiceWithVoice();
    const QString whole = fourChunkText();
    const TTSPlaybackTelemetryContext context{
        QUuid::createUuid(), QStringLiteral("shortcut"), QStringLiteral("selection"), std::nullopt,
        std::nullopt,        QStringLiteral("513_2048")};
    service->play(whole, context);
    runUntilIdle();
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
        runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    ASSERT_TRUE(service->currentPlaybackWasTruncated());
    const qint64 target = service->currentFullText()->size() - 7;
    service->seekToOffset(target);
    runUntilIdle();
    const TextChunk& chunk = service->textChunks().at(service->currentChunkIndex());
    EXPECT_LE(chunk.globalStartOffset, target);
    EXPECT_GT(chunk.globalStartOffset + chunk.text.size(), target);
    ASSERT_FALSE(requestsFor(*request, chunk.text).empty());
    answer(requestsFor(*request, chunk.text).back());
    EXPECT_EQ(service->state(), AudioState::playing);
    for (int i = 0; i < 4; ++i) {
        clock.advance(250ms);
        runUntilIdle();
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

    runUntilIdle();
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
    runUntilIdle();
    EXPECT_EQ(service->textChunks(), whole);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.started")).size(), 1u);
}

// ---------------------------------------------------------------- chunk loading, cache and prefetch

TEST_F(AudioServiceTest, PrefetchWaitsForTheFirstChunkThenChunkAdvancesAreCacheHits)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle();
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
    runUntilIdle();
    service->pause();
    EXPECT_EQ(request->requests.size(), 1u);
    clock.advance(199ms);
    runUntilIdle();
    EXPECT_EQ(request->requests.size(), 1u);
    clock.advance(1ms);
    runUntilIdle();
    EXPECT_EQ(request->requests.size(), 3u);
}

TEST_F(AudioServiceTest, OneChunkTextPrefetchesNothingAndTwoChunksOnlyTheSecond)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Short text."));
    runUntilIdle();
    EXPECT_TRUE(service->prefetchingChunks().isEmpty());
    service->play(QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ") + QStringLiteral("Second chunk."));
    runUntilIdle();
    EXPECT_EQ(service->textChunks().size(), 2);
    EXPECT_EQ(service->prefetchingChunks(), QList<qint64>{1});
}

TEST_F(AudioServiceTest, PrefetchFinishingWhileItsChunkBuffersHandsItsAudioToThePlayer)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    EXPECT_EQ(stream->engineState(), EngineState::idle);
    EXPECT_EQ(request->engineState(), EngineState::buffering);
}

TEST_F(AudioServiceTest, SystemVoiceSpeaksWholeChunksFromTheirOffsetAndIsNeverPrefetched)
{
    makeServiceWithVoice(systemVoice);
    const QString whole = QStringLiteral("One two three.");
    service->play(whole);
    runUntilIdle();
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
    runUntilIdle();
    answer(request->requests[0]);
    endSegment(*request);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_TRUE(service->chunkAudioCache().contains(0));
    service->play(whole);
    runUntilIdle();
    EXPECT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(service->state(), AudioState::playing);
}

// ---------------------------------------------------------------- engine events and word tracking

TEST_F(AudioServiceTest, SpokenOffsetsSelectTheWordWhoseStartIsAtOrBeforeThem)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    ASSERT_EQ(service->wordRanges(), (QList<WordRange>{{0, 5}, {6, 5}, {12, 3}}));
    Collector offsets(service->spokenCharacterOffsetPublisher());
    Collector words(service->wordIndexPublisher());
    const std::vector<std::pair<qint64, qint64>> cases{{0, 0}, {5, 0}, {6, 1}, {6, 1}, {100, 2}, {3, 0}};
    for (const auto& [offset, word] : cases) {
        service->engineDidUpdateCharacterOffset(*request, offset);
        EXPECT_EQ(service->currentWordIndex(), word) << "offset " << offset;
        EXPECT_EQ(service->currentSpokenOffset(), offset);
    }
    runUntilIdle();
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
    runUntilIdle();
    EXPECT_EQ(service->currentWordIndex(), 1);
    service->engineDidUpdateCharacterOffset(*request, 2);
    EXPECT_EQ(service->currentWordIndex(), 1);
}

TEST_F(AudioServiceTest, EventsOfAnEngineNotInUseAreIgnored)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    service->engineDidCancel(*request);
    EXPECT_EQ(service->state(), AudioState::idle);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.cancelled")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.cancelled"))[0], "tts.cancel_source"),
              QStringLiteral("engine_cancelled"));
    runUntilIdle();
    EXPECT_EQ(cancellations.size(), 1u);
}

TEST_F(AudioServiceTest, FailureWithoutFallbackEndsThePlaybackOnceAndACancellationSendsNoFailedEvent)
{
    makeServiceWithVoice(systemVoice); // the system voice has no fallback
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello world"));
    runUntilIdle();
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("boom")));
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(service->state(), AudioState::idle);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.failed"))[0], "error.type"), QStringLiteral("runtime_error"));
    service->play(QStringLiteral("Again"));
    runUntilIdle();
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(fdn::CancellationError()));
    runUntilIdle();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.failed")).size(), 2u);
}

// ---------------------------------------------------------------- pause, resume, speed, clock

TEST_F(AudioServiceTest, PauseAndResumeFollowTheEngine)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    answer(request->requests[0]);
    service->setRate(1.0f);
    service->setRate(2.0f);
    service->setRate(2.0f);
    runUntilIdle();
    EXPECT_EQ(*speeds, std::vector<float>{2.0f});
    EXPECT_EQ(request->currentRate(), 2.0f);
    EXPECT_EQ(outputOf(*request).last()->rate(), 2.0f);
    EXPECT_EQ(request->requests.size(), 1u);
}

TEST_F(AudioServiceTest, SystemVoiceClockAddsOneSecondPerTick)
{
    makeServiceWithVoice(systemVoice);
    service->play(QStringLiteral("Hello world"));
    runUntilIdle();
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        runUntilIdle();
    }
    EXPECT_EQ(service->playbackTime(), 3.0);
    EXPECT_EQ(service->formattedPlaybackTime(), QStringLiteral("0:03"));
}

TEST_F(AudioServiceTest, PlayerClockCountsListenedAudioDividedByTheRate)
{
    makeServiceWithVoice();
    service->play(fourChunkText());
    runUntilIdle();
    answer(request->requests[0], 4.0);
    service->setRate(2.0f);
    outputOf(*request).last()->setCurrentTime(3.0);
    clock.advance(250ms);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(service->playbackTime(), 1.5);
}

TEST_F(AudioServiceTest, UncachedChunksAreEstimatedFromThePaceOfTheCachedOnes)
{
    makeServiceWithVoice();
    service->play(QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ")
                  + QString(QLatin1Char('b')).repeated(250));
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    const QList<TextChunk> chunks = service->textChunks();
    answer(request->requests[0]);
    const auto prefetched = requestsFor(*request, chunks[2].text);
    ASSERT_EQ(prefetched.size(), 1u);
    const std::size_t askedBefore = request->requests.size();
    const qint64 target = chunks[2].globalStartOffset + 10;
    service->seekToOffset(target);
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    service->stop();
    runUntilIdle();
    clock.advance(1s);
    runUntilIdle();
    EXPECT_EQ(request->requests.size(), 1u);
}

TEST_F(AudioServiceTest, ClearingTheCurrentTextForgetsItsChunksAndAudioButOnlyOnAnExactMatch)
{
    makeServiceWithVoice();
    const QString whole = QStringLiteral("Hello world.");
    service->play(whole);
    runUntilIdle();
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

// ---------------------------------------------------------------- routing, voice and mode

TEST_F(AudioServiceTest, EngineChoiceFollowsVoiceModeNetworkAndOverride)
{
    makeService();
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, nullptr), nullptr);
    for (SynthesisMode mode :
         {SynthesisMode::networkRequest, SynthesisMode::networkStream, SynthesisMode::localInference})
        EXPECT_EQ(service->engineFor(mode, systemVoice), systemEngine.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, cloudVoice), request.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkStream, cloudVoice), stream.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::localInference, cloudVoice), local.get());
}

TEST_F(AudioServiceTest, VoicePickWithTheSameIdDoesNothingAndANewOneIsAnnouncedAndFetched)
{
    makeServiceWithVoice();
    Collector ids(service->voiceIdPublisher());
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("other")));
    EXPECT_TRUE(telemetry->events.empty());
    service->setVoice(otherCloudVoice);
    runUntilIdle();
    EXPECT_EQ(*ids, std::vector<QString>{QStringLiteral("cloud-2")});
    EXPECT_EQ(downloads, (QStringList{QStringLiteral("cloud-1"), QStringLiteral("cloud-2")}));
    const auto changed = eventsNamed(QStringLiteral("tts.voice.changed"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(text(changed[0], "tts.previous_voice_id"), QStringLiteral("cloud-1"));
    EXPECT_EQ(text(changed[0], "tts.voice_tier"), QStringLiteral("standard"));
    EXPECT_EQ(text(changed[0], "tts.in_flight"), QStringLiteral("false"));
}

TEST_F(AudioServiceTest, VoiceChangeBetweenCloudVoicesRestartsAtTheSpokenOffsetButSystemVoicesSwitchInPlace)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    service->setVoice(otherCloudVoice);
    runUntilIdle();
    ASSERT_EQ(request->requests.size(), 2u);
    EXPECT_EQ(request->requests[1].voice, otherCloudVoice);
    EXPECT_EQ(request->pendingSeekOffset(), 6);

    service->setVoice(systemVoice);
    runUntilIdle();
    systemEngine->calls.clear();
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("sys-2"), QStringLiteral("system")));
    EXPECT_EQ(systemEngine->calls, QStringList{QStringLiteral("voice sys-2")});
}

TEST_F(AudioServiceTest, ModeChangeDuringPlaybackMovesToTheNewEngineAtTheSpokenOffset)
{
    makeServiceWithVoice();
    Collector resets(service->fallbackUserResetPublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    service->setSynthesisMode(SynthesisMode::networkStream);
    runUntilIdle();
    EXPECT_EQ(request->engineState(), EngineState::idle);
    ASSERT_EQ(stream->requests.size(), 1u);
    EXPECT_EQ(stream->requests[0].text, QStringLiteral("Hello world foo"));
    EXPECT_EQ(stream->pendingSeekOffset(), 6);
    EXPECT_EQ(resets.size(), 1u);
    const auto changed = eventsNamed(QStringLiteral("tts.mode.changed"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(text(changed[0], "tts.previous_mode"), QStringLiteral("network_request"));
    EXPECT_EQ(text(changed[0], "tts.mode"), QStringLiteral("network_stream"));
    EXPECT_EQ(text(changed[0], "tts.in_flight"), QStringLiteral("true"));
    // The same mode again changes nothing.
    service->setSynthesisMode(SynthesisMode::networkStream);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.mode.changed")).size(), 1u);
}

TEST_F(AudioServiceTest, ModeChangeWithASystemVoiceOnlyResetsTheFallback)
{
    makeServiceWithVoice(systemVoice);
    Collector resets(service->fallbackUserResetPublisher());
    service->play(QStringLiteral("Hello"));
    runUntilIdle();
    systemEngine->calls.clear();
    service->modifySynthesisMode([](SynthesisMode& mode) { mode = SynthesisMode::localInference; });
    runUntilIdle();
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.mode.changed")).empty());
    EXPECT_TRUE(systemEngine->calls.isEmpty());
}

TEST_F(AudioServiceTest, VoiceAndModeTogetherAlwaysRestartEvenOnTheSameEngine)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle();
    answer(request->requests[0]);
    service->setVoice(cloudVoice, SynthesisMode::networkRequest);
    EXPECT_EQ(request->requests.size(), 1u);
    service->setVoice(otherCloudVoice, SynthesisMode::networkRequest);
    runUntilIdle();
    EXPECT_EQ(request->requests.size(), 2u);
    service->setVoice(otherCloudVoice, SynthesisMode::localInference);
    runUntilIdle();
    EXPECT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(chunker->calls.last(), (std::pair<QString, qint64>{QStringLiteral("chunkBySentences"), 300}));
}

// ---------------------------------------------------------------- network transitions

TEST_F(AudioServiceTest, ShortNetworkLossChangesNothingAndTenSecondsMoveToTheDevice)
{
    makeServiceWithVoice();
    Collector routing(service->routingStatePublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    network->send(false);
    runUntilIdle();
    clock.advance(9s);
    runUntilIdle();
    network->send(true);
    runUntilIdle();
    EXPECT_TRUE(service->isNetworkConnected());
    EXPECT_TRUE(local->requests.empty());

    network->send(false);
    runUntilIdle();
    clock.advance(10s);
    runUntilIdle();
    EXPECT_FALSE(service->isNetworkConnected());
    EXPECT_EQ(request->engineState(), EngineState::idle);
    ASSERT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(local->pendingSeekOffset(), 6);
    EXPECT_EQ(chunker->calls.last(), (std::pair<QString, qint64>{QStringLiteral("chunkBySentences"), 300}));
    EXPECT_EQ(service->routingState(),
              (TTSRoutingState{TTSEngine::vorelaCloud, SynthesisMode::localInference,
                               TTSRoutingReason::offlineAutoFallback, std::nullopt, std::nullopt}));
}

TEST_F(AudioServiceTest, NetworkReturnWhilePlayingRestoresTheCloudAtTheNextChunkBoundary)
{
    makeServiceWithVoice();
    Collector recoveries(service->fallbackRecoveryPublisher());
    network->send(false);
    runUntilIdle();
    clock.advance(10s);
    runUntilIdle();
    service->play(fourChunkText());
    runUntilIdle();
    ASSERT_EQ(local->requests.size(), 1u);
    answer(local->requests[0]);
    network->send(true);
    runUntilIdle();
    EXPECT_TRUE(service->pendingCloudRestore());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, cloudVoice), local.get());
    endSegment(*local);
    runUntilIdle();
    EXPECT_FALSE(service->pendingCloudRestore());
    EXPECT_EQ(*recoveries, std::vector<TTSRoutingReason>{TTSRoutingReason::offlineAutoFallback});
    const auto recovered = eventsNamed(QStringLiteral("tts.auto_fallback.recovered"));
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(text(recovered[0], "tts.recovery_reason"), QStringLiteral("implicit_offline_to_online"));
    EXPECT_EQ(service->currentChunkIndex(), 1);
    EXPECT_EQ(request->requests.back().text, service->textChunks()[1].text);
}

TEST_F(AudioServiceTest, NetworkReturnWhilePausedSwapsBackInPlaceWithOnlyAUserReset)
{
    makeServiceWithVoice();
    Collector recoveries(service->fallbackRecoveryPublisher());
    Collector resets(service->fallbackUserResetPublisher());
    network->send(false);
    runUntilIdle();
    clock.advance(10s);
    runUntilIdle();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    answer(local->requests[0]);
    service->pause();
    network->send(true);
    runUntilIdle();
    EXPECT_EQ(service->state(), AudioState::paused);
    EXPECT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(local->engineState(), EngineState::idle);
    EXPECT_EQ(recoveries.size(), 0u);
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.auto_fallback.recovered")).size(), 1u);
}

TEST_F(AudioServiceTest, MonitorAlreadyOfflineAtConstructionIsTakenAtOnce)
{
    network->connected = false;
    makeService();
    EXPECT_FALSE(service->isNetworkConnected());
}

TEST_F(AudioServiceTest, ConnectedValuesWithoutAnythingToRestoreSendAUserResetEach)
{
    makeServiceWithVoice();
    Collector resets(service->fallbackUserResetPublisher());
    network->send(true);
    network->send(true);
    runUntilIdle();
    EXPECT_EQ(resets.size(), 2u);
}

// ---------------------------------------------------------------- automatic fallback

TEST_F(AudioServiceTest, CloudFailureMovesToTheDeviceAndADeviceFailureThenCascadesToTheSystemVoice)
{
    makeServiceWithVoice();
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle();
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    request->requests[0].continuation.finish();
    service->engineDidFailWithError(
        *request, std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QStringLiteral("slow"))));
    runUntilIdle();
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::cloudFailureAutoFallback);
    EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::localInference);
    EXPECT_EQ(service->routingState().reason(), TTSRoutingReason::cloudFailureAutoFallback);
    ASSERT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(local->pendingSeekOffset(), 6);
    auto triggered = eventsNamed(QStringLiteral("tts.auto_fallback.triggered"));
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_EQ(text(triggered[0], "tts.fallback_from_engine"), QStringLiteral("network_request"));
    EXPECT_EQ(text(triggered[0], "tts.fallback_to_engine"), QStringLiteral("local_inference"));
    EXPECT_EQ(text(triggered[0], "tts.fallback_reason"), QStringLiteral("cloud_failure"));
    EXPECT_EQ(text(triggered[0], "error.type"), QStringLiteral("HttpError"));

    service->engineDidFailWithError(
        *local, std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::synthesisFailed)));
    runUntilIdle();
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localUnavailableCascade);
    ASSERT_FALSE(systemEngine->calls.isEmpty());
    EXPECT_EQ(systemEngine->calls.last(), QStringLiteral("speak world foo@6 x1"));
    auto cascaded = eventsNamed(QStringLiteral("tts.auto_fallback.cascaded"));
    ASSERT_EQ(cascaded.size(), 1u);
    EXPECT_EQ(cascaded[0].severity(), TelemetrySeverity::error);
    // The system voice has no fallback: its failure ends the playback.
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("no synthesizer")));
    runUntilIdle();
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(failures.size(), 1u);
    // A new text starts on the user's engine again.
    service->play(QStringLiteral("Another text"));
    runUntilIdle();
    EXPECT_EQ(service->fallbackOverride(), std::nullopt);
    EXPECT_EQ(request->requests.back().text, QStringLiteral("Another text"));
}

TEST_F(AudioServiceTest, OnDeviceFailureRecoversOnTheCloudOnlineAndOnTheSystemVoiceOffline)
{
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        request = std::make_shared<ScriptedPlayerEngine>();
        local = std::make_shared<ScriptedPlayerEngine>();
        systemEngine = std::make_shared<FakeSystemVoiceEngine>();
        network = std::make_shared<FakeNetworkMonitor>();
        network->connected = online;
        makeServiceWithVoice();
        service->setSynthesisMode(SynthesisMode::localInference);
        service->play(QStringLiteral("Hello"));
        runUntilIdle();
        service->engineDidFailWithError(
            *local, std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::mlFilesNotReady)));
        runUntilIdle();
        if (online) {
            EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localFailureCloudRecovery);
            EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::networkRequest);
            EXPECT_EQ(request->requests.size(), 1u);
        } else {
            EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localUnavailableCascade);
            EXPECT_FALSE(systemEngine->calls.isEmpty());
        }
        service->stop();
        service.reset();
        runUntilIdle();
    }
}

TEST_F(AudioServiceTest, UnsupportedLanguageOnTheDeviceMovesToTheCloudAndACloudFailureThenToTheSystemVoice)
{
    // The on-device engine's wrapped "language not supported" is recognised by the classifier
    // the composition root installs; an invalid_argument stands for it here.
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = systemEngine;
    deps.requestEngine = request;
    deps.streamEngine = stream;
    deps.localEngine = local;
    deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
    deps.networkMonitor = network;
    deps.chunker = chunker;
    deps.classifyEngineError = [](const std::exception_ptr& error) -> std::optional<EngineFailureKind> {
        try {
            std::rethrow_exception(error);
        } catch (const std::invalid_argument&) {
            return EngineFailureKind::languageUnsupported;
        } catch (...) {
        }
        return std::nullopt;
    };
    service = AudioService::create(std::move(deps));
    runUntilIdle();
    service->setVoice(cloudVoice, SynthesisMode::localInference);
    service->play(QStringLiteral("Bonjour"));
    runUntilIdle();
    service->engineDidFailWithError(*local, std::make_exception_ptr(std::invalid_argument("fr")));
    runUntilIdle();
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localLanguageUnsupportedCloud);
    EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::networkRequest);
    EXPECT_FALSE(service->pendingCloudRestore());
    ASSERT_FALSE(request->requests.empty());
    EXPECT_EQ(request->requests.back().text, QStringLiteral("Bonjour"));
    service->engineDidFailWithError(
        *request, std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::network, QStringLiteral("reset"))));
    runUntilIdle();
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localLanguageUnsupportedSystemVoice);
    EXPECT_FALSE(systemEngine->calls.isEmpty());
}

struct ClassifyCase
{
    const char* name;
    std::function<std::exception_ptr()> make;
    EngineFailureKind kind;
    bool cancellation;
};

class ClassificationTest : public AudioServiceTest, public ::testing::WithParamInterface<ClassifyCase>
{
};

TEST_P(ClassificationTest, ErrorsAreClassifiedAndCancellationsRecognised)
{
    makeService();
    const std::exception_ptr error = GetParam().make();
    EXPECT_EQ(service->classifyEngineFailure(error), GetParam().kind);
    EXPECT_EQ(service->isCancellation(error), GetParam().cancellation);
}

using SpeechKind = Tessaline::SpeechError::Kind;
INSTANTIATE_TEST_SUITE_P(
    Errors, ClassificationTest,
    ::testing::Values(ClassifyCase{"task_cancelled", [] { return std::make_exception_ptr(fdn::CancellationError()); },
                                   EngineFailureKind::other, true},
                      ClassifyCase{"http_timed_out",
                                   [] {
    return std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QString()));
                                   },
                                   EngineFailureKind::transient, false},
                      ClassifyCase{"http_cancelled",
                                   [] {
    return std::make_exception_ptr(
        fdn::HttpError(fdn::HttpError::Kind::network, QString(), QNetworkReply::OperationCanceledError));
                                   },
                                   EngineFailureKind::other, true},
    ClassifyCase{"http_authentication",
                 [] {
    return std::make_exception_ptr(
        fdn::HttpError(fdn::HttpError::Kind::network, QString(), QNetworkReply::AuthenticationRequiredError));
                 },
                 EngineFailureKind::rejected, false},
    ClassifyCase{"decoding",
                 [] {
    return std::make_exception_ptr(fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted, QStringLiteral("bad")));
                 },
                 EngineFailureKind::transient, false},
    ClassifyCase{"speech_failed",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::synthesisFailed)); },
                 EngineFailureKind::transient, false},
    ClassifyCase{"speech_cancelled",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::synthesisCancelledByUser)); },
                 EngineFailureKind::other, true},
    ClassifyCase{"bare_language_not_supported",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::languageNotSupported)); },
                 EngineFailureKind::other, false},
    ClassifyCase{
        "empty_chunk_stream",
        [] { return std::make_exception_ptr(AudioPlayerEngineError(AudioPlayerEngineError::noAudio, "no audio")); },
        EngineFailureKind::transient, false},
    ClassifyCase{"anything_else", [] { return std::make_exception_ptr(std::logic_error("x")); },
                 EngineFailureKind::other, false}),
    [](const ::testing::TestParamInfo<ClassifyCase>& param) { return std::string(param.param.name); });

TEST_F(AudioServiceTest, VoiceSubstitutionShowsInTheRoutingStateOnlyDuringAFallback)
{
    makeServiceWithVoice();
    const LocalInferenceVoiceFallbackEvent substituted{
        QStringLiteral("cloud-1"), QStringLiteral("vorela"), QStringLiteral("female"),       QStringLiteral("ml-1"),
        QStringLiteral("missing"), QStringLiteral("ml-2"),   QStringLiteral("files_missing")};
    service->handleLocalVoiceFallback(substituted);
    EXPECT_EQ(service->routingState().substitutedVoiceId(), std::nullopt);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.fallback")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.fallback"))[0], "tts.fallback_voice_id"), QStringLiteral("ml-2"));

    network->send(false);
    runUntilIdle();
    clock.advance(10s);
    runUntilIdle();
    service->play(QStringLiteral("Hello"));
    runUntilIdle();
    service->handleLocalVoiceFallback(substituted);
    EXPECT_EQ(service->routingState().reason(), TTSRoutingReason::offlineAutoFallback);
    EXPECT_EQ(service->routingState().substitutedVoiceId(), QStringLiteral("ml-2"));
}

TEST_F(AudioServiceTest, UnsupportedLanguageReportGoesToTelemetryAndAnalytics)
{
    makeServiceWithVoice();
    service->handleLocalLanguageUnsupported({QStringLiteral("cloud-1"), QStringLiteral("vorela"),
                                             QStringLiteral("male"), QStringLiteral("ml-1"), QStringLiteral("ja"),
                                             QStringLiteral("1_128")});
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.local_inference.language_unsupported")).size(), 1u);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].first, QStringLiteral("TTS Local Language Unsupported"));
    EXPECT_EQ(analytics->events[0].second.at(QStringLiteral("detected_language")), QStringLiteral("ja"));
    EXPECT_EQ(analytics->events[0].second.at(QStringLiteral("failure_reason")),
              QStringLiteral("language_not_supported"));
}

// ---------------------------------------------------------------- telemetry

TEST_F(AudioServiceTest, PercentConsumedFollowsItsBuckets)
{
    makeServiceWithVoice();
    EXPECT_EQ(service->percentConsumedBucket(), QStringLiteral("0"));
    service->play(QString(QLatin1Char('a')).repeated(1000));
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    service->pause();
    service->play(QStringLiteral("Second"));
    runUntilIdle();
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
    runUntilIdle();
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
    runUntilIdle();
    std::weak_ptr<AudioService> weak = service;
    service.reset();
    runUntilIdle();
    EXPECT_TRUE(weak.expired());
    network->send(true);
    clock.advance(10s);
    runUntilIdle();
}

TEST_F(AudioServiceTest, ReleasedServiceIsDestroyedWhileItsPrefetchesWaitOrSynthesize)
{
    for (const bool firstChunkPlays : {false, true}) {
        SCOPED_TRACE(firstChunkPlays ? "synthesizing" : "waiting for the first chunk");
        makeServiceWithVoice();
        service->play(fourChunkText());
        runUntilIdle();
        if (firstChunkPlays)
            answer(ScriptedPlayerEngine::Request(request->requests.back()));
        ASSERT_EQ(service->prefetchingChunks(), (QList<qint64>{1, 2}));
        std::weak_ptr<AudioService> weak = service;
        service.reset();
        runUntilIdle();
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
    runUntilIdle();
}

} // namespace
} // namespace vorela::playback::testing
