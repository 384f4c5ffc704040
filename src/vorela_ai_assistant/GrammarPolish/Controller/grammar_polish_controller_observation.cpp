// The frontmost application's accessibility notifications: window and layout changes, the
// target field destroyed or its value changed (checked against the text the card was built
// from), the element subscription of a shown paragraph, and the rail's periodic re-proof.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "AccessibilityKit/ax_wake_coordinator.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using AccessibilityKit::AXNotificationKind;
using AccessibilityKit::AXValueSnapshotOutcome;
namespace GrammarPolishCardLifecycle = GrammarPolishKit::GrammarPolishCardLifecycle;

namespace {

constexpr int kMaximumReattachAttempts = 3;

const QSet<AXNotificationKind>& applicationInterest()
{
    static const QSet<AXNotificationKind> kinds{AXNotificationKind::layoutChanged, AXNotificationKind::windowMoved,
                                                AXNotificationKind::windowResized,
                                                AXNotificationKind::mainWindowChanged};
    return kinds;
}

bool isWindowOrLayout(AXNotificationKind kind)
{
    switch (kind.value()) {
    case AXNotificationKind::focusedWindowChanged:
    case AXNotificationKind::layoutChanged:
    case AXNotificationKind::windowMoved:
    case AXNotificationKind::windowResized:
    case AXNotificationKind::mainWindowChanged:
        return true;
    default:
        return false;
    }
}

} // namespace

void grammarPolishWakeManualAccessibility(AccessibilityKit::AXWakeRequesting& wake, qint32 pid,
                                          const std::optional<QString>& bundleId, const fdn::Logger& logger)
{
    using AccessibilityKit::AXAppFamily;
    const AXAppFamily family = AccessibilityKit::AXAppFamilyRegistry::family(bundleId);
    if (family != AXAppFamily::chromiumBrowser && family != AXAppFamily::electron)
        return;
    fdn::spawn(fdn::mainExecutor(), [&wake, pid, bundleId, logger](std::stop_token) -> QCoro::Task<void> {
        QCoro::Task<AccessibilityKit::AXWakeReport> waking = wake.requestWake(pid, bundleId,
                                                                              AccessibilityKit::AXWakeContext::demand);
        const AccessibilityKit::AXWakeReport report = co_await std::move(waking);
        using Kind = AccessibilityKit::AXWakeOutcome::Kind;
        const Kind kind = report.outcome.kind();
        if (kind != Kind::failed && kind != Kind::awakeWithoutMaterializedTree && kind != Kind::attributeRejected)
            co_return;
        logger.warning(QStringLiteral("AX wake did not deliver a usable tree for ")
                       + bundleId.value_or(QStringLiteral("unknown")) + QStringLiteral(": ") + report.outcomeLabel()
                       + QStringLiteral(" after ") + QString::number(report.attempts) + QStringLiteral(" attempt(s)"));
    });
}

void GrammarPolishController::observeFrontmostApplication(
    const std::optional<GrammarPolishFrontmostApplicationSnapshot>& application)
{
    if (!application || application->bundleIdentifier == m_services.ownBundleIdentifier) {
        detachAXObservation();
        return;
    }
    attachAXObservation(application->processIdentifier, application->bundleIdentifier);
}

void GrammarPolishController::attachAXObservation(qint32 processIdentifier,
                                                  const std::optional<QString>& bundleIdentifier)
{
    if (!m_services.observation || m_observedPid == processIdentifier)
        return;
    // Read before the detach clears it: a re-attach of the same process keeps its count.
    if (m_observationReattachPid != processIdentifier)
        m_observationReattachAttempts = 0;
    detachAXObservation();
    m_observationReattachPid = processIdentifier;
    m_observedPid = processIdentifier;
    resumeSafetyPollIfNeeded();
    if (m_services.manualAccessibilityEnabler)
        m_services.manualAccessibilityEnabler(processIdentifier, bundleIdentifier);
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_observationTask = fdn::spawn(
        fdn::mainExecutor(), [weak, processIdentifier, bundleIdentifier](std::stop_token token) -> QCoro::Task<void> {
            const auto self = weak.lock();
            if (!self)
                co_return;
            QCoro::Task<void> observing = (**self).observationTask(processIdentifier, bundleIdentifier, token);
            co_await std::move(observing);
        });
}

