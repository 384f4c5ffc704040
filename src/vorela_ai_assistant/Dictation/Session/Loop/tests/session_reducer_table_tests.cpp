// Every event in every phase: the next phase and effects as their journal texts, or the reason
// the event was ignored. The session is AAAAAAAA; identifiers the reducer makes print as NEW.
#include "Dictation/Session/Loop/session_reducer.h"
#include "DictationSession/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace vorela {
namespace {

using namespace session_testing;
using E = SessionEvent;

const QUuid row{QStringLiteral("dddddddd-4444-4000-8000-000000000004")};

// One event of each case (the timer twice, once per key), all of session A.
std::map<QString, SessionEvent> events()
{
    return {
        {QStringLiteral("startRequested"),
         E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt}},
        {QStringLiteral("launchSucceeded"), E::LaunchSucceeded{idA(), true}},
        {QStringLiteral("launchFailed"),
         E::LaunchFailed{idA(), StartupFailure::of(StartupFailure::Kind::permissionDenied)}},
        {QStringLiteral("stopRequested"), E::StopRequested{idA(), DictationStopMethod::stopButton, 1.0}},
        {QStringLiteral("transcribeOnlyRequested"), E::TranscribeOnlyRequested{idA()}},
        {QStringLiteral("holdReleased"), E::HoldReleased{idA(), 1.0, false}},
        {QStringLiteral("handsFreeActivated"), E::HandsFreeActivated{idA()}},
        {QStringLiteral("cancelRequested"), E::CancelRequested{idA()}},
        {QStringLiteral("discardRequested"), E::DiscardRequested{idA()}},
        {QStringLiteral("undoRequested"), E::UndoRequested{idA()}},
        {QStringLiteral("timerFired.holdFallback"), E::TimerFired{idA(), TimerKey::holdFallback}},
        {QStringLiteral("timerFired.undo"), E::TimerFired{idA(), TimerKey::undo}},
        {QStringLiteral("stopCommitted"), E::StopCommitted{idA(), successOutcome(QStringLiteral("hello world"))}},
        {QStringLiteral("stopWedged"), E::StopWedged{idA(), true}},
        {QStringLiteral("micDisconnected"), E::MicDisconnected{idA()}},
        {QStringLiteral("noMicSignal"), E::NoMicSignal{idA()}},
        {QStringLiteral("micSignalRestored"), E::MicSignalRestored{idA()}},
        {QStringLiteral("managerFailed"),
         E::ManagerFailed{idA(), RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked)}},
        {QStringLiteral("teardownComplete"), E::TeardownComplete{idA()}},
        {QStringLiteral("runtimeMissing"), E::RuntimeMissing{idA()}},
        {QStringLiteral("retryRequested"), E::RetryRequested{row}},
        {QStringLiteral("retryFinished"), E::RetryFinished{row, StopOutcomeValue{}}},
        {QStringLiteral("authUserChanged"), E::AuthUserChanged{}},
    };
}

struct Row
{
    const char* event;
    const char* expected;
};

const char* const notLegal = "ignored eventNotLegalInPhase";
const char* const retry = "ignored retryHandledOutsideReducer";
const char* const late = "ignored lateEventDuringCleanup";
const char* const stale = "ignored staleSessionID(eventID: AAAAAAAA, phaseID: nil)";

#define CLEAN_UP(terminal) "cleaningUp(id=AAAAAAAA, terminal=" terminal ", pending=nil) | "
#define PAIR(terminal) "teardown(id=AAAAAAAA, terminal=" terminal "), releaseRecorder(id=AAAAAAAA)"
#define PERMISSION "error(DictationFlow.DictationError.permissionDenied)"
#define START_FAILED "error(DictationFlow.DictationError.startFailed)"
#define TRANSCRIPTION_FAILED "error(DictationFlow.DictationError.transcriptionFailed)"

