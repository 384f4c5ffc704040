#include "GrammarPolish/Controller/grammar_polish_rail_tracker.h"

#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"
#include "Platform/Pointer/pointer_monitor.h"

#include <cmath>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishDismissReason;
using GrammarPolishKit::GrammarPolishEntryPoint;
using Surface = GrammarPolishSurface;

namespace {

using Tolerance = GrammarPolishRailTracker::ReproofTolerance;
using Kind = GrammarPolishHoverResolution::Kind;
using Trigger = GrammarPolishKit::GrammarPolishTrigger;

constexpr double kMorphThreshold = 0.8;
constexpr double kPromoteProgress = 0.98;
// Over a busy application a resolution can outlast its budget, or one of its reads its time-out;
// the pointer may rest for long.
constexpr int kMaximumUnconfirmedRetries = 3;
constexpr auto kUnconfirmedRetryDelay = 150ms;

// Qt's global space and the accessibility bus's share the y-down desktop space here: a pointer
// position is an accessibility point as it stands.
QPointF accessibilityPoint(QPointF screenPoint)
{
    return screenPoint;
}

QRectF hoverRegion(const GrammarPolishTarget& target)
{
    return grammar_polish::GrammarPolishHover::hoverBand(target.anchor.rect(), target.elementFrame);
}

bool blocksRewriting(const grammar_polish::GrammarPolishAmbientContentProbeResult& probe)
{
    using ProbeKind = grammar_polish::GrammarPolishAmbientContentProbeResult::Kind;
    return probe.kind == ProbeKind::blockingContent || (probe.kind == ProbeKind::unavailable && probe.blocksRewrite);
}

} // namespace

int GrammarPolishRailTracker::ambientMatch(const GrammarPolishTarget& earlier, const GrammarPolishTarget& found)
{
    if (grammar_polish::GrammarPolishWriteBack::isSameAmbientParagraph(earlier, found))
        return 2;
    if (earlier.ambientParagraphIdentity || found.ambientParagraphIdentity)
        return 0;
    using Proof = grammar_polish::GrammarPolishAmbientWriteProof;
    if (!earlier.ambientContext || !found.ambientContext
        || earlier.ambientContext->writeProof == Proof::requiresRematerialization
        || found.ambientContext->writeProof == Proof::requiresRematerialization)
        return 0;
    if (earlier.ambientContext->hostProcessIdentifier != found.ambientContext->hostProcessIdentifier
        || earlier.ambientContext->editorIdentity != found.ambientContext->editorIdentity)
        return 0;
    if (!GrammarPolishKit::GrammarPolishLeafMapping::equalButListMarker(earlier.text, found.text)
        || !earlier.element.isSameElement(found.element))
        return 0;
    if (found.containsNonTextContent && !earlier.containsNonTextContent)
        return 0;
    if (blocksRewriting(found.ambientContentProbeResult)
        && !(found.ambientContentProbeResult == earlier.ambientContentProbeResult))
        return 0;
    return 1;
}

GrammarPolishRailTracker::GrammarPolishRailTracker(Services services, Hooks hooks, Parts parts)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_card(parts.card)
    , m_panels(parts.panels)
    , m_funnel(parts.funnel)
    , m_requests(parts.requests)
    , m_follower(parts.follower)
    , m_gates(parts.gates)
{
}

GrammarPolishRailTracker::~GrammarPolishRailTracker()
{
    m_lifeline.release();
    QObject::disconnect(m_pointerMoveConnection);
}

// Pointer tracking.

void GrammarPolishRailTracker::installPointerMoveMonitor()
{
    if (m_pointerMoveMonitor || !m_services.pointer)
        return;
    m_logger.debug(QStringLiteral("Grammar polish rail follows the pointer"));
    m_pointerMoveMonitor = true;
    m_pointerMoveConnection = QObject::connect(m_services.pointer, &Platform::Pointer::PointerMonitor::moved,
                                               m_services.pointer,
                                               [weak = m_lifeline.weak()](QPoint position) {
        if (const auto self = weak.lock(); self && (**self).m_pointerMoveMonitor)
            (**self).handlePointerMove(QPointF(position));
    });
}

