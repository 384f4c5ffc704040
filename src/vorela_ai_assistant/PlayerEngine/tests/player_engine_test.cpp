#include "player_engine_fixture.h"

#include "PlayerEngine/tts_log_reference.h"

#include "Foundation/testing/log_capture.h"

namespace vorela::speech::testing {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;
using AudioSegment = AudioPlayerEngine::AudioSegment;
using ChunkAudioCache = AudioPlayerEngine::ChunkAudioCache;

QStringList events(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

int errorCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioPlayerEngineError& e) {
        return e.code();
    } catch (...) {
        return 0;
    }
}

TEST_F(PlayerEngineTest, TheLogPrefixCountsWholeMillisecondsSinceThePlayRequest)
{
    setTtsLogReferenceTime(clock.continuousNow());
    clock.advance(std::chrono::microseconds(1234999));
    EXPECT_EQ(ttsLogPrefix(QStringLiteral("TTS.Engine"), clock), QStringLiteral("[TTS.Engine+1234ms] "));
}

TEST_F(PlayerEngineTest, SegmentsArrivingFasterThanPlaybackPlayBackToBackAndFinishOnce)
{
    speak();
    EXPECT_EQ(delegate->take(), events({"buffering"}));
    yield(segment(1.0, {}, "a"));
    yield(segment(1.0, {}, "b"));
    yield(segment(1.0, {}, "c"));
    finishStream();
    EXPECT_EQ(delegate->take(), events({"playing"}));
    ASSERT_EQ(output->players.size(), 1u);
    EXPECT_TRUE(output->last()->isPlaying());
    // The output may prepare the next two, never more.
    EXPECT_EQ(output->upcoming, (QList<QByteArray>{fakeSegmentData(1.0, "b"), fakeSegmentData(1.0, "c")}));

    endCurrentSegment();
    endCurrentSegment();
    EXPECT_EQ(output->players.size(), 3u);
    EXPECT_TRUE(output->players.at(0)->stopped());
    EXPECT_TRUE(delegate->take().isEmpty());
    endCurrentSegment();
    EXPECT_EQ(delegate->take(), events({"idle", "finished"}));
    EXPECT_EQ(output->players.at(2)->audioData, fakeSegmentData(1.0, "c"));
    EXPECT_EQ(engine.engineState(), EngineState::idle);
}

TEST_F(PlayerEngineTest, AProducerSlowerThanPlaybackBuffersThenPlaysTheLateSegmentFromItsStart)
{
    speak();
    yield(segment(1.0, {}, "a"));
    delegate->take();
    endCurrentSegment();
    EXPECT_EQ(delegate->take(), events({"buffering"}));
    EXPECT_TRUE(engine.waitingForNextSegment());

    clock.advance(2s);
    yield(segment(1.0, {}, "b"));
    EXPECT_EQ(delegate->take(), events({"playing"}));
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_TRUE(output->last()->isPlaying());
    EXPECT_EQ(output->last()->currentTime(), 0.0);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.0, "b"));
    EXPECT_FALSE(engine.waitingForNextSegment());

    // The stream ends while the engine waits for a further segment: the chunk is complete.
    endCurrentSegment();
    EXPECT_EQ(delegate->take(), events({"buffering"}));
    finishStream();
    EXPECT_EQ(delegate->take(), events({"idle", "finished"}));
}

