// The retry engine: the chunk list of a stored session, the speech gate over chunk WAV files
// judged by the real voice-activity model (speech made with flite), and the transcription with
// its finish time-out on a fake clock, its primary attempt and its on-device fallback.

#include "Dictation/Results/Retry/retry_transcription_engine.h"

#include "Dictation/Results/Retry/retry_finish_gate_p.h"
#include "Dictation/Results/Retry/tests/retry_test_support.h"

#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Network/offline_only_network_monitor.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;
using factory_testing::RecordingOfflineProvider;
using factory_testing::RecordingSTTServiceMaker;
using factory_testing::SignedInUserObserver;
using retry_testing::ProcessLog;
using retry_testing::TimedFinishService;

std::vector<std::int16_t> zeros(std::size_t count)
{
    return std::vector<std::int16_t>(count, 0);
}

// Spoken by flite at 16 kHz; fails the test when flite or sox is missing.
std::vector<std::int16_t> speech(const QString& folder)
{
    QString error;
    const auto utterance = dictation_testing::makeUtterance(QStringLiteral("Please call me back tomorrow morning."),
                                                            folder, &error);
    EXPECT_TRUE(utterance) << error.toStdString();
    std::vector<std::int16_t> samples;
    if (utterance) {
        for (const float value : utterance->samples)
            samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f)));
    }
    return samples;
}

struct EngineFixture : ::testing::Test
{
    fdn::FakeClock clock;
    QTemporaryDir folder;
    std::size_t logFrom = ProcessLog::instance().mark();

    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    QString path(const QString& name) const { return folder.filePath(name); }
    QString wav(const QString& name, const std::vector<std::int16_t>& samples) const
    {
        return retry_testing::writeFile(path(name), retry_testing::wavBytes(samples));
    }
    static RetryTranscriptionInput inputFor(const DictationSession& session)
    {
        RetryTranscriptionInput input;
        input.session = session;
        input.chunks = RetryTranscriptionEngine::chunkInfos(session);
        return input;
    }
    std::vector<retry_testing::LogLine> lines(const char* prefix) const
    {
        return ProcessLog::instance().matching(logFrom, QString::fromLatin1(prefix));
    }
};

TEST_F(EngineFixture, TheChunkListIsInIndexOrderOfTheChunksWhoseFilesRemain)
{
    const QString a = wav(QStringLiteral("a.wav"), zeros(10));
    const QString b = wav(QStringLiteral("b.wav"), zeros(10));
    const QString c = wav(QStringLiteral("c.wav"), zeros(10));
    const QString d = wav(QStringLiteral("d.wav"), zeros(10));
    DictationSession session;
    session.id = QUuid::createUuid();
    session.chunks = {retry_testing::chunk(2, c, 2, 3),
                      retry_testing::chunk(0, a, 0, 1),
                      retry_testing::chunk(1, b, 1, 2),
                      retry_testing::chunk(1, d, 1, 2),
                      retry_testing::chunk(3, path(QStringLiteral("deleted.wav")), 3, 4),
                      retry_testing::chunk(4, QString(), 4, 5)};

    const std::vector<DictationChunkInfo> infos = RetryTranscriptionEngine::chunkInfos(session);
    ASSERT_EQ(infos.size(), 4u);
    // Equal indexes keep their stored order.
    const QStringList expected{a, b, d, c};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].audioFilePath.value_or(QString()), expected[qsizetype(i)]) << i;
        EXPECT_EQ(infos[i].sampleRate, 16000.0);
        EXPECT_EQ(infos[i].channels, 1);
    }
    EXPECT_EQ(infos[0].chunkId, session.chunks[1].id);

    session.sampleRate = 48000.0;
    session.channels = 2;
    for (const DictationChunkInfo& info : RetryTranscriptionEngine::chunkInfos(session)) {
        EXPECT_EQ(info.sampleRate, 48000.0);
        EXPECT_EQ(info.channels, 2);
    }
}