void GrammarPolishRailTracker::stopTracking()
{
    cancelPendingResolve();
    cancelAmbientLayoutRefresh();
    m_latestScreenPoint.reset();
    if (m_pointerMoveMonitor)
        m_logger.debug(QStringLiteral("Grammar polish rail stops following the pointer"));
    m_pointerMoveMonitor = false;
    m_heldBackReason.reset();
    QObject::disconnect(m_pointerMoveConnection);
}

void GrammarPolishRailTracker::followPointerIfAllowed()
{
    if (m_gates.allowsHover())
        installPointerMoveMonitor();
    else
        noteHeldBack(ambientBlockReason(true));
}

void GrammarPolishRailTracker::refreshAvailability(GrammarPolishDismissReason reason)
{
    if (!m_gates.allowsHover()) {
        if (m_card.showsParagraph()) {
            if (m_card.isPopoverOpen && !m_card.isApplyingReplacement)
                m_card.pendingDismissReason = reason;
            m_hooks.hideCard(m_card.pendingDismissReason, false);
        }
        m_funnel.resetRailAnalytics();
        stopTracking();
    }
    if (m_hooks.isDetectionArmed())
        followPointerIfAllowed();
}

std::optional<QString> GrammarPolishRailTracker::ambientBlockReason(bool forPointerMove) const
{
    if (!m_gates.isEnabled())
        return QStringLiteral("disabled");
    if (!m_gates.isAmbientRailRemoteEnabled())
        return QStringLiteral("ambient_remote_disabled");
    if (!m_gates.isShowOnHoverUserEnabled())
        return QStringLiteral("hover_user_disabled");
    if (m_card.isPopoverOpen && (!forPointerMove || !m_card.showsParagraph()))
        return QStringLiteral("popover_open");
    if (m_card.isApplyingReplacement)
        return QStringLiteral("applying_replacement");
    if (m_services.accessGranted && !m_services.accessGranted())
        return QStringLiteral("accessibility_denied");
    if (m_card.showsSelection())
        return QStringLiteral("selection_source");
    return std::nullopt;
}

std::optional<QString> GrammarPolishRailTracker::heldBack(bool forPointerMove)
{
    std::optional<QString> reason = ambientBlockReason(forPointerMove);
    if (reason)
        noteHeldBack(reason);
    return reason;
}

// A pointer moves every few milliseconds: each reason is said once, until a resolution is asked.
void GrammarPolishRailTracker::noteHeldBack(const std::optional<QString>& reason)
{
    if (reason == m_heldBackReason)
        return;
    m_heldBackReason = reason;
    if (reason)
        m_logger.debug(QStringLiteral("Grammar polish rail held back reason=") + *reason);
}

void GrammarPolishRailTracker::handlePointerMove(QPointF point)
{
    m_latestScreenPoint = point;
    m_unconfirmedRetries = 0;
    const QPointF ax = accessibilityPoint(point);
    if (heldBack(true))
        return;
    if (m_card.showsParagraph() && m_card.target) {
        if (m_card.isPopoverOpen) {
            if (m_resolveWorkItem
                && (!m_pendingScreenPoint || std::abs(point.x() - m_pendingScreenPoint->x()) > 2
                    || std::abs(point.y() - m_pendingScreenPoint->y()) > 2)) {
                m_resolveWorkItem->cancel();
                m_resolveWorkItem.reset();
            }
            if (m_handoffTarget) {
                if (hoverRegion(*m_handoffTarget).contains(ax)
                    || m_panels.visiblyHolds(Surface::handoffChevron, point)) {
                    updateAmbientMorph(point);
                    return;
                }
                clearAmbientHandoff();
            }
            if (m_panels.visiblyHolds(Surface::card, point) || m_panels.visiblyHolds(Surface::chevron, point)
                || m_panels.visiblyHolds(Surface::handoffChevron, point))
                return;
            if (hoverRegion(*m_card.target).contains(ax))
                return;
        } else {
            if (hoverRegion(*m_card.target).contains(ax)) {
                updateAmbientMorph(point);
                return;
            }
            dismissRail();
        }
    }
    m_pendingScreenPoint = point;
    if (m_resolveWorkItem)
        return;
    scheduleResolve(m_card.isPopoverOpen ? 120ms : 60ms);
}

