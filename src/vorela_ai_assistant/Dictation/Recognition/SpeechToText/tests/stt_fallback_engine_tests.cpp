// The on-device replay of saved chunks: audio without speech is skipped, every chunk goes to the
// restarted on-device session in order (a failed one does not end the replay), the text comes
// from its finish through the dictionary, and permission and model errors reach the tracker.
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"

#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/testing/stt_service_doubles.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vorela {
namespace {

using namespace stt_testing;
using fdn::testing::runTask;
using Op = ScriptedSTTSession::Operation;

constexpr double silence = -std::numeric_limits<double>::infinity();

DictationChunkInfo savedChunk(std::int64_t index)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.startTime = static_cast<double>(index) * 0.75;
    chunk.endTime = chunk.startTime + 0.75;
    chunk.audioFilePath = QStringLiteral("/saved/chunk-") + QString::number(index) + QStringLiteral(".wav");
    return chunk;
}

std::vector<DictationChunkInfo> savedChunks(int count)
{
    std::vector<DictationChunkInfo> chunks;
    for (int index = 0; index < count; ++index)
        chunks.push_back(savedChunk(index));
    return chunks;
}

class FallbackEngineTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<fdn::testing::CapturedLogLines> processLog = capturedProcessLog();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<ScriptedSTTSession> online = std::make_shared<ScriptedSTTSession>(QStringLiteral("online"),
                                                                                      journal);
    std::shared_ptr<ScriptedSTTSession> offline = std::make_shared<ScriptedSTTSession>(QStringLiteral("offline"),
                                                                                       journal);
    std::shared_ptr<RecordingSTTObservability> sink = std::make_shared<RecordingSTTObservability>();
    std::shared_ptr<STTTerminalErrorTracker> tracker = std::make_shared<STTTerminalErrorTracker>();
    std::shared_ptr<record_testing::KeptSessionLog> log = std::make_shared<record_testing::KeptSessionLog>();
    // Level per file; a file without one cannot be read. Every file is speech unless set.
    std::map<QString, std::optional<double>> levels;
    QStringList measured;
    // Files the voice detector hears speech in; the files it was asked about.
    QSet<QString> speechHeard;
    QStringList detected;

    STTFallbackEngine engine()
    {
        ChunkLevelMeasure measure = [this](const QString& path) -> std::optional<double> {
            measured.append(path);
            const auto found = levels.find(path);
            return found == levels.end() ? std::optional<double>(-20.0) : found->second;
        };
        ChunkSpeechDetecting detect = [this](DictationChunkInfo chunk) -> QCoro::Task<bool> {
            const QString path = chunk.audioFilePath.value_or(QString());
            detected.append(path);
            co_return speechHeard.contains(path);
        };
        return STTFallbackEngine({online, offline}, QUuid::createUuid(), sink, tracker, measure, &clock, detect);
    }

    std::optional<OfflineRecoveryResult> replay(std::vector<DictationChunkInfo> chunks, bool startedOnline = true)
    {
        std::function<QCoro::Task<QString>(QString)> pipeline = [](QString raw) -> QCoro::Task<QString> {
            co_return raw.toUpper();
        };
        return runTask(engine().transcribeOffline(std::move(chunks), startedOnline, log, std::move(pipeline)), clock);
    }

    QStringList messages() const
    {
        QStringList result;
        for (const auto& line : log->lines())
            result.append(line.message);
        return result;
    }
};