// A finished dictation keeps its whole recording and frees its chunks; one the disk filled during
// has chunks without files: Retry reads the recording then, and the chunks while all are there.
TEST_F(EngineFixture, TheWholeRecordingStandsInForChunksWhoseFilesAreGone)
{
    const QString a = wav(QStringLiteral("a.wav"), zeros(10));
    const QString b = wav(QStringLiteral("b.wav"), zeros(10));
    const QString recording = wav(QStringLiteral("recording.wav"), zeros(20));
    const QString gone = path(QStringLiteral("gone.wav"));
    struct Case
    {
        const char* name;
        QStringList chunkPaths;
        std::optional<QString> recording;
        // The files read, in order.
        QStringList expected;
    };
    const Case cases[] = {
        {"every chunk on disk", {a, b}, recording, {a, b}},
        {"no chunk left", {gone, gone}, recording, {recording}},
        {"a chunk the disk could not take", {a, QString()}, recording, {recording}},
        {"no chunk and no recording", {gone, QString()}, path(QStringLiteral("none.wav")), {}},
        {"no chunk recorded", {}, recording, {recording}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationSession session;
        session.id = QUuid::createUuid();
        session.duration = 2.5;
        session.audioFilePath = c.recording;
        for (qsizetype i = 0; i < c.chunkPaths.size(); ++i)
            session.chunks.append(retry_testing::chunk(i, c.chunkPaths[i], double(i), double(i + 1)));
        QStringList read;
        const std::vector<DictationChunkInfo> infos = RetryTranscriptionEngine::chunkInfos(session);
        for (const DictationChunkInfo& info : infos)
            read << info.audioFilePath.value_or(QString());
        EXPECT_EQ(read, c.expected);
        if (read == QStringList{recording}) {
            EXPECT_EQ(infos[0].startTime, 0);
            EXPECT_EQ(infos[0].endTime, 2.5);
            EXPECT_EQ(infos[0].sampleRate, 16000.0);
        }
    }
}

TEST(RetryAudioDuration, SumsTheChunkSpansInWholeMilliseconds)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        qint64 expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"two chunks", {{0, 1.5}, {1.5, 2.25}}, 2250},
        {"none", {}, 0},
        {"an end before its start subtracts", {{0, 2}, {3, 2.5}}, 1500},
        {"not a number", {{0, nan}}, 0},
        {"too long to count", {{0, 1e300}}, 0},
    };
    for (const Case& c : cases) {
        RetryTranscriptionInput input;
        for (const auto& [start, end] : c.spans) {
            DictationChunkInfo info;
            info.startTime = start;
            info.endTime = end;
            input.chunks.push_back(info);
        }
        EXPECT_EQ(input.audioDurationMs(), c.expected) << c.name;
    }
}

TEST_F(EngineFixture, TheGateStopsAtTheFirstChunkWithSpeechAndReadsEachFileOnce)
{
    const std::vector<std::int16_t> spoken = speech(folder.path());
    ASSERT_FALSE(spoken.empty());
    DictationSession session;
    session.chunks = {retry_testing::chunk(0, wav(QStringLiteral("0.wav"), zeros(16000)), 0, 1),
                      retry_testing::chunk(1, wav(QStringLiteral("1.wav"), spoken), 1, 3),
                      retry_testing::chunk(2, wav(QStringLiteral("2.wav"), spoken), 3, 5)};
    RetryTranscriptionEngine engine(std::make_shared<SileroEmptyTranscriptionClassifier>(), {});
    const RetryTranscriptionInput input = inputFor(session);

    EXPECT_TRUE(fdn::testing::runTask(engine.containsSpeech(input), {std::chrono::seconds(60)}));
    EXPECT_EQ(input.audioLoader->fileReads(), 2);
    EXPECT_TRUE(lines("retry gate:").empty());

    // A copy of the input shares its loader: nothing is read again.
    EXPECT_TRUE(fdn::testing::runTask(engine.containsSpeech(input), {std::chrono::seconds(60)}));
    EXPECT_EQ(input.audioLoader->fileReads(), 2);
}