void GrammarPolishRailTracker::scheduleResolve(std::chrono::milliseconds delay)
{
    m_resolveWorkItem = m_lifeline.after(delay, [this] {
        m_resolveWorkItem.reset();
        if (const std::optional<QPointF> pending = std::exchange(m_pendingScreenPoint, std::nullopt))
            resolveAmbientTarget(*pending);
    });
}

void GrammarPolishRailTracker::askAgainAfterUnconfirmed()
{
    if (m_unconfirmedRetries >= kMaximumUnconfirmedRetries || m_resolveWorkItem || !m_latestScreenPoint)
        return;
    ++m_unconfirmedRetries;
    m_pendingScreenPoint = m_latestScreenPoint;
    scheduleResolve(kUnconfirmedRetryDelay);
}

void GrammarPolishRailTracker::cancelPendingResolve()
{
    cancelTask(m_resolveWorkItem);
    m_pendingScreenPoint.reset();
}

void GrammarPolishRailTracker::consumeRecoveryToken(const std::optional<QUuid>& token)
{
    if (token && token == m_unresolvedRecoveryToken)
        m_unresolvedRecoveryToken.reset();
}

void GrammarPolishRailTracker::resolveAmbientTarget(QPointF point)
{
    m_latestScreenPoint = point;
    RequestContext context = nextRequest(true);
    if (heldBack(true))
        return;
    requestResolution(point, std::move(context));
}

GrammarPolishRailTracker::RequestContext GrammarPolishRailTracker::nextRequest(bool pointerMoveCheck)
{
    RequestContext context;
    context.requestPoint = m_latestScreenPoint;
    context.generation = m_resolutionGeneration;
    context.attempt = ++m_traceAttempt;
    context.traceSessionId = m_traceSessionId;
    context.pointerMoveCheck = pointerMoveCheck;
    return context;
}

void GrammarPolishRailTracker::requestResolution(QPointF resolutionPoint, RequestContext context)
{
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> application = m_services.frontmostApplication
        ? m_services.frontmostApplication()
        : std::nullopt;
    if (!application) {
        // No application named in front: no window is active, or no window manager names one.
        noteHeldBack(QStringLiteral("no_frontmost_application"));
        handleHoverResolution(GrammarPolishHoverResolution::definitiveMiss(), context);
        return;
    }
    noteHeldBack(std::nullopt);
    const GrammarPolishAmbientTraceContext trace{context.traceSessionId, context.attempt};
    m_services.targetResolver->resolveAmbient(
        accessibilityPoint(resolutionPoint), *application, trace,
        [weak = m_lifeline.weak(), context](GrammarPolishHoverResolution resolution) {
        if (const auto self = weak.lock())
            (**self).handleHoverResolution(resolution, context);
        });
}

void GrammarPolishRailTracker::updateAmbientMorph(QPointF pointer)
{
    const bool handoff = m_card.isPopoverOpen;
    GrammarPolishOverlayViewModel& model = handoff ? m_panels.handoffViewModel() : m_panels.viewModel();
    const Surface surface = handoff ? Surface::handoffChevron : Surface::chevron;
    const std::optional<GrammarPolishTarget>& target = handoff ? m_handoffTarget : m_card.target;
    if (!m_card.showsParagraph() || !target || !m_panels.isShowing(surface))
        return;
    if (!m_isMorphArmed) {
        model.setAnimatesChevronMorph(false);
        model.setChevronMorphProgress(0);
        return;
    }
    model.setAnimatesChevronMorph(m_isMotionAllowed);
    const double dx = pointer.x() - QRectF(m_panels.existing(surface)->geometry()).center().x();
    double progress = 0;
    if (std::isfinite(dx)) {
        const double m = std::clamp((96 - std::abs(dx)) / 72, 0.0, 1.0);
        progress = (3 - 2 * m) * m * m;
    }
    model.setChevronMorphProgress(progress);
    if (progress > 0 && !m_card.isPopoverOpen)
        m_requests.schedulePrefetch(*target, true);
    if (progress >= kPromoteProgress)
        promoteAmbientTarget();
}