TEST_F(FallbackEngineTest, EverySavedChunkIsReplayedInOrderAndTheTextGoesThroughThePipeline)
{
    offline->finalText = QStringLiteral("all of it");
    const auto result = replay(savedChunks(3));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("ALL OF IT"));
    EXPECT_EQ(result->sourceName, QStringLiteral("offline (offline fallback)"));
    EXPECT_EQ(*journal,
              (QStringList{QStringLiteral("offline.cancel"), QStringLiteral("offline.start"),
                           QStringLiteral("offline.processChunk 0"), QStringLiteral("offline.processChunk 1"),
                           QStringLiteral("offline.processChunk 2"), QStringLiteral("offline.finish")}));
    // Only the first file was measured: it holds speech.
    EXPECT_EQ(measured, QStringList{QStringLiteral("/saved/chunk-0.wav")});
    EXPECT_EQ(sink->names(),
              (QStringList{QStringLiteral("stt.fallback.attempted"), QStringLiteral("stt.fallback.succeeded")}));
    const auto& attempted = sink->first(QStringLiteral("stt.fallback.attempted"));
    EXPECT_EQ(attempted.attributes.value(QStringLiteral("fallback.from")), QStringLiteral("online"));
    EXPECT_EQ(attempted.attributes.value(QStringLiteral("fallback.to")), QStringLiteral("offline"));
    EXPECT_EQ(attempted.attributes.value(QStringLiteral("chunks.available")).toLongLong(), 3);
    EXPECT_EQ(attempted.attributes.value(QStringLiteral("audio.duration_ms")).toLongLong(), 2250);
    EXPECT_TRUE(processLog->lines().filter(QStringLiteral("ALL OF IT")).isEmpty());
    EXPECT_TRUE(processLog->lines().filter(QStringLiteral("all of it")).isEmpty());
}

TEST_F(FallbackEngineTest, AChunkWithoutAFileIsSkippedAndTheOthersAreReplayed)
{
    offline->finalText = QStringLiteral("kept words");
    std::vector<DictationChunkInfo> chunks = savedChunks(3);
    chunks[1].audioFilePath = QString();
    chunks[2].audioFilePath.reset();
    chunks.push_back(savedChunk(3));
    const auto result = replay(chunks);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("KEPT WORDS"));
    EXPECT_EQ(*journal,
              (QStringList{QStringLiteral("offline.cancel"), QStringLiteral("offline.start"),
                           QStringLiteral("offline.processChunk 0"), QStringLiteral("offline.processChunk 3"),
                           QStringLiteral("offline.finish")}));
    EXPECT_EQ(messages().count(QStringLiteral("Offline fallback chunk skipped - no audio file")), 2);
    EXPECT_TRUE(processLog->lines().filter(QStringLiteral("all chunks failed")).isEmpty());
}

struct FloorCase
{
    const char* name;
    std::vector<std::optional<double>> chunkLevels;
    bool skipped;
    const char* loggedLevel;
    // The chunks the voice detector hears speech in.
    std::vector<std::size_t> speechIn = {};
};

class FallbackEngineFloorTest : public FallbackEngineTest, public ::testing::WithParamInterface<FloorCase>
{
};