TEST_F(PlayerEngineTest, ASegmentArrivingWhilePausedAndWaitingIsHeldUntilResume)
{
    auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
    fdn::LoggingSystem::resetForTesting();
    fdn::LoggingSystem::bootstrap(
        [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
    ScriptedEngine logged{clock};
    fdn::LoggingSystem::resetForTesting();
    logged.setSegmentOutput(output);
    logged.setDelegate(delegate);

    logged.speak(QStringLiteral("Two parts."), voice, 1.0f, 0);
    runUntilIdle(clock);
    logged.requests.back().continuation.yield(segment(1.0, {}, "a"));
    runUntilIdle(clock);
    output->last()->finish();
    runUntilIdle(clock);
    logged.pause();
    delegate->take();

    logged.requests.back().continuation.yield(segment(1.0, {}, "b"));
    runUntilIdle(clock);
    EXPECT_EQ(logged.engineState(), EngineState::paused);
    EXPECT_EQ(output->players.size(), 1u);
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_TRUE(captured->lines().filter(QStringLiteral("next segment arrived while paused - holding seg[1]")).size()
                == 1)
        << captured->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(captured->lines().first().contains(QStringLiteral("[TTS.Engine+")));

    logged.resume();
    EXPECT_EQ(delegate->take(), events({"playing"}));
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.0, "b"));
    EXPECT_TRUE(output->last()->isPlaying());
}

TEST_F(PlayerEngineTest, TheStreamEndingWhilePausedAndWaitingFinishesOnlyAtResume)
{
    speak();
    yield(segment(1.0));
    endCurrentSegment();
    engine.pause();
    delegate->take();

    finishStream();
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_EQ(engine.engineState(), EngineState::paused);

    engine.resume();
    EXPECT_EQ(delegate->take(), events({"idle", "finished"}));
}

TEST_F(PlayerEngineTest, PausingAtTheVeryEndOfASegmentResumesWithTheNextOne)
{
    speak();
    yield(segment(1.0, {}, "a"));
    yield(segment(1.0, {}, "b"));
    output->last()->setCurrentTime(0.97);
    engine.pause();
    EXPECT_TRUE(engine.currentSegmentFinished());
    delegate->take();

    engine.resume();
    EXPECT_EQ(delegate->take(), events({"playing"}));
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.0, "b"));
    EXPECT_EQ(output->players.front()->playCalls(), 1);
}

TEST_F(PlayerEngineTest, PausingMidSegmentResumesTheSamePlayer)
{
    speak();
    yield(segment(1.0));
    output->last()->setCurrentTime(0.5);
    engine.setRate(1.5f);
    engine.pause();
    EXPECT_FALSE(engine.currentSegmentFinished());
    EXPECT_FALSE(output->last()->isPlaying());
    EXPECT_FALSE(engine.isSyncTimerRunning());
    delegate->take();

    engine.resume();
    EXPECT_EQ(delegate->take(), events({"playing"}));
    EXPECT_EQ(output->players.size(), 1u);
    EXPECT_EQ(output->last()->playCalls(), 2);
    EXPECT_EQ(output->last()->rate(), 1.5f);
    EXPECT_TRUE(engine.isSyncTimerRunning());
}

TEST_F(PlayerEngineTest, ALateCompletionOfAReplacedPlayerIsIgnored)
{
    speak();
    yield(segment(1.0, {mark(0.0, 0, 5)}, "a"));
    yield(segment(1.0, {mark(1.2, 6, 11)}, "b"));
    FakeSegmentPlayer* first = output->last();
    engine.seekInChunkToTime(1.5);
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_EQ(engine.currentSegmentIndex(), 1);
    delegate->take();

    first->finish();
    runUntilIdle(clock);
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_EQ(engine.currentSegmentIndex(), 1);
    EXPECT_EQ(output->players.size(), 2u);
}

TEST_F(PlayerEngineTest, TheSyncTimerReportsEachNewMarkOnce)
{
    speak(QStringLiteral("Hello world one."), 100);
    yield(segment(2.0, {mark(0.0, 0, 5), mark(0.4, 6, 11), mark(0.9, 12, 15)}));
    delegate->take();
    FakeSegmentPlayer* player = output->last();

    const struct
    {
        double position;
        QStringList expected;
    } steps[] = {
        {0.5, events({"offset 106"})},
        {0.6, {}},
        {0.8, {}},
        {0.95, events({"offset 112"})},
    };
    for (const auto& step : steps) {
        player->setCurrentTime(step.position);
        clock.advance(100ms);
        runUntilIdle(clock);
        EXPECT_EQ(delegate->take(), step.expected) << step.position;
    }
    EXPECT_EQ(engine.currentCharacterOffset(), 112);
    EXPECT_DOUBLE_EQ(engine.currentChunkTime(), 0.95);
}