const std::vector<Row> idleRows{
    {"startRequested",
     "starting(mode=hold, id=NEW) | beginPreroll(id=NEW), buildRuntime(id=NEW, mode=hold, trigger=hotkey), "
     "launch(id=NEW)"},
    {"launchSucceeded", stale},
    {"launchFailed", stale},
    {"stopRequested", stale},
    {"transcribeOnlyRequested", stale},
    {"holdReleased", stale},
    {"handsFreeActivated", stale},
    {"cancelRequested", stale},
    {"discardRequested", stale},
    {"undoRequested", stale},
    {"timerFired.holdFallback", stale},
    {"timerFired.undo", stale},
    {"stopCommitted", stale},
    {"stopWedged", stale},
    {"micDisconnected", stale},
    {"noMicSignal", stale},
    {"micSignalRestored", stale},
    {"managerFailed", stale},
    {"teardownComplete", stale},
    {"runtimeMissing", stale},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged", "idle(clean) | setLastTranscription(chars=0)"},
};

const std::vector<Row> startingRows{
    {"startRequested", "ignored startRequestedWhileStarting"},
    {"launchSucceeded",
     "recording(mode=hold, id=AAAAAAAA, processing=true, noSignal=false) | observeStreams(id=AAAAAAAA)"},
    {"launchFailed", CLEAN_UP(PERMISSION) "abortLaunch(id=AAAAAAAA), playSound(error), " PAIR(PERMISSION)},
    {"stopRequested", "starting(mode=hold, id=AAAAAAAA) | none"},
    {"transcribeOnlyRequested", "starting(mode=hold, id=AAAAAAAA) | none"},
    {"holdReleased", "starting(mode=hold, id=AAAAAAAA) | none"},
    {"handsFreeActivated", "starting(mode=handsFree, id=AAAAAAAA) | none"},
    {"cancelRequested", CLEAN_UP("clean") "abortLaunch(id=AAAAAAAA), " PAIR("clean")},
    {"discardRequested", CLEAN_UP("clean") "abortLaunch(id=AAAAAAAA), " PAIR("clean")},
    {"undoRequested", notLegal},
    {"timerFired.holdFallback", notLegal},
    {"timerFired.undo", notLegal},
    {"stopCommitted", notLegal},
    {"stopWedged", notLegal},
    {"micDisconnected", notLegal},
    {"noMicSignal", notLegal},
    {"micSignalRestored", notLegal},
    {"managerFailed", notLegal},
    {"teardownComplete", notLegal},
    {"runtimeMissing", CLEAN_UP(START_FAILED) PAIR(START_FAILED)},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged", CLEAN_UP("clean") "abortLaunch(id=AAAAAAAA), setLastTranscription(chars=0), " PAIR("clean")},
};

const std::vector<Row> recordingRows{
    {"startRequested", notLegal},
    {"launchSucceeded", notLegal},
    {"launchFailed", notLegal},
    {"stopRequested",
     "stopping(id=AAAAAAAA, method=stopButton, ctx=clean) | commitStop(id=AAAAAAAA, method=stopButton, ctx=clean, "
     "transcribeOnly=false), armWatchdog(id=AAAAAAAA), playSound(stop)"},
    {"transcribeOnlyRequested",
     "stopping(id=AAAAAAAA, method=shortcut, ctx=clean) | commitStop(id=AAAAAAAA, method=shortcut, ctx=clean, "
     "transcribeOnly=true), armWatchdog(id=AAAAAAAA), playSound(stop)"},
    {"holdReleased",
     "stopping(id=AAAAAAAA, method=shortcut, ctx=clean) | commitStop(id=AAAAAAAA, method=shortcut, ctx=clean, "
     "transcribeOnly=false), armWatchdog(id=AAAAAAAA), playSound(stop)"},
    {"handsFreeActivated", "recording(mode=handsFree, id=AAAAAAAA, processing=true, noSignal=false) | none"},
    {"cancelRequested",
     "cancelled(id=AAAAAAAA, undoArmed=true) | armTimer(id=AAAAAAAA, key=undo, dur=5.0 seconds), "
     "suspendRecording(id=AAAAAAAA), playSound(stop)"},
    {"discardRequested", CLEAN_UP("clean") PAIR("clean")},
    {"undoRequested", notLegal},
    {"timerFired.holdFallback", notLegal},
    {"timerFired.undo", notLegal},
    {"stopCommitted", notLegal},
    {"stopWedged", notLegal},
    {"micDisconnected",
     "stopping(id=AAAAAAAA, method=stopButton, ctx=micDisconnected) | commitStop(id=AAAAAAAA, method=stopButton, "
     "ctx=micDisconnected, transcribeOnly=false), armWatchdog(id=AAAAAAAA)"},
    {"noMicSignal", "recording(mode=hold, id=AAAAAAAA, processing=true, noSignal=true) | none"},
    {"micSignalRestored", "recording(mode=hold, id=AAAAAAAA, processing=true, noSignal=false) | none"},
    {"managerFailed", CLEAN_UP(PERMISSION) PAIR(PERMISSION)},
    {"teardownComplete", notLegal},
    {"runtimeMissing", CLEAN_UP(START_FAILED) PAIR(START_FAILED)},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged", CLEAN_UP("clean") "setLastTranscription(chars=0), " PAIR("clean")},
};