QCoro::Task<void> GrammarPolishController::observationTask(qint32 pid, std::optional<QString> bundleIdentifier,
                                                           std::stop_token token)
{
    // Everything after a suspension re-checks that the controller is still there.
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    const std::shared_ptr<GrammarPolishApplicationObserving> observation = m_services.observation;
    fdn::Clock* clock = m_services.clock;
    QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declaring = observation->declareInterest(
        applicationInterest(), pid);
    const AccessibilityKit::AXNotificationInterestToken interest = co_await std::move(declaring);
    {
        const auto self = weak.lock();
        if (!self || token.stop_requested() || (**self).m_observedPid != pid) {
            observation->withdrawInterest(interest);
            co_return;
        }
        GrammarPolishController& controller = **self;
        controller.m_interestToken = interest;
        if (controller.m_currentTargetSource == TargetSource::ambientParagraph && controller.m_currentTarget) {
            // Renewed after a re-attach.
            controller.m_observedAmbientElement.reset();
            controller.observeAmbientElement(controller.m_currentTarget->element);
        }
    }
    fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events = observation->events(pid);
    while (auto event = co_await events.next(token)) {
        const auto self = weak.lock();
        if (!self)
            co_return;
        (**self).m_observationReattachAttempts = 0;
        (**self).handleObservedEvent(event->kind, event->emitter);
    }
    if (token.stop_requested())
        co_return;
    {
        const auto self = weak.lock();
        if (!self || (**self).m_observedPid != pid)
            co_return;
        GrammarPolishController& controller = **self;
        if (controller.m_observationReattachAttempts >= kMaximumReattachAttempts) {
            controller.m_observedPid.reset();
            co_return;
        }
        ++controller.m_observationReattachAttempts;
    }
    try {
        QCoro::Task<void> pause = clock->sleep(200ms, token);
        co_await std::move(pause);
    } catch (const fdn::CancellationError&) {
        co_return;
    }
    const auto self = weak.lock();
    if (!self || (**self).m_observedPid != pid)
        co_return;
    (**self).m_observedPid.reset();
    // The new task replaces this one's handle; this body ends right after.
    (**self).attachAXObservation(pid, bundleIdentifier);
}

void GrammarPolishController::detachAXObservation()
{
    if (m_observationTask)
        m_observationTask->cancel();
    m_observationTask.reset();
    if (m_interestToken && m_services.observation)
        m_services.observation->withdrawInterest(*m_interestToken);
    m_interestToken.reset();
    dropAmbientElementSubscription();
    m_observedAmbientElement.reset();
    m_observationReattachPid.reset();
    m_observedPid.reset();
    // Another application, or none: not known to tell of its changes.
    m_observedAppSendsTextEvents = false;
    resumeSafetyPollIfNeeded();
}

void GrammarPolishController::dropAmbientElementSubscription()
{
    ++m_ambientSubscriptionGeneration;
    if (const auto token = std::exchange(m_ambientSubscriptionToken, std::nullopt); token && m_services.observation)
        m_services.observation->unsubscribe(*token);
}

