#include "Dictation/Session/Executors/stop_controller.h"

#include "capture_targets.h"

#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Operation = FakeSessionManager::Operation;

const QString own = QStringLiteral("com.vorela.ai-assistant");
const QString editor = QStringLiteral("org.gnome.TextEditor");
const SessionID sessionId{QUuid::fromString(QStringLiteral("{6a1f0c1e-0000-4000-8000-00000000c0de}"))};

// Sleeps on the fake clock before answering, so the commit takes measurable time.
class SlowResultProcessor final : public DictationResultProcessing
{
public:
    SlowResultProcessor(std::shared_ptr<FakeResultProcessor> inner, fdn::Duration delay, fdn::Clock& clock)
        : m_inner(std::move(inner))
        , m_delay(delay)
        , m_clock(clock)
    {
    }
    QCoro::Task<DictationOutcome> processSuccessfulTranscription(SuccessfulTranscription input) override
    {
        co_await m_clock.sleep(m_delay);
        co_return co_await m_inner->processSuccessfulTranscription(std::move(input));
    }
    QCoro::Task<DictationOutcome> processEmptyTranscription(EmptyTranscriptionInput input) override
    {
        co_await m_clock.sleep(m_delay);
        co_return co_await m_inner->processEmptyTranscription(std::move(input));
    }

private:
    std::shared_ptr<FakeResultProcessor> m_inner;
    fdn::Duration m_delay;
    fdn::Clock& m_clock;
};

QCoro::Task<void> ended(fdn::TaskHandle<void> task)
{
    co_await task.value();
}

// What the commit told the executor's callbacks.
struct CallbackLog
{
    bool abort = false;
    bool noMicSignal = false;
    bool resolveSynchronously = false;
    int discards = 0;
    std::vector<SessionErrorValue> failures;
    std::vector<TelemetrySpanOutcome> spanOverrides;
    std::vector<std::int64_t> ownershipLatencies;
    std::vector<std::int64_t> commitLatencies;
    int arms = 0;
    std::vector<EditCaptureInvalidationReason> invalidations;
};

class StopControllerTest : public fdn::testing::FakeClockTest
{
protected:
    StopControllerTest()
    {
        manager->setSessionLogger(sessionLog);
        fdn::testing::runTask(manager->startRecording(false), clock);
        controller->setLogger(fdn::Logger(QStringLiteral("StopController"),
                                          std::make_shared<fdn::testing::CapturingLogHandler>(processLog)));
    }
    ~StopControllerTest() override
    {
        controller.reset();
        fdn::testing::runUntilIdle(clock);
    }

    StopExecutionContext context()
    {
        StopExecutionContext c;
        c.manager = manager;
        c.sessionStartTime = clock.wallNow();
        c.observabilitySessionIdString = sessionId.rawValue.toString(QUuid::WithoutBraces).toUpper();
        c.observabilitySessionId = sessionId.rawValue;
        c.appName = QStringLiteral("Text Editor");
        c.appBundleId = editor;
        c.hasNoMicSignalNow = [this] { return calls.noMicSignal; };
        c.shouldAbort = [this] { return calls.abort; };
        c.onFailure = [this](std::exception_ptr error) { calls.failures.emplace_back(error); };
        c.onSpanOutcomeOverride = [this](TelemetrySpanOutcome o) { calls.spanOverrides.push_back(o); };
        c.onEditCaptureOwnershipLatency = [this](std::int64_t ms) { calls.ownershipLatencies.push_back(ms); };
        c.onPostInsertionStopCommitLatency = [this](std::int64_t ms) { calls.commitLatencies.push_back(ms); };
        c.armEditCapture = [this](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                                  const std::optional<EditCaptureInsertionAnchor>&,
                                  AccessibilityKit::AXCaptureTargetRef, std::optional<std::int32_t>) { ++calls.arms; };
        c.invalidateEditCaptureOwnership =
            [this](const std::optional<QString>&, const std::optional<QString>&, EditCaptureInvalidationReason reason) {
            calls.invalidations.push_back(reason);
        };
        c.shouldResolveEditCaptureOwnershipSynchronously = [this] { return calls.resolveSynchronously; };
        c.discardEditCaptureRoute = [this] { ++calls.discards; };
        return c;
    }