const std::vector<Row> holdStopPendingRows{
    {"startRequested", notLegal},
    {"launchSucceeded", notLegal},
    {"launchFailed", notLegal},
    {"stopRequested",
     "stopping(id=AAAAAAAA, method=stopButton, ctx=clean) | cancelTimer(id=AAAAAAAA, key=holdFallback), "
     "commitStop(id=AAAAAAAA, method=stopButton, ctx=clean, transcribeOnly=false), armWatchdog(id=AAAAAAAA), "
     "playSound(stop), resolveHold(id=AAAAAAAA, outcome=proceedWithStop)"},
    {"transcribeOnlyRequested",
     "stopping(id=AAAAAAAA, method=shortcut, ctx=clean) | cancelTimer(id=AAAAAAAA, key=holdFallback), "
     "commitStop(id=AAAAAAAA, method=shortcut, ctx=clean, transcribeOnly=true), armWatchdog(id=AAAAAAAA), "
     "playSound(stop), resolveHold(id=AAAAAAAA, outcome=proceedWithStop)"},
    {"holdReleased", notLegal},
    {"handsFreeActivated",
     "recording(mode=handsFree, id=AAAAAAAA, processing=true, noSignal=false) | cancelTimer(id=AAAAAAAA, "
     "key=holdFallback), resolveHold(id=AAAAAAAA, outcome=superseded)"},
    {"cancelRequested",
     "cancelled(id=AAAAAAAA, undoArmed=true) | cancelTimer(id=AAAAAAAA, key=holdFallback), resolveHold(id=AAAAAAAA, "
     "outcome=superseded), armTimer(id=AAAAAAAA, key=undo, dur=5.0 seconds), suspendRecording(id=AAAAAAAA), "
     "playSound(stop)"},
    {"discardRequested",
     CLEAN_UP("clean") "cancelTimer(id=AAAAAAAA, key=holdFallback), resolveHold(id=AAAAAAAA, "
                       "outcome=alreadyCleaned), " PAIR("clean")},
    {"undoRequested", notLegal},
    {"timerFired.holdFallback",
     "stopping(id=AAAAAAAA, method=shortcut, ctx=clean) | commitStop(id=AAAAAAAA, method=shortcut, ctx=clean, "
     "transcribeOnly=false), armWatchdog(id=AAAAAAAA), playSound(stop), resolveHold(id=AAAAAAAA, "
     "outcome=proceedWithStop)"},
    {"timerFired.undo", "ignored timerNotLegalInPhase(undo)"},
    {"stopCommitted", notLegal},
    {"stopWedged", notLegal},
    {"micDisconnected",
     "stopping(id=AAAAAAAA, method=stopButton, ctx=micDisconnected) | cancelTimer(id=AAAAAAAA, key=holdFallback), "
     "resolveHold(id=AAAAAAAA, outcome=proceedWithStop), commitStop(id=AAAAAAAA, method=stopButton, "
     "ctx=micDisconnected, transcribeOnly=false), armWatchdog(id=AAAAAAAA)"},
    {"noMicSignal", "holdStopPending(id=AAAAAAAA, processing=true) | none"},
    {"micSignalRestored", "holdStopPending(id=AAAAAAAA, processing=true) | none"},
    {"managerFailed",
     CLEAN_UP(PERMISSION) "cancelTimer(id=AAAAAAAA, key=holdFallback), resolveHold(id=AAAAAAAA, "
                          "outcome=alreadyCleaned), " PAIR(PERMISSION)},
    {"teardownComplete", notLegal},
    {"runtimeMissing",
     CLEAN_UP(START_FAILED) "cancelTimer(id=AAAAAAAA, key=holdFallback), resolveHold(id=AAAAAAAA, "
                            "outcome=alreadyCleaned), " PAIR(START_FAILED)},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged",
     CLEAN_UP("clean") "cancelTimer(id=AAAAAAAA, key=holdFallback), setLastTranscription(chars=0), " PAIR("clean")},
};

