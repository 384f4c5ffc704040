// The retry service of one user over an in-memory store, the engine with a fake classifier and a
// scripted speech-to-text service on a fake clock, the recording event tracker and clipboard.

#include "Dictation/Results/Retry/dictation_retry_service.h"

#include "Dictation/Results/Retry/tests/retry_test_support.h"

#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Contracts/Results/testing/refusing_user_check.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;
using Kind = DictationRetryOutcome::Kind;
using retry_testing::ProcessLog;

const DictationIdleContext transcriptionFailed = DictationIdleContext::error(DictationError::transcriptionFailed);

struct RetryServiceFixture : ::testing::Test
{
    fdn::FakeClock clock;
    QTemporaryDir folder;
    std::size_t logFrom = ProcessLog::instance().mark();
    std::shared_ptr<factory_testing::SignedInUserObserver> auth = [] {
        auto made = std::make_shared<factory_testing::SignedInUserObserver>();
        made->userId = QStringLiteral("owner");
        return made;
    }();
    std::shared_ptr<retry_testing::MemorySessionStorage> storage =
        std::make_shared<retry_testing::MemorySessionStorage>();
    std::shared_ptr<FakeEmptyTranscriptionClassifier> classifier = std::make_shared<FakeEmptyTranscriptionClassifier>();
    std::shared_ptr<retry_testing::TimedFinishService> stt = std::make_shared<retry_testing::TimedFinishService>(clock);
    std::shared_ptr<vorela::testing::RecordingClipboard> clipboard =
        std::make_shared<vorela::testing::RecordingClipboard>();
    std::shared_ptr<vorela::testing::RecordingEventTracker> tracker =
        std::make_shared<vorela::testing::RecordingEventTracker>();
    // Over the signed-in user when null.
    std::shared_ptr<CurrentUserEnsuring> userCheck;
    std::shared_ptr<DictationRetryService> service = makeService(QStringLiteral("owner"));
    DictationSession session = storeSession(3);

    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    std::shared_ptr<DictationRetryService> makeService(std::optional<QString> owner)
    {
        DictationRetryServiceDependencies dependencies;
        dependencies.userCheck = userCheck;
        dependencies.sessionStorage = storage;
        dependencies.engine = std::make_shared<RetryTranscriptionEngine>(classifier, DictationSessionFactoryServices{},
                                                                         stt, clock);
        dependencies.clipboard = clipboard;
        dependencies.eventTracker = tracker;
        dependencies.authIntegration = auth;
        dependencies.ownerUserId = std::move(owner);
        dependencies.failureCategory = [](std::exception_ptr) { return QStringLiteral("database"); };
        dependencies.clock = &clock;
        return std::make_shared<DictationRetryService>(std::move(dependencies));
    }
    DictationSession storeSession(int chunks)
    {
        DictationSession stored;
        stored.id = QUuid::createUuid();
        for (int i = 0; i < chunks; ++i) {
            const QString path = retry_testing::writeFile(
                folder.filePath(QStringLiteral("%1.wav").arg(i)),
                retry_testing::wavBytes(std::vector<std::int16_t>(1600, std::int16_t(1000))));
            stored.chunks.append(retry_testing::chunk(i, path, 0.5 * i, 0.5 * (i + 1)));
        }
        storage->sessions[stored.id] = stored;
        return stored;
    }
    const std::shared_ptr<DictationUserSettings>& settings() const { return auth->interactor->dictation(); }
    DictationRetryOutcome retry(std::stop_token stop = {})
    {
        return fdn::testing::runTask(service->retry(session.id, DictationActivationMode::handsFree, stop), clock);
    }
    fdn::TaskHandle<DictationRetryOutcome> startRetry(std::optional<QUuid> id = std::nullopt)
    {
        const QUuid sessionId = id.value_or(session.id);
        return fdn::spawn(fdn::mainExecutor(), [this, sessionId](std::stop_token stop) {
            return service->retry(sessionId, DictationActivationMode::handsFree, std::move(stop));
        });
    }
    std::vector<retry_testing::LogLine> lines(const char* prefix) const
    {
        return ProcessLog::instance().matching(logFrom, QString::fromLatin1(prefix));
    }
};

