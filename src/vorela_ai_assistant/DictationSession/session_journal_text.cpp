// The one-line text forms of phases, events and effects written into the logs: a case name, then
// the few fields that matter, session identifiers shortened to eight characters.
#include "DictationSession/session_phase.h"
#include "Telemetry/telemetry_event.h"

#include <cmath>
#include <limits>

namespace vorela {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Seconds as whole milliseconds, truncated toward zero. Not-a-number prints "nan", infinities
// "inf" and "-inf"; values beyond 64 bits saturate.
QString millisecondsText(double seconds)
{
    if (std::isnan(seconds))
        return QStringLiteral("nan");
    if (std::isinf(seconds))
        return seconds > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    const double ms = std::trunc(seconds * 1000.0);
    if (ms >= 9.2233720368547758e18)
        return QString::number(std::numeric_limits<qint64>::max());
    if (ms <= -9.2233720368547758e18)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(static_cast<qint64>(ms));
}

QString durationText(std::chrono::nanoseconds duration)
{
    return shortestDoubleText(std::chrono::duration<double>(duration).count()) + QStringLiteral(" seconds");
}

QString caseName(StopContext value)
{
    switch (value) {
    case StopContext::clean:
        return QStringLiteral("clean");
    case StopContext::micDisconnected:
        return QStringLiteral("micDisconnected");
    case StopContext::noMicSignal:
        return QStringLiteral("noMicSignal");
    case StopContext::clipboardFallback:
        return QStringLiteral("clipboardFallback");
    case StopContext::copyOffer:
        return QStringLiteral("copyOffer");
    case StopContext::secureInputBlocked:
        break;
    }
    return QStringLiteral("secureInputBlocked");
}

QString caseName(SoundCue value)
{
    return value == SoundCue::stop ? QStringLiteral("stop") : QStringLiteral("error");
}

QString caseName(HoldOutcomeValue value)
{
    switch (value) {
    case HoldOutcomeValue::superseded:
        return QStringLiteral("superseded");
    case HoldOutcomeValue::proceedWithStop:
        return QStringLiteral("proceedWithStop");
    case HoldOutcomeValue::alreadyCleaned:
        break;
    }
    return QStringLiteral("alreadyCleaned");
}

QString caseName(TimerKey value)
{
    return value == TimerKey::holdFallback ? QStringLiteral("holdFallback") : QStringLiteral("undo");
}

QString caseName(SessionStartBlock value)
{
    return value == SessionStartBlock::secureInput ? QStringLiteral("secureInput")
                                                   : QStringLiteral("microphonePermissionDenied");
}

QString StartupFailure::description() const
{
    switch (m_kind) {
    case Kind::startFailed:
        return QStringLiteral("startFailed(underlying: ") + m_underlying.text() + QLatin1Char(')');
    case Kind::permissionDenied:
        return QStringLiteral("permissionDenied");
    case Kind::noMicrophoneAvailable:
        return QStringLiteral("noMicrophoneAvailable");
    case Kind::offlineModelNotAvailable:
        return QStringLiteral("offlineModelNotAvailable");
    case Kind::speechRecognitionPermissionDenied:
        return QStringLiteral("speechRecognitionPermissionDenied");
    case Kind::networkUnavailable:
        break;
    }
    return QStringLiteral("networkUnavailable");
}

QString RuntimeFailure::description() const
{
    switch (m_kind) {
    case Kind::offlineSTTUnavailable:
        return QStringLiteral("offlineSTTUnavailable(")
            + qualifiedName(m_error.value_or(DictationError::offlineModelNotAvailable)) + QLatin1Char(')');
    case Kind::unknownManagerError:
        return QStringLiteral("unknownManagerError(underlying: ") + m_underlying.text() + QLatin1Char(')');
    case Kind::transcriptionFailed:
        return QStringLiteral("transcriptionFailed");
    case Kind::permissionRevoked:
        return QStringLiteral("permissionRevoked");
    case Kind::microphoneInterrupted:
        break;
    }
    return QStringLiteral("microphoneInterrupted");
}

QString IgnoreReason::description() const
{
    switch (kind) {
    case Kind::staleSessionID:
        return QStringLiteral("staleSessionID(eventID: ") + (eventID ? eventID->shortForm() : QStringLiteral("nil"))
            + QStringLiteral(", phaseID: ") + (phaseID ? phaseID->shortForm() : QStringLiteral("nil"))
            + QLatin1Char(')');
    case Kind::timerNotLegalInPhase:
        return QStringLiteral("timerNotLegalInPhase(") + caseName(timer.value_or(TimerKey::holdFallback))
            + QLatin1Char(')');
    case Kind::eventNotLegalInPhase:
        return QStringLiteral("eventNotLegalInPhase");
    case Kind::startRequestedWhileStarting:
        return QStringLiteral("startRequestedWhileStarting");
    case Kind::routerScopeEvent:
        return QStringLiteral("routerScopeEvent");
    case Kind::crossCuttingHandledEarlier:
        return QStringLiteral("crossCuttingHandledEarlier");
    case Kind::retryHandledOutsideReducer:
        return QStringLiteral("retryHandledOutsideReducer");
    case Kind::holdReleaseWithoutPendingHold:
        return QStringLiteral("holdReleaseWithoutPendingHold");
    case Kind::lateEventDuringCleanup:
        return QStringLiteral("lateEventDuringCleanup");
    case Kind::noMicSignalDuringStopping:
        return QStringLiteral("noMicSignalDuringStopping");
    case Kind::alreadyHandsFree:
        break;
    }
    return QStringLiteral("alreadyHandsFree");
}

QString SessionPhase::description() const
{
    const auto id = [](const SessionID& sessionID) -> QString { return sessionID.shortForm(); };
    if (const auto* p = as<Idle>())
        return QStringLiteral("idle(") + p->context.description() + QLatin1Char(')');
    if (const auto* p = as<StartupPhase>())
        return QStringLiteral("starting(mode=") + rawValue(p->mode) + QStringLiteral(", id=") + id(p->sessionID)
            + QLatin1Char(')');
    if (const auto* p = as<ActivePhase>())
        return QStringLiteral("recording(mode=") + rawValue(p->mode) + QStringLiteral(", id=") + id(p->sessionID)
            + QStringLiteral(", processing=") + boolText(p->processingRequired) + QStringLiteral(", noSignal=")
            + boolText(p->hasNoMicSignal) + QLatin1Char(')');
    if (const auto* p = as<HoldStopPhase>())
        return QStringLiteral("holdStopPending(id=") + id(p->sessionID) + QStringLiteral(", processing=")
            + boolText(p->processingRequired) + QLatin1Char(')');
    if (const auto* p = as<StoppingPhase>())
        return QStringLiteral("stopping(id=") + id(p->sessionID) + QStringLiteral(", method=") + rawValue(p->method)
            + QStringLiteral(", ctx=") + caseName(p->stopContext) + QLatin1Char(')');
    if (const auto* p = as<CancelledPhase>())
        return QStringLiteral("cancelled(id=") + id(p->sessionID) + QStringLiteral(", undoArmed=")
            + boolText(p->undoArmed) + QLatin1Char(')');
    const auto& p = std::get<CleaningUpPhase>(m_value);
    const QString pending = p.pendingStart ? p.pendingStart->sessionID.shortForm() : QStringLiteral("nil");
    return QStringLiteral("cleaningUp(id=") + id(p.sessionID) + QStringLiteral(", terminal=") + p.terminal.description()
        + QStringLiteral(", pending=") + pending + QLatin1Char(')');
}

QString SessionEvent::name() const
{
    static const char* const names[] = {
        "startRequested",    "launchSucceeded",    "launchFailed",     "stopRequested",    "transcribeOnlyRequested",
        "holdReleased",      "handsFreeActivated", "cancelRequested",  "discardRequested", "undoRequested",
        "timerFired",        "stopCommitted",      "stopWedged",       "micDisconnected",  "noMicSignal",
        "micSignalRestored", "managerFailed",      "teardownComplete", "runtimeMissing",   "retryRequested",
        "retryFinished",     "authUserChanged"};
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return QString::fromLatin1(names[m_value.index()]);
}

QString SessionEvent::description() const
{
    const QString head = name() + QLatin1Char('(');
    if (const auto* e = as<StartRequested>())
        return head + QStringLiteral("mode=") + rawValue(e->mode) + QStringLiteral(", trigger=") + rawValue(e->trigger)
            + QStringLiteral(", blockedBy=") + (e->blockedBy ? caseName(*e->blockedBy) : QStringLiteral("none"))
            + QLatin1Char(')');
    if (const auto* e = as<RetryRequested>())
        return head + QStringLiteral("row=") + shortUuid(e->sessionRowId) + QLatin1Char(')');
    if (const auto* e = as<RetryFinished>())
        return head + QStringLiteral("row=") + shortUuid(e->sessionRowId) + QLatin1Char(')');
    if (as<AuthUserChanged>())
        return name();
    const QString fields = std::visit(
        [](const auto& e) -> QString {
            using Case = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Case, LaunchSucceeded>)
                return QStringLiteral(", processing=") + boolText(e.processingRequired);
            else if constexpr (std::is_same_v<Case, LaunchFailed> || std::is_same_v<Case, ManagerFailed>)
                return QStringLiteral(", error=") + e.error.description();
            else if constexpr (std::is_same_v<Case, StopRequested>)
                return QStringLiteral(", method=") + rawValue(e.method) + QStringLiteral(", elapsedMs=")
                    + millisecondsText(e.elapsedSinceStart);
            else if constexpr (std::is_same_v<Case, HoldReleased>)
                return QStringLiteral(", ms=") + millisecondsText(e.pressDuration) + QStringLiteral(", canHandOff=")
                    + boolText(e.canHandOff);
            else if constexpr (std::is_same_v<Case, TimerFired>)
                return QStringLiteral(", key=") + caseName(e.key);
            else if constexpr (std::is_same_v<Case, StopWedged>)
                return QStringLiteral(", recoverable=") + boolText(e.hasRecoverableTranscript);
            else
                return QString();
        },
        m_value);
    return head + QStringLiteral("id=") + sessionID()->shortForm() + fields + QLatin1Char(')');
}

