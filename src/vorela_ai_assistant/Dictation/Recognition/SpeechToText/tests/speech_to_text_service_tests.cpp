// The speech-to-text service of one dictation over scripted sessions: the start decides the
// engine once and falls back to the device, chunks go to the active session only (and wait for a
// start still running, in order, once), finish gives the text and its telemetry, the network
// going away moves the dictation to the device, and transcripts stay out of the process log.
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"

#include "Dictation/Recognition/SpeechToText/testing/stt_service_doubles.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace stt_testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using Op = ScriptedSTTSession::Operation;

DictationChunkInfo chunkAt(std::int64_t index, double seconds = 1.0)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.pcmData = QByteArray(32, char(index));
    chunk.startTime = static_cast<double>(index) * seconds;
    chunk.endTime = chunk.startTime + seconds;
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

std::optional<STTError::Case> errorCaseOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const STTError& error) {
        return error.errorCase();
    } catch (...) {
        return std::nullopt;
    }
}

template<typename R>
std::optional<STTError::Case> failureOf(QCoro::Task<R> task, fdn::FakeClock& clock)
{
    try {
        runTask(std::move(task), clock);
    } catch (...) {
        return errorCaseOf(std::current_exception());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<STTError>> nextFailure(fdn::AsyncStream<STTError>& stream)
{
    const std::optional<STTError> value = co_await stream.next();
    co_return value;
}

class STTServiceTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<fdn::testing::CapturedLogLines> processLog = capturedProcessLog();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<ScriptedCloudSTTSession> online = std::make_shared<ScriptedCloudSTTSession>(
        QStringLiteral("online"), journal);
    std::shared_ptr<ScriptedSTTSession> offline = std::make_shared<ScriptedSTTSession>(QStringLiteral("offline"),
                                                                                       journal);
    std::shared_ptr<ScriptedNetworkMonitor> monitor = std::make_shared<ScriptedNetworkMonitor>();
    std::shared_ptr<RecordingSTTObservability> sink = std::make_shared<RecordingSTTObservability>();
    std::shared_ptr<record_testing::KeptSessionLog> sessionLog = std::make_shared<record_testing::KeptSessionLog>();
    QUuid sessionId = QUuid::createUuid();
    STTSessionServiceConfiguration configuration;
    std::shared_ptr<STTSessionService> service;

    STTServiceTest()
    {
        configuration.bundle = {online, offline};
        configuration.networkMonitor = monitor;
        configuration.sessionId = sessionId;
        configuration.observability = sink;
        configuration.clock = &clock;
    }

    STTSessionService& make()
    {
        service = STTSessionService::make(configuration);
        runTask(service->setSessionLogger(sessionLog), clock);
        return *service;
    }

    QStringList messages() const
    {
        QStringList result;
        for (const auto& line : sessionLog->lines())
            result.append(line.message);
        return result;
    }

    SessionLogMetadata metadataOf(const QString& message) const
    {
        for (const auto& line : sessionLog->lines()) {
            if (line.message == message)
                return line.metadata;
        }
        ADD_FAILURE() << "no session-log line " << message.toStdString();
        return {};
    }
};

struct ModeCase
{
    const char* name;
    bool preferOnline;
    bool connected;
    STTSessionMode mode;
    const char* startedSession;
};

class STTServiceModeTest : public STTServiceTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(STTServiceModeTest, StartDecidesTheEngineOnceAndRefusesASecondStart)
{
    const ModeCase& c = GetParam();
    configuration.preferOnline = c.preferOnline;
    monitor->connected = c.connected;
    make();
    runTask(service->start(), clock);

    EXPECT_EQ(service->mode(), c.mode);
    EXPECT_EQ(*journal, QStringList{QString::fromLatin1(c.startedSession)});
    const QString modeName = fdn::rawValue(c.mode);
    EXPECT_EQ(metadataOf(QStringLiteral("STT start mode decided")).value(QStringLiteral("mode")), modeName);
    if (c.mode == STTSessionMode::offline) {
        EXPECT_EQ(metadataOf(QStringLiteral("Offline engine selected")).value(QStringLiteral("reason")),
                  QStringLiteral("network unavailable at start"));
    }
    const auto& started = sink->first(QStringLiteral("stt.start.succeeded"));
    EXPECT_EQ(started.sessionId, sessionId);
    EXPECT_EQ(started.attributes.value(QStringLiteral("stt.mode")).toString(), modeName);

    EXPECT_EQ(failureOf(service->start(), clock), STTError::Case::sessionAlreadyStarted);
    EXPECT_EQ(journal->size(), 1);
    EXPECT_TRUE(messages().contains(QStringLiteral("STT start rejected - sessionAlreadyStarted")));
}

INSTANTIATE_TEST_SUITE_P(
    Engines, STTServiceModeTest,
    ::testing::Values(ModeCase{"cloudAndConnected", true, true, STTSessionMode::online, "online.start"},
                      ModeCase{"cloudWithoutNetwork", true, false, STTSessionMode::offline, "offline.start"},
                      ModeCase{"onDeviceWithNetwork", false, true, STTSessionMode::offline, "offline.start"}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return param.param.name; });

enum class Kind { processed, transport };

struct RoutingCase
{
    const char* name;
    bool online;
    bool backendVAD;
    Kind kind;
    bool reachesSession;
};

class STTServiceRoutingTest : public STTServiceTest, public ::testing::WithParamInterface<RoutingCase>
{
};

TEST_P(STTServiceRoutingTest, ChunksReachOnlyTheSessionThatUsesThem)
{
    const RoutingCase& c = GetParam();
    monitor->connected = c.online;
    configuration.useBackendVAD = c.backendVAD;
    make();
    runTask(service->start(), clock);
    online->chunkText = QStringLiteral("cloud words");
    offline->chunkText = QStringLiteral("device words");
    ScriptedSTTSession& active = c.online ? static_cast<ScriptedSTTSession&>(*online) : *offline;

    QString text;
    if (c.kind == Kind::processed) {
        text = runTask(service->processChunk(chunkAt(0, 1.2345)), clock);
        runTask(service->processFinalChunk(chunkAt(1, 1.2345)), clock);
    } else {
        runTask(service->processTransportChunk(chunkAt(0, 1.2345)), clock);
        runTask(service->processFinalTransportChunk(chunkAt(1, 1.2345)), clock);
    }

    if (c.reachesSession) {
        ASSERT_EQ(active.chunks.size(), 2u);
        EXPECT_EQ(active.calls(Op::processChunk), 1);
        EXPECT_EQ(active.calls(Op::processFinalChunk), 1);
        EXPECT_EQ(service->processedChunkCount(), 2);
        EXPECT_EQ(service->processedAudioDurationMs(), 2 * 1234);
        if (c.kind == Kind::processed) {
            EXPECT_EQ(text, active.chunkText);
        }
    } else {
        EXPECT_TRUE(active.chunks.empty());
        EXPECT_EQ(service->processedChunkCount(), 0);
        EXPECT_TRUE(text.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, STTServiceRoutingTest,
                         ::testing::Values(RoutingCase{"cloudVadSkipsProcessed", true, true, Kind::processed, false},
                                           RoutingCase{"cloudVadSendsTransport", true, true, Kind::transport, true},
                                           RoutingCase{"cloudSendsProcessed", true, false, Kind::processed, true},
                                           RoutingCase{"deviceSkipsTransport", false, false, Kind::transport, false},
                                           RoutingCase{"deviceTakesProcessed", false, false, Kind::processed, true}),
                         [](const ::testing::TestParamInfo<RoutingCase>& param) { return param.param.name; });

TEST_F(STTServiceTest, ChunksBeforeStartOrAfterTheEndAreRefusedWithoutWaiting)
{
    make();
    EXPECT_EQ(failureOf(service->processChunk(chunkAt(4)), clock), STTError::Case::sessionNotStarted);
    EXPECT_EQ(metadataOf(QStringLiteral("processChunk rejected - sessionNotStarted (!isStarted)"))
                  .value(QStringLiteral("chunkIndex")),
              QStringLiteral("4"));

    runTask(service->start(), clock);
    runTask(service->finish(), clock);
    EXPECT_EQ(failureOf(service->processTransportChunk(chunkAt(5)), clock), STTError::Case::sessionNotStarted);
    EXPECT_TRUE(messages().contains(QStringLiteral("processTransportChunk rejected - sessionNotStarted (isFinished)")));
    EXPECT_EQ(online->chunks.size(), 0u);
}

TEST_F(STTServiceTest, ChunksSentDuringAStartGoOutAfterItInOrderOnce)
{
    online->hold(Op::start);
    make();
    auto start = fdn::spawn([this] { return service->start(); });
    std::vector<fdn::TaskHandle<void>> sends;
    for (std::int64_t index = 0; index < 3; ++index)
        sends.push_back(fdn::spawn([this, index] { return service->processTransportChunk(chunkAt(index)); }));
    runUntilIdle(clock);
    EXPECT_TRUE(online->chunks.empty());
    EXPECT_EQ(
        metadataOf(QStringLiteral("processChunk waiting for STT start to complete")).value(QStringLiteral("waiters")),
        QStringLiteral("1"));

    online->release(Op::start);
    runUntilIdle(clock);
    ASSERT_TRUE(start.isFinished());
    std::vector<std::int64_t> arrived;
    for (const auto& chunk : online->chunks)
        arrived.push_back(chunk.index);
    EXPECT_EQ(arrived, (std::vector<std::int64_t>{0, 1, 2}));
    for (const auto& send : sends) {
        EXPECT_TRUE(send.isFinished());
        EXPECT_FALSE(fdn::AnyTask(send).failure());
    }
}

TEST_F(STTServiceTest, LiveAudioReachesTheOnDeviceSessionOnlyWhenItIsTheOneStarted)
{
    struct Case
    {
        const char* name;
        bool connected;
        bool cloudStartFails;
        std::vector<std::int64_t> heardOnDevice;
    };
    for (const Case& c : {Case{"no network", false, false, {0, 1, 2}}, Case{"the cloud", true, false, {}},
                          Case{"the cloud refused", true, true, {0, 1, 2}}}) {
        SCOPED_TRACE(c.name);
        online->heardLive.clear();
        offline->heardLive.clear();
        online->failures.clear();
        if (c.cloudStartFails)
            online->failures[Op::start] = std::make_exception_ptr(
                STTError::connectionFailed(SessionErrorValue(QStringLiteral("reset"))));
        monitor->connected = c.connected;
        online->hold(Op::start);
        make();
        // Heard while the start still checks the network and connects: kept until it has chosen.
        service->hearLiveAudio(chunkAt(0));
        auto start = fdn::spawn([this] { return service->start(); });
        runUntilIdle(clock);
        service->hearLiveAudio(chunkAt(1));
        online->release(Op::start);
        runUntilIdle(clock);
        ASSERT_TRUE(start.isFinished());
        service->hearLiveAudio(chunkAt(2));
        runTask(service->finish(), clock);
        service->hearLiveAudio(chunkAt(3));
        std::vector<std::int64_t> heard;
        for (const auto& piece : offline->heardLive)
            heard.push_back(piece.index);
        EXPECT_EQ(heard, c.heardOnDevice);
        EXPECT_TRUE(online->heardLive.empty()) << "the cloud hears the recording through its own chunks";
    }
}

TEST_F(STTServiceTest, AFailedCloudStartFallsBackToTheDeviceAndWaitingChunksFollowIt)
{
    online->hold(Op::start);
    online->failures[Op::start] = std::make_exception_ptr(
        STTError::connectionFailed(SessionErrorValue(QStringLiteral("reset"))));
    make();
    auto start = fdn::spawn([this] { return service->start(); });
    auto chunk = fdn::spawn([this] { return service->processChunk(chunkAt(0)); });
    runUntilIdle(clock);
    online->release(Op::start);
    runUntilIdle(clock);

    ASSERT_TRUE(start.isFinished());
    EXPECT_FALSE(fdn::AnyTask(start).failure());
    EXPECT_EQ(*journal,
              (QStringList{QStringLiteral("online.start"), QStringLiteral("offline.start"),
                           QStringLiteral("offline.processChunk 0")}));
    EXPECT_TRUE(chunk.isFinished());
    EXPECT_EQ(service->mode(), STTSessionMode::offline);
    EXPECT_EQ(service->fallbackReason(), QStringLiteral("online_start_failed"));
    EXPECT_EQ(sink->names(),
              (QStringList{QStringLiteral("stt.websocket.connect.failed"), QStringLiteral("stt.start.failed"),
                           QStringLiteral("stt.fallback.attempted"), QStringLiteral("stt.fallback.succeeded"),
                           QStringLiteral("stt.start.succeeded")}));
    EXPECT_EQ(sink->first(QStringLiteral("stt.start.succeeded")).attributes.value(QStringLiteral("stt.provider")),
              QStringLiteral("offline"));
    EXPECT_EQ(metadataOf(QStringLiteral("Engine started")).value(QStringLiteral("source")),
              QStringLiteral("offline (fallback from online_start_failed)"));
    EXPECT_EQ(metadataOf(QStringLiteral("Online start failed")).value(QStringLiteral("error")),
              QStringLiteral("connectionFailed(reset)"));

    // The source names the fallback.
    offline->finalText = QStringLiteral("hello");
    EXPECT_EQ(runTask(service->finish(), clock), QStringLiteral("hello"));
    const STTSessionTelemetryContext summary = runTask(service->sessionSummary(), clock);
    EXPECT_EQ(summary.sourceName, QStringLiteral("offline (fallback)"));
    EXPECT_EQ(summary.startedMode, QStringLiteral("online"));
    EXPECT_EQ(summary.finalMode, QStringLiteral("offline"));
    EXPECT_TRUE(summary.didFallback);
}

struct FallbackFailureCase
{
    const char* name;
    STTError offlineError;
    STTError::Case startFailsWith;
};

class STTServiceFallbackFailureTest : public STTServiceTest, public ::testing::WithParamInterface<FallbackFailureCase>
{
};

TEST_P(STTServiceFallbackFailureTest, AFailedFallbackFailsTheStartAndReleasesTheWaiters)
{
    const FallbackFailureCase& c = GetParam();
    online->hold(Op::start);
    online->failures[Op::start] = std::make_exception_ptr(STTError::timeout());
    offline->failures[Op::start] = std::make_exception_ptr(c.offlineError);
    make();
    auto start = fdn::spawn([this] { return service->start(); });
    auto chunk = fdn::spawn([this] { return service->processChunk(chunkAt(0)); });
    runUntilIdle(clock);
    online->release(Op::start);
    runUntilIdle(clock);

    ASSERT_TRUE(start.isFinished());
    EXPECT_EQ(errorCaseOf(fdn::AnyTask(start).failure()), c.startFailsWith);
    ASSERT_TRUE(chunk.isFinished());
    EXPECT_EQ(errorCaseOf(fdn::AnyTask(chunk).failure()), STTError::Case::sessionNotStarted);
    EXPECT_TRUE(messages().contains(QStringLiteral("processChunk rejected - no activeSession")));
    EXPECT_TRUE(messages().contains(QStringLiteral("Offline fallback start failed at session start")));
    EXPECT_EQ(sink->first(QStringLiteral("stt.fallback.failed")).error, c.offlineError);
    // The snapshot of start plus the one awaited after the failure.
    EXPECT_EQ(messages().count(QStringLiteral("Network snapshot")), 2);

    EXPECT_EQ(failureOf(service->finish(), clock), STTError::Case::sessionNotStarted);
    EXPECT_EQ(failureOf(service->finish(), clock), STTError::Case::sessionAlreadyFinished);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, STTServiceFallbackFailureTest,
    ::testing::Values(FallbackFailureCase{"notAuthorized", STTError::speechRecognitionNotAuthorized(),
                                          STTError::Case::speechRecognitionNotAuthorized},
                      FallbackFailureCase{"otherErrorReadsAsMissingModel",
                                          STTError::connectionFailed(SessionErrorValue(QStringLiteral("x"))),
                                          STTError::Case::offlineModelNotAvailable}),
    [](const ::testing::TestParamInfo<FallbackFailureCase>& param) { return param.param.name; });

TEST_F(STTServiceTest, AStalledTransportSendTimesOutAndLaterSendsAreRefusedAtOnce)
{
    make();
    runTask(service->start(), clock);
    online->hold(Op::processChunk);
    EXPECT_EQ(failureOf(service->processTransportChunk(chunkAt(0)), clock), STTError::Case::timeout);
    EXPECT_TRUE(service->requiresFullReplay());
    EXPECT_EQ(
        metadataOf(QStringLiteral("Online STT failure marked for finish-time replay")).value(QStringLiteral("site")),
        QStringLiteral("processTransportChunk"));

    const int callsBefore = online->calls(Op::processChunk);
    EXPECT_EQ(failureOf(service->processTransportChunk(chunkAt(1)), clock), STTError::Case::timeout);
    EXPECT_EQ(online->calls(Op::processChunk), callsBefore);
    EXPECT_EQ(messages().count(QStringLiteral("Online STT failure marked for finish-time replay")), 1);
    online->release(Op::processChunk);
    runUntilIdle(clock);
    EXPECT_EQ(service->processedChunkCount(), 0);
}

TEST_F(STTServiceTest, AnOnDeviceFailureIsNotMarkedForReplay)
{
    monitor->connected = false;
    offline->failures[Op::processChunk] = std::make_exception_ptr(STTError::offlineRecognizerUnavailable());
    make();
    runTask(service->start(), clock);
    EXPECT_EQ(failureOf(service->processChunk(chunkAt(0)), clock), STTError::Case::offlineRecognizerUnavailable);
    EXPECT_FALSE(service->requiresFullReplay());
    EXPECT_FALSE(messages().contains(QStringLiteral("Online STT failure marked for finish-time replay")));
}

TEST_F(STTServiceTest, FinishGivesTheCloudTextUnchangedWithItsTelemetryAndAudioSummary)
{
    configuration.useBackendVAD = true;
    configuration.userDictionaryContext.mappings = {{QStringLiteral("teh"), QStringLiteral("the")}};
    make();
    runTask(service->start(), clock);
    runTask(service->processTransportChunk(chunkAt(0)), clock);
    online->finalText = QStringLiteral("  teh   ");
    online->stats.totalBytesSent = 4096;
    online->stats.audioChunksSent = 1;
    online->stats.finalChunkSent = true;
    online->stats.cloudSessionId = QStringLiteral("cloud-7");

    EXPECT_EQ(runTask(service->finish(), clock), QStringLiteral("  teh   "));
    EXPECT_EQ(failureOf(service->finish(), clock), STTError::Case::sessionAlreadyFinished);
    const auto& finished = sink->first(QStringLiteral("stt.finish.succeeded"));
    EXPECT_EQ(finished.attributes.value(QStringLiteral("stt.provider")), QStringLiteral("online"));
    EXPECT_EQ(finished.attributes.value(QStringLiteral("final_text_empty")).toBool(), false);
    EXPECT_FALSE(messages().contains(QStringLiteral("Applied dictionary replacements")));

    runUntilIdle(clock);
    const auto& summary = sink->first(QStringLiteral("stt.audio.summary"));
    EXPECT_EQ(summary.attributes.value(QStringLiteral("chunks.saved")).toLongLong(), 1);
    EXPECT_EQ(summary.attributes.value(QStringLiteral("ws.bytes_sent")).toLongLong(), 4096);
    EXPECT_EQ(summary.attributes.value(QStringLiteral("audio.backend_vad")).toBool(), true);
    EXPECT_EQ(summary.attributes.value(QStringLiteral("ws.cloud_session_id")), QStringLiteral("cloud-7"));
    EXPECT_EQ(metadataOf(QStringLiteral("WebSocket audio stats")).value(QStringLiteral("totalBytesSent")),
              QStringLiteral("4096"));
    EXPECT_EQ(runTask(service->serverSessionId(), clock), QStringLiteral("cloud-7"));
    EXPECT_EQ(runTask(service->sessionSummary(), clock).sourceName, QStringLiteral("online"));
}

// What a stop reads and tells through the service's contract alone.
TEST_F(STTServiceTest, TheStopReachesTheOnlineSessionAndReadsSourceTrackerAndCaptureTime)
{
    using Operation = ScriptedSTTSession::Operation;
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    make();
    STTSessionServicing& contract = *service;
    runTask(service->start(), clock);
    EXPECT_EQ(runTask(contract.screenContextCaptureDuration(), clock), std::nullopt);
    online->captureDuration = 0.25;
    EXPECT_EQ(runTask(contract.screenContextCaptureDuration(), clock), 0.25);

    runTask(contract.recordingDidStop(), clock);
    EXPECT_EQ(online->calls(Operation::recordingDidStop), 1);
    EXPECT_EQ(offline->calls(Operation::recordingDidStop), 0);
    // A failing notice does not fail the stop.
    online->failures[Operation::recordingDidStop] = std::make_exception_ptr(STTError::timeout());
    runTask(contract.recordingDidStop(), clock);
    EXPECT_EQ(online->calls(Operation::recordingDidStop), 2);

    EXPECT_EQ(contract.lastSessionSourceName(), QStringLiteral("Unknown"));
    online->finalText = QStringLiteral("done");
    runTask(service->finish(), clock);
    EXPECT_EQ(contract.lastSessionSourceName(), online->display);
    EXPECT_EQ(contract.terminalErrorTracker(), configuration.terminalErrorTracker);
}

TEST_F(STTServiceTest, AFinalOfBlanksStaysAsItIsAndCountsAsEmpty)
{
    monitor->connected = false;
    offline->finalText = QStringLiteral(" \n ");
    make();
    runTask(service->start(), clock);
    EXPECT_EQ(runTask(service->finish(), clock), QStringLiteral(" \n "));
    EXPECT_EQ(sink->first(QStringLiteral("stt.finish.succeeded"))
                  .attributes.value(QStringLiteral("final_text_empty"))
                  .toBool(),
              true);
    // No cloud statistics: no audio summary.
    runUntilIdle(clock);
    EXPECT_FALSE(sink->names().contains(QStringLiteral("stt.audio.summary")));
}

TEST_F(STTServiceTest, FinishWithTheNetworkGoneCancelsTheCloudSessionInsteadOfWaiting)
{
    make();
    runTask(service->start(), clock);
    monitor->connectedNow = false;
    EXPECT_EQ(failureOf(service->finish(), clock), STTError::Case::connectionFailed);
    EXPECT_EQ(online->calls(Op::finish), 0);
    EXPECT_EQ(online->calls(Op::cancel), 1);
    EXPECT_TRUE(service->didFallback());
    EXPECT_EQ(service->fallbackReason(), QStringLiteral("network_offline_at_finish"));
    const auto& failed = sink->first(QStringLiteral("stt.finish.failed"));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->errorDescription().contains(QStringLiteral("Network offline - skipping online STT")));
    // The name was taken before the fallback was set.
    EXPECT_EQ(runTask(service->sessionSummary(), clock).sourceName, QStringLiteral("online"));
}

TEST_F(STTServiceTest, ASessionFinishFailureIsMarkedForReplayAndEndsTheSession)
{
    online->failures[Op::finish] = std::make_exception_ptr(STTError::serverError(QStringLiteral("boom")));
    make();
    auto failures = service->failureStream();
    runTask(service->start(), clock);
    EXPECT_EQ(failureOf(service->finish(), clock), STTError::Case::serverError);
    EXPECT_TRUE(service->requiresFullReplay());
    EXPECT_EQ(online->calls(Op::cancel), 1);
    EXPECT_EQ(sink->first(QStringLiteral("stt.finish.failed")).error, STTError::serverError(QString()));
    // The failure stream has ended with the session.
    EXPECT_FALSE(runTask(nextFailure(failures), clock));
}

TEST_F(STTServiceTest, LosingTheNetworkMovesTheDictationToTheDeviceOnce)
{
    make();
    runTask(service->start(), clock);
    runUntilIdle(clock);
    ASSERT_EQ(monitor->connectivityReaders(), 1u);
    monitor->announce(true);
    runUntilIdle(clock);
    EXPECT_EQ(service->mode(), STTSessionMode::online);

    monitor->announce(false);
    monitor->announce(false);
    runUntilIdle(clock);
    EXPECT_EQ(service->mode(), STTSessionMode::offline);
    EXPECT_TRUE(service->requiresFullReplay());
    EXPECT_EQ(service->fallbackReason(), QStringLiteral("network_lost_mid_session"));
    EXPECT_EQ(*journal,
              (QStringList{QStringLiteral("online.start"), QStringLiteral("online.cancel"),
                           QStringLiteral("offline.start")}));
    EXPECT_EQ(sink->names().count(QStringLiteral("stt.fallback.attempted")), 1);
    EXPECT_EQ(sink->names().count(QStringLiteral("stt.fallback.succeeded")), 1);

    runTask(service->processChunk(chunkAt(3)), clock);
    EXPECT_EQ(offline->chunks.size(), 1u);
}

TEST_F(STTServiceTest, AFailedDeviceStartAfterANetworkLossReachesTheFailureStream)
{
    offline->failures[Op::start] = std::make_exception_ptr(
        STTError::encodingFailed(SessionErrorValue(QStringLiteral("e"))));
    make();
    auto failures = service->failureStream();
    runTask(service->start(), clock);
    monitor->connectedNow = false;
    // The observer asks once more when it starts: no connection now switches at once.
    runUntilIdle(clock);
    EXPECT_EQ(service->mode(), STTSessionMode::offline);
    EXPECT_TRUE(messages().contains(QStringLiteral("Offline fallback start failed after network loss")));
    const auto next = runTask(nextFailure(failures), clock);
    EXPECT_EQ(next, STTError::offlineModelNotAvailable());
    EXPECT_EQ(failureOf(service->processChunk(chunkAt(0)), clock), STTError::Case::sessionNotStarted);
}

TEST_F(STTServiceTest, ANetworkLossOnTheDeviceDoesNothing)
{
    monitor->connected = false;
    make();
    runTask(service->start(), clock);
    monitor->announce(false);
    runUntilIdle(clock);
    EXPECT_EQ(monitor->connectivityReaders(), 0u);
    EXPECT_FALSE(service->didFallback());
    EXPECT_TRUE(sink->names().filter(QStringLiteral("fallback")).isEmpty());
}

TEST_F(STTServiceTest, CancelNeverFailsAndLeavesASummaryWithoutSource)
{
    make();
    runTask(service->cancel(), clock);
    runTask(service->cancel(), clock);
    EXPECT_TRUE(journal->isEmpty());

    service.reset();
    journal->clear();
    make();
    runTask(service->start(), clock);
    online->stats.cloudSessionId = QStringLiteral("c-1");
    runTask(service->cancel(), clock);
    EXPECT_EQ(online->calls(Op::cancel), 1);
    const STTSessionTelemetryContext summary = runTask(service->sessionSummary(), clock);
    EXPECT_FALSE(summary.sourceName);
    EXPECT_EQ(summary.finalMode, QStringLiteral("unknown"));
    EXPECT_EQ(summary.providerName, QStringLiteral("online"));
    ASSERT_TRUE(summary.webSocketStats);
    EXPECT_EQ(summary.webSocketStats->cloudSessionId, QStringLiteral("c-1"));
    EXPECT_TRUE(sink->names().filter(QStringLiteral("finish")).isEmpty());
}

TEST_F(STTServiceTest, CancelDuringTheCloudConnectLeavesNoSessionRunning)
{
    online->hold(Op::start);
    make();
    auto start = fdn::spawn([this] { return service->start(); });
    runUntilIdle(clock);
    runTask(service->cancel(), clock);
    online->release(Op::start);
    runUntilIdle(clock);
    ASSERT_TRUE(start.isFinished());
    EXPECT_EQ(monitor->connectivityReaders(), 0u);
    EXPECT_EQ(failureOf(service->processTransportChunk(chunkAt(0)), clock), STTError::Case::sessionNotStarted);
}

TEST_F(STTServiceTest, VoiceActivityOfTheCloudSessionIsForwardedUntilTheEnd)
{
    make();
    auto activity = service->vadActivityStream();
    runTask(service->start(), clock);
    runUntilIdle(clock);
    online->pushVadActivity(VadActivityEvent::speechStarted);
    online->pushVadActivity(VadActivityEvent::speechEnded);
    runUntilIdle(clock);
    runTask(service->finish(), clock);
    online->pushVadActivity(VadActivityEvent::speechStarted);
    runUntilIdle(clock);
    EXPECT_EQ(runTask(drainActivity(activity), clock),
              (std::vector<VadActivityEvent>{VadActivityEvent::speechStarted, VadActivityEvent::speechEnded}));
}

TEST_F(STTServiceTest, ScreenContextReportsReachTheSinkWithTheirTelemetryTexts)
{
    make();
    runTask(service->start(), clock);
    ASSERT_TRUE(online->reporter);
    ScreenContextCaptureReport report;
    report.metrics.outcome = ScreenContextCaptureMetrics::Outcome::deadlineExceeded;
    report.metrics.appBundleId = QString();
    report.delivery = ScreenContextCaptureReport::Delivery::skippedNotConnected;
    online->reporter(report);
    const auto& captured = sink->first(QStringLiteral("stt.screen_context.captured"));
    EXPECT_EQ(captured.attributes.value(QStringLiteral("flow.outcome")), QStringLiteral("deadline_exceeded"));
    EXPECT_EQ(captured.attributes.value(QStringLiteral("context.delivery")), QStringLiteral("skipped_not_connected"));
    EXPECT_FALSE(captured.attributes.contains(QStringLiteral("context.app_bundle_id")));
}

TEST_F(STTServiceTest, OfflineRecoveryTakesTheEnginesAnswerThroughTheDictionary)
{
    std::vector<std::int64_t> replayed;
    std::optional<OfflineRecoveryResult> answer;
    configuration.userDictionaryContext.mappings = {{QStringLiteral("teh"), QStringLiteral("the")}};
    configuration.offlineRecovery = [&replayed, &answer](std::vector<DictationChunkInfo> chunks, bool startedOnline,
                                                         std::shared_ptr<DictationSessionLogging>,
                                                         std::function<QCoro::Task<QString>(QString)> pipeline)
        -> QCoro::Task<std::optional<OfflineRecoveryResult>> {
        EXPECT_TRUE(startedOnline);
        for (const auto& chunk : chunks)
            replayed.push_back(chunk.index);
        std::optional<OfflineRecoveryResult> result = answer;
        if (result && result->text)
            result->text = co_await pipeline(*result->text);
        co_return result;
    };
    make();
    runTask(service->start(), clock);
    runTask(service->finish(), clock);
    const std::vector<DictationChunkInfo> saved{chunkAt(0), chunkAt(1), chunkAt(2)};

    EXPECT_FALSE(runTask(service->recoverOffline(saved), clock));
    EXPECT_FALSE(service->didFallback());
    EXPECT_EQ(runTask(service->sessionSummary(), clock).sourceName, QStringLiteral("online"));

    answer = OfflineRecoveryResult{QStringLiteral("Teh end"), QStringLiteral("offline (offline fallback)")};
    EXPECT_EQ(runTask(service->recoverOffline(saved), clock), QStringLiteral("the end"));
    EXPECT_EQ(replayed, (std::vector<std::int64_t>{0, 1, 2, 0, 1, 2}));
    const STTSessionTelemetryContext summary = runTask(service->sessionSummary(), clock);
    EXPECT_TRUE(summary.didFallback);
    EXPECT_EQ(summary.fallbackReason, QStringLiteral("offline_transcribe_recovery"));
    EXPECT_EQ(summary.sourceName, QStringLiteral("offline (offline fallback)"));
    EXPECT_EQ(summary.finalMode, QStringLiteral("offline"));
}

// Readying a recovery loads the on-device session's recognizer and starts nothing; a service
// without a recovery loads nothing.
TEST_F(STTServiceTest, ReadyingTheRecoveryLoadsTheOnDeviceRecognizerOnly)
{
    for (const bool recovers : {true, false}) {
        SCOPED_TRACE(recovers ? "with a recovery" : "without");
        journal->clear();
        configuration.offlineRecovery = {};
        if (recovers)
            configuration.offlineRecovery =
                [](std::vector<DictationChunkInfo>, bool, std::shared_ptr<DictationSessionLogging>,
                   std::function<QCoro::Task<QString>(QString)>) -> QCoro::Task<std::optional<OfflineRecoveryResult>> {
                co_return std::nullopt;
            };
        make();
        runTask(service->start(), clock);
        journal->clear();
        runTask(service->prepareOfflineRecovery(), clock);
        EXPECT_EQ(*journal, recovers ? QStringList{QStringLiteral("offline.prepare")} : QStringList{});
    }
}

// The voice-typing service joins its transcript to a word before the caret; an on-device one,
// finished or replayed after an online failure, comes back as heard: its space is decided once,
// by the field it is written into, which the service never knows (the focus may move, a stray
// key may select the field's text before the words are written).
TEST_F(STTServiceTest, AnOnDeviceTranscriptComesBackAsHeardForTheFieldWrittenToJoin)
{
    configuration.offlineRecovery =
        [](std::vector<DictationChunkInfo>, bool, std::shared_ptr<DictationSessionLogging>,
           std::function<QCoro::Task<QString>(QString)> pipeline) -> QCoro::Task<std::optional<OfflineRecoveryResult>> {
        const QString text = co_await pipeline(QStringLiteral("the end"));
        co_return OfflineRecoveryResult{text, QStringLiteral("offline (offline fallback)")};
    };
    const auto finished = [&](bool connected, const QString& heard) {
        monitor->connected = connected;
        online->finalText = heard;
        offline->finalText = heard;
        make();
        runTask(service->start(), clock);
        return runTask(service->finish(), clock);
    };

    EXPECT_EQ(finished(false, QStringLiteral("open the door")), QStringLiteral("open the door"));
    EXPECT_EQ(runTask(service->recoverOffline({chunkAt(0)}), clock), QStringLiteral("the end"));
    // The cloud's text is the service's own, joined or not.
    EXPECT_EQ(finished(true, QStringLiteral(" open")), QStringLiteral(" open"));
    EXPECT_EQ(finished(false, QString()), QString());
}

TEST_F(STTServiceTest, TranscriptsNeverReachTheProcessLog)
{
    const QString secret = QStringLiteral("zebra-quartz-transcript");
    monitor->connected = false;
    configuration.userDictionaryContext.mappings = {{QStringLiteral("more"), QStringLiteral("quartz more")}};
    offline->chunkText = secret;
    offline->finalText = QStringLiteral("zebra-quartz-transcript and more");
    make();
    runTask(service->start(), clock);
    runTask(service->processChunk(chunkAt(0)), clock);
    const QString text = runTask(service->finish(), clock);
    EXPECT_TRUE(text.contains(secret));
    const QStringList lines = processLog->lines();
    EXPECT_FALSE(lines.filter(QStringLiteral("STT session finished. Source: offline")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("quartz")).isEmpty())
        << lines.filter(QStringLiteral("quartz")).join(QLatin1Char('\n')).toStdString();
    for (const auto& line : sessionLog->lines()) {
        EXPECT_FALSE(line.message.contains(QStringLiteral("quartz")));
        for (const auto& value : line.metadata)
            EXPECT_FALSE(value.contains(QStringLiteral("quartz")));
    }
}

TEST_F(STTServiceTest, AFinishTimeoutIsRecordedForTheSessionsEngineAndMode)
{
    make();
    runTask(service->start(), clock);
    service->recordFinishTimeout(8000);
    const auto& timeout = sink->first(QStringLiteral("stt.finish.timeout"));
    EXPECT_EQ(timeout.attributes.value(QStringLiteral("stt.mode")), QStringLiteral("online"));
    EXPECT_EQ(timeout.attributes.value(QStringLiteral("stt.provider")), QStringLiteral("online"));
    EXPECT_EQ(timeout.attributes.value(QStringLiteral("stt.timeout_ms")).toLongLong(), 8000);
}

} // namespace
} // namespace vorela