TEST_F(RetryServiceFixture, ASuccessIsCopiedOnlyWhenAutoCopyIsOnAndTheTextIsNotBlank)
{
    struct Case
    {
        const char* name;
        bool autoCopy;
        QString finalText;
        DictationIdleContext context;
        bool copied;
        // The desktop refuses the copy: it looks written, but the clipboard does not hold it.
        bool refused = false;
    };
    const Case cases[] = {
        {"auto-copy on", true, QStringLiteral(" dear team \n"), DictationIdleContext::clipboardFallback(), true},
        {"auto-copy off", false, QStringLiteral("dear team"), DictationIdleContext::copyOffer(), false},
        {"auto-copy on, the copy refused", true, QStringLiteral("dear team"), DictationIdleContext::copyOffer(), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->copied.clear();
        clipboard->refusesCopies = c.refused;
        tracker->reports.clear();
        fdn::testing::runTask(settings()->autoCopy->set(c.autoCopy), clock);
        stt->finalText = c.finalText;
        const DictationRetryOutcome outcome = retry();

        EXPECT_EQ(outcome.kind, Kind::success);
        EXPECT_EQ(outcome.text, QStringLiteral("dear team"));
        EXPECT_EQ(outcome.idleContext, c.context);
        EXPECT_EQ(clipboard->copied,
                  c.copied ? std::vector<QString>{QStringLiteral("dear team")} : std::vector<QString>{});
        EXPECT_EQ(tracker->reportKinds(),
                  (std::vector<QString>{QStringLiteral("retry_started"), QStringLiteral("retry_succeeded")}));
        EXPECT_EQ(tracker->reports[0].value(QStringLiteral("chunkCount")), QStringLiteral("3"));
        EXPECT_EQ(tracker->reports[0].value(QStringLiteral("audioDurationMs")), QStringLiteral("1500"));
        EXPECT_EQ(tracker->reports[0].sessionId, std::optional<QUuid>(session.id));
        EXPECT_EQ(tracker->reports[1].value(QStringLiteral("resolvedSource")), QStringLiteral("Vorela Cloud"));
        EXPECT_EQ(tracker->reports[1].value(QStringLiteral("usedFallback")), QStringLiteral("false"));
        // The text never leaves in a report.
        for (const auto& report : tracker->reports) {
            for (const auto& [key, value] : report.values)
                EXPECT_FALSE(value.contains(QStringLiteral("dear"))) << key.toStdString();
        }
        EXPECT_FALSE(service->isInFlight(session.id));
    }
}

// A dictation that worked keeps its audio once, as its whole recording: Retry of its row reads that.
TEST_F(RetryServiceFixture, AFinishedDictationWhoseChunksWereFreedIsRetriedFromItsRecording)
{
    const QString recording = retry_testing::writeFile(
        folder.filePath(QStringLiteral("recording.wav")),
        retry_testing::wavBytes(std::vector<std::int16_t>(4800, std::int16_t(1000))));
    for (const DictationSession::Chunk& chunk : session.chunks)
        ASSERT_TRUE(QFile::remove(chunk.audioFilePath));
    session.status = DictationSession::Status::succeeded;
    session.transcriptionText = QStringLiteral("dear tem");
    session.duration = 1.5;
    session.audioFilePath = recording;
    storage->sessions[session.id] = session;
    stt->finalText = QStringLiteral("dear team");

    const DictationRetryOutcome outcome = retry();
    EXPECT_EQ(outcome.kind, Kind::success);
    EXPECT_EQ(outcome.text, QStringLiteral("dear team"));
    ASSERT_EQ(stt->chunks.size(), 1u);
    EXPECT_EQ(stt->chunks[0].audioFilePath, std::optional<QString>(recording));
    ASSERT_EQ(classifier->calls.size(), 1u);
    EXPECT_EQ(classifier->calls[0].audioData.size(), 44 + 4800 * 2);
}

TEST_F(RetryServiceFixture, TheStartingLineNamesTheOwnersEngineAndTheChunkCount)
{
    fdn::testing::runTask(settings()->engine->set(DictationEngine::parakeetMultilingual), clock);
    fdn::testing::runTask(settings()->selectedLanguageCodes->set({QStringLiteral(" EN "), QStringLiteral("en")}),
                          clock);
    stt->finalText = QStringLiteral("ok");
    EXPECT_EQ(retry().kind, Kind::success);

    const auto started = lines("retryTranscription: starting");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().message,
              QStringLiteral("retryTranscription: starting | sessionId=")
                  + session.id.toString(QUuid::WithoutBraces).toUpper()
                  + QStringLiteral(" engine=Vorela On Device chunks=3"));
    EXPECT_EQ(tracker->reports.front().value(QStringLiteral("onDevice")), QStringLiteral("true"));
    const auto succeeded = lines("retryTranscription: succeeded | source=Vorela On Device chars=2 durationMs=");
    EXPECT_EQ(succeeded.size(), 1u);
}