const std::vector<Row> stoppingRows{
    {"startRequested", notLegal},
    {"launchSucceeded", notLegal},
    {"launchFailed", notLegal},
    {"stopRequested", notLegal},
    {"transcribeOnlyRequested", notLegal},
    {"holdReleased", notLegal},
    {"handsFreeActivated", notLegal},
    {"cancelRequested", CLEAN_UP("clean") "abortStop(id=AAAAAAAA), disarmWatchdog(id=AAAAAAAA), " PAIR("clean")},
    {"discardRequested", notLegal},
    {"undoRequested", notLegal},
    {"timerFired.holdFallback", "ignored timerNotLegalInPhase(holdFallback)"},
    {"timerFired.undo", "ignored timerNotLegalInPhase(undo)"},
    {"stopCommitted", CLEAN_UP("clean") "disarmWatchdog(id=AAAAAAAA), setLastTranscription(chars=11), " PAIR("clean")},
    {"stopWedged", CLEAN_UP("clipboardFallback") "abortStop(id=AAAAAAAA), " PAIR("clipboardFallback")},
    {"micDisconnected", "stopping(id=AAAAAAAA, method=shortcut, ctx=micDisconnected) | none"},
    {"noMicSignal", "ignored noMicSignalDuringStopping"},
    {"micSignalRestored", notLegal},
    {"managerFailed", CLEAN_UP(PERMISSION) "disarmWatchdog(id=AAAAAAAA), " PAIR(PERMISSION)},
    {"teardownComplete", notLegal},
    {"runtimeMissing", CLEAN_UP(TRANSCRIPTION_FAILED) "disarmWatchdog(id=AAAAAAAA), " PAIR(TRANSCRIPTION_FAILED)},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged", CLEAN_UP("clean") "abortStop(id=AAAAAAAA), setLastTranscription(chars=0), " PAIR("clean")},
};

