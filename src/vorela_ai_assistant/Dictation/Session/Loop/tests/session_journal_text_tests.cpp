#include "Dictation/Session/Loop/session_reducer.h"
#include "DictationSession/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorela {
namespace {

using namespace session_testing;
using E = SessionEvent;
using F = SessionEffect;
using P = SessionPhase;

struct TextCase
{
    std::string expected;
    QString actual;
};

void expectTexts(const std::vector<TextCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.toStdString(), c.expected);
}

TEST(SessionJournalTextTest, Phases)
{
    const P::PendingStart pending{idC(), DictationActivationMode::hold, DictationTrigger::click};
    expectTexts({
        {"idle(clean)", SessionPhase::idle(DictationIdleContext::clean()).description()},
        {"idle(error(DictationFlow.DictationError.permissionDenied))",
         SessionPhase::idle(DictationIdleContext::error(DictationError::permissionDenied)).description()},
        {"starting(mode=hold, id=AAAAAAAA)", starting().description()},
        {"recording(mode=handsFree, id=AAAAAAAA, processing=false, noSignal=true)",
         recording(false, true, DictationActivationMode::handsFree).description()},
        {"holdStopPending(id=AAAAAAAA, processing=true)", holdStopPending().description()},
        {"stopping(id=AAAAAAAA, method=shortcut, ctx=clean)", stopping().description()},
        {"cancelled(id=AAAAAAAA, undoArmed=true)", cancelled().description()},
        {"cleaningUp(id=AAAAAAAA, terminal=clean, pending=nil)", cleaningUp().description()},
        {"cleaningUp(id=AAAAAAAA, terminal=noSpeech, pending=CCCCCCCC)",
         cleaningUp(pending, DictationIdleContext::noSpeech()).description()},
    });
}

TEST(SessionJournalTextTest, Events)
{
    const QUuid row{QStringLiteral("0123abcd-4444-4000-8000-000000000004")};
    const auto error = std::make_exception_ptr(std::runtime_error("no device"));
    expectTexts({
        {"startRequested(mode=hold, trigger=hotkey, blockedBy=none)",
         E(E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt}).description()},
        {"startRequested(mode=handsFree, trigger=click, blockedBy=secureInput)",
         E(E::StartRequested{DictationActivationMode::handsFree, DictationTrigger::click,
                             SessionStartBlock::secureInput})
             .description()},
        {"launchSucceeded(id=AAAAAAAA, processing=true)", E(E::LaunchSucceeded{idA(), true}).description()},
        {"launchFailed(id=AAAAAAAA, error=startFailed(underlying: no device))",
         E(E::LaunchFailed{idA(), StartupFailure::startFailed(SessionErrorValue(error))}).description()},
        {"launchFailed(id=AAAAAAAA, error=networkUnavailable)",
         E(E::LaunchFailed{idA(), StartupFailure::of(StartupFailure::Kind::networkUnavailable)}).description()},
        {"stopRequested(id=AAAAAAAA, method=stopButton, elapsedMs=1234)",
         E(E::StopRequested{idA(), DictationStopMethod::stopButton, 1.2345}).description()},
        {"transcribeOnlyRequested(id=AAAAAAAA)", E(E::TranscribeOnlyRequested{idA()}).description()},
        {"holdReleased(id=AAAAAAAA, ms=99, canHandOff=false)", E(E::HoldReleased{idA(), 0.0999, false}).description()},
        {"handsFreeActivated(id=AAAAAAAA)", E(E::HandsFreeActivated{idA()}).description()},
        {"cancelRequested(id=AAAAAAAA)", E(E::CancelRequested{idA()}).description()},
        {"undoRequested(id=AAAAAAAA)", E(E::UndoRequested{idA()}).description()},
        {"timerFired(id=AAAAAAAA, key=holdFallback)", E(E::TimerFired{idA(), TimerKey::holdFallback}).description()},
        {"stopCommitted(id=AAAAAAAA)", E(E::StopCommitted{idA(), successOutcome(QStringLiteral("x"))}).description()},
        {"stopWedged(id=AAAAAAAA, recoverable=true)", E(E::StopWedged{idA(), true}).description()},
        {"micDisconnected(id=AAAAAAAA)", E(E::MicDisconnected{idA()}).description()},
        {"noMicSignal(id=AAAAAAAA)", E(E::NoMicSignal{idA()}).description()},
        {"micSignalRestored(id=AAAAAAAA)", E(E::MicSignalRestored{idA()}).description()},
        {"managerFailed(id=AAAAAAAA, error=offlineSTTUnavailable(DictationFlow.DictationError.networkUnavailable))",
         E(E::ManagerFailed{idA(), RuntimeFailure::offlineSTTUnavailable(DictationError::networkUnavailable)})
             .description()},
        {"managerFailed(id=AAAAAAAA, error=unknownManagerError(underlying: no device))",
         E(E::ManagerFailed{idA(), RuntimeFailure::unknownManagerError(SessionErrorValue(error))}).description()},
        {"managerFailed(id=AAAAAAAA, error=permissionRevoked)",
         E(E::ManagerFailed{idA(), RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked)}).description()},
        {"teardownComplete(id=AAAAAAAA)", E(E::TeardownComplete{idA()}).description()},
        {"runtimeMissing(id=AAAAAAAA)", E(E::RuntimeMissing{idA()}).description()},
        {"retryRequested(row=0123ABCD)", E(E::RetryRequested{row}).description()},
        {"retryFinished(row=0123ABCD)", E(E::RetryFinished{row, StopOutcomeValue{}}).description()},
        {"authUserChanged", E(E::AuthUserChanged{}).description()},
    });
}