void GrammarPolishRailTracker::invalidate()
{
    ++m_resolutionGeneration;
    ++m_traceAttempt;
}

void GrammarPolishRailTracker::noteSelectionFound()
{
    if (!m_unresolvedRecoveryToken)
        return;
    cancelAmbientLayoutRefresh();
    invalidate();
}

bool GrammarPolishRailTracker::wantsRecovery() const
{
    return m_card.showsNothing() && m_latestScreenPoint;
}

std::optional<GrammarPolishTarget> GrammarPolishRailTracker::visibleRail() const
{
    const std::optional<GrammarPolishTarget>& shown = m_card.isPopoverOpen ? m_handoffTarget : m_card.target;
    if (!m_card.showsParagraph() || !shown
        || !m_panels.isShowing(m_card.isPopoverOpen ? Surface::handoffChevron : Surface::chevron))
        return std::nullopt;
    return shown;
}

// Answers.

void GrammarPolishRailTracker::dismissRail()
{
    m_hooks.hideCard(m_card.pendingDismissReason, false);
}

void GrammarPolishRailTracker::handleHoverResolution(const GrammarPolishHoverResolution& resolution,
                                                     const RequestContext& context)
{
    const std::optional<GrammarPolishTarget>& found = resolution.target;
    consumeRecoveryToken(context.recoveryToken);
    if (context.generation != m_resolutionGeneration)
        return;
    const bool fresh = context.attempt == m_traceAttempt
        && ((m_latestScreenPoint && context.requestPoint && *context.requestPoint == *m_latestScreenPoint)
            || (!m_latestScreenPoint && !context.requestPoint));
    if (!fresh) {
        const bool newerShown = m_card.showsParagraph() && context.attempt < m_activeTraceAttempt;
        if (newerShown || resolution.kind != Kind::target || !found || !m_latestScreenPoint
            || !found->anchor.rect().contains(accessibilityPoint(*m_latestScreenPoint)))
            return;
    }
    if (heldBack(context.pointerMoveCheck))
        return;
    const bool ambientShown = m_card.showsParagraph();
    const bool cardOpenForAmbient = ambientShown && m_card.isPopoverOpen;
    const bool railOnly = ambientShown && !m_card.isPopoverOpen;
    if (resolution.kind != Kind::target || !found) {
        if (cardOpenForAmbient) {
            clearAmbientHandoff();
        } else if (railOnly) {
            const bool tolerated = (resolution.kind == Kind::inconclusive && context.tolerance != Tolerance::none)
                || (resolution.kind == Kind::unresolved && context.tolerance == Tolerance::anyUnconfirmedResult);
            const bool first = m_unconfirmedReproofCount == 0;
            ++m_unconfirmedReproofCount;
            if (!(tolerated && first))
                dismissRail();
        } else if (fresh && (resolution.kind == Kind::inconclusive || resolution.kind == Kind::unresolved)
                   && !context.isReproof && !context.recoveryToken) {
            askAgainAfterUnconfirmed();
        }
        return;
    }
    if (found->ambientContext) {
        const std::optional<GrammarPolishFrontmostApplicationSnapshot> front = m_services.frontmostApplication
            ? m_services.frontmostApplication()
            : std::nullopt;
        if (!front || front->processIdentifier != found->ambientContext->hostProcessIdentifier) {
            if (cardOpenForAmbient)
                clearAmbientHandoff();
            else if (railOnly)
                dismissRail();
            return;
        }
    }
    if (context.expectedTarget && ambientMatch(*context.expectedTarget, *found) == 0) {
        if (cardOpenForAmbient) {
            clearAmbientHandoff();
        } else if (railOnly) {
            if (context.tolerance == Tolerance::anyUnconfirmedResult && m_unconfirmedReproofCount == 0)
                m_unconfirmedReproofCount = 1;
            else
                dismissRail();
        }
        return;
    }
    m_unconfirmedReproofCount = 0;
    if (GrammarPolishKit::GrammarPolishWhitespace::trimmed(found->text).isEmpty())
        return;
    if (!fresh) {
        cancelPendingResolve();
        ++m_traceAttempt;
    }
    m_activeTraceAttempt = context.attempt;
    const QPointF pointer = m_latestScreenPoint.value_or(context.requestPoint.value_or(QPointF()));
    if (cardOpenForAmbient) {
        handleHandoffResolution(*found, pointer, context.attempt);
        return;
    }
    const int outcome = m_card.target ? ambientMatch(*m_card.target, *found) : 0;
    if (context.isReproof && ambientShown && !m_card.isPopoverOpen && outcome > 0) {
        GrammarPolishTarget refreshed = outcome == 2 ? *found : *m_card.target;
        m_hooks.setTarget(refreshed);
        m_lastSafetyReproofAt = m_services.clock->uptimeNow();
        m_follower.observeElement(refreshed.element);
        placeChevron(m_panels.viewModel(), m_panels.panel(Surface::chevron), refreshed);
        updateAmbientMorph(pointer);
        if (!m_isMorphArmed)
            scheduleMorphArm(context.attempt);
        return;
    }
    showRail(*found, context.attempt);
}