TEST_F(PlayerEngineTest, TheSyncTimerStopsWithThePlayer)
{
    speak();
    yield(segment(2.0, {mark(0.0, 0, 5), mark(0.4, 6, 11)}));
    engine.pause();
    delegate->take();
    output->last()->setCurrentTime(0.5);
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_EQ(engine.currentCharacterOffset(), 6);
}

TEST_F(PlayerEngineTest, ResumePlaysOnFromTheStartOfTheWordThePauseCut)
{
    speak(QStringLiteral("Hello world one."), 100);
    yield(segment(2.0, {mark(0.0, 0, 5), mark(0.4, 6, 11), mark(0.9, 12, 15)}));
    FakeSegmentPlayer* player = output->last();
    player->setCurrentTime(0.7);
    clock.advance(100ms);
    runUntilIdle(clock);
    engine.pause();
    delegate->take();
    engine.resume();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.4);
    // The word is not reported again.
    clock.advance(100ms);
    runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), events({"playing"}));

    // A seek while paused goes where it was sent.
    engine.pause();
    engine.seekInChunkToTime(1.5);
    engine.resume();
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 1.5);
}

struct SeekCase
{
    const char* name;
    qint64 offset;
    double expectedTime;
    QStringList expectedAfterStep;
};

class SeekByOffset : public PlayerEngineTest, public ::testing::WithParamInterface<SeekCase>
{
};

TEST_P(SeekByOffset, ChoosesTheMarkThatHoldsOrFollowsTheOffset)
{
    const SeekCase& c = GetParam();
    speak(QStringLiteral("Hello world one."), 100);
    yield(segment(2.0, {mark(0.0, 0, 5), mark(0.4, 6, 11), mark(0.9, 12, 15)}));
    delegate->take();

    engine.seek(c.offset);
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), c.expectedTime);
    EXPECT_EQ(engine.lastEmittedOffset(), c.offset);
    clock.advance(100ms);
    runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), c.expectedAfterStep);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekByOffset,
                         ::testing::Values(SeekCase{"insideSecondWord", 108, 0.4, events({"offset 106"})},
                                           SeekCase{"beforeTheChunk", 99, 0.0, events({"offset 100"})},
                                           SeekCase{"atTheWordStart", 106, 0.4, {}},
                                           SeekCase{"inTheGapBeforeAWord", 111, 0.9, events({"offset 112"})},
                                           SeekCase{"pastTheLastMark", 400, 0.9, events({"offset 112"})}),
                         [](const ::testing::TestParamInfo<SeekCase>& param) { return std::string(param.param.name); });

TEST_F(PlayerEngineTest, SeekingWithoutSegmentsOrMarksDoesNothing)
{
    engine.seek(10);
    EXPECT_EQ(engine.lastEmittedOffset(), -1);
    speak();
    yield(segment(1.0));
    output->last()->setCurrentTime(0.3);
    engine.seek(10);
    EXPECT_EQ(engine.lastEmittedOffset(), -1);
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 0.3);
}

TEST_F(PlayerEngineTest, SeekingByTimeMovesThePlayerOrReplacesItKeepingItsPlayingState)
{
    speak();
    yield(segment(1.0, {}, "a"));
    yield(segment(1.5, {}, "b"));
    yield(segment(1.0, {}, "c"));
    delegate->take();

    engine.seekInChunkToTime(0.6);
    ASSERT_EQ(output->players.size(), 1u);
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 0.6);

    engine.seekInChunkToTime(2.0);
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.5, "b"));
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 1.0);
    EXPECT_TRUE(output->last()->isPlaying());
    EXPECT_TRUE(engine.isSyncTimerRunning());

    engine.pause();
    engine.seekInChunkToTime(2.7);
    ASSERT_EQ(output->players.size(), 3u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.0, "c"));
    EXPECT_NEAR(output->last()->currentTime(), 0.2, 1e-9);
    EXPECT_FALSE(output->last()->isPlaying());
    EXPECT_EQ(engine.engineState(), EngineState::paused);
    EXPECT_TRUE(delegate->take() == events({"paused"}));

    // Before the time line: the first segment from its start.
    engine.seekInChunkToTime(-3);
    EXPECT_EQ(engine.currentSegmentIndex(), 0);
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 0.0);
}