    // Runs one commit to its end.
    void commit(bool transcribeOnly = false, DictationIdleContext stopContext = DictationIdleContext::clean())
    {
        fdn::testing::runTask(
            controller->commitStop(DictationStopMethod::shortcut, stopContext, transcribeOnly, context()), clock);
    }

    std::vector<SessionEvent::StopCommitted> committed() const
    {
        std::vector<SessionEvent::StopCommitted> out;
        for (const SessionEvent& event : events) {
            if (const auto* c = event.as<SessionEvent::StopCommitted>()) {
                EXPECT_EQ(c->id, sessionId);
                out.push_back(*c);
            }
        }
        return out;
    }
    StopOutcomeValue onlyOutcome() const
    {
        const auto all = committed();
        EXPECT_EQ(all.size(), 1u);
        EXPECT_EQ(events.size(), all.size());
        return all.empty() ? StopOutcomeValue{} : all.front().outcome;
    }
    QStringList sessionLogMessages() const { return sessionLog->messages(); }

    // A paste into another application that edit capture could watch.
    void insertIntoEditor(const QString& text)
    {
        manager->transcript = text;
        manager->stopResult.didInsertText = true;
        InsertionReport report;
        report.verified = true;
        report.outcome = InsertionOutcome::verified;
        report.targetBundleId = editor;
        report.targetProcessIdentifier = 4242;
        report.targetElementIdentifier = 77;
        report.preSelectionLength = 0;
        report.localPreInsertionText = QString();
        report.localInsertionTarget = targets.make(editor);
        report.analyticsMetadata = {{QStringLiteral("strategy"), QStringLiteral("paste")}};
        manager->stopResult.insertionReport = report;
        manager->stopResult.cloudSessionId = QStringLiteral("srv-9");
    }