void GrammarPolishRailTracker::showRail(const GrammarPolishTarget& found, int traceAttempt)
{
    m_hooks.setTarget(found);
    m_card.source = GrammarPolishTargetSource::ambientParagraph;
    m_hooks.resumeSafetyPoll();
    m_lastSafetyReproofAt = m_services.clock->uptimeNow();
    m_follower.observeElement(found.element);
    m_didPromote = false;
    m_funnel.drawRailSample();
    m_isMorphArmed = false;
    m_isMotionAllowed = !(m_services.reduceMotion && m_services.reduceMotion());
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setAnimatesChevronMorph(false);
    model.setChevronMorphProgress(0);
    model.setPresentation(GrammarPolishPresentation::chevron);
    placeChevron(model, m_panels.panel(Surface::chevron), found);
    m_funnel.startRailShownDwell(found);
    m_requests.schedulePrefetch(found, false);
    scheduleMorphArm(traceAttempt);
}

void GrammarPolishRailTracker::placeChevron(GrammarPolishOverlayViewModel& model, GrammarPolishPanel& panel,
                                            const GrammarPolishTarget& target)
{
    model.setChevronHeight(target.anchor.chevronHeight());
    model.setRailHeight(target.anchor.railHeight());
    m_panels.orderFront(panel, m_panels.frame(false, target.anchor, &model));
}

void GrammarPolishRailTracker::handleHandoffResolution(const GrammarPolishTarget& found, QPointF pointer,
                                                       int traceAttempt)
{
    if (m_card.target && ambientMatch(*m_card.target, found) > 0) {
        clearAmbientHandoff();
        return;
    }
    if (m_handoffTarget) {
        if (const int outcome = ambientMatch(*m_handoffTarget, found); outcome > 0) {
            if (outcome == 2)
                m_handoffTarget = found;
            placeChevron(m_panels.handoffViewModel(), m_panels.panel(Surface::handoffChevron), *m_handoffTarget);
            updateAmbientMorph(pointer);
            if (!m_isMorphArmed)
                scheduleMorphArm(traceAttempt);
            return;
        }
    }
    cancelHoverOpen();
    m_funnel.cancelRailShownDwell();
    m_handoffTarget = found;
    m_didPromote = false;
    m_funnel.drawRailSample();
    m_isMorphArmed = false;
    m_isMotionAllowed = !(m_services.reduceMotion && m_services.reduceMotion());
    m_panels.handoffViewModel().setAnimatesChevronMorph(false);
    m_panels.handoffViewModel().setChevronMorphProgress(0);
    placeChevron(m_panels.handoffViewModel(), m_panels.panel(Surface::handoffChevron), found);
    scheduleMorphArm(traceAttempt);
}