TEST_F(PlayerEngineTest, ASeekGivenWithTheChunkAppliesOnceTheFirstSegmentStarts)
{
    engine.setBaseOffset(200);
    engine.setCurrentVoice(voice);
    engine.setEngineState(EngineState::buffering);
    engine.loadChunk(QStringLiteral("Hello world one."), true, 212, {});
    runUntilIdle(clock);
    EXPECT_EQ(engine.pendingSeekOffset(), 212);
    delegate->take();

    // Only the first two marks have arrived: the seek lands on the last of them.
    yield(segment(1.0, {mark(0.0, 0, 5), mark(0.4, 6, 11)}));
    EXPECT_FALSE(engine.pendingSeekOffset().has_value());
    EXPECT_DOUBLE_EQ(output->last()->currentTime(), 0.4);
    EXPECT_EQ(engine.lastEmittedOffset(), 212);
    EXPECT_EQ(delegate->take(), events({"playing"}));
}

TEST_F(PlayerEngineTest, StopDuringAStreamDropsWhatFollowsAndReportsNothingMore)
{
    speak();
    yield(segment(1.0, {}, "a"));
    const auto oldProducer = producer();
    delegate->take();

    engine.stop();
    EXPECT_EQ(delegate->take(), events({"idle"}));
    EXPECT_EQ(engine.engineState(), EngineState::idle);
    EXPECT_TRUE(output->last()->stopped());
    EXPECT_TRUE(engine.segments().isEmpty());

    EXPECT_EQ(oldProducer.yield(segment(1.0, {}, "late")), fdn::YieldResult::Terminated);
    oldProducer.finish(std::make_exception_ptr(std::runtime_error("late failure")));
    runUntilIdle(clock);
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_TRUE(engine.segments().isEmpty());
    EXPECT_EQ(output->players.size(), 1u);
}

TEST_F(PlayerEngineTest, ASegmentInFlightAtStopNeverReachesTheNextChunk)
{
    speak(QStringLiteral("First chunk."));
    const auto oldProducer = producer();
    // Handed over, but the load task has not run yet.
    oldProducer.yield(segment(1.0, {}, "old"));
    engine.stop();
    const qint64 generation = engine.playbackGeneration();
    engine.speak(QStringLiteral("Second chunk."), voice, 1.0f, 12);
    EXPECT_EQ(engine.playbackGeneration(), generation + 1);
    runUntilIdle(clock);
    delegate->take();

    EXPECT_TRUE(engine.segments().isEmpty());
    EXPECT_TRUE(output->players.empty());
    yield(segment(1.0, {}, "new"));
    ASSERT_EQ(output->players.size(), 1u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(1.0, "new"));
    EXPECT_EQ(delegate->take(), events({"playing"}));
}

TEST_F(PlayerEngineTest, SetRateTakesEffectOnTheNextPlayerWhenNoneIsPlaying)
{
    EXPECT_TRUE(engine.setRate(1.75f));
    EXPECT_EQ(engine.currentRate(), 1.75f);
    engine.loadChunk(QStringLiteral("x"), true, std::nullopt, {});
    engine.setCurrentVoice(voice);
    runUntilIdle(clock);
    ASSERT_FALSE(engine.requests.empty());
    yield(segment(1.0));
    EXPECT_EQ(output->last()->rate(), 1.75f);
    EXPECT_TRUE(engine.setRate(0.5f));
    EXPECT_EQ(output->last()->rate(), 0.5f);
}