TEST_F(EngineFixture, UnreadableTruncatedSilentAndOddAudioHoldNoSpeech)
{
    const std::vector<std::int16_t> spoken = speech(folder.path());
    ASSERT_FALSE(spoken.empty());
    // A folder where a file should be exists but cannot be read as one.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("unreadable.wav")));
    const QString truncated = retry_testing::writeFile(path(QStringLiteral("truncated.wav")),
                                                       retry_testing::wavBytes(spoken).left(30));
    struct Case
    {
        const char* name;
        std::vector<DictationSession::Chunk> chunks;
        std::optional<double> sampleRate;
        std::optional<qint64> channels;
        const char* logged;
    };
    const Case cases[] = {
        {"no chunk", {}, std::nullopt, std::nullopt, "chunks=[]"},
        {"unreadable, truncated and silent",
         {retry_testing::chunk(0, path(QStringLiteral("unreadable.wav")), 0, 1),
          retry_testing::chunk(1, truncated, 1, 2),
          retry_testing::chunk(2, wav(QStringLiteral("silent.wav"), zeros(16000)), 2, 3)},
         std::nullopt,
         std::nullopt,
         "chunks=[0:no_audio, 1:no_audio, 2:silent_audio]"},
        {"speech in a format the detector cannot judge",
         {retry_testing::chunk(0, wav(QStringLiteral("stereo.wav"), spoken), 0, 1)},
         48000.0,
         2,
         "chunks=[0:unsupported_format]"},
    };
    RetryTranscriptionEngine engine(std::make_shared<SileroEmptyTranscriptionClassifier>(), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logFrom = ProcessLog::instance().mark();
        DictationSession session;
        session.chunks = QList<DictationSession::Chunk>(c.chunks.begin(), c.chunks.end());
        session.sampleRate = c.sampleRate;
        session.channels = c.channels;
        EXPECT_FALSE(fdn::testing::runTask(engine.containsSpeech(inputFor(session)), {std::chrono::seconds(60)}));
        const auto logged = lines("retry gate: no speech in saved audio - skipping server retry | ");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged.front().level, fdn::LogLevel::info);
        EXPECT_TRUE(logged.front().message.endsWith(QString::fromLatin1(c.logged)))
            << logged.front().message.toStdString();
    }
}