void GrammarPolishRailTracker::scheduleMorphArm(int traceAttempt)
{
    if (m_morphArmWorkItem)
        m_morphArmWorkItem->cancel();
    m_morphArmWorkItem = m_lifeline.after(50ms, [this, traceAttempt] {
        m_morphArmWorkItem.reset();
        armMorph(traceAttempt);
    });
}

void GrammarPolishRailTracker::armMorph(int traceAttempt)
{
    if (traceAttempt != m_activeTraceAttempt || !m_card.showsParagraph())
        return;
    const bool handoff = m_card.isPopoverOpen;
    const Surface surface = handoff ? Surface::handoffChevron : Surface::chevron;
    const std::optional<GrammarPolishTarget>& target = handoff ? m_handoffTarget : m_card.target;
    if (!target || !m_panels.isShowing(surface) || !m_latestScreenPoint)
        return;
    m_isMorphArmed = true;
    const QPointF pointer = *m_latestScreenPoint;
    updateAmbientMorph(pointer);
    const GrammarPolishOverlayViewModel& model = handoff ? m_panels.handoffViewModel() : m_panels.viewModel();
    if (model.chevronMorphProgress() >= kPromoteProgress && m_panels.holds(surface, pointer)) {
        if (handoff)
            handoffChevronHoverChanged(true);
        else
            chevronHoverChanged(true);
    }
}

void GrammarPolishRailTracker::scheduleAmbientLayoutRefresh(bool recoverUnresolved)
{
    const bool nothingShown = m_card.showsNothing();
    if (!(m_card.showsParagraph() || (recoverUnresolved && nothingShown)))
        return;
    if (ambientBlockReason(false) || !m_latestScreenPoint)
        return;
    cancelAmbientLayoutRefresh();
    const bool recovery = recoverUnresolved && nothingShown;
    if (recovery)
        m_unresolvedRecoveryToken = QUuid::createUuid();
    m_layoutRefreshWorkItem = m_lifeline.after(120ms, [this, recovery] {
        m_layoutRefreshWorkItem.reset();
        refreshAmbientTarget(recovery);
    });
}

void GrammarPolishRailTracker::cancelAmbientLayoutRefresh()
{
    cancelTask(m_layoutRefreshWorkItem);
    m_unresolvedRecoveryToken.reset();
}

void GrammarPolishRailTracker::refreshAmbientTarget(bool recovery)
{
    const std::optional<QUuid> token = recovery ? m_unresolvedRecoveryToken : std::nullopt;
    const bool applies = recovery ? m_card.showsNothing() : m_card.showsParagraph();
    if (!applies || ambientBlockReason(false) || !m_latestScreenPoint) {
        consumeRecoveryToken(token);
        return;
    }
    QPointF resolutionPoint = *m_latestScreenPoint;
    if (!recovery && m_card.target && m_card.target->ambientContext)
        resolutionPoint = m_card.target->ambientContext->accessibilityPoint;
    RequestContext context = nextRequest(false);
    if (recovery) {
        context.recoveryToken = token;
    } else {
        context.isReproof = true;
        context.tolerance = Tolerance::transientFailure;
        context.expectedTarget = m_card.target;
    }
    if (ambientBlockReason(false)) {
        consumeRecoveryToken(token);
        return;
    }
    requestResolution(resolutionPoint, std::move(context));
}

bool GrammarPolishRailTracker::isSafetyReproofDue(fdn::UptimeInstant now) const
{
    if (!m_card.showsParagraph())
        return false;
    if (!m_follower.observedPid() || m_unconfirmedReproofCount > 0 || !m_lastSafetyReproofAt)
        return true;
    return now - *m_lastSafetyReproofAt >= 30s;
}

void GrammarPolishRailTracker::runSafetyReproof()
{
    if (!m_card.target || !m_card.target->ambientContext)
        return;
    m_lastSafetyReproofAt = m_services.clock->uptimeNow();
    RequestContext context = nextRequest(false);
    context.isReproof = true;
    context.tolerance = Tolerance::anyUnconfirmedResult;
    context.expectedTarget = m_card.target;
    if (ambientBlockReason(false)) {
        consumeRecoveryToken(std::nullopt);
        return;
    }
    requestResolution(m_card.target->ambientContext->accessibilityPoint, std::move(context));
}