QString SessionEffect::name() const
{
    static const char* const names[] = {"beginPreroll",     "buildRuntime",
                                        "launch",           "abortLaunch",
                                        "observeStreams",   "commitStop",
                                        "trackCancelled",   "abortStop",
                                        "armWatchdog",      "disarmWatchdog",
                                        "armTimer",         "cancelTimer",
                                        "suspendRecording", "resumeStopFromSuspend",
                                        "resolveHold",      "playSound",
                                        "armEditCapture",   "setLastTranscription",
                                        "releaseRecorder",  "teardown"};
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return QString::fromLatin1(names[m_value.index()]);
}

QString SessionEffect::description() const
{
    if (as<ArmEditCapture>())
        return name();
    const QString head = name() + QLatin1Char('(');
    if (const auto* e = as<PlaySound>())
        return head + caseName(e->cue) + QLatin1Char(')');
    if (const auto* e = as<SetLastTranscription>())
        return head + QStringLiteral("chars=") + QString::number(e->text ? userPerceivedLength(*e->text) : 0)
            + QLatin1Char(')');
    const QString fields = std::visit(
        [](const auto& e) -> QString {
            using Case = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Case, BuildRuntime>)
                return QStringLiteral(", mode=") + rawValue(e.mode) + QStringLiteral(", trigger=")
                    + rawValue(e.trigger);
            else if constexpr (std::is_same_v<Case, CommitStop>)
                return QStringLiteral(", method=") + rawValue(e.method) + QStringLiteral(", ctx=") + caseName(e.context)
                    + QStringLiteral(", transcribeOnly=") + boolText(e.transcribeOnly);
            else if constexpr (std::is_same_v<Case, ArmTimer>)
                return QStringLiteral(", key=") + caseName(e.key) + QStringLiteral(", dur=") + durationText(e.duration);
            else if constexpr (std::is_same_v<Case, CancelTimer>)
                return QStringLiteral(", key=") + caseName(e.key);
            else if constexpr (std::is_same_v<Case, ResolveHold>)
                return QStringLiteral(", outcome=") + caseName(e.outcome);
            else if constexpr (std::is_same_v<Case, Teardown>)
                return QStringLiteral(", terminal=") + e.terminal.description();
            else
                return QString();
        },
        m_value);
    return head + QStringLiteral("id=") + sessionID()->shortForm() + fields + QLatin1Char(')');
}

} // namespace vorela