TEST_P(FallbackEngineFloorTest, AudioWithoutSpeechIsNotReplayed)
{
    const FloorCase& c = GetParam();
    std::vector<DictationChunkInfo> chunks;
    for (std::size_t index = 0; index < c.chunkLevels.size(); ++index) {
        chunks.push_back(savedChunk(static_cast<std::int64_t>(index)));
        levels[*chunks.back().audioFilePath] = c.chunkLevels[index];
    }
    for (const std::size_t index : c.speechIn)
        speechHeard.insert(*chunks[index].audioFilePath);
    const auto result = replay(chunks);
    EXPECT_EQ(!result, c.skipped);
    // The detector is asked only about audio under the floor, and only until it hears speech.
    const bool underTheFloor = std::all_of(c.chunkLevels.begin(), c.chunkLevels.end(), [](const auto& level) {
        return level && *level < STTFallbackEngine::speechFloorDBFS;
    });
    const std::size_t asked = !underTheFloor ? 0
        : c.speechIn.empty()                 ? c.chunkLevels.size()
                                             : *std::min_element(c.speechIn.begin(), c.speechIn.end()) + 1;
    EXPECT_EQ(std::size_t(detected.size()), asked) << detected.join(QStringLiteral(", ")).toStdString();
    if (c.skipped) {
        EXPECT_TRUE(journal->isEmpty());
        const auto lines = log->lines();
        const auto skip = std::find_if(lines.begin(), lines.end(), [](const record_testing::LoggedLine& line) {
            return line.message == QStringLiteral("fallbackTranscribeOffline skipped - audio below speech floor");
        });
        ASSERT_NE(skip, lines.end());
        EXPECT_EQ(skip->metadata.value(QStringLiteral("rmsDBFS")), QString::fromLatin1(c.loggedLevel));
        EXPECT_EQ(skip->metadata.value(QStringLiteral("floorDBFS")), QStringLiteral("-45.0"));
        EXPECT_EQ(sink->names(),
                  (QStringList{QStringLiteral("stt.fallback.attempted"), QStringLiteral("stt.fallback.failed")}));
        EXPECT_FALSE(sink->first(QStringLiteral("stt.fallback.failed")).error);
    } else {
        EXPECT_TRUE(journal->contains(QStringLiteral("offline.finish")));
        // Every chunk is replayed, the quiet ones the detector did not hear speech in too.
        EXPECT_EQ(journal->filter(QStringLiteral("offline.processChunk")).size(), qsizetype(c.chunkLevels.size()));
        if (underTheFloor) {
            EXPECT_EQ(messages().count(
                          QStringLiteral("fallbackTranscribeOffline below speech floor - voice detector heard speech")),
                      1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FallbackEngineFloorTest,
    ::testing::Values(FloorCase{"noChunks", {}, true, "-inf"},
                      FloorCase{"quietChunks", {-60.0, -50.24, silence}, true, "-50.2"},
                      FloorCase{"digitalSilence", {silence}, true, "-inf"},
                      FloorCase{"justAboveTheFloor", {-44.9, -60.0}, false, ""},
                      FloorCase{"unreadableFileMayHoldSpeech", {-60.0, std::nullopt}, false, ""},
                      // A quiet microphone: every chunk under the floor, speech in each.
                      FloorCase{"quietSpeech", {-46.6, -47.1, -46.0}, false, "", {0, 1, 2}},
                      FloorCase{"quietSpeechInTheLastChunkOnly", {-60.0, silence, -48.0}, false, "", {2}}),
    [](const ::testing::TestParamInfo<FloorCase>& param) { return param.param.name; });

struct ChunkFailureCase
{
    const char* name;
    std::vector<std::int64_t> failing;
    int chunks;
    bool finishes;
};

class FallbackEngineChunkFailureTest : public FallbackEngineTest, public ::testing::WithParamInterface<ChunkFailureCase>
{
};

TEST_P(FallbackEngineChunkFailureTest, AFailedChunkDoesNotEndTheReplay)
{
    const ChunkFailureCase& c = GetParam();
    for (const std::int64_t index : c.failing)
        offline->chunkFailures[index] = std::make_exception_ptr(
            index == c.chunks - 1 ? STTError::offlineRecognizerUnavailable()
                                  : STTError::transcriptionFailed(SessionErrorValue(QStringLiteral("bad"))));
    offline->finalText = QStringLiteral("some");
    const auto result = replay(savedChunks(c.chunks));

    EXPECT_EQ(offline->calls(Op::processChunk), c.chunks);
    EXPECT_EQ(messages().count(QStringLiteral("Offline fallback chunk failed")), static_cast<int>(c.failing.size()));
    EXPECT_EQ(offline->calls(Op::finish), c.finishes ? 1 : 0);
    ASSERT_TRUE(result);
    if (c.finishes) {
        EXPECT_EQ(result->text, QStringLiteral("SOME"));
    } else {
        EXPECT_EQ(*result, OfflineRecoveryResult{});
        EXPECT_EQ(offline->calls(Op::cancel), 2);
        EXPECT_TRUE(messages().contains(QStringLiteral("Offline fallback failed - all chunks failed")));
    }
    const bool lastFailed = !c.failing.empty() && c.failing.back() == c.chunks - 1;
    EXPECT_EQ(tracker->terminalError().has_value(), lastFailed);
}

INSTANTIATE_TEST_SUITE_P(Failures, FallbackEngineChunkFailureTest,
                         ::testing::Values(ChunkFailureCase{"firstAndLastFail", {0, 2}, 3, true},
                                           ChunkFailureCase{"onlyTheLastSucceeds", {0, 1}, 3, true},
                                           ChunkFailureCase{"onlyTheLastFails", {2}, 3, true},
                                           ChunkFailureCase{"allFail", {0, 1, 2}, 3, false}),
                         [](const ::testing::TestParamInfo<ChunkFailureCase>& param) { return param.param.name; });

TEST_F(FallbackEngineTest, AFailedStartSendsNothingAndKeepsThePermissionError)
{
    offline->failures[Op::start] = std::make_exception_ptr(STTError::speechRecognitionNotAuthorized());
    const auto result = replay(savedChunks(2), false);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, OfflineRecoveryResult{});
    EXPECT_EQ(offline->calls(Op::processChunk), 0);
    EXPECT_EQ(offline->calls(Op::cancel), 1);
    EXPECT_EQ(tracker->terminalError(), STTError::speechRecognitionNotAuthorized());
    const auto& failed = sink->first(QStringLiteral("stt.fallback.failed"));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), 12);
    EXPECT_EQ(failed.attributes.value(QStringLiteral("fallback.from")), QStringLiteral("offline"));
}

