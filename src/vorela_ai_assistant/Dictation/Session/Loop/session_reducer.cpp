#include "Dictation/Session/Loop/session_reducer.h"

namespace vorela {

namespace {

using E = SessionEvent;
using F = SessionEffect;
using P = SessionPhase;
using Effects = std::vector<SessionEffect>;
using IgnoreKind = IgnoreReason::Kind;

template<typename Phase>
ReducerResult ignored(const Phase& phase, IgnoreReason reason)
{
    return ReducerResult{SessionPhase(phase), {}, reason};
}

template<typename Phase>
ReducerResult ignored(const Phase& phase, IgnoreKind kind)
{
    return ignored(phase, IgnoreReason::of(kind));
}

ReducerResult accepted(SessionPhase phase, Effects effects = {})
{
    return ReducerResult{std::move(phase), std::move(effects), std::nullopt};
}

// Every road out of a session: the clean-up phase, the effects given, then teardown and release.
ReducerResult enterCleanUp(const SessionID& id, DictationIdleContext terminal, bool processingRequired, Effects effects,
                           std::optional<P::PendingStart> pendingStart = std::nullopt)
{
    effects.emplace_back(F::Teardown{id, terminal});
    effects.emplace_back(F::ReleaseRecorder{id});
    return accepted(P::CleaningUpPhase{id, terminal, processingRequired, false, pendingStart}, std::move(effects));
}

bool isCrossCutting(const SessionEvent& event)
{
    return event.as<E::RetryRequested>() || event.as<E::RetryFinished>() || event.as<E::AuthUserChanged>();
}

F clearLastTranscription()
{
    return F::SetLastTranscription{std::nullopt};
}

StopContext stopContext(bool hasNoMicSignal)
{
    return hasNoMicSignal ? StopContext::noMicSignal : StopContext::clean;
}

// commitStop, armWatchdog and the stop sound: the usual start of a stop.
void appendCommit(Effects& effects, const SessionID& id, DictationStopMethod method, StopContext context,
                  bool transcribeOnly)
{
    effects.emplace_back(F::CommitStop{id, method, context, transcribeOnly});
    effects.emplace_back(F::ArmWatchdog{id});
    effects.emplace_back(F::PlaySound{SoundCue::stop});
}

Effects concat(Effects first, const Effects& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

DictationIdleContext terminalContext(const StartupFailure& failure)
{
    switch (failure.kind()) {
    case StartupFailure::Kind::startFailed:
        return DictationIdleContext::error(DictationError::startFailed);
    case StartupFailure::Kind::permissionDenied:
        return DictationIdleContext::error(DictationError::permissionDenied);
    case StartupFailure::Kind::noMicrophoneAvailable:
        return DictationIdleContext::error(DictationError::noMicrophoneAvailable);
    case StartupFailure::Kind::offlineModelNotAvailable:
        return DictationIdleContext::error(DictationError::offlineModelNotAvailable);
    case StartupFailure::Kind::speechRecognitionPermissionDenied:
        return DictationIdleContext::error(DictationError::speechRecognitionPermissionDenied);
    case StartupFailure::Kind::networkUnavailable:
        break;
    }
    return DictationIdleContext::error(DictationError::networkUnavailable);
}

DictationIdleContext terminalContext(const RuntimeFailure& failure)
{
    switch (failure.kind()) {
    case RuntimeFailure::Kind::offlineSTTUnavailable:
        return DictationIdleContext::error(failure.dictationError().value_or(DictationError::offlineModelNotAvailable));
    case RuntimeFailure::Kind::unknownManagerError:
    case RuntimeFailure::Kind::transcriptionFailed:
        return DictationIdleContext::error(DictationError::transcriptionFailed);
    case RuntimeFailure::Kind::permissionRevoked:
        return DictationIdleContext::error(DictationError::permissionDenied);
    case RuntimeFailure::Kind::microphoneInterrupted:
        break;
    }
    return DictationIdleContext::error(DictationError::microphoneInterrupted);
}

ReducerResult SessionReducer::reduce(SessionPhase phase, const SessionEvent& event)
{
    if (auto result = reduceCrossCutting(phase, event))
        return std::move(*result);
    if (auto result = checkStaleSession(phase, event))
        return std::move(*result);
    return std::visit(
        [&](const auto& current) -> ReducerResult {
            using Case = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<Case, P::Idle>)
                return reduceIdle(current, event);
            else if constexpr (std::is_same_v<Case, P::StartupPhase>)
                return reduceStarting(current, event);
            else if constexpr (std::is_same_v<Case, P::ActivePhase>)
                return reduceRecording(current, event);
            else if constexpr (std::is_same_v<Case, P::HoldStopPhase>)
                return reduceHoldStopPending(current, event);
            else if constexpr (std::is_same_v<Case, P::StoppingPhase>)
                return reduceStopping(current, event);
            else if constexpr (std::is_same_v<Case, P::CancelledPhase>)
                return reduceCancelled(current, event);
            else
                return reduceCleaningUp(current, event);
        },
        phase.value());
}

std::optional<ReducerResult> SessionReducer::reduceCrossCutting(const SessionPhase& phase, const SessionEvent& event)
{
    if (event.as<E::RetryRequested>() || event.as<E::RetryFinished>())
        return ignored(phase, IgnoreKind::retryHandledOutsideReducer);
    if (!event.as<E::AuthUserChanged>())
        return std::nullopt;

    if (phase.as<P::Idle>())
        return accepted(P::idle(DictationIdleContext::clean()), {clearLastTranscription()});
    if (const auto* p = phase.as<P::StartupPhase>())
        return enterCleanUp(p->sessionID, DictationIdleContext::clean(), false,
                            {F::AbortLaunch{p->sessionID}, clearLastTranscription()});
    if (const auto* p = phase.as<P::ActivePhase>())
        return enterCleanUp(p->sessionID, DictationIdleContext::clean(), false, {clearLastTranscription()});
    if (const auto* p = phase.as<P::HoldStopPhase>())
        return enterCleanUp(p->sessionID, DictationIdleContext::clean(), false,
                            {F::CancelTimer{p->sessionID, TimerKey::holdFallback}, clearLastTranscription()});
    if (const auto* p = phase.as<P::StoppingPhase>())
        return enterCleanUp(p->sessionID, DictationIdleContext::clean(), false,
                            {F::AbortStop{p->sessionID}, clearLastTranscription()});
    if (const auto* p = phase.as<P::CancelledPhase>())
        return enterCleanUp(p->sessionID, DictationIdleContext::clean(), false,
                            {F::CancelTimer{p->sessionID, TimerKey::undo}, clearLastTranscription()});
    auto cleaning = std::get<P::CleaningUpPhase>(phase.value());
    Effects effects;
    if (cleaning.pendingStart)
        effects.emplace_back(F::ReleaseRecorder{cleaning.pendingStart->sessionID});
    effects.push_back(clearLastTranscription());
    cleaning.pendingStart = std::nullopt;
    return accepted(cleaning, std::move(effects));
}

std::optional<ReducerResult> SessionReducer::checkStaleSession(const SessionPhase& phase, const SessionEvent& event)
{
    const std::optional<SessionID> eventID = event.sessionID();
    if (!eventID)
        return std::nullopt;
    const std::optional<SessionID> phaseID = phase.sessionID();
    if (!phaseID)
        return ignored(phase, IgnoreReason::staleSessionID(*eventID, std::nullopt));
    if (*eventID == *phaseID)
        return std::nullopt;
    if (const auto* cleaning = phase.as<P::CleaningUpPhase>()) {
        if (cleaning->pendingStart && cleaning->pendingStart->sessionID == *eventID)
            return std::nullopt;
    }
    return ignored(phase, IgnoreReason::staleSessionID(*eventID, phaseID));
}

ReducerResult SessionReducer::reduceIdle(const SessionPhase::Idle& phase, const SessionEvent& event)
{
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::crossCuttingHandledEarlier);
    const auto* start = event.as<E::StartRequested>();
    if (!start)
        return ignored(phase, IgnoreKind::eventNotLegalInPhase);
    if (start->blockedBy == SessionStartBlock::microphonePermissionDenied)
        return accepted(P::idle(DictationIdleContext::error(DictationError::permissionDenied)),
                        {F::PlaySound{SoundCue::error}});
    if (start->blockedBy == SessionStartBlock::secureInput)
        return accepted(P::idle(DictationIdleContext::secureInputBlocked()));
    const SessionID id = SessionID::make();
    return accepted(P::StartupPhase{id, start->mode, start->trigger, std::nullopt},
                    {F::BeginPreroll{id}, F::BuildRuntime{id, start->mode, start->trigger}, F::Launch{id}});
}

ReducerResult SessionReducer::reduceStarting(const SessionPhase::StartupPhase& phase, const SessionEvent& event)
{
    const SessionID& id = phase.sessionID;
    const auto abortStart = [&] {
        return enterCleanUp(id, DictationIdleContext::clean(), false, {F::AbortLaunch{id}});
    };
    const auto park = [&](SessionPhase::PendingStopIntent intent) {
        auto next = phase;
        next.pendingStopIntent = intent;
        return accepted(next);
    };
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::routerScopeEvent);
    if (event.as<E::StartRequested>())
        return ignored(phase, IgnoreKind::startRequestedWhileStarting);
    if (const auto* e = event.as<E::LaunchSucceeded>()) {
        const P::ActivePhase active{id, phase.mode, phase.trigger, e->processingRequired, false};
        Effects effects{F::ObserveStreams{id}};
        if (!phase.pendingStopIntent)
            return accepted(active, std::move(effects));
        const auto& intent = *phase.pendingStopIntent;
        ReducerResult replayed = [&] {
            switch (intent.kind) {
            case P::PendingStopIntent::Kind::stop:
                return reduceRecording(active,
                                       E::StopRequested{id, intent.method, session_timing::replayedElapsedTime});
            case P::PendingStopIntent::Kind::holdRelease:
                return reduceRecording(active, E::HoldReleased{id, intent.pressDuration, true});
            case P::PendingStopIntent::Kind::transcribeOnly:
                break;
            }
            return reduceRecording(active, E::TranscribeOnlyRequested{id});
        }();
        return accepted(std::move(replayed.phase), concat(std::move(effects), replayed.effects));
    }
    if (const auto* e = event.as<E::LaunchFailed>()) {
        Effects effects{F::AbortLaunch{id}};
        if (e->error.kind() == StartupFailure::Kind::permissionDenied)
            effects.emplace_back(F::PlaySound{SoundCue::error});
        return enterCleanUp(id, terminalContext(e->error), false, std::move(effects));
    }
    if (const auto* e = event.as<E::StopRequested>()) {
        if (e->elapsedSinceStart < session_timing::earlyStopThreshold)
            return abortStart();
        return park(P::PendingStopIntent::stop(e->method));
    }
    if (event.as<E::TranscribeOnlyRequested>())
        return park(P::PendingStopIntent::transcribeOnly());
    if (const auto* e = event.as<E::HoldReleased>()) {
        if (e->canHandOff)
            return park(P::PendingStopIntent::holdRelease(e->pressDuration));
        if (e->pressDuration < session_timing::earlyStopThreshold)
            return abortStart();
        return park(P::PendingStopIntent::stop(DictationStopMethod::shortcut));
    }
    if (event.as<E::HandsFreeActivated>()) {
        auto next = phase;
        next.mode = DictationActivationMode::handsFree;
        next.pendingStopIntent = std::nullopt;
        return accepted(next);
    }
    if (event.as<E::CancelRequested>() || event.as<E::DiscardRequested>())
        return abortStart();
    if (event.as<E::RuntimeMissing>())
        return enterCleanUp(id, DictationIdleContext::error(DictationError::startFailed), false, {});
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

ReducerResult SessionReducer::reduceRecording(const SessionPhase::ActivePhase& phase, const SessionEvent& event)
{
    const SessionID& id = phase.sessionID;
    const StopContext context = stopContext(phase.hasNoMicSignal);
    const auto stop = [&](DictationStopMethod method, bool transcribeOnly) {
        Effects effects;
        appendCommit(effects, id, method, context, transcribeOnly);
        return accepted(
            P::StoppingPhase{id, phase.mode, phase.trigger, phase.processingRequired, method, context, transcribeOnly},
            std::move(effects));
    };
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::routerScopeEvent);
    if (const auto* e = event.as<E::StopRequested>())
        return stop(e->method, false);
    if (event.as<E::TranscribeOnlyRequested>())
        return stop(DictationStopMethod::shortcut, true);
    if (const auto* e = event.as<E::HoldReleased>()) {
        const bool quickTap = e->pressDuration < session_timing::quickTapThreshold;
        if (e->canHandOff)
            return accepted(P::HoldStopPhase{id, phase.mode, phase.trigger, phase.processingRequired,
                                             phase.hasNoMicSignal, quickTap},
                            {F::ArmTimer{id, TimerKey::holdFallback, session_timing::holdFallback}});
        if (quickTap)
            return enterCleanUp(id, DictationIdleContext::clean(), false, {});
        return stop(DictationStopMethod::shortcut, false);
    }
    if (event.as<E::DiscardRequested>())
        return enterCleanUp(id, DictationIdleContext::clean(), false, {});
    if (event.as<E::HandsFreeActivated>()) {
        if (phase.mode == DictationActivationMode::handsFree)
            return ignored(phase, IgnoreKind::alreadyHandsFree);
        auto next = phase;
        next.mode = DictationActivationMode::handsFree;
        return accepted(next);
    }
    if (event.as<E::CancelRequested>()) {
        if (!phase.processingRequired)
            return enterCleanUp(id, DictationIdleContext::clean(), false, {F::TrackCancelled{id}});
        return accepted(P::CancelledPhase{id, phase.mode, phase.trigger, true, true},
                        {F::ArmTimer{id, TimerKey::undo, session_timing::undoWindow}, F::SuspendRecording{id},
                         F::PlaySound{SoundCue::stop}});
    }
    if (event.as<E::MicDisconnected>())
        return accepted(P::StoppingPhase{id, phase.mode, phase.trigger, phase.processingRequired,
                                         DictationStopMethod::stopButton, StopContext::micDisconnected, false},
                        {F::CommitStop{id, DictationStopMethod::stopButton, StopContext::micDisconnected, false},
                         F::ArmWatchdog{id}});
    if (event.as<E::NoMicSignal>() || event.as<E::MicSignalRestored>()) {
        auto next = phase;
        next.hasNoMicSignal = event.as<E::NoMicSignal>() != nullptr;
        return accepted(next);
    }
    if (const auto* e = event.as<E::ManagerFailed>())
        return enterCleanUp(id, terminalContext(e->error), false, {});
    if (event.as<E::RuntimeMissing>())
        return enterCleanUp(id, DictationIdleContext::error(DictationError::startFailed), false, {});
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

ReducerResult SessionReducer::reduceHoldStopPending(const SessionPhase::HoldStopPhase& phase, const SessionEvent& event)
{
    const SessionID& id = phase.sessionID;
    const StopContext context = stopContext(phase.hasNoMicSignal);
    const P::ActivePhase active{id, phase.mode, phase.trigger, phase.processingRequired, phase.hasNoMicSignal};
    const F cancelHoldTimer = F::CancelTimer{id, TimerKey::holdFallback};
    const auto resolve = [&](HoldOutcomeValue outcome) -> F { return F::ResolveHold{id, outcome}; };
    // A stop, with the hold settled last.
    const auto stop = [&](DictationStopMethod method, bool transcribeOnly, bool cancelTimer) {
        Effects effects;
        if (cancelTimer)
            effects.push_back(cancelHoldTimer);
        appendCommit(effects, id, method, context, transcribeOnly);
        effects.push_back(resolve(HoldOutcomeValue::proceedWithStop));
        return accepted(
            P::StoppingPhase{id, phase.mode, phase.trigger, phase.processingRequired, method, context, transcribeOnly},
            std::move(effects));
    };
    const auto delegate = [&](const SessionEvent& delegated, HoldOutcomeValue outcome) {
        ReducerResult result = reduceRecording(active, delegated);
        return accepted(std::move(result.phase), concat({cancelHoldTimer, resolve(outcome)}, result.effects));
    };
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::routerScopeEvent);
    if (const auto* e = event.as<E::StopRequested>())
        return stop(e->method, false, true);
    if (event.as<E::TranscribeOnlyRequested>())
        return stop(DictationStopMethod::shortcut, true, true);
    if (event.as<E::HandsFreeActivated>())
        return accepted(P::ActivePhase{id, DictationActivationMode::handsFree, phase.trigger, phase.processingRequired,
                                       phase.hasNoMicSignal},
                        {cancelHoldTimer, resolve(HoldOutcomeValue::superseded)});
    if (event.as<E::CancelRequested>())
        return delegate(event, HoldOutcomeValue::superseded);
    if (event.as<E::DiscardRequested>())
        return enterCleanUp(id, DictationIdleContext::clean(), false,
                            {cancelHoldTimer, resolve(HoldOutcomeValue::alreadyCleaned)});
    if (event.as<E::MicDisconnected>())
        return delegate(event, HoldOutcomeValue::proceedWithStop);
    if (const auto* e = event.as<E::TimerFired>()) {
        if (e->key == TimerKey::undo)
            return ignored(phase, IgnoreReason::timerNotLegalInPhase(TimerKey::undo));
        if (phase.isQuickTap)
            return enterCleanUp(id, DictationIdleContext::clean(), false, {resolve(HoldOutcomeValue::alreadyCleaned)});
        return stop(DictationStopMethod::shortcut, false, false);
    }
    if (event.as<E::NoMicSignal>() || event.as<E::MicSignalRestored>()) {
        auto next = phase;
        next.hasNoMicSignal = event.as<E::NoMicSignal>() != nullptr;
        return accepted(next);
    }
    if (const auto* e = event.as<E::ManagerFailed>())
        return enterCleanUp(id, terminalContext(e->error), false,
                            {cancelHoldTimer, resolve(HoldOutcomeValue::alreadyCleaned)});
    if (event.as<E::RuntimeMissing>())
        return enterCleanUp(id, DictationIdleContext::error(DictationError::startFailed), false,
                            {cancelHoldTimer, resolve(HoldOutcomeValue::alreadyCleaned)});
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

ReducerResult SessionReducer::reduceStopping(const SessionPhase::StoppingPhase& phase, const SessionEvent& event)
{
    const SessionID& id = phase.sessionID;
    const bool processing = phase.processingRequired;
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::routerScopeEvent);
    if (const auto* e = event.as<E::StopCommitted>()) {
        const StopOutcomeValue& outcome = e->outcome;
        const bool success = outcome.transcriptionOutcome.kind() == TranscriptionOutcome::Kind::success;
        DictationIdleContext terminal = outcome.idleContext;
        if (outcome.transcriptionOutcome.kind() == TranscriptionOutcome::Kind::userSilence
            && terminal == DictationIdleContext::clean())
            terminal = DictationIdleContext::noSpeech();
        const bool hasText = success && !outcome.transcriptionOutcome.text().isEmpty();
        const bool projectInserting = processing && hasText && !phase.transcribeOnly;
        std::optional<QString> last;
        if (success && terminal != DictationIdleContext::secureInputBlocked())
            last = outcome.transcriptionOutcome.text();
        Effects effects{F::DisarmWatchdog{id}, F::SetLastTranscription{last}};
        const bool armEditCapture = outcome.didInsertText && outcome.targetBundleId
            && (!outcome.ownBundleId || *outcome.ownBundleId != *outcome.targetBundleId)
            && !outcome.editCaptureAlreadyArmed && success;
        if (armEditCapture)
            effects.emplace_back(F::ArmEditCapture{
                id, outcome.transcriptionOutcome.text(), outcome.editCaptureServerSessionId, outcome.targetBundleId,
                outcome.editCaptureInsertionAnchor, outcome.targetProcessIdentifier, outcome.targetElementIdentifier});
        ReducerResult result = enterCleanUp(id, terminal, processing, std::move(effects));
        auto cleaning = std::get<P::CleaningUpPhase>(result.phase.value());
        cleaning.projectInsertingBeforeIdle = projectInserting;
        result.phase = cleaning;
        return result;
    }
    if (const auto* e = event.as<E::StopWedged>())
        return enterCleanUp(id,
                            e->hasRecoverableTranscript
                                ? DictationIdleContext::clipboardFallback()
                                : DictationIdleContext::error(DictationError::transcriptionFailed),
                            processing, {F::AbortStop{id}});
    if (event.as<E::CancelRequested>())
        return enterCleanUp(id, DictationIdleContext::clean(), processing, {F::AbortStop{id}, F::DisarmWatchdog{id}});
    if (event.as<E::MicDisconnected>()) {
        auto next = phase;
        next.stopContext = StopContext::micDisconnected;
        return accepted(next);
    }
    if (event.as<E::NoMicSignal>())
        return ignored(phase, IgnoreKind::noMicSignalDuringStopping);
    if (const auto* e = event.as<E::TimerFired>())
        return ignored(phase, IgnoreReason::timerNotLegalInPhase(e->key));
    if (const auto* e = event.as<E::ManagerFailed>())
        return enterCleanUp(id, terminalContext(e->error), processing, {F::DisarmWatchdog{id}});
    if (event.as<E::RuntimeMissing>())
        return enterCleanUp(id, DictationIdleContext::error(DictationError::transcriptionFailed), processing,
                            {F::DisarmWatchdog{id}});
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

ReducerResult SessionReducer::reduceCancelled(const SessionPhase::CancelledPhase& phase, const SessionEvent& event)
{
    const SessionID& id = phase.sessionID;
    const bool processing = phase.processingRequired;
    const F cancelUndoTimer = F::CancelTimer{id, TimerKey::undo};
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::routerScopeEvent);
    if (event.as<E::UndoRequested>())
        return accepted(P::StoppingPhase{id, phase.mode, phase.trigger, processing, DictationStopMethod::undo,
                                         StopContext::clean, false},
                        {cancelUndoTimer, F::ResumeStopFromSuspend{id},
                         F::CommitStop{id, DictationStopMethod::undo, StopContext::clean, false}, F::ArmWatchdog{id}});
    if (const auto* e = event.as<E::TimerFired>()) {
        if (e->key == TimerKey::holdFallback)
            return ignored(phase, IgnoreReason::timerNotLegalInPhase(TimerKey::holdFallback));
        return enterCleanUp(id, DictationIdleContext::clean(), processing, {F::TrackCancelled{id}});
    }
    if (event.as<E::CancelRequested>())
        return enterCleanUp(id, DictationIdleContext::clean(), processing, {F::TrackCancelled{id}, cancelUndoTimer});
    if (const auto* e = event.as<E::StartRequested>()) {
        if (e->blockedBy == SessionStartBlock::microphonePermissionDenied)
            return enterCleanUp(id, DictationIdleContext::error(DictationError::permissionDenied), processing,
                                {F::TrackCancelled{id}, cancelUndoTimer, F::PlaySound{SoundCue::error}});
        if (e->blockedBy == SessionStartBlock::secureInput)
            return enterCleanUp(id, DictationIdleContext::secureInputBlocked(), processing,
                                {F::TrackCancelled{id}, cancelUndoTimer});
        const SessionID next = SessionID::make();
        ReducerResult result = enterCleanUp(id, DictationIdleContext::clean(), processing,
                                            {F::TrackCancelled{id}, cancelUndoTimer},
                                            P::PendingStart{next, e->mode, e->trigger});
        // The new session's recorder preparation begins while the old one is torn down.
        result.effects.emplace_back(F::BeginPreroll{next});
        return result;
    }
    if (event.as<E::RuntimeMissing>())
        return enterCleanUp(id, DictationIdleContext::error(DictationError::transcriptionFailed), processing,
                            {cancelUndoTimer});
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

ReducerResult SessionReducer::reduceCleaningUp(const SessionPhase::CleaningUpPhase& phase, const SessionEvent& event)
{
    const auto& pending = phase.pendingStart;
    Effects releasePending;
    if (pending)
        releasePending.emplace_back(F::ReleaseRecorder{pending->sessionID});
    if (isCrossCutting(event))
        return ignored(phase, IgnoreKind::crossCuttingHandledEarlier);
    if (event.as<E::TeardownComplete>()) {
        if (!pending)
            return accepted(P::idle(phase.terminal));
        return accepted(
            P::StartupPhase{pending->sessionID, pending->mode, pending->trigger, std::nullopt},
            {F::BuildRuntime{pending->sessionID, pending->mode, pending->trigger}, F::Launch{pending->sessionID}});
    }
    if (const auto* e = event.as<E::StartRequested>()) {
        auto next = phase;
        if (e->blockedBy == SessionStartBlock::microphonePermissionDenied) {
            next.terminal = DictationIdleContext::error(DictationError::permissionDenied);
            next.pendingStart = std::nullopt;
            releasePending.emplace_back(F::PlaySound{SoundCue::error});
            return accepted(next, std::move(releasePending));
        }
        if (e->blockedBy == SessionStartBlock::secureInput) {
            next.terminal = DictationIdleContext::secureInputBlocked();
            next.pendingStart = std::nullopt;
            return accepted(next, std::move(releasePending));
        }
        const SessionID id = SessionID::make();
        next.pendingStart = P::PendingStart{id, e->mode, e->trigger};
        releasePending.emplace_back(F::BeginPreroll{id});
        return accepted(next, std::move(releasePending));
    }
    if (event.as<E::HoldReleased>()) {
        if (!pending || pending->mode != DictationActivationMode::hold)
            return ignored(phase, IgnoreKind::holdReleaseWithoutPendingHold);
        auto next = phase;
        next.pendingStart = std::nullopt;
        return accepted(next, std::move(releasePending));
    }
    if (event.as<E::DiscardRequested>()) {
        if (!pending)
            return ignored(phase, IgnoreKind::eventNotLegalInPhase);
        auto next = phase;
        next.pendingStart = std::nullopt;
        return accepted(next, std::move(releasePending));
    }
    if (event.as<E::HandsFreeActivated>()) {
        if (!pending)
            return ignored(phase, IgnoreKind::eventNotLegalInPhase);
        auto next = phase;
        next.pendingStart->mode = DictationActivationMode::handsFree;
        return accepted(next);
    }
    if (event.as<E::StopCommitted>() || event.as<E::StopWedged>() || event.as<E::MicDisconnected>()
        || event.as<E::NoMicSignal>() || event.as<E::MicSignalRestored>() || event.as<E::ManagerFailed>())
        return ignored(phase, IgnoreKind::lateEventDuringCleanup);
    return ignored(phase, IgnoreKind::eventNotLegalInPhase);
}

} // namespace vorela