// What a finish gives, raced against its 15 s time-out on the fake clock.
TEST_F(EngineFixture, TheFinishIsRacedAgainstItsTimeOut)
{
    struct Case
    {
        const char* name;
        std::chrono::milliseconds delay;
        QString text;
        bool fails;
        bool neverAnswers;
        std::optional<QString> expected;
        bool timedOut;
    };
    const Case cases[] = {
        {"returns within the time-out", std::chrono::milliseconds(300), QStringLiteral("hello"), false, false,
         QStringLiteral("hello"), false},
        {"returns the empty text", std::chrono::milliseconds(0), QString(), false, false, QString(), false},
        {"fails after two seconds", std::chrono::seconds(2), QString(), true, false, std::nullopt, false},
        {"never answers", std::chrono::milliseconds(0), QString(), false, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logFrom = ProcessLog::instance().mark();
        auto service = std::make_shared<TimedFinishService>(clock);
        service->finishDelay = c.delay;
        service->finalText = c.text;
        service->finishNeverAnswers = c.neverAnswers;
        const auto failure = std::make_exception_ptr(STTError::serverError(QStringLiteral("server closed")));
        if (c.fails)
            service->finishFailure = failure;
        RetryTranscriptionEngine engine(std::make_shared<FakeEmptyTranscriptionClassifier>(), {}, service, clock);
        const fdn::ContinuousInstant began = clock.continuousNow();

        std::optional<QString> result;
        std::exception_ptr thrown;
        try {
            result = fdn::testing::runTask(engine.finishWithTimeout(service, 15000), clock);
        } catch (...) {
            thrown = std::current_exception();
        }
        const fdn::Duration took = clock.continuousNow() - began;
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(thrown == failure, c.fails);
        EXPECT_EQ(took, c.timedOut ? fdn::Duration(std::chrono::milliseconds(15000)) : fdn::Duration(c.delay));
        // A later time-out changes nothing once the finish has answered.
        clock.advance(std::chrono::seconds(20));
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(service->finishTimeouts, c.timedOut ? std::vector<std::int64_t>{15000} : std::vector<std::int64_t>{});
        EXPECT_EQ(service->cancels, c.timedOut ? 1 : 0);
        const auto warned = lines("retry transcription: STT finish timed out");
        ASSERT_EQ(warned.size(), c.timedOut ? 1u : 0u);
        if (c.timedOut) {
            EXPECT_EQ(warned.front().message, QStringLiteral("retry transcription: STT finish timed out (15000ms)"));
            EXPECT_EQ(warned.front().level, fdn::LogLevel::warning);
        }
    }
}

TEST(RetryFinishGate, TheFirstOutcomeWinsAndAStoredOneIsReturnedAtOnce)
{
    using retry_detail::RetryFinishGate;
    using retry_detail::RetryFinishOutcome;
    const RetryFinishGate gate;
    EXPECT_TRUE(gate.resolve(RetryFinishOutcome::finished(QStringLiteral("hello"))));
    EXPECT_FALSE(gate.resolve(RetryFinishOutcome::timedOut()));
    // Resolved before anybody waited: the waiter gets it without a pass of the loop.
    auto waiting = gate.wait();
    const RetryFinishOutcome outcome = QCoro::waitFor(std::move(waiting));
    EXPECT_EQ(outcome.kind, RetryFinishOutcome::Kind::finished);
    EXPECT_EQ(outcome.text, QStringLiteral("hello"));
    ASSERT_TRUE(gate.resolved());
    EXPECT_EQ(gate.resolved()->kind, RetryFinishOutcome::Kind::finished);
}

struct TranscribeFixture : EngineFixture
{
    std::shared_ptr<TimedFinishService> service = std::make_shared<TimedFinishService>(clock);
    RetryTranscriptionEngine engine{std::make_shared<FakeEmptyTranscriptionClassifier>(), {}, service, clock};
    RetryTranscriptionInput input = [this] {
        DictationSession session;
        session.id = QUuid::createUuid();
        session.chunks = {retry_testing::chunk(1, wav(QStringLiteral("b.wav"), zeros(10)), 1, 2),
                          retry_testing::chunk(0, wav(QStringLiteral("a.wav"), zeros(10)), 0, 1)};
        return inputFor(session);
    }();

    std::optional<RetryTranscript> transcribe(DictationEngine engineSetting = DictationEngine::parakeetMultilingual,
                                              std::stop_token stop = {})
    {
        return fdn::testing::runTask(engine.transcribe(input, engineSetting, {QStringLiteral("en")},
                                                       QStringLiteral("dictation_retry"), false,
                                                       QStringLiteral("owner"), stop),
                                     clock);
    }
};

TEST_F(TranscribeFixture, APrimaryAttemptTrimsItsTextAndNamesTheEngine)
{
    service->finalText = QStringLiteral("  hello \n");
    const std::optional<RetryTranscript> transcript = transcribe();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->text, QStringLiteral("hello"));
    EXPECT_EQ(transcript->resolvedSource, QStringLiteral("Vorela On Device"));
    EXPECT_FALSE(transcript->usedFallback);
    ASSERT_EQ(service->chunks.size(), 2u);
    EXPECT_EQ(service->chunks[0].index, 0);
    EXPECT_EQ(service->chunks[1].index, 1);
    EXPECT_TRUE(service->offlineRecoveries.empty());
    EXPECT_EQ(service->cancels, 0);
    const auto logged = lines("retry transcription: primary attempt succeeded");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().message, QStringLiteral("retry transcription: primary attempt succeeded | textLength=5"));

    // The source follows the engine setting only.
    EXPECT_EQ(transcribe(DictationEngine::vorelaCloud)->resolvedSource, QStringLiteral("Vorela Cloud"));
}