    stop_testing::CaptureTargets targets{clock};
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::shared_ptr<FakeSessionManager> manager = FakeSessionManager::create(
        RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
    std::shared_ptr<record_testing::KeptSessionLog> sessionLog = std::make_shared<record_testing::KeptSessionLog>();
    std::shared_ptr<FakeResultProcessor> processor = std::make_shared<FakeResultProcessor>();
    std::shared_ptr<fdn::testing::CapturedLogLines> processLog = std::make_shared<fdn::testing::CapturedLogLines>();
    std::vector<SessionEvent> events;
    CallbackLog calls;
    std::shared_ptr<StopController> controller = std::make_shared<StopController>(
        sessionId, processor, nullptr, own, [this](SessionEvent event) { events.push_back(std::move(event)); }, clock);
};

TEST_F(StopControllerTest, EachOutcomeOfAFinishedStopIsOneStopCommitted)
{
    struct Case
    {
        const char* name;
        std::optional<QString> transcript;
        std::optional<STTError> terminalError;
        bool noMicSignal;
        std::optional<DictationOutcome> emptyOutcome;
        DictationIdleContext expectedIdle;
        TranscriptionOutcome expectedTranscription;
    };
    const std::vector<Case> cases{
        {"a transcript", QStringLiteral("hello there"), std::nullopt, false, std::nullopt,
         DictationIdleContext::clean(), TranscriptionOutcome::success(QStringLiteral("hello there"))},
        {"silence", QStringLiteral("  \n"), std::nullopt, false, std::nullopt, DictationIdleContext::clean(),
         TranscriptionOutcome::userSilence()},
        {"no transcript at all", std::nullopt, std::nullopt, false, std::nullopt, DictationIdleContext::clean(),
         TranscriptionOutcome::userSilence()},
        {"a speech-to-text time-out", std::nullopt, STTError::timeout(), false, std::nullopt,
         DictationIdleContext::clean(), TranscriptionOutcome::sttTimeout()},
        {"a speech-to-text error", std::nullopt, STTError::serverError(QStringLiteral("overloaded")), false,
         std::nullopt, DictationIdleContext::clean(),
         TranscriptionOutcome::sttError(
             SessionErrorValue(std::make_exception_ptr(STTError::serverError(QStringLiteral("overloaded")))))},
        {"silence while the microphone gave no signal", std::nullopt, std::nullopt, true, std::nullopt,
         DictationIdleContext::error(DictationError::noMicSignal), TranscriptionOutcome::userSilence()},
        {"no signal, but the microphone was disconnected", std::nullopt, std::nullopt, true,
         DictationOutcome(DictationOutcome::EmptyTranscription{DictationIdleContext::micDisconnected()}),
         DictationIdleContext::micDisconnected(), TranscriptionOutcome::userSilence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
        fdn::testing::runTask(manager->startRecording(false), clock);
        manager->transcript = c.transcript;
        manager->stopResult.terminalSTTError = c.terminalError;
        processor->emptyOutcome = c.emptyOutcome;
        calls.noMicSignal = c.noMicSignal;
        commit();
        const StopOutcomeValue outcome = onlyOutcome();
        EXPECT_EQ(outcome.idleContext, c.expectedIdle) << outcome.idleContext.description().toStdString();
        EXPECT_EQ(outcome.transcriptionOutcome, c.expectedTranscription);
        EXPECT_FALSE(outcome.didInsertText);
    }
    EXPECT_EQ(processor->successfulCalls.size(), 1u);
    EXPECT_EQ(processor->emptyCalls.size(), cases.size() - 1);
    EXPECT_TRUE(calls.failures.empty());
}

// What the disk could not keep of a dictation whose text went in is told where the dictation
// ended cleanly; a notice of where the text itself is (the clipboard) goes first. A text that is
// only the partial text heard is told so, unless what was not kept leaves nothing to retry.
TEST_F(StopControllerTest, WhatWasNotKeptIsToldAfterACleanInsertionOnly)
{
    const DictationFlow::DictationNotKept part{DictationFlow::DictationNotKept::What::recording, true};
    struct Case
    {
        DictationIdleContext processed;
        std::optional<DictationFlow::DictationNotKept> notKept;
        DictationIdleContext expected;
        bool partialTextOnly = false;
    };
    const std::vector<Case> cases{
        {DictationIdleContext::clean(), part, DictationIdleContext::notKept(part)},
        {DictationIdleContext::clean(), std::nullopt, DictationIdleContext::clean()},
        {DictationIdleContext::clipboardFallback(), part, DictationIdleContext::clipboardFallback()},
        {DictationIdleContext::copyOffer(), part, DictationIdleContext::copyOffer()},
        {DictationIdleContext::clean(), std::nullopt, DictationIdleContext::partialText(), true},
        {DictationIdleContext::clean(), part, DictationIdleContext::notKept(part), true},
        {DictationIdleContext::clipboardFallback(), std::nullopt, DictationIdleContext::clipboardFallback(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.description().toStdString());
        events.clear();
        manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
        fdn::testing::runTask(manager->startRecording(false), clock);
        insertIntoEditor(QStringLiteral("every word"));
        manager->stopResult.notKept = c.notKept;
        manager->stopResult.partialTextOnly = c.partialTextOnly;
        DictationOutcome::Success success;
        success.text = QStringLiteral("every word");
        success.idleContext = c.processed;
        processor->successOutcome = DictationOutcome(success);
        commit();
        const StopOutcomeValue outcome = onlyOutcome();
        EXPECT_EQ(outcome.idleContext, c.expected) << outcome.idleContext.description().toStdString();
        EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::success(QStringLiteral("every word")));
    }
}

TEST_F(StopControllerTest, ASuccessfulInsertionCarriesItsTargetAndLeavesTheRouteForTheArmEffect)
{
    insertIntoEditor(QStringLiteral(" hello world "));
    DictationOutcome::Success success;
    success.text = QStringLiteral(" hello world ");
    success.wordCount = 2;
    processor->successOutcome = DictationOutcome(success);
    commit();
    const StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::success(QStringLiteral(" hello world ")));
    EXPECT_EQ(outcome.wordCount, 2);
    EXPECT_TRUE(outcome.didInsertText);
    EXPECT_EQ(outcome.targetBundleId, editor);
    EXPECT_EQ(outcome.targetProcessIdentifier, 4242);
    EXPECT_EQ(outcome.targetElementIdentifier, 77u);
    EXPECT_EQ(outcome.ownBundleId, own);
    EXPECT_EQ(outcome.editCaptureServerSessionId, QStringLiteral("srv-9"));
    EXPECT_EQ(outcome.editCaptureInsertionAnchor, (EditCaptureInsertionAnchor{QString(), 0, std::nullopt, false}));
    EXPECT_FALSE(outcome.editCaptureAlreadyArmed);
    EXPECT_EQ(calls.discards, 0);
    ASSERT_EQ(processor->successfulCalls.size(), 1u);
    EXPECT_EQ(processor->successfulCalls[0].finalText, QStringLiteral(" hello world "));
    EXPECT_EQ(processor->successfulCalls[0].sessionId, sessionId.rawValue.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(StopControllerTest, AnInsertionIntoTheApplicationItselfDiscardsTheRouteAndStillNamesTheTarget)
{
    insertIntoEditor(QStringLiteral("note to self"));
    manager->stopResult.insertionReport->targetBundleId = own;
    commit();
    const StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(outcome.targetBundleId, own);
    EXPECT_EQ(calls.discards, 1);
}

TEST_F(StopControllerTest, OwnershipResolvedDuringTheCommitArmsOnceAndIsTimed)
{
    insertIntoEditor(QStringLiteral("hello"));
    calls.resolveSynchronously = true;
    commit();
    const StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(calls.arms, 1);
    EXPECT_TRUE(outcome.editCaptureAlreadyArmed);
    EXPECT_EQ(calls.ownershipLatencies, std::vector<std::int64_t>{0});
    EXPECT_EQ(calls.discards, 1);
}

TEST_F(StopControllerTest, TheCommitLatencyIsWholeMillisecondsFromTheEndOfRecordingTruncated)
{
    controller->setResultProcessor(std::make_shared<SlowResultProcessor>(processor, 1500ms + 900us, clock));
    manager->transcript = QStringLiteral("hello");
    commit();
    onlyOutcome();
    EXPECT_EQ(calls.commitLatencies, std::vector<std::int64_t>{1500});
}

TEST_F(StopControllerTest, AStopSupersededAtAnyPointEmitsNothingAndDiscardsTheRoute)
{
    {
        SCOPED_TRACE("superseded before recording stops");
        calls.abort = true;
        commit();
        EXPECT_EQ(manager->calls(Operation::stopRecording), 0);
        EXPECT_EQ(calls.discards, 1);
        calls.abort = false;
    }
    {
        SCOPED_TRACE("aborted while recording stops");
        manager->transcript = QStringLiteral("hello");
        manager->block(Operation::stopRecording);
        auto running = fdn::spawn(fdn::mainExecutor(), [this]() {
            return controller->commitStop(DictationStopMethod::shortcut, DictationIdleContext::clean(), false,
                                          context());
        });
        fdn::testing::runUntilIdle(clock);
        controller->setAborted(true);
        manager->release(Operation::stopRecording);
        fdn::testing::runTask(ended(running), clock);
        EXPECT_EQ(calls.discards, 2);
    }
    {
        SCOPED_TRACE("superseded while the result was processed");
        manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
        fdn::testing::runTask(manager->startRecording(false), clock);
        manager->transcript = QStringLiteral("hello");
        controller->setResultProcessor(std::make_shared<SlowResultProcessor>(processor, 1s, clock));
        auto running = fdn::spawn(fdn::mainExecutor(), [this]() {
            return controller->commitStop(DictationStopMethod::shortcut, DictationIdleContext::clean(), false,
                                          context());
        });
        fdn::testing::runUntilIdle(clock);
        calls.abort = true;
        clock.advance(1s);
        fdn::testing::runTask(ended(running), clock);
        EXPECT_EQ(processor->successfulCalls.size(), 1u);
        EXPECT_EQ(calls.discards, 3);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(calls.commitLatencies.empty());
    EXPECT_TRUE(calls.failures.empty());
}

TEST_F(StopControllerTest, ACancelAcceptedDuringTheStopIsTheBenignRaceNeverAResultFromEmptiedBuffers)
{
    manager->transcript = QStringLiteral("hello");
    recorder->deliver(record_testing::chunkAt(0));
    fdn::testing::runUntilIdle(clock);
    manager->block(Operation::stopRecording);
    auto running = fdn::spawn(fdn::mainExecutor(), [this]() {
        return controller->commitStop(DictationStopMethod::shortcut, DictationIdleContext::clean(), false, context());
    });
    fdn::testing::runUntilIdle(clock);
    fdn::testing::runTask(manager->cancelSession(), clock);
    manager->release(Operation::stopRecording);
    fdn::testing::runTask(ended(running), clock);

    const StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(outcome, StopOutcomeValue{});
    EXPECT_TRUE(calls.failures.empty());
    EXPECT_TRUE(processor->successfulCalls.empty());
    EXPECT_TRUE(processor->emptyCalls.empty());
    EXPECT_FALSE(manager->recordResult().has_value());
    EXPECT_TRUE(sessionLogMessages().contains(QStringLiteral("Stop called on already-stopped session")));
}

TEST_F(StopControllerTest, StoppingASessionNoLongerRecordingIsBenignToo)
{
    fdn::testing::runTask(manager->cancelSession(), clock);
    commit();
    EXPECT_EQ(onlyOutcome(), StopOutcomeValue{});
    EXPECT_TRUE(calls.failures.empty());
    EXPECT_EQ(calls.discards, 1);
}

TEST_F(StopControllerTest, ARealStopFailureIsReportedOnceAndEndsInTranscriptionFailed)
{
    const auto error = std::make_exception_ptr(
        DictationSessionError::finalTranscriptionFailed(std::make_exception_ptr(STTError::timeout())));
    manager->fail(Operation::stopRecording, error);
    commit();
    const StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::error(DictationError::transcriptionFailed));
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::sttError(SessionErrorValue(error)));
    ASSERT_EQ(calls.failures.size(), 1u);
    EXPECT_EQ(calls.failures[0], SessionErrorValue(error));
    EXPECT_TRUE(calls.commitLatencies.empty());
    const auto entry = sessionLog->first(QStringLiteral("stopDictation failed"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->category, SessionLogCategory::error);
    EXPECT_EQ(entry->metadata.value(QStringLiteral("type")), QStringLiteral("vorela::DictationSessionError"));
}

TEST_F(StopControllerTest, TranscribeOnlyHandsTheTextBackAsItCame)
{
    manager->transcript = QStringLiteral("  two  words ");
    commit(true);
    StopOutcomeValue outcome = onlyOutcome();
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::success(QStringLiteral("  two  words ")));
    EXPECT_EQ(outcome.wordCount, 2);
    EXPECT_EQ(outcome.ownBundleId, own);
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::clean());
    EXPECT_TRUE(processor->successfulCalls.empty());
    EXPECT_FALSE(sessionLogMessages().contains(QStringLiteral("Text inserted")));

    events.clear();
    manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
    fdn::testing::runTask(manager->startRecording(false), clock);
    manager->transcript = QStringLiteral(" \n ");
    manager->stopResult.terminalSTTError = STTError::timeout();
    calls.noMicSignal = true;
    commit(true);
    outcome = onlyOutcome();
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::sttTimeout());
    EXPECT_EQ(outcome.wordCount, 0);
    EXPECT_EQ(outcome.ownBundleId, std::nullopt);
    EXPECT_EQ(outcome.idleContext, DictationIdleContext::error(DictationError::noMicSignal));
}