const std::vector<Row> cancelledRows{
    {"startRequested",
     "cleaningUp(id=AAAAAAAA, terminal=clean, pending=NEW) | trackCancelled(id=AAAAAAAA), cancelTimer(id=AAAAAAAA, "
     "key=undo), " PAIR("clean") ", beginPreroll(id=NEW)"},
    {"launchSucceeded", notLegal},
    {"launchFailed", notLegal},
    {"stopRequested", notLegal},
    {"transcribeOnlyRequested", notLegal},
    {"holdReleased", notLegal},
    {"handsFreeActivated", notLegal},
    {"cancelRequested",
     CLEAN_UP("clean") "trackCancelled(id=AAAAAAAA), cancelTimer(id=AAAAAAAA, key=undo), " PAIR("clean")},
    {"discardRequested", notLegal},
    {"undoRequested",
     "stopping(id=AAAAAAAA, method=undo, ctx=clean) | cancelTimer(id=AAAAAAAA, key=undo), "
     "resumeStopFromSuspend(id=AAAAAAAA), commitStop(id=AAAAAAAA, method=undo, ctx=clean, transcribeOnly=false), "
     "armWatchdog(id=AAAAAAAA)"},
    {"timerFired.holdFallback", "ignored timerNotLegalInPhase(holdFallback)"},
    {"timerFired.undo", CLEAN_UP("clean") "trackCancelled(id=AAAAAAAA), " PAIR("clean")},
    {"stopCommitted", notLegal},
    {"stopWedged", notLegal},
    {"micDisconnected", notLegal},
    {"noMicSignal", notLegal},
    {"micSignalRestored", notLegal},
    {"managerFailed", notLegal},
    {"teardownComplete", notLegal},
    {"runtimeMissing",
     CLEAN_UP(TRANSCRIPTION_FAILED) "cancelTimer(id=AAAAAAAA, key=undo), " PAIR(TRANSCRIPTION_FAILED)},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged",
     CLEAN_UP("clean") "cancelTimer(id=AAAAAAAA, key=undo), setLastTranscription(chars=0), " PAIR("clean")},
};

const std::vector<Row> cleaningUpRows{
    {"startRequested", "cleaningUp(id=AAAAAAAA, terminal=clean, pending=NEW) | beginPreroll(id=NEW)"},
    {"launchSucceeded", notLegal},
    {"launchFailed", notLegal},
    {"stopRequested", notLegal},
    {"transcribeOnlyRequested", notLegal},
    {"holdReleased", "ignored holdReleaseWithoutPendingHold"},
    {"handsFreeActivated", notLegal},
    {"cancelRequested", notLegal},
    {"discardRequested", notLegal},
    {"undoRequested", notLegal},
    {"timerFired.holdFallback", notLegal},
    {"timerFired.undo", notLegal},
    {"stopCommitted", late},
    {"stopWedged", late},
    {"micDisconnected", late},
    {"noMicSignal", late},
    {"micSignalRestored", late},
    {"managerFailed", late},
    {"teardownComplete", "idle(clean) | none"},
    {"runtimeMissing", notLegal},
    {"retryRequested", retry},
    {"retryFinished", retry},
    {"authUserChanged", "cleaningUp(id=AAAAAAAA, terminal=clean, pending=nil) | setLastTranscription(chars=0)"},
};

struct PhaseTable
{
    const char* name;
    SessionPhase phase;
    const std::vector<Row>* rows;
};

TEST(SessionReducerTableTest, EveryEventInEveryPhase)
{
    const std::vector<PhaseTable> tables{
        {"idle", SessionPhase::idle(DictationIdleContext::clean()), &idleRows},
        {"starting", starting(), &startingRows},
        {"recording", recording(), &recordingRows},
        {"holdStopPending", holdStopPending(), &holdStopPendingRows},
        {"stopping", stopping(), &stoppingRows},
        {"cancelled", cancelled(), &cancelledRows},
        {"cleaningUp", cleaningUp(), &cleaningUpRows},
    };
    const auto all = events();
    for (const auto& table : tables) {
        // Each table names every event exactly once.
        std::map<QString, int> seen;
        for (const auto& row : *table.rows)
            ++seen[QString::fromLatin1(row.event)];
        for (const auto& [name, event] : all)
            EXPECT_EQ(seen[name], 1) << table.name << ": " << name.toStdString();

        for (const auto& row : *table.rows) {
            const auto event = all.find(QString::fromLatin1(row.event));
            ASSERT_NE(event, all.end()) << row.event;
            const ReducerResult result = SessionReducer::reduce(table.phase, event->second);
            EXPECT_EQ(resultText(table.phase, result).toStdString(), row.expected)
                << "phase " << table.name << ", event " << row.event;
        }
    }
}

} // namespace
} // namespace vorela
