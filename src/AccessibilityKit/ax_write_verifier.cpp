#include "AccessibilityKit/ax_write_verifier.h"

#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_write_target_reader.h"
#include "Foundation/errors.h"

#include <algorithm>

namespace AccessibilityKit {

namespace {

// One read after the paste, judged: confirmed by a tier, a failed read, or nothing decided.
struct ReadVerdict
{
    std::optional<AXVerificationReadTier> confirmed;
    std::optional<AXFailure> failure;
};

AXWriteVerificationResult resultOf(AXWriteOutcome outcome, AXWriteEnvironment environmentAfter)
{
    AXWriteVerificationResult result;
    result.outcome = outcome;
    result.environmentAfter = std::move(environmentAfter);
    return result;
}

// Only here does the composer run: a write nothing confirmed is judged by what changed around it.
AXWriteVerificationResult conclude(const AXWriteVerificationRequest& request, AXWriteEnvironment environmentAfter,
                                   bool armed, bool elementDestroyed, AXWriteUnverifiedReason baseReason)
{
    AXWriteVerificationResult result;
    result.signals = AXWriteSuspicionComposer::signals(request.environmentBefore, environmentAfter,
                                                       request.isEditableFocus, armed);
    if (!result.signals.isEmpty())
        result.outcome = AXWriteOutcome::unverified(unverifiedReason(result.signals.first()));
    else if (elementDestroyed)
        result.outcome = AXWriteOutcome::unverified(AXWriteUnverifiedReason::targetElementDestroyed);
    else
        result.outcome = AXWriteOutcome::unverified(baseReason);
    result.environmentAfter = std::move(environmentAfter);
    return result;
}

ReadVerdict judge(const AXResult<AXWriteTargetSnapshot>& read, const AXWriteVerificationRequest& request)
{
    ReadVerdict verdict;
    if (const AXFailure* failure = failureOf(read)) {
        verdict.failure = *failure;
        return verdict;
    }
    const AXWriteTierOutcome outcome = AXWriteTierEvaluator::evaluate(
        AXWriteVerifier::evidence(std::get<AXWriteTargetSnapshot>(read), request));
    verdict.confirmed = outcome.confirmedTier();
    return verdict;
}

QCoro::Task<ReadVerdict> readAndEvaluate(AXWriteTargetReading& reader, const AXWriteVerificationRequest& request)
{
    const AXResult<AXWriteTargetSnapshot> read = co_await reader.snapshot(request.element, request.policy.readTiers,
                                                                          AXWriteReadTiming::verificationWindow);
    co_return judge(read, request);
}

} // namespace

const AXWriteVerifierConfiguration& AXWriteVerifierConfiguration::defaultConfiguration()
{
    static const AXWriteVerifierConfiguration configuration;
    return configuration;
}

AXWriteVerifier::AXWriteVerifier(AXWriteObserving& observation, AXWriteTargetReading& reader,
                                 AXWriteEnvironmentProbing& environment, AXWriteVerifierConfiguration configuration,
                                 fdn::Clock* clock)
    : m_observation(&observation)
    , m_reader(&reader)
    , m_environment(&environment)
    , m_configuration(configuration)
    , m_clock(clock)
{
}

const QSet<AXNotificationKind>& AXWriteVerifier::writeWaitKinds()
{
    static const QSet<AXNotificationKind> kinds{
        AXNotificationKind::valueChanged, AXNotificationKind::selectedTextChanged,
        AXNotificationKind::autocorrectionOccurred, AXNotificationKind::uiElementDestroyed};
    return kinds;
}

AXWriteOutcome AXWriteVerifier::readFailureOutcome(const AXFailure& failure)
{
    switch (failure.kind()) {
    case AXFailure::Kind::notTrusted:
    case AXFailure::Kind::apiDisabled:
        return AXWriteOutcome::failed(AXWriteFailureReason::accessibilityNotTrusted);
    case AXFailure::Kind::cannotComplete:
    case AXFailure::Kind::timedOut:
        return AXWriteOutcome::failed(AXWriteFailureReason::targetBusy);
    case AXFailure::Kind::invalidElement:
    case AXFailure::Kind::staleReference:
        return AXWriteOutcome::unverified(AXWriteUnverifiedReason::targetElementDestroyed);
    case AXFailure::Kind::attributeUnsupported:
    case AXFailure::Kind::noValue:
    case AXFailure::Kind::illegalArgument:
    case AXFailure::Kind::notImplemented:
    case AXFailure::Kind::cancelled:
    case AXFailure::Kind::unexpected:
        break;
    }
    return AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationWindowElapsed);
}