// Speech that no recognizer finished in time is a failed transcription, in the practice's
// transcribe-only stop as in the ordinary one; an empty stop without that mark stays silence.
TEST_F(StopControllerTest, SpeechLeftUntranscribedIsAFailedTranscriptionNotSilence)
{
    struct Case
    {
        bool transcribeOnly;
        bool unfinished;
        DictationIdleContext idle;
        TranscriptionOutcome transcription;
    };
    const DictationIdleContext failed = DictationIdleContext::error(DictationError::transcriptionFailed);
    const std::vector<Case> cases{
        {false, true, failed, TranscriptionOutcome::sttTimeout()},
        {true, true, failed, TranscriptionOutcome::sttTimeout()},
        {false, false, DictationIdleContext::clean(), TranscriptionOutcome::userSilence()},
        {true, false, DictationIdleContext::clean(), TranscriptionOutcome::userSilence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transcribeOnly ? "transcribe only" : "ordinary")
                     + (c.unfinished ? ", unfinished" : ""));
        events.clear();
        manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
        fdn::testing::runTask(manager->startRecording(false), clock);
        manager->transcript = QString();
        manager->stopResult.transcriptionUnfinished = c.unfinished;
        commit(c.transcribeOnly);
        const StopOutcomeValue outcome = onlyOutcome();
        EXPECT_EQ(outcome.idleContext, c.idle) << outcome.idleContext.description().toStdString();
        EXPECT_EQ(outcome.transcriptionOutcome, c.transcription);
    }
}