TEST_F(PlayerEngineTest, SetVoiceIsRefusedAndKeepsTheVoice)
{
    speak();
    auto other = std::make_shared<const voicekit::testing::HashedVoice>(QStringLiteral("other"), 2);
    EXPECT_FALSE(engine.setVoice(other));
    EXPECT_EQ(engine.currentVoice(), voice);
}

TEST_F(PlayerEngineTest, NoVoiceMeansNoStreamAndNoEvent)
{
    engine.loadChunk(QStringLiteral("Hello."), true, std::nullopt, {});
    runUntilIdle(clock);
    EXPECT_TRUE(engine.requests.empty());
    EXPECT_TRUE(delegate->take().isEmpty());
}

TEST_F(PlayerEngineTest, TheContextReachesTheProducerUntouched)
{
    SynthesisContext context;
    context.forward = GenerationContext::text(QStringLiteral("Next chunk."));
    engine.speak(QStringLiteral("This chunk."), voice, 1.0f, 0, context);
    runUntilIdle(clock);
    ASSERT_EQ(engine.requests.size(), 1u);
    const SynthesisContext& received = engine.requests.back().context;
    EXPECT_FALSE(received.backward.has_value());
    ASSERT_TRUE(received.forward.has_value());
    EXPECT_EQ(received.forward->kind(), GenerationContext::Kind::text);
    EXPECT_EQ(received.forward->payload(), QStringLiteral("Next chunk."));
    EXPECT_EQ(engine.requests.back().text, QStringLiteral("This chunk."));
    EXPECT_EQ(engine.requests.back().voice, voice);
}

TEST_F(PlayerEngineTest, AFailingStreamReportsOnceAndTheLoadedAudioPlaysOn)
{
    speak();
    yield(segment(1.0, {}, "a"));
    delegate->take();
    producer().finish(std::make_exception_ptr(std::runtime_error("service unavailable")));
    runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), events({"idle", "failed"}));
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(delegate->errors.front()), std::runtime_error);
    EXPECT_EQ(engine.segments().size(), 1);
    EXPECT_TRUE(output->last()->isPlaying());
}

TEST_F(PlayerEngineTest, AStreamWithoutSegmentsFinishesASilentTextAndFailsASpeakableOne)
{
    speak(QStringLiteral(" \u2014 ... \r\n"));
    delegate->take();
    finishStream();
    EXPECT_EQ(delegate->take(), events({"idle", "finished"}));

    speak(QStringLiteral("... \u00e9t\u00e9"));
    delegate->take();
    finishStream();
    EXPECT_EQ(delegate->take(), events({"idle", "failed"}));
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(errorCode(delegate->errors.front()), AudioPlayerEngineError::noAudio);
}

TEST_F(PlayerEngineTest, APlayerThatCannotBeMadeStopsTheChunk)
{
    speak();
    output->failNextPlayer = true;
    yield(segment(1.0));
    EXPECT_EQ(delegate->take(), events({"buffering", "idle", "failed"}));
    EXPECT_FALSE(engine.hasPlayer());

    // On a seek to another segment only the failure is reported.
    speak();
    yield(segment(1.0, {}, "a"));
    yield(segment(1.0, {}, "b"));
    delegate->take();
    output->failNextPlayer = true;
    engine.seekInChunkToTime(1.5);
    EXPECT_EQ(delegate->take(), events({"failed"}));
    EXPECT_EQ(engine.engineState(), EngineState::playing);
    EXPECT_FALSE(engine.hasPlayer());
}