TEST_F(FallbackEngineTest, AFailedFinishCancelsTheSessionAndGivesNoText)
{
    offline->failures[Op::finish] = std::make_exception_ptr(STTError::offlineModelNotAvailable());
    const auto result = replay(savedChunks(1));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, OfflineRecoveryResult{});
    EXPECT_EQ(journal->last(), QStringLiteral("offline.cancel"));
    EXPECT_EQ(tracker->terminalError(), STTError::offlineModelNotAvailable());
    EXPECT_TRUE(messages().contains(QStringLiteral("fallbackTranscribeOffline finish failed")));
}

TEST_F(FallbackEngineTest, AnEmptyFinalStaysEmpty)
{
    offline->finalText = QString();
    const auto result = replay(savedChunks(1));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->text);
    EXPECT_EQ(result->sourceName, QStringLiteral("offline (offline fallback)"));
    EXPECT_EQ(sink->first(QStringLiteral("stt.fallback.succeeded"))
                  .attributes.value(QStringLiteral("fallback.text_empty"))
                  .toBool(),
              true);
}

TEST_F(FallbackEngineTest, AfterAnOnlineFailureTheServiceReplaysEverySavedChunkOnTheDevice)
{
    auto cloud = std::make_shared<ScriptedSTTSession>(QStringLiteral("cloud"), journal);
    cloud->failures[Op::processChunk] = std::make_exception_ptr(
        STTError::connectionFailed(SessionErrorValue(QStringLiteral("reset"))));
    cloud->finalText = QStringLiteral("partial");
    STTSessionServiceConfiguration configuration;
    configuration.bundle = {cloud, offline};
    configuration.networkMonitor = std::make_shared<ScriptedNetworkMonitor>();
    configuration.userDictionaryContext.mappings = {{QStringLiteral("teh"), QStringLiteral("the")}};
    configuration.clock = &clock;
    configuration.offlineRecovery =
        STTFallbackEngine({cloud, offline}, QUuid::createUuid(), sink, tracker, {}, &clock).asRecovery();
    auto service = STTSessionService::make(configuration);
    runTask(service->start(), clock);
    const std::vector<DictationChunkInfo> saved = savedChunks(4);
    EXPECT_THROW(runTask(service->processTransportChunk(saved[0]), clock), STTError);
    runTask(service->finish(), clock);
    ASSERT_TRUE(service->requiresFullReplay());

    offline->finalText = QStringLiteral("teh whole dictation");
    EXPECT_EQ(runTask(service->recoverOffline(saved), clock), QStringLiteral("the whole dictation"));
    std::vector<std::int64_t> replayed;
    for (const auto& chunk : offline->chunks)
        replayed.push_back(chunk.index);
    EXPECT_EQ(replayed, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(runTask(service->sessionSummary(), clock).sourceName, QStringLiteral("offline (offline fallback)"));
}

} // namespace
} // namespace vorela