// The chevrons.

void GrammarPolishRailTracker::chevronTapped()
{
    if (m_card.isPopoverOpen) {
        clearAmbientHandoff();
        return;
    }
    if (m_panels.viewModel().chevronMorphProgress() < kMorphThreshold)
        return;
    promoteAmbientTarget();
    if (m_card.isApplyingReplacement)
        return;
    if (m_card.isPopoverOpen) {
        if (m_handoffTarget)
            handOff(GrammarPolishEntryPoint::chevron);
        return;
    }
    m_hooks.openCard(GrammarPolishEntryPoint::chevron);
}

void GrammarPolishRailTracker::handoffChevronTapped()
{
    if (!m_card.isPopoverOpen || !m_handoffTarget)
        return;
    if (m_panels.handoffViewModel().chevronMorphProgress() < kMorphThreshold)
        return;
    promoteAmbientTarget();
    if (m_card.isApplyingReplacement)
        return;
    handOff(GrammarPolishEntryPoint::chevron);
}

void GrammarPolishRailTracker::chevronHoverChanged(bool hovering)
{
    if (m_card.isPopoverOpen) {
        if (hovering)
            clearAmbientHandoff();
        return;
    }
    if (hovering && m_card.showsParagraph() && m_card.target) {
        if (!m_isMorphArmed)
            return;
        m_panels.viewModel().setChevronMorphProgress(1);
        promoteAmbientTarget();
    }
    if (hovering) {
        if (m_panels.viewModel().presentation() == GrammarPolishPresentation::chevron
            && !isHoverSuppressed(m_card.target))
            scheduleHoverOpen();
        return;
    }
    cancelHoverOpen();
}

void GrammarPolishRailTracker::handoffChevronHoverChanged(bool hovering)
{
    if (!m_card.isPopoverOpen || !m_handoffTarget)
        return;
    if (hovering) {
        if (!m_isMorphArmed)
            return;
        m_panels.handoffViewModel().setChevronMorphProgress(1);
        promoteAmbientTarget();
        if (!isHoverSuppressed(m_handoffTarget))
            scheduleHoverOpen();
        return;
    }
    cancelHoverOpen();
}

void GrammarPolishRailTracker::promoteAmbientTarget()
{
    if (!m_card.showsParagraph())
        return;
    const std::optional<GrammarPolishTarget>& target = m_card.isPopoverOpen ? m_handoffTarget : m_card.target;
    if (!target || m_didPromote)
        return;
    m_funnel.fireRailShownDwell();
    m_didPromote = true;
    (m_card.isPopoverOpen ? m_panels.handoffViewModel() : m_panels.viewModel()).setChevronMorphProgress(1);
    if (!m_card.isPopoverOpen) {
        m_requests.schedulePrefetch(*target, false);
        m_funnel.notePendingShownImpression(*target, Trigger::ambientRail);
    }
}

void GrammarPolishRailTracker::resetHandoffChevron()
{
    m_panels.hide(Surface::handoffChevron);
    m_panels.handoffViewModel().setAnimatesChevronMorph(false);
    m_panels.handoffViewModel().setChevronMorphProgress(0);
}

void GrammarPolishRailTracker::clearAmbientHandoff()
{
    if (!m_handoffTarget)
        return;
    cancelHoverOpen();
    m_funnel.cancelRailShownDwell();
    m_handoffTarget.reset();
    m_funnel.dropRailSample();
    ++m_resolutionGeneration;
    m_activeTraceAttempt = ++m_traceAttempt;
    m_didPromote = true;
    m_isMorphArmed = true;
    resetHandoffChevron();
}

void GrammarPolishRailTracker::cancelHoverOpen()
{
    cancelTask(m_hoverOpenWorkItem);
}

bool GrammarPolishRailTracker::isHoverSuppressed(const std::optional<GrammarPolishTarget>& target) const
{
    if (!target || !target->selectedRange || !m_hoverSuppressedSelection)
        return false;
    return selectionKey(*target) == m_hoverSuppressedSelection;
}