void GrammarPolishController::observeAmbientElement(const std::optional<AccessibilityKit::AXElementRef>& element)
{
    if (m_observedAmbientElement == element)
        return;
    m_observedAmbientElement = element;
    const std::optional<AccessibilityKit::AXElementSubscriptionToken> old = std::exchange(m_ambientSubscriptionToken,
                                                                                          std::nullopt);
    const quint64 generation = ++m_ambientSubscriptionGeneration;
    const std::shared_ptr<GrammarPolishApplicationObserving> observation = m_services.observation;
    if (!observation)
        return;
    if (!element || element->pid != m_observedPid) {
        if (old)
            observation->unsubscribe(*old);
        return;
    }
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    fdn::spawn(fdn::mainExecutor(), [weak, observation, old, generation, element = *element]() -> QCoro::Task<void> {
        QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribing = observation->subscribe(element);
        const AccessibilityKit::AXElementSubscriptionToken token = co_await std::move(subscribing);
        if (old)
            observation->unsubscribe(*old);
        const auto self = weak.lock();
        if (self && (**self).m_ambientSubscriptionGeneration == generation)
            (**self).m_ambientSubscriptionToken = token;
        else
            observation->unsubscribe(token);
    });
}

void GrammarPolishController::handleObservedEvent(AXNotificationKind kind,
                                                  const std::optional<AccessibilityKit::AXEmitterIdentity>& emitter)
{
    using Kind = AXNotificationKind;
    bool recoveryDue = false;
    if (isWindowOrLayout(kind)) {
        ++m_ambientResolutionContextGeneration;
        ++m_ambientTraceAttempt;
        recoveryDue = !m_currentTarget && !m_currentTargetSource && m_latestAmbientScreenPoint;
    }
    if (kind == Kind::valueChanged)
        m_lastValueChangedAt = m_services.clock->uptimeNow();
    if (kind == Kind::valueChanged || kind == Kind::selectedTextChanged)
        m_observedAppSendsTextEvents = true;
    const bool matches = m_currentTarget
        && (!emitter
            || (emitter->pid == m_currentTarget->element.pid && emitter->element == m_currentTarget->element.element));
    const bool validate = kind == Kind::valueChanged && matches && !m_isApplyingReplacement
        && (m_currentTargetSource == TargetSource::ambientParagraph || m_isPopoverOpen);
    bool resetAnalytics = false;
    if (kind == Kind::focusedWindowChanged || kind == Kind::mainWindowChanged)
        resetAnalytics = !isSuppressedBySettleWindow(GrammarPolishCardLifecycle::Event::windowChanged());
    else if (kind == Kind::uiElementDestroyed && matches)
        resetAnalytics = !isSuppressedBySettleWindow(GrammarPolishCardLifecycle::Event::focusedElementDestroyed());

    const bool railOnly = m_currentTargetSource == TargetSource::ambientParagraph && !m_isApplyingReplacement
        && !m_isPopoverOpen;
    bool sentWindowChanged = false;
    if (railOnly) {
        switch (kind.value()) {
        case Kind::focusedUIElementChanged:
            scheduleAmbientLayoutRefresh(false);
            applyLifecycleEvent(GrammarPolishCardLifecycle::Event::windowChanged());
            sentWindowChanged = true;
            break;
        case Kind::focusedWindowChanged:
        case Kind::windowMoved:
        case Kind::windowResized:
        case Kind::mainWindowChanged:
            hideCard(m_pendingDismissReason, false);
            break;
        case Kind::uiElementDestroyed:
            if (matches)
                hideCard(m_pendingDismissReason, false);
            break;
        case Kind::layoutChanged:
            scheduleAmbientLayoutRefresh(false);
            break;
        default:
            break;
        }
    }
    switch (kind.value()) {
    case Kind::focusedUIElementChanged:
    case Kind::focusedWindowChanged:
    case Kind::windowMoved:
    case Kind::windowResized:
    case Kind::mainWindowChanged:
        if (!sentWindowChanged)
            applyLifecycleEvent(GrammarPolishCardLifecycle::Event::windowChanged());
        break;
    case Kind::uiElementDestroyed:
        if (matches)
            applyLifecycleEvent(GrammarPolishCardLifecycle::Event::focusedElementDestroyed());
        break;
    default:
        break;
    }
    if (resetAnalytics)
        resetAmbientRailAnalytics();
    if (validate && m_currentTarget && m_services.observation) {
        const quint64 generation = m_axValueValidationGeneration;
        const GrammarPolishTarget target = *m_currentTarget;
        std::weak_ptr<GrammarPolishController*> weak = m_self;
        m_services.observation->validateValue(target.element, target.fullText,
                                              [weak, generation, target](AXValueSnapshotOutcome outcome) {
            fdn::mainExecutor().post([weak, generation, target, outcome] {
                if (const auto self = weak.lock())
                    (**self).applyValueValidationOutcome(outcome, generation, target);
            });
        });
    }
    if (recoveryDue)
        scheduleAmbientLayoutRefresh(true);
    scheduleRefresh();
}