TEST_F(RetryServiceFixture, WhatCannotBeRetriedEndsWithItsOutcomeAndReports)
{
    struct Case
    {
        const char* name;
        std::function<void(RetryServiceFixture&)> arrange;
        Kind kind;
        DictationIdleContext context;
        std::vector<QString> reports;
        const char* logged;
        fdn::LogLevel level;
    };
    const Case cases[] =
        {
            {"a session the store does not know",
             [](RetryServiceFixture& f) { f.storage->sessions.clear(); },
             Kind::sessionNotFound,
             transcriptionFailed,
             {QStringLiteral("pipeline_error")},
             "retryTranscription: session not found for ",
             fdn::LogLevel::error},
            {"chunk files all deleted",
             [](RetryServiceFixture& f) {
        for (const auto& chunk : f.session.chunks)
            QFile::remove(chunk.audioFilePath);
             },
             Kind::noAudioChunks,
             transcriptionFailed,
             {QStringLiteral("pipeline_error")},
             "retryTranscription: no audio chunks available for session ",
             fdn::LogLevel::warning},
            {"no speech in the saved audio",
             [](RetryServiceFixture& f) { f.classifier->verdict = EmptyTranscriptionVerdict::noSpeech; },
             Kind::nothingToTranscribe,
             DictationIdleContext::clean(),
             {QStringLiteral("retry_skipped")},
             "retryTranscription: gate fired - no speech in saved audio | sessionId=",
             fdn::LogLevel::info},
            {"nothing usable from either attempt",
             [](RetryServiceFixture& f) { f.stt->finalText = QStringLiteral("  "); },
             Kind::retriesExhausted,
             transcriptionFailed,
             {QStringLiteral("retry_started"), QStringLiteral("retry_failed"), QStringLiteral("dictation_failed")},
             "retryTranscription: all attempts exhausted | durationMs=",
             fdn::LogLevel::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        logFrom = ProcessLog::instance().mark();
        tracker->reports.clear();
        classifier->calls.clear();
        stt = std::make_shared<retry_testing::TimedFinishService>(clock);
        classifier->verdict = EmptyTranscriptionVerdict::speechPresent;
        service = makeService(QStringLiteral("owner"));
        session = storeSession(3);
        c.arrange(*this);
        const DictationRetryOutcome outcome = retry();

        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.idleContext, c.context);
        EXPECT_EQ(tracker->reportKinds(), c.reports);
        const auto logged = lines(c.logged);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged.front().level, c.level);
        EXPECT_FALSE(service->isInFlight(session.id));
        EXPECT_TRUE(clipboard->copied.empty());
        EXPECT_EQ(stt->starts, c.kind == Kind::retriesExhausted ? 1 : 0);
        EXPECT_EQ(classifier->calls.empty(), c.kind == Kind::noAudioChunks || c.kind == Kind::sessionNotFound);
    }
}

TEST_F(RetryServiceFixture, PipelineErrorReportsCarryTheirCodeMessageAndDuration)
{
    storage->sessions.clear();
    retry();
    ASSERT_EQ(tracker->reports.size(), 1u);
    const auto& missing = tracker->reports.front();
    EXPECT_EQ(missing.value(QStringLiteral("stage")), QStringLiteral("retry"));
    EXPECT_EQ(missing.value(QStringLiteral("code")), QStringLiteral("session_not_found"));
    EXPECT_EQ(missing.value(QStringLiteral("message")), QStringLiteral("Session not found"));
    EXPECT_EQ(missing.value(QStringLiteral("sessionIdText")), session.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(missing.value(QStringLiteral("mode")), QStringLiteral("handsFree"));
    EXPECT_EQ(missing.value(QStringLiteral("durationSeconds")), QStringLiteral("<absent>"));
    EXPECT_EQ(missing.value(QStringLiteral("serverSessionId")), QStringLiteral("<absent>"));
    EXPECT_EQ(missing.value(QStringLiteral("engine")), QStringLiteral("<absent>"));
    EXPECT_EQ(missing.sessionId, std::optional<QUuid>(session.id));
}

TEST_F(RetryServiceFixture, AStoreFailureIsReportedOnceAsAPipelineError)
{
    tracker->reports.clear();
    storage->loadFailure = std::make_exception_ptr(std::runtime_error(std::string(250, 'x')));
    const DictationRetryOutcome outcome = retry();

    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.idleContext, transcriptionFailed);
    EXPECT_EQ(outcome.underlying, storage->loadFailure);
    // No retry failure report: the session was never fetched.
    ASSERT_EQ(tracker->reportKinds(), std::vector<QString>{QStringLiteral("pipeline_error")});
    EXPECT_EQ(tracker->reports[0].value(QStringLiteral("code")), QStringLiteral("database"));
    EXPECT_EQ(tracker->reports[0].value(QStringLiteral("message")), QString(200, QLatin1Char('x')));
    EXPECT_EQ(tracker->reports[0].value(QStringLiteral("durationSeconds")), QStringLiteral("0"));
    EXPECT_EQ(lines("retryTranscription: failed: ").size(), 1u);
    EXPECT_FALSE(service->isInFlight(session.id));
}