void GrammarPolishRailTracker::scheduleHoverOpen()
{
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem = m_lifeline.after(200ms, [this] {
        m_hoverOpenWorkItem.reset();
        if (m_card.isPopoverOpen ? !m_handoffTarget
                                 : m_panels.viewModel().presentation() != GrammarPolishPresentation::chevron)
            return;
        if (m_card.isApplyingReplacement)
            return;
        if (m_card.isPopoverOpen)
            handOff(GrammarPolishEntryPoint::hover);
        else
            m_hooks.openCard(GrammarPolishEntryPoint::hover);
    });
}

std::optional<QString> GrammarPolishRailTracker::pendingCustomInstruction() const
{
    const QString text = m_panels.viewModel().customInstructionText();
    if (!m_panels.viewModel().isCustomInstructionVisible()
        || GrammarPolishKit::GrammarPolishWhitespace::trimmed(text).isEmpty())
        return std::nullopt;
    return text;
}

void GrammarPolishRailTracker::handOff(GrammarPolishEntryPoint entryPoint)
{
    if (!m_card.isPopoverOpen || m_card.isApplyingReplacement || !m_card.showsParagraph() || !m_handoffTarget)
        return;
    const GrammarPolishTarget target = *m_handoffTarget;
    if (target.valueRange) {
        if (const std::optional<QString> value = m_services.targetResolver->readElementValue(target.element)) {
            const GrammarPolishKit::GrammarPolishUTF16Range range = *target.valueRange;
            const bool matches = range.location >= 0 && range.location + range.length <= value->size()
                && QStringView(*value).sliced(range.location, range.length) == target.text;
            if (!matches) {
                clearAmbientHandoff();
                return;
            }
        }
    }
    promoteAmbientTarget();
    const std::optional<QString> instruction = pendingCustomInstruction();
    m_hooks.hideCard(GrammarPolishDismissReason::targetChanged, true);
    m_hooks.setTarget(target);
    m_card.source = GrammarPolishTargetSource::ambientParagraph;
    m_hooks.resumeSafetyPoll();
    m_lastSafetyReproofAt = m_services.clock->uptimeNow();
    m_follower.observeElement(target.element);
    m_didPromote = true;
    m_isMorphArmed = true;
    m_panels.viewModel().setAnimatesChevronMorph(m_isMotionAllowed);
    m_panels.viewModel().setChevronMorphProgress(1);
    placeChevron(m_panels.viewModel(), m_panels.panel(Surface::chevron), target);
    resetHandoffChevron();
    m_funnel.recordRailImpression(target);
    m_funnel.notePendingShownImpression(target, Trigger::ambientRail);
    m_hooks.openCard(entryPoint);
    if (instruction)
        m_hooks.restoreCustomInstruction(*instruction);
}

void GrammarPolishRailTracker::selectionShown(const GrammarPolishTarget& target)
{
    m_didPromote = false;
    if (m_hoverSuppressedSelection != selectionKey(target))
        m_hoverSuppressedSelection.reset();
}

void GrammarPolishRailTracker::cardHiding()
{
    invalidate();
    cancelHoverOpen();
    m_funnel.cancelRailShownDwell();
    cancelAmbientLayoutRefresh();
    m_handoffTarget.reset();
}

void GrammarPolishRailTracker::cardHidden(bool keepingTarget)
{
    if (keepingTarget) {
        m_activeTraceAttempt = m_traceAttempt;
        cancelPendingResolve();
        return;
    }
    m_unconfirmedReproofCount = 0;
    m_lastSafetyReproofAt.reset();
    m_funnel.dropRailSample();
    m_activeTraceAttempt = 0;
    m_didPromote = false;
    m_isMorphArmed = false;
    m_panels.viewModel().setAnimatesChevronMorph(false);
    m_panels.viewModel().setChevronMorphProgress(1);
    m_panels.hide(Surface::chevron);
    m_panels.handoffViewModel().setAnimatesChevronMorph(false);
    m_panels.handoffViewModel().setChevronMorphProgress(0);
    m_panels.hide(Surface::handoffChevron);
}

} // namespace vorela::grammarpolish