TEST_F(StopControllerTest, TheLogsCountTheTextButNeverHoldIt)
{
    const QString secret = QStringLiteral("my bank password is swordfish");
    insertIntoEditor(secret);
    DictationOutcome::Success success;
    success.text = secret;
    success.wordCount = 5;
    success.usedClipboardFallback = true;
    processor->successOutcome = DictationOutcome(success);
    controller->setLocalizedAppName([](const QString& bundleId, const QString& context) -> std::optional<QString> {
        if (bundleId == editor && context == QStringLiteral("coordinator.logInsertion"))
            return QStringLiteral("Text Editor");
        return std::nullopt;
    });
    commit();
    onlyOutcome();

    QStringList insertionEntries;
    for (const record_testing::LoggedLine& line : sessionLog->lines()) {
        if (line.category == SessionLogCategory::insertion)
            insertionEntries << line.message;
    }
    EXPECT_TRUE(sessionLogMessages().contains(QStringLiteral("processStopResult start")));
    EXPECT_EQ(insertionEntries,
              (QStringList{"Text insertion outcome", "Insertion report", "Text inserted",
                           "Clipboard fallback - text insertion failed"}));
    const auto outcomeEntry = sessionLog->first(QStringLiteral("Text insertion outcome"));
    ASSERT_TRUE(outcomeEntry);
    EXPECT_EQ(outcomeEntry->metadata,
              (SessionLogMetadata{{"didInsert", "true"},
                                  {"usedClipboardFallback", "true"},
                                  {"idleContext", "clean"},
                                  {"report.strategy", "paste"},
                                  {"report.pre_selection_length", "0"}}));
    const auto inserted = sessionLog->first(QStringLiteral("Text inserted"));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->metadata,
              (SessionLogMetadata{{"targetApp", "Text Editor"},
                                  {"success", "true"},
                                  {"chars", "29"},
                                  {"words", "5"},
                                  {"insertionApp", "Text Editor"}}));
    for (const record_testing::LoggedLine& line : sessionLog->lines()) {
        EXPECT_FALSE(line.message.contains(QStringLiteral("swordfish")));
        for (const QString& value : line.metadata)
            EXPECT_FALSE(value.contains(QStringLiteral("swordfish"))) << line.message.toStdString();
    }
    const QStringList lines = processLog->lines();
    EXPECT_EQ(lines.filter(QStringLiteral(" Dictation complete. 29 characters (5 words).")).size(), 1)
        << lines.join('\n').toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("swordfish")));
}