AXWriteTierEvidence AXWriteVerifier::evidence(const AXWriteTargetSnapshot& snapshot,
                                              const AXWriteVerificationRequest& request)
{
    AXWriteTierEvidence evidence;
    evidence.tiers = request.policy.readTiers;
    evidence.currentValue = snapshot.value;
    evidence.selectionRange = snapshot.selectionRange;
    evidence.markerText = snapshot.markerText;
    if (request.before) {
        evidence.valueBefore = request.before->value;
        evidence.expectedLocation = request.before->selectionLocation();
        if (request.before->selectedText && request.before->hasSelection())
            evidence.originalSelectedText = *request.before->selectedText;
    }
    evidence.insertedText = request.text;
    evidence.trustsComputedOffsets = request.trustsComputedOffsets;
    return evidence;
}

QCoro::Task<AXWriteVerificationResult> AXWriteVerifier::verify(AXWriteVerificationRequest request, AXPasteAction paste,
                                                               std::stop_token cancellation)
{
    fdn::Clock& clock = m_clock ? *m_clock : fdn::defaultClock();
    const AXVerificationPolicy& policy = request.policy;

    std::shared_ptr<AXWaitTicket> ticket;
    if (policy.isEventDriven && policy.window > fdn::Duration::zero())
        ticket = m_observation->expectNotification(request.element, writeWaitKinds(), policy.window);
    const bool armed = ticket != nullptr;

    bool pasted = false;
    try {
        pasted = co_await paste();
    } catch (...) {
        pasted = false;
    }
    if (!pasted) {
        if (ticket)
            ticket->resolve(std::nullopt);
        AXWriteEnvironment environment = m_environment->probe(request.focusedElementHash);
        co_return resultOf(AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed), std::move(environment));
    }

    std::optional<AXObservedEvent> event;
    if (ticket)
        event = co_await ticket->value();
    AXWriteEnvironment environmentAfter = m_environment->probe(request.focusedElementHash);

    const bool destroyed = event && event->kind == AXNotificationKind::uiElementDestroyed;
    if (event && !destroyed)
        co_return resultOf(AXWriteOutcome::verified(AXWriteVerificationTier::notification()),
                           std::move(environmentAfter));
    if (event || policy.readTiers.isEmpty()) {
        const AXWriteUnverifiedReason base = armed || !policy.readTiers.isEmpty()
            ? AXWriteUnverifiedReason::verificationWindowElapsed
            : AXWriteUnverifiedReason::verificationUnavailable;
        co_return conclude(request, std::move(environmentAfter), armed, destroyed, base);
    }

    ReadVerdict first = co_await readAndEvaluate(*m_reader, request);
    if (first.confirmed)
        co_return resultOf(AXWriteOutcome::verified(AXWriteVerificationTier::read(*first.confirmed)),
                           std::move(environmentAfter));
    if (first.failure)
        co_return resultOf(readFailureOutcome(*first.failure), std::move(environmentAfter));
    if (!policy.extendedReverifyWindow)
        co_return conclude(request, std::move(environmentAfter), armed, false,
                           AXWriteUnverifiedReason::verificationWindowElapsed);

    const fdn::ContinuousInstant deadline = clock.continuousNow() + *policy.extendedReverifyWindow;
    while (clock.continuousNow() < deadline && !cancellation.stop_requested()) {
        const fdn::Duration pause = std::min(deadline - clock.continuousNow(), m_configuration.extendedPollInterval);
        if (pause <= fdn::Duration::zero())
            break;
        try {
            co_await clock.sleep(pause, cancellation);
        } catch (const fdn::CancellationError&) {
            // The read below still runs once.
        }
        ReadVerdict verdict = co_await readAndEvaluate(*m_reader, request);
        if (verdict.confirmed)
            co_return resultOf(AXWriteOutcome::verified(AXWriteVerificationTier::extendedRead(*verdict.confirmed)),
                               std::move(environmentAfter));
        if (verdict.failure)
            co_return resultOf(readFailureOutcome(*verdict.failure), std::move(environmentAfter));
    }
    co_return conclude(request, std::move(environmentAfter), armed, false,
                       AXWriteUnverifiedReason::extendedVerificationWindowElapsed);
}

} // namespace AccessibilityKit