TEST_F(RetryServiceFixture, ARequestForASessionInFlightIsRefusedAndTheFirstStillEnds)
{
    stt->finalText = QStringLiteral("first");
    stt->finishDelay = std::chrono::seconds(1);
    const auto first = startRetry();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(stt->finishEntered.isResolved());

    const DictationRetryOutcome duplicate = retry();
    EXPECT_EQ(duplicate.kind, Kind::retriesExhausted);
    EXPECT_EQ(duplicate.idleContext, DictationIdleContext::clean());
    EXPECT_TRUE(service->isInFlight(session.id));
    EXPECT_EQ(lines("retryTranscription: already in flight for ").size(), 1u);

    EXPECT_EQ(retry_testing::resultOf(first, clock).kind, Kind::success);
    EXPECT_FALSE(service->isInFlight(session.id));
    // The id is free again at once.
    stt = std::make_shared<retry_testing::TimedFinishService>(clock);
    stt->finalText = QStringLiteral("again");
    service = makeService(QStringLiteral("owner"));
    EXPECT_EQ(retry().text, QStringLiteral("again"));
}

TEST_F(RetryServiceFixture, AnOwnerWhoLeavesDuringTheTranscriptionGetsNothingAndNoFailureReport)
{
    for (const std::optional<QString>& next : {std::optional<QString>(), std::optional<QString>(QStringLiteral("b"))}) {
        SCOPED_TRACE(next.value_or(QStringLiteral("signed out")).toStdString());
        auth->userId = QStringLiteral("owner");
        tracker->reports.clear();
        stt = std::make_shared<retry_testing::TimedFinishService>(clock);
        stt->finalText = QStringLiteral("private words");
        stt->finishDelay = std::chrono::seconds(1);
        service = makeService(QStringLiteral("owner"));
        fdn::testing::runTask(settings()->autoCopy->set(true), clock);
        clipboard->copied.clear();
        const auto running = startRetry();
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(stt->finishEntered.isResolved());
        auth->userId = next;

        const DictationRetryOutcome outcome = retry_testing::resultOf(running, clock);
        EXPECT_EQ(outcome.kind, Kind::retriesExhausted);
        EXPECT_EQ(outcome.idleContext, DictationIdleContext::clean());
        EXPECT_TRUE(outcome.text.isEmpty());
        EXPECT_EQ(tracker->reportKinds(), std::vector<QString>{QStringLiteral("retry_started")});
        EXPECT_TRUE(clipboard->copied.empty());
        EXPECT_FALSE(service->isInFlight(session.id));
    }
}

TEST_F(RetryServiceFixture, ACancelledRetryIsAbandonedWithoutReports)
{
    stt->finalText = QStringLiteral("words");
    stt->finishDelay = std::chrono::seconds(1);
    const auto running = startRetry();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(stt->finishEntered.isResolved());
    running.cancel();

    const DictationRetryOutcome outcome = retry_testing::resultOf(running, clock);
    EXPECT_EQ(outcome.kind, Kind::retriesExhausted);
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::clean());
    EXPECT_EQ(tracker->reportKinds(), std::vector<QString>{QStringLiteral("retry_started")});
    EXPECT_FALSE(service->isInFlight(session.id));
    // The running attempt was told to stop.
    EXPECT_GE(stt->cancels, 1);
}

TEST_F(RetryServiceFixture, AServiceWhoseOwnerIsNotSignedInDoesNothing)
{
    service = makeService(QStringLiteral("someone else"));
    const DictationRetryOutcome outcome = retry();
    EXPECT_EQ(outcome.kind, Kind::retriesExhausted);
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::clean());
    EXPECT_EQ(storage->loads, 0);
    EXPECT_TRUE(tracker->reports.empty());
}

TEST_F(RetryServiceFixture, TheOwnerIsCheckedOnceMoreRightBeforeTheTranscriptionStarts)
{
    auto check = std::make_shared<RefusingUserCheck>();
    userCheck = check;
    service = makeService(QStringLiteral("owner"));
    stt->finalText = QStringLiteral("words");
    const DictationRetryOutcome outcome = retry();

    EXPECT_EQ(check->checked, std::vector<std::optional<QString>>{QStringLiteral("owner")});
    EXPECT_EQ(outcome.kind, Kind::retriesExhausted);
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::clean());
    // Refused before the start report and before any speech-to-text work.
    EXPECT_TRUE(tracker->reports.empty());
    EXPECT_EQ(stt->starts, 0);
    EXPECT_FALSE(service->isInFlight(session.id));
}

} // namespace
} // namespace vorela