TEST_F(PlayerEngineTest, PlayerFailuresAreReportedWithoutAStateChange)
{
    speak();
    yield(segment(1.0));
    delegate->take();
    endCurrentSegment(false);
    EXPECT_EQ(delegate->take(), events({"failed"}));
    EXPECT_EQ(errorCode(delegate->errors.back()), AudioPlayerEngineError::finishedUnsuccessfully);
    EXPECT_EQ(engine.engineState(), EngineState::playing);

    speak();
    yield(segment(1.0));
    delegate->take();
    output->last()->failDecoding();
    runUntilIdle(clock);
    EXPECT_EQ(delegate->take(), events({"failed"}));
    EXPECT_EQ(errorCode(delegate->errors.back()), AudioPlayerEngineError::decodeError);
    EXPECT_FALSE(engine.isSyncTimerRunning());

    output->last()->failDecoding(std::make_exception_ptr(SegmentPlayerError("broken frame")));
    runUntilIdle(clock);
    EXPECT_THROW(std::rethrow_exception(delegate->errors.back()), SegmentPlayerError);
}

TEST_F(PlayerEngineTest, WithoutADelegateTheStateStillChanges)
{
    delegate.reset();
    speak();
    yield(segment(1.0));
    EXPECT_EQ(engine.engineState(), EngineState::playing);
    output->last()->finish();
    runUntilIdle(clock);
    EXPECT_EQ(engine.engineState(), EngineState::buffering);
}

TEST_F(PlayerEngineTest, ACachedChunkPlaysWithoutSynthesisAndFinishes)
{
    ChunkAudioCache cache;
    cache.segments = {AudioSegment{fakeSegmentData(1.5, "a"), 1.5}, AudioSegment{fakeSegmentData(2.0, "b"), 2.0}};
    cache.segmentStartTimes = {0, 1.5};
    cache.speechMarks = {mark(0.0, 0, 4), mark(1.6, 5, 9)};

    // As the playback service installs it.
    engine.stop();
    engine.setBaseOffset(50);
    engine.setCurrentVoice(voice);
    engine.setCurrentRate(1.25f);
    engine.setSegments(cache.segments);
    engine.setSegmentStartTimes(cache.segmentStartTimes);
    engine.setSpeechMarks(cache.speechMarks);
    engine.setStreamFinishedForChunk(true);
    engine.setEngineState(EngineState::playing);
    engine.startPlayingSegment(0);
    engine.setPendingSeekOffset(std::nullopt);
    engine.seekInChunkToCharacterOffset(56);
    EXPECT_EQ(delegate->take(), events({"playing"}));
    EXPECT_TRUE(engine.requests.empty());
    ASSERT_EQ(output->players.size(), 2u);
    EXPECT_EQ(output->last()->audioData, fakeSegmentData(2.0, "b"));
    EXPECT_NEAR(output->last()->currentTime(), 0.1, 1e-9);
    EXPECT_EQ(output->last()->rate(), 1.25f);

    endCurrentSegment();
    EXPECT_EQ(delegate->take(), events({"idle", "finished"}));
}

TEST_F(PlayerEngineTest, BuildCacheCollectsTheWholeAudioWithoutPlaying)
{
    auto task = engine.buildCache(QStringLiteral("Some text."), voice, {});
    runUntilIdle(clock);
    ASSERT_EQ(engine.requests.size(), 1u);
    producer().yield(segment(1.5, {mark(0.0, 0, 4)}, "a"));
    producer().yield(segment(2.0, {mark(1.7, 5, 9)}, "b"));
    producer().finish();
    const ChunkAudioCache cache = fdn::testing::runTask(std::move(task), clock);
    EXPECT_EQ(cache.segments.size(), 2);
    EXPECT_EQ(cache.segmentStartTimes, (QList<double>{0, 1.5}));
    EXPECT_DOUBLE_EQ(cache.totalDuration(), 3.5);
    EXPECT_EQ(cache.totalBytes(), fakeSegmentData(1.5, "a").size() + fakeSegmentData(2.0, "b").size());
    EXPECT_EQ(cache.speechMarks, (QList<SpeechMark>{mark(0.0, 0, 4), mark(1.7, 5, 9)}));
    EXPECT_TRUE(output->players.empty());
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_EQ(engine.engineState(), EngineState::idle);
}