TEST_F(TranscribeFixture, AnEmptyFailedOrSilentPrimaryAttemptFallsBackOnTheDevice)
{
    struct Case
    {
        const char* name;
        QString finalText;
        bool startFails;
        bool neverAnswers;
        std::optional<QString> offlineText;
        bool onlyPartials;
        QString primaryLine;
        bool cancelled;
        bool succeeds;
    };
    const Case cases[] = {
        {"blank text", QStringLiteral(" \n "), false, false, QStringLiteral(" ok "), false,
         "retry transcription: primary attempt returned empty text", false, true},
        {"finish times out", QString(), false, true, QStringLiteral("ok"), false,
         "retry transcription: primary attempt returned empty text", true, true},
        {"start fails", QString(), true, false, QStringLiteral("ok"), false,
         QStringLiteral("retry transcription: primary attempt failed: ")
             + QString::fromUtf8(STTError::offlineRecognizerUnavailable().what()),
         true, true},
        {"blank fallback", QString(), false, false, QStringLiteral("  "), false,
         "retry transcription: primary attempt returned empty text", false, false},
        {"no fallback text", QString(), false, false, std::nullopt, false,
         "retry transcription: primary attempt returned empty text", false, false},
        // Partial text must not be stored as if it were the whole recording's: the device hears it
        // all again, and without its text the retry fails and keeps the audio for another.
        {"only partials", QStringLiteral("the first half"), false, false, QStringLiteral("ok"), true,
         "retry transcription: primary attempt gave partial text only - its final never came", false, true},
        {"only partials, no fallback text", QStringLiteral("the first half"), false, false, std::nullopt, true,
         "retry transcription: primary attempt gave partial text only - its final never came", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logFrom = ProcessLog::instance().mark();
        service = std::make_shared<TimedFinishService>(clock);
        engine = RetryTranscriptionEngine(std::make_shared<FakeEmptyTranscriptionClassifier>(), {}, service, clock);
        service->finalText = c.finalText;
        service->finishNeverAnswers = c.neverAnswers;
        service->offlineText = c.offlineText;
        service->finishGavePartials = c.onlyPartials;
        if (c.startFails)
            service->startFailure = std::make_exception_ptr(STTError::offlineRecognizerUnavailable());
        const std::optional<RetryTranscript> transcript = transcribe();

        EXPECT_EQ(service->offlineRecoveries.size(), 1u);
        EXPECT_EQ(service->cancels, c.cancelled ? 1 : 0);
        const auto primary = ProcessLog::instance().matching(logFrom, QStringLiteral("retry transcription: primary"));
        ASSERT_EQ(primary.size(), 1u);
        EXPECT_EQ(primary.front().message, c.primaryLine);
        EXPECT_EQ(transcript.has_value(), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(transcript->text, QStringLiteral("ok"));
            EXPECT_EQ(transcript->resolvedSource, QStringLiteral("offline fallback"));
            EXPECT_TRUE(transcript->usedFallback);
            EXPECT_EQ(lines("retry transcription: offline fallback succeeded | textLength=2").size(), 1u);
        } else {
            const auto warned = lines("retry transcription: offline fallback returned empty or failed");
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned.front().level, fdn::LogLevel::warning);
        }
    }
}

TEST_F(TranscribeFixture, ACancelledRetryCancelsTheServiceAtOnceAndSkipsTheFallback)
{
    service->finishNeverAnswers = true;
    service->offlineText = QStringLiteral("never used");
    std::stop_source stop;
    auto running = fdn::spawn(fdn::mainExecutor(), [this, token = stop.get_token()] {
        return engine.transcribe(input, DictationEngine::vorelaCloud, {}, QStringLiteral("dictation_retry"), false,
                                 QStringLiteral("owner"), token);
    });
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(service->finishEntered.isResolved());
    stop.request_stop();
    fdn::testing::runUntilIdle(clock);
    // The cancel released the finish before any time-out.
    EXPECT_EQ(service->cancels, 1);
    const std::optional<RetryTranscript> transcript = retry_testing::resultOf(running, clock);
    EXPECT_FALSE(transcript);
    EXPECT_TRUE(service->offlineRecoveries.empty());
    EXPECT_EQ(lines("retry transcription: cancelled - skipping offline fallback").size(), 1u);
    EXPECT_TRUE(service->finishTimeouts.empty());
}