TEST(SessionJournalTextTest, Effects)
{
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    expectTexts({
        {"beginPreroll(id=AAAAAAAA)", F(F::BeginPreroll{idA()}).description()},
        {"buildRuntime(id=AAAAAAAA, mode=hold, trigger=click)",
         F(F::BuildRuntime{idA(), DictationActivationMode::hold, DictationTrigger::click}).description()},
        {"launch(id=AAAAAAAA)", F(F::Launch{idA()}).description()},
        {"abortLaunch(id=AAAAAAAA)", F(F::AbortLaunch{idA()}).description()},
        {"observeStreams(id=AAAAAAAA)", F(F::ObserveStreams{idA()}).description()},
        {"commitStop(id=AAAAAAAA, method=undo, ctx=copyOffer, transcribeOnly=true)",
         F(F::CommitStop{idA(), DictationStopMethod::undo, StopContext::copyOffer, true}).description()},
        {"trackCancelled(id=AAAAAAAA)", F(F::TrackCancelled{idA()}).description()},
        {"abortStop(id=AAAAAAAA)", F(F::AbortStop{idA()}).description()},
        {"armWatchdog(id=AAAAAAAA)", F(F::ArmWatchdog{idA()}).description()},
        {"disarmWatchdog(id=AAAAAAAA)", F(F::DisarmWatchdog{idA()}).description()},
        {"armTimer(id=AAAAAAAA, key=holdFallback, dur=0.5 seconds)",
         F(F::ArmTimer{idA(), TimerKey::holdFallback, session_timing::holdFallback}).description()},
        {"armTimer(id=AAAAAAAA, key=undo, dur=5.0 seconds)",
         F(F::ArmTimer{idA(), TimerKey::undo, session_timing::undoWindow}).description()},
        {"cancelTimer(id=AAAAAAAA, key=undo)", F(F::CancelTimer{idA(), TimerKey::undo}).description()},
        {"suspendRecording(id=AAAAAAAA)", F(F::SuspendRecording{idA()}).description()},
        {"resumeStopFromSuspend(id=AAAAAAAA)", F(F::ResumeStopFromSuspend{idA()}).description()},
        {"resolveHold(id=AAAAAAAA, outcome=superseded)",
         F(F::ResolveHold{idA(), HoldOutcomeValue::superseded}).description()},
        {"playSound(error)", F(F::PlaySound{SoundCue::error}).description()},
        {"armEditCapture",
         F(F::ArmEditCapture{idA(), QStringLiteral("t"), QStringLiteral("s"), {}, {}, {}, {}}).description()},
        {"setLastTranscription(chars=0)", F(F::SetLastTranscription{std::nullopt}).description()},
        {"setLastTranscription(chars=1)", F(F::SetLastTranscription{family}).description()},
        {"setLastTranscription(chars=5)", F(F::SetLastTranscription{QStringLiteral("hello")}).description()},
        {"releaseRecorder(id=AAAAAAAA)", F(F::ReleaseRecorder{idA()}).description()},
        {"teardown(id=AAAAAAAA, terminal=error(DictationFlow.DictationError.startFailed))",
         F(F::Teardown{idA(), DictationIdleContext::error(DictationError::startFailed)}).description()},
    });
    EXPECT_EQ(F(F::ResumeStopFromSuspend{idA()}).name(), QStringLiteral("resumeStopFromSuspend"));
    EXPECT_EQ(F(F::ArmEditCapture{idA(), QString(), {}, {}, {}, {}, {}}).name(), QStringLiteral("armEditCapture"));
}

TEST(SessionJournalTextTest, NumbersAtTheEdges)
{
    expectTexts({
        {"-1500", millisecondsText(-1.5)},
        {"0", millisecondsText(0.0009)},
        {"nan", millisecondsText(std::nan(""))},
        {"inf", millisecondsText(std::numeric_limits<double>::infinity())},
        {"-inf", millisecondsText(-std::numeric_limits<double>::infinity())},
        {"9223372036854775807", millisecondsText(1e300)},
        {"2.0 seconds", durationText(std::chrono::seconds(2))},
        {"0.001 seconds", durationText(std::chrono::milliseconds(1))},
        {"0.0 seconds", durationText(std::chrono::nanoseconds(0))},
    });
}

TEST(SessionJournalTextTest, IdentifiersAreEightUpperCaseHexDigits)
{
    static const QRegularExpression idField(QStringLiteral("(?:id|pending)=([^,)]*)"));
    for (int i = 0; i < 50; ++i) {
        const SessionID id = SessionID::make();
        const P::PendingStart pending{SessionID::make(), DictationActivationMode::hold, DictationTrigger::click};
        const QStringList texts{
            SessionPhase(P::CleaningUpPhase{id, DictationIdleContext::clean(), false, false, pending}).description(),
            E(E::StopRequested{id, DictationStopMethod::shortcut, 1.0}).description(),
            F(F::Teardown{id, DictationIdleContext::clean()}).description(),
        };
        for (const auto& text : texts) {
            auto fields = idField.globalMatch(text);
            int count = 0;
            while (fields.hasNext()) {
                const QString value = fields.next().captured(1);
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(value).hasMatch())
                    << text.toStdString();
                ++count;
            }
            EXPECT_GE(count, 1) << text.toStdString();
        }
    }
}

} // namespace
} // namespace vorela