void GrammarPolishController::applyValueValidationOutcome(AXValueSnapshotOutcome outcome, quint64 generation,
                                                          const GrammarPolishTarget& validatedTarget)
{
    if (outcome == AXValueSnapshotOutcome::superseded)
        return;
    if (generation != m_axValueValidationGeneration || !m_currentTarget
        || !m_currentTarget->element.isSameElement(validatedTarget.element)
        || m_currentTarget->fullText != validatedTarget.fullText)
        return;
    if (m_isPopoverOpen) {
        if (!m_isApplyingReplacement)
            applyLifecycleEvent(
                GrammarPolishCardLifecycle::Event::fieldValueChanged(outcome == AXValueSnapshotOutcome::unchanged));
        return;
    }
    if (m_currentTargetSource == TargetSource::ambientParagraph
        && (outcome == AXValueSnapshotOutcome::changed || outcome == AXValueSnapshotOutcome::unreadable))
        hideCard(m_pendingDismissReason, false);
}

bool GrammarPolishController::isAmbientSafetyReproofDue(fdn::UptimeInstant now) const
{
    if (m_currentTargetSource != TargetSource::ambientParagraph)
        return false;
    if (!m_observedPid || m_ambientUnconfirmedReproofCount > 0 || !m_lastAmbientSafetyReproofAt)
        return true;
    return now - *m_lastAmbientSafetyReproofAt >= 30s;
}

void GrammarPolishController::runAmbientSafetyReproof()
{
    if (!m_currentTarget || !m_currentTarget->ambientContext)
        return;
    m_lastAmbientSafetyReproofAt = m_services.clock->uptimeNow();
    AmbientRequestContext context = nextAmbientRequest(false);
    context.isReproof = true;
    context.tolerance = AmbientReproofTolerance::anyUnconfirmedResult;
    context.expectedTarget = m_currentTarget;
    if (ambientBlockReason(false)) {
        consumeUnresolvedAmbientRecoveryToken(std::nullopt);
        return;
    }
    requestAmbientResolution(m_currentTarget->ambientContext->accessibilityPoint, std::move(context));
}

std::optional<GrammarPolishController::SafetyPollMark> GrammarPolishController::safetyPollMark() const
{
    if (!m_currentTarget)
        return std::nullopt;
    return SafetyPollMark{selectionKey(*m_currentTarget), m_currentTarget->fullText.size()};
}

std::chrono::milliseconds GrammarPolishController::nextSafetyPollPause(const std::optional<SafetyPollMark>& before)
{
    // Each poll wakes the application some twenty times: while it finds what the last found, in
    // an application that tells of no change, it asks half as often each time, down to every 12 s.
    // The rail's re-proof keeps its pace.
    const bool quiet = safetyPollMark() == before && m_currentTargetSource != TargetSource::ambientParagraph;
    m_quietSafetyPolls = quiet ? std::min(m_quietSafetyPolls + 1, 3) : 0;
    return std::chrono::milliseconds(1500) * (1 << m_quietSafetyPolls);
}

} // namespace vorela::grammarpolish