TEST_F(PlayerEngineTest, BuildCacheFailsWithTheProducersError)
{
    auto task = engine.buildCache(QStringLiteral("Some text."), voice, {});
    runUntilIdle(clock);
    producer().yield(segment(1.0));
    producer().finish(std::make_exception_ptr(std::runtime_error("quota")));
    EXPECT_THROW(fdn::testing::runTask(std::move(task), clock), std::runtime_error);
    EXPECT_TRUE(delegate->take().isEmpty());
}

TEST_F(PlayerEngineTest, AnEngineDestroyedMidChunkLeavesItsTasksHarmless)
{
    auto doomed = std::make_unique<ScriptedEngine>(clock);
    doomed->setSegmentOutput(output);
    doomed->setDelegate(delegate);
    doomed->speak(QStringLiteral("Going away."), voice, 1.0f, 0);
    runUntilIdle(clock);
    const auto orphan = doomed->requests.back().continuation;
    orphan.yield(segment(1.0, {mark(0.0, 0, 5)}));
    runUntilIdle(clock);
    FakeSegmentPlayer* player = output->last();
    doomed.reset();
    delegate->take();

    EXPECT_TRUE(player->stopped());
    EXPECT_FALSE(player->hasCallbacks());
    EXPECT_EQ(orphan.yield(segment(1.0)), fdn::YieldResult::Terminated);
    player->finish();
    clock.advance(1s);
    runUntilIdle(clock);
    EXPECT_TRUE(delegate->take().isEmpty());
}

struct StateCase
{
    const char* name;
    std::function<void(PlayerEngineTest&)> setUp;
    EngineState afterPause;
    EngineState afterResume;
    bool playerPlaysAfterResume;
};

class PauseResumeStates : public PlayerEngineTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(PauseResumeStates, FollowTheStateTable)
{
    const StateCase& c = GetParam();
    c.setUp(*this);
    engine.pause();
    EXPECT_EQ(engine.engineState(), c.afterPause);
    EXPECT_FALSE(engine.startPendingForChunk());
    engine.resume();
    EXPECT_EQ(engine.engineState(), c.afterResume);
    EXPECT_EQ(output->last() != nullptr && output->last()->isPlaying(), c.playerPlaysAfterResume);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseResumeStates,
    ::testing::Values(StateCase{"idle", [](PlayerEngineTest&) {}, EngineState::idle, EngineState::idle, false},
                      StateCase{"bufferingForTheFirstSegment", [](PlayerEngineTest& fixture) { fixture.speak(); },
                                EngineState::paused, EngineState::buffering, false},
                      StateCase{"playing",
                                [](PlayerEngineTest& fixture) {
    fixture.speak();
    fixture.yield(PlayerEngineTest::segment(1.0));
                                },
                                EngineState::paused, EngineState::playing, true},
                      StateCase{"pausedWithSegmentsButNoPlayer",
                                [](PlayerEngineTest& fixture) {
    fixture.engine.setSegments({AudioPlayerEngine::AudioSegment{fakeSegmentData(1.0), 1.0}});
    fixture.engine.setSegmentStartTimes({0});
    fixture.engine.setStreamFinishedForChunk(true);
    fixture.engine.setEngineState(EngineState::paused);
                                },
                                EngineState::paused, EngineState::playing, true}),
    [](const ::testing::TestParamInfo<StateCase>& param) { return std::string(param.param.name); });

TEST_F(PlayerEngineTest, ResumingAChunkPausedBeforeItsFirstSegmentStartsItWhenTheSegmentArrives)
{
    speak();
    engine.pause();
    engine.resume();
    EXPECT_TRUE(engine.startPendingForChunk());
    delegate->take();
    yield(segment(1.0));
    EXPECT_EQ(delegate->take(), events({"playing"}));
    EXPECT_TRUE(output->last()->isPlaying());
}

} // namespace
} // namespace vorela::speech::testing