class StopWatchdogTest : public StopControllerTest
{
protected:
    void arm(fdn::Duration budget, bool recoverable = true)
    {
        controller->armWatchdog(
            budget,
            [this, recoverable] {
            ++probes;
            return recoverable;
            },
            [this](bool answer) { wedgedReports.push_back(answer); });
        fdn::testing::runUntilIdle(clock);
    }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<bool> wedged() const
    {
        std::vector<bool> out;
        for (const SessionEvent& event : events) {
            if (const auto* w = event.as<SessionEvent::StopWedged>()) {
                EXPECT_EQ(w->id, sessionId);
                out.push_back(w->hasRecoverableTranscript);
            }
        }
        return out;
    }
    int probes = 0;
    std::vector<bool> wedgedReports;
};

TEST_F(StopWatchdogTest, FiresOnceWhenTheBudgetRunsOutAndOnlyTheLatestArmingCounts)
{
    arm(60s, false);
    advance(30s);
    arm(60s, true);
    advance(59s + 999ms);
    EXPECT_TRUE(wedged().empty());
    EXPECT_EQ(probes, 0);
    advance(1ms);
    EXPECT_EQ(wedged(), std::vector<bool>{true});
    EXPECT_EQ(wedgedReports, std::vector<bool>{true});
    EXPECT_EQ(probes, 1);
    advance(10min);
    EXPECT_EQ(wedged().size(), 1u);
}

TEST_F(StopWatchdogTest, ADisarmedAbortedOrReleasedWatchdogNeverFires)
{
    arm(60s);
    advance(59s);
    controller->cancelWatchdog();
    EXPECT_FALSE(controller->watchdog().has_value());
    advance(2min);
    arm(60s);
    controller.reset();
    advance(2min);
    EXPECT_TRUE(wedged().empty());
    EXPECT_EQ(probes, 0);
}

TEST_F(StopWatchdogTest, AFinishedCommitLeavesTheWatchdogArmed)
{
    arm(60s);
    manager->transcript = QStringLiteral("hello");
    commit();
    onlyOutcome();
    advance(60s);
    EXPECT_EQ(wedged(), std::vector<bool>{true});
}

} // namespace
} // namespace vorela