TEST_F(EngineFixture, ABuiltServiceFollowsTheEngineSetting)
{
    struct Case
    {
        DictationEngine engine;
        const char* offlineCall;
        bool preferOnline;
        const char* engineName;
    };
    const Case cases[] = {
        {DictationEngine::parakeetMultilingual, "parakeet", false, "Vorela On Device"},
        {DictationEngine::vorelaCloud, "preferred", true, "Vorela Cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineName);
        auto auth = std::make_shared<SignedInUserObserver>();
        auth->userId = QStringLiteral("owner");
        auto offline = std::make_shared<RecordingOfflineProvider>();
        auto maker = std::make_shared<RecordingSTTServiceMaker>();
        auto network = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
        DictationSessionFactoryServices services;
        services.authIntegration = auth;
        services.offlineSessionProvider = offline;
        services.sttServiceMaker = maker;
        services.networkMonitor = network;
        RetryTranscriptionEngine engine(std::make_shared<FakeEmptyTranscriptionClassifier>(), services, nullptr, clock);
        DictationSession session;
        session.id = QUuid::createUuid();
        RetryTranscriptionInput input;
        input.session = session;

        // The fakes give no text, so the call ends in none; what was built is what counts here.
        EXPECT_FALSE(
            fdn::testing::runTask(engine.transcribe(input, c.engine, {QStringLiteral("de")},
                                                    QStringLiteral("home_retry"), true, QStringLiteral("owner")),
                                  clock));
        ASSERT_EQ(offline->calls.size(), 1u);
        EXPECT_EQ(offline->calls.front(), QString::fromLatin1(c.offlineCall));
        ASSERT_EQ(maker->serviceConfigurations.size(), 1u);
        const STTServiceMakingConfiguration& built = maker->serviceConfigurations.front();
        EXPECT_EQ(built.preferOnline, c.preferOnline);
        EXPECT_EQ(built.engineName, QString::fromLatin1(c.engineName));
        EXPECT_EQ(built.strategyName, QStringLiteral("home_retry"));
        EXPECT_EQ(built.sessionId, session.id);
        EXPECT_FALSE(built.useBackendVAD);
        EXPECT_EQ(built.transportSendTimeout, fdn::Duration(std::chrono::seconds(5)));
        EXPECT_FALSE(built.formattingContext);
        EXPECT_EQ(built.fallbackEngine.sessionId, session.id);
        EXPECT_EQ(built.bundle.offlineSession, offline->answer);
        if (c.preferOnline)
            EXPECT_EQ(built.networkMonitor, network);
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<speech::OfflineOnlyNetworkMonitor>(built.networkMonitor));
        ASSERT_EQ(maker->cloudConfigurations.size(), 1u);
        const CloudSTTSessionConfiguration& cloud = maker->cloudConfigurations.front();
        EXPECT_TRUE(cloud.privacyMode);
        EXPECT_FALSE(cloud.useBackendVAD);
        EXPECT_EQ(cloud.languageCodes, QStringList{QStringLiteral("de")});
        EXPECT_EQ(cloud.loggerLabel, QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession"));
        // Tokens are handed out only while the retry's user is signed in.
        EXPECT_EQ(fdn::testing::runTask(cloud.tokenProvider({}), clock), QStringLiteral("token:owner"));
        auth->userId = QStringLiteral("someone else");
        EXPECT_THROW(fdn::testing::runTask(cloud.tokenProvider({}), clock), fdn::CancellationError);
    }
}

} // namespace
} // namespace vorela
