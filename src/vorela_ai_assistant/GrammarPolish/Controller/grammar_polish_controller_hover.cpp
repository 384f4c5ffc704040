// The paragraph under the pointer: pointer tracking, the answers of hover resolutions, the rail
// and the hand-off chevron, their morph and taps, the hover open and the rail impression.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"
#include "Platform/Pointer/pointer_monitor.h"

#include <cmath>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishDismissReason;
using GrammarPolishKit::GrammarPolishEntryPoint;

namespace {

using Tolerance = GrammarPolishController::AmbientReproofTolerance;
using Kind = GrammarPolishHoverResolution::Kind;

constexpr double kMorphThreshold = 0.8;
constexpr double kPromoteProgress = 0.98;
constexpr qsizetype kLedgerCapacity = 256;
constexpr qsizetype kMaximumListMarker = 8;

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

bool panelHolds(const std::unique_ptr<GrammarPolishPanel>& panel, QPointF point)
{
    return panel && panel->isVisible() && QRectF(panel->geometry()).contains(point);
}

// Equal, or `longer` is `shorter` after a list marker ("• ", "1. ").
bool equalButListMarker(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const auto prefixed = [](const QString& longer, const QString& shorter) {
        const std::optional<QString> marker = GrammarPolishKit::GrammarPolishLeafMapping::listMarkerPrefix(longer);
        return marker && marker->size() <= kMaximumListMarker && longer.size() == marker->size() + shorter.size()
            && longer.endsWith(shorter);
    };
    return prefixed(a, b) || prefixed(b, a);
}

bool blocksRewriting(const grammar_polish::GrammarPolishAmbientContentProbeResult& probe)
{
    using ProbeKind = grammar_polish::GrammarPolishAmbientContentProbeResult::Kind;
    return probe.kind == ProbeKind::blockingContent || (probe.kind == ProbeKind::unavailable && probe.blocksRewrite);
}

} // namespace

size_t qHash(const GrammarPolishController::RailImpressionKey& key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.editorIdentity.has_value());
    if (key.editorIdentity) {
        seed = combine(seed, key.editorIdentity->processIdentifier);
        seed = combine(seed, key.editorIdentity->token);
    }
    seed = combine(seed, key.paragraphFingerprint);
    for (const std::optional<qsizetype>& value :
         {key.matchingParagraphOrdinal ? std::optional<qsizetype>(*key.matchingParagraphOrdinal) : std::nullopt,
          key.fallbackSelectionLocation, key.fallbackValueLocation}) {
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    }
    return seed;
}

int GrammarPolishController::ambientMatch(const GrammarPolishTarget& earlier, const GrammarPolishTarget& found)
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
    if (!equalButListMarker(earlier.text, found.text) || !earlier.element.isSameElement(found.element))
        return 0;
    if (found.containsNonTextContent && !earlier.containsNonTextContent)
        return 0;
    if (blocksRewriting(found.ambientContentProbeResult)
        && !(found.ambientContentProbeResult == earlier.ambientContentProbeResult))
        return 0;
    return 1;
}

GrammarPolishController::RailImpressionKey GrammarPolishController::railImpressionKey(const GrammarPolishTarget& target)
{
    RailImpressionKey key;
    if (target.ambientContext)
        key.editorIdentity = target.ambientContext->editorIdentity;
    key.paragraphFingerprint = GrammarPolishFingerprint::fnv1a(target.text);
    if (target.ambientParagraphIdentity)
        key.matchingParagraphOrdinal = target.ambientParagraphIdentity->matchingParagraphOrdinal;
    if (!key.matchingParagraphOrdinal) {
        if (target.selectedRange)
            key.fallbackSelectionLocation = target.selectedRange->location;
        if (target.valueRange)
            key.fallbackValueLocation = target.valueRange->location;
    }
    return key;
}

// Pointer tracking.

void GrammarPolishController::installPointerMoveMonitor()
{
    if (m_ambientMouseMoveMonitor || !m_services.pointer)
        return;
    m_ambientMouseMoveMonitor = true;
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_pointerMoveConnection = QObject::connect(
        m_services.pointer, &Platform::Pointer::PointerMonitor::moved, m_services.pointer, [weak](QPoint position) {
            if (const auto self = weak.lock(); self && (**self).m_ambientMouseMoveMonitor)
                (**self).handleAmbientPointerMove(QPointF(position));
        });
}

void GrammarPolishController::stopAmbientTracking()
{
    cancelPendingAmbientResolve();
    cancelAmbientLayoutRefresh();
    m_latestAmbientScreenPoint.reset();
    m_ambientMouseMoveMonitor = false;
    QObject::disconnect(m_pointerMoveConnection);
}

void GrammarPolishController::refreshAmbientAvailability(GrammarPolishDismissReason reason)
{
    if (!m_isAmbientRailRemoteEnabled || !m_isShowOnHoverUserEnabled) {
        if (m_currentTargetSource == TargetSource::ambientParagraph) {
            if (m_isPopoverOpen && !m_isApplyingReplacement)
                m_pendingDismissReason = reason;
            hideCard(m_pendingDismissReason, false);
        }
        resetAmbientRailAnalytics();
        stopAmbientTracking();
        return;
    }
    if (m_safetyPollTimer)
        installPointerMoveMonitor();
}

void GrammarPolishController::resetAmbientRailAnalytics()
{
    cancelAmbientRailShownDwell();
    m_ambientAnalyticsLedger.clear();
    m_shownAmbientRailKeyOrder.clear();
    m_activeAmbientRailAnalyticsSample.reset();
    if (m_pendingShownImpression
        && m_pendingShownImpression->trigger == GrammarPolishKit::GrammarPolishTrigger::ambientRail)
        clearPendingShownImpression();
    if (m_shownSelectionTrigger == GrammarPolishKit::GrammarPolishTrigger::ambientRail)
        clearShownSelection();
}

std::optional<QString> GrammarPolishController::ambientBlockReason(bool forPointerMove) const
{
    if (!m_isEnabled)
        return QStringLiteral("disabled");
    if (!m_isAmbientRailRemoteEnabled)
        return QStringLiteral("ambient_remote_disabled");
    if (!m_isShowOnHoverUserEnabled)
        return QStringLiteral("hover_user_disabled");
    if (m_isPopoverOpen && (!forPointerMove || m_currentTargetSource != TargetSource::ambientParagraph))
        return QStringLiteral("popover_open");
    if (m_isApplyingReplacement)
        return QStringLiteral("applying_replacement");
    if (m_services.accessGranted && !m_services.accessGranted())
        return QStringLiteral("accessibility_denied");
    if (m_currentTargetSource == TargetSource::selection)
        return QStringLiteral("selection_source");
    return std::nullopt;
}

void GrammarPolishController::handleAmbientPointerMove(QPointF point)
{
    m_latestAmbientScreenPoint = point;
    const QPointF ax = accessibilityPoint(point);
    if (ambientBlockReason(true))
        return;
    if (m_currentTargetSource == TargetSource::ambientParagraph && m_currentTarget) {
        if (m_isPopoverOpen) {
            if (m_ambientResolveWorkItem
                && (!m_pendingAmbientScreenPoint || std::abs(point.x() - m_pendingAmbientScreenPoint->x()) > 2
                    || std::abs(point.y() - m_pendingAmbientScreenPoint->y()) > 2)) {
                m_ambientResolveWorkItem->cancel();
                m_ambientResolveWorkItem.reset();
            }
            if (m_ambientHandoffTarget) {
                if (hoverRegion(*m_ambientHandoffTarget).contains(ax) || panelHolds(m_handoffChevronPanel, point)) {
                    updateAmbientMorph(point);
                    return;
                }
                clearAmbientHandoff();
            }
            if (panelHolds(m_panel, point) || panelHolds(m_chevronPanel, point)
                || panelHolds(m_handoffChevronPanel, point))
                return;
            if (hoverRegion(*m_currentTarget).contains(ax))
                return;
        } else {
            if (hoverRegion(*m_currentTarget).contains(ax)) {
                updateAmbientMorph(point);
                return;
            }
            dismissAmbientRail();
        }
    }
    m_pendingAmbientScreenPoint = point;
    if (m_ambientResolveWorkItem)
        return;
    m_ambientResolveWorkItem = after(m_isPopoverOpen ? 120ms : 60ms, [this] {
        m_ambientResolveWorkItem.reset();
        if (const std::optional<QPointF> pending = std::exchange(m_pendingAmbientScreenPoint, std::nullopt))
            resolveAmbientTarget(*pending);
    });
}

void GrammarPolishController::cancelPendingAmbientResolve()
{
    if (m_ambientResolveWorkItem)
        m_ambientResolveWorkItem->cancel();
    m_ambientResolveWorkItem.reset();
    m_pendingAmbientScreenPoint.reset();
}

void GrammarPolishController::consumeUnresolvedAmbientRecoveryToken(const std::optional<QUuid>& token)
{
    if (token && token == m_unresolvedAmbientRecoveryToken)
        m_unresolvedAmbientRecoveryToken.reset();
}

void GrammarPolishController::resolveAmbientTarget(QPointF point)
{
    m_latestAmbientScreenPoint = point;
    AmbientRequestContext context = nextAmbientRequest(true);
    if (ambientBlockReason(true))
        return;
    requestAmbientResolution(point, std::move(context));
}

GrammarPolishController::AmbientRequestContext GrammarPolishController::nextAmbientRequest(bool pointerMoveCheck)
{
    AmbientRequestContext context;
    context.requestPoint = m_latestAmbientScreenPoint;
    context.generation = m_ambientResolutionContextGeneration;
    context.attempt = ++m_ambientTraceAttempt;
    context.traceSessionId = m_ambientTraceSessionId;
    context.pointerMoveCheck = pointerMoveCheck;
    return context;
}

void GrammarPolishController::requestAmbientResolution(QPointF resolutionPoint, AmbientRequestContext context)
{
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> application = m_services.frontmostApplication
        ? m_services.frontmostApplication()
        : std::nullopt;
    if (!application) {
        handleHoverResolution(GrammarPolishHoverResolution::definitiveMiss(), context);
        return;
    }
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    const GrammarPolishAmbientTraceContext trace{context.traceSessionId, context.attempt};
    m_services.targetResolver->resolveAmbient(accessibilityPoint(resolutionPoint), *application, trace,
                                              [weak, context](GrammarPolishHoverResolution resolution) {
        if (const auto self = weak.lock())
            (**self).handleHoverResolution(resolution, context);
    });
}

void GrammarPolishController::updateAmbientMorph(QPointF pointer)
{
    const bool handoff = m_isPopoverOpen;
    GrammarPolishOverlayViewModel& model = handoff ? *m_handoffChevronViewModel : *m_viewModel;
    const std::unique_ptr<GrammarPolishPanel>& panel = handoff ? m_handoffChevronPanel : m_chevronPanel;
    const std::optional<GrammarPolishTarget>& target = handoff ? m_ambientHandoffTarget : m_currentTarget;
    if (m_currentTargetSource != TargetSource::ambientParagraph || !target || !panel || !panel->isVisible())
        return;
    if (!m_isAmbientMorphArmed) {
        model.setAnimatesChevronMorph(false);
        model.setChevronMorphProgress(0);
        return;
    }
    model.setAnimatesChevronMorph(m_isAmbientRailMotionAllowed);
    const double dx = pointer.x() - QRectF(panel->geometry()).center().x();
    double progress = 0;
    if (std::isfinite(dx)) {
        const double m = std::clamp((96 - std::abs(dx)) / 72, 0.0, 1.0);
        progress = (3 - 2 * m) * m * m;
    }
    model.setChevronMorphProgress(progress);
    if (progress > 0 && !m_isPopoverOpen)
        scheduleAmbientPrefetch(*target, true);
    if (progress >= kPromoteProgress)
        promoteAmbientTarget();
}

// Answers.

void GrammarPolishController::dismissAmbientRail()
{
    hideCard(m_pendingDismissReason, false);
}

void GrammarPolishController::handleHoverResolution(const GrammarPolishHoverResolution& resolution,
                                                    const AmbientRequestContext& context)
{
    const std::optional<GrammarPolishTarget>& found = resolution.target;
    consumeUnresolvedAmbientRecoveryToken(context.recoveryToken);
    if (context.generation != m_ambientResolutionContextGeneration)
        return;
    const bool fresh = context.attempt == m_ambientTraceAttempt
        && ((m_latestAmbientScreenPoint && context.requestPoint && *context.requestPoint == *m_latestAmbientScreenPoint)
            || (!m_latestAmbientScreenPoint && !context.requestPoint));
    if (!fresh) {
        const bool newerShown = m_currentTargetSource == TargetSource::ambientParagraph
            && context.attempt < m_activeAmbientTraceAttempt;
        if (newerShown || resolution.kind != Kind::target || !found || !m_latestAmbientScreenPoint
            || !found->anchor.rect().contains(accessibilityPoint(*m_latestAmbientScreenPoint)))
            return;
    }
    if (ambientBlockReason(context.pointerMoveCheck))
        return;
    const bool ambientShown = m_currentTargetSource == TargetSource::ambientParagraph;
    const bool cardOpenForAmbient = ambientShown && m_isPopoverOpen;
    const bool railOnly = ambientShown && !m_isPopoverOpen;
    if (resolution.kind != Kind::target || !found) {
        if (cardOpenForAmbient) {
            clearAmbientHandoff();
        } else if (railOnly) {
            const bool tolerated = (resolution.kind == Kind::inconclusive && context.tolerance != Tolerance::none)
                || (resolution.kind == Kind::unresolved && context.tolerance == Tolerance::anyUnconfirmedResult);
            const bool first = m_ambientUnconfirmedReproofCount == 0;
            ++m_ambientUnconfirmedReproofCount;
            if (!(tolerated && first))
                dismissAmbientRail();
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
                dismissAmbientRail();
            return;
        }
    }
    if (context.expectedTarget && ambientMatch(*context.expectedTarget, *found) == 0) {
        if (cardOpenForAmbient) {
            clearAmbientHandoff();
        } else if (railOnly) {
            if (context.tolerance == Tolerance::anyUnconfirmedResult && m_ambientUnconfirmedReproofCount == 0)
                m_ambientUnconfirmedReproofCount = 1;
            else
                dismissAmbientRail();
        }
        return;
    }
    m_ambientUnconfirmedReproofCount = 0;
    if (GrammarPolishKit::GrammarPolishWhitespace::trimmed(found->text).isEmpty())
        return;
    if (!fresh) {
        cancelPendingAmbientResolve();
        ++m_ambientTraceAttempt;
    }
    m_activeAmbientTraceAttempt = context.attempt;
    const QPointF pointer = m_latestAmbientScreenPoint.value_or(context.requestPoint.value_or(QPointF()));
    if (cardOpenForAmbient) {
        handleHandoffResolution(*found, pointer, context.traceSessionId, context.attempt);
        return;
    }
    const int outcome = m_currentTarget ? ambientMatch(*m_currentTarget, *found) : 0;
    if (context.isReproof && ambientShown && !m_isPopoverOpen && outcome > 0) {
        GrammarPolishTarget refreshed = outcome == 2 ? *found : *m_currentTarget;
        setCurrentTarget(refreshed);
        m_lastAmbientSafetyReproofAt = m_services.clock->uptimeNow();
        observeAmbientElement(refreshed.element);
        placeAmbientChevron(*m_viewModel, chevronPanel(), refreshed);
        updateAmbientMorph(pointer);
        if (!m_isAmbientMorphArmed)
            scheduleAmbientMorphArm(context.attempt);
        return;
    }
    setCurrentTarget(*found);
    m_currentTargetSource = TargetSource::ambientParagraph;
    resumeSafetyPollIfNeeded();
    m_lastAmbientSafetyReproofAt = m_services.clock->uptimeNow();
    observeAmbientElement(found->element);
    m_didPromoteAmbientTarget = false;
    if (m_services.railAnalyticsSampleProvider)
        m_activeAmbientRailAnalyticsSample = m_services.railAnalyticsSampleProvider();
    m_isAmbientMorphArmed = false;
    m_isAmbientRailMotionAllowed = !(m_services.reduceMotion && m_services.reduceMotion());
    m_viewModel->setAnimatesChevronMorph(false);
    m_viewModel->setChevronMorphProgress(0);
    m_viewModel->setPresentation(GrammarPolishPresentation::chevron);
    placeAmbientChevron(*m_viewModel, chevronPanel(), *found);
    startAmbientRailShownDwell(*found);
    scheduleAmbientPrefetch(*found, false);
    scheduleAmbientMorphArm(context.attempt);
}

void GrammarPolishController::placeAmbientChevron(GrammarPolishOverlayViewModel& model, GrammarPolishPanel& panel,
                                                  const GrammarPolishTarget& target)
{
    model.setChevronHeight(target.anchor.chevronHeight());
    model.setRailHeight(target.anchor.railHeight());
    orderFront(panel, cardFrame(false, target.anchor, &model));
}

void GrammarPolishController::handleHandoffResolution(const GrammarPolishTarget& found, QPointF pointer, const QString&,
                                                      int traceAttempt)
{
    if (m_currentTarget && ambientMatch(*m_currentTarget, found) > 0) {
        clearAmbientHandoff();
        return;
    }
    if (m_ambientHandoffTarget) {
        if (const int outcome = ambientMatch(*m_ambientHandoffTarget, found); outcome > 0) {
            if (outcome == 2)
                m_ambientHandoffTarget = found;
            placeAmbientChevron(*m_handoffChevronViewModel, handoffChevronPanel(), *m_ambientHandoffTarget);
            updateAmbientMorph(pointer);
            if (!m_isAmbientMorphArmed)
                scheduleAmbientMorphArm(traceAttempt);
            return;
        }
    }
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem.reset();
    cancelAmbientRailShownDwell();
    m_ambientHandoffTarget = found;
    m_didPromoteAmbientTarget = false;
    if (m_services.railAnalyticsSampleProvider)
        m_activeAmbientRailAnalyticsSample = m_services.railAnalyticsSampleProvider();
    m_isAmbientMorphArmed = false;
    m_isAmbientRailMotionAllowed = !(m_services.reduceMotion && m_services.reduceMotion());
    m_handoffChevronViewModel->setAnimatesChevronMorph(false);
    m_handoffChevronViewModel->setChevronMorphProgress(0);
    placeAmbientChevron(*m_handoffChevronViewModel, handoffChevronPanel(), found);
    scheduleAmbientMorphArm(traceAttempt);
}

void GrammarPolishController::scheduleAmbientMorphArm(int traceAttempt)
{
    if (m_ambientMorphArmWorkItem)
        m_ambientMorphArmWorkItem->cancel();
    m_ambientMorphArmWorkItem = after(50ms, [this, traceAttempt] {
        m_ambientMorphArmWorkItem.reset();
        armAmbientMorph(traceAttempt);
    });
}

void GrammarPolishController::armAmbientMorph(int traceAttempt)
{
    if (traceAttempt != m_activeAmbientTraceAttempt || m_currentTargetSource != TargetSource::ambientParagraph)
        return;
    const bool handoff = m_isPopoverOpen;
    const std::unique_ptr<GrammarPolishPanel>& panel = handoff ? m_handoffChevronPanel : m_chevronPanel;
    const std::optional<GrammarPolishTarget>& target = handoff ? m_ambientHandoffTarget : m_currentTarget;
    if (!target || !panel || !panel->isVisible() || !m_latestAmbientScreenPoint)
        return;
    m_isAmbientMorphArmed = true;
    const QPointF pointer = *m_latestAmbientScreenPoint;
    updateAmbientMorph(pointer);
    const GrammarPolishOverlayViewModel& model = handoff ? *m_handoffChevronViewModel : *m_viewModel;
    if (model.chevronMorphProgress() >= kPromoteProgress && panel && QRectF(panel->geometry()).contains(pointer)) {
        if (handoff)
            handoffChevronHoverChanged(true);
        else
            chevronHoverChanged(true);
    }
}

void GrammarPolishController::scheduleAmbientLayoutRefresh(bool recoverUnresolved)
{
    const bool ambient = m_currentTargetSource == TargetSource::ambientParagraph;
    const bool nothingShown = !m_currentTarget && !m_currentTargetSource;
    if (!(ambient || (recoverUnresolved && nothingShown)))
        return;
    if (ambientBlockReason(false) || !m_latestAmbientScreenPoint)
        return;
    cancelAmbientLayoutRefresh();
    const bool recovery = recoverUnresolved && nothingShown;
    if (recovery)
        m_unresolvedAmbientRecoveryToken = QUuid::createUuid();
    m_ambientLayoutRefreshWorkItem = after(120ms, [this, recovery] {
        m_ambientLayoutRefreshWorkItem.reset();
        refreshAmbientTarget(recovery);
    });
}

void GrammarPolishController::cancelAmbientLayoutRefresh()
{
    if (m_ambientLayoutRefreshWorkItem)
        m_ambientLayoutRefreshWorkItem->cancel();
    m_ambientLayoutRefreshWorkItem.reset();
    m_unresolvedAmbientRecoveryToken.reset();
}

void GrammarPolishController::refreshAmbientTarget(bool recovery)
{
    const std::optional<QUuid> token = recovery ? m_unresolvedAmbientRecoveryToken : std::nullopt;
    const bool applies = recovery ? (!m_currentTarget && !m_currentTargetSource)
                                  : m_currentTargetSource == TargetSource::ambientParagraph;
    if (!applies || ambientBlockReason(false) || !m_latestAmbientScreenPoint) {
        consumeUnresolvedAmbientRecoveryToken(token);
        return;
    }
    QPointF resolutionPoint = *m_latestAmbientScreenPoint;
    if (!recovery && m_currentTarget && m_currentTarget->ambientContext)
        resolutionPoint = m_currentTarget->ambientContext->accessibilityPoint;
    AmbientRequestContext context = nextAmbientRequest(false);
    if (recovery) {
        context.recoveryToken = token;
    } else {
        context.isReproof = true;
        context.tolerance = Tolerance::transientFailure;
        context.expectedTarget = m_currentTarget;
    }
    if (ambientBlockReason(false)) {
        consumeUnresolvedAmbientRecoveryToken(token);
        return;
    }
    requestAmbientResolution(resolutionPoint, std::move(context));
}

// The rail impression.

void GrammarPolishController::startAmbientRailShownDwell(const GrammarPolishTarget& target)
{
    cancelAmbientRailShownDwell();
    const RailImpressionKey key = railImpressionKey(target);
    if (const auto entry = m_ambientAnalyticsLedger.constFind(key);
        entry != m_ambientAnalyticsLedger.constEnd() && entry->didQualifyRailImpression)
        return;
    m_pendingAmbientRailShownTarget = target;
    m_pendingAmbientRailShownKey = key;
    m_ambientRailShownDwellWorkItem = after(250ms, [this] { fireAmbientRailShownDwell(); });
}

void GrammarPolishController::cancelAmbientRailShownDwell()
{
    if (m_ambientRailShownDwellWorkItem)
        m_ambientRailShownDwellWorkItem->cancel();
    m_ambientRailShownDwellWorkItem.reset();
    m_pendingAmbientRailShownTarget.reset();
    m_pendingAmbientRailShownKey.reset();
}

void GrammarPolishController::fireAmbientRailShownDwell()
{
    if (m_ambientRailShownDwellWorkItem)
        m_ambientRailShownDwellWorkItem->cancel();
    m_ambientRailShownDwellWorkItem.reset();
    std::optional<GrammarPolishTarget> target = std::exchange(m_pendingAmbientRailShownTarget, std::nullopt);
    const std::optional<RailImpressionKey> key = std::exchange(m_pendingAmbientRailShownKey, std::nullopt);
    const std::optional<GrammarPolishTarget>& shown = m_isPopoverOpen ? m_ambientHandoffTarget : m_currentTarget;
    const std::unique_ptr<GrammarPolishPanel>& panel = m_isPopoverOpen ? m_handoffChevronPanel : m_chevronPanel;
    if (target && key && m_currentTargetSource == TargetSource::ambientParagraph && shown && panel && panel->isVisible()
        && railImpressionKey(*shown) == *key)
        recordRailImpression(*target, *key);
}

void GrammarPolishController::recordRailImpression(const GrammarPolishTarget& target, const RailImpressionKey& key)
{
    AmbientLedgerEntry entry = m_ambientAnalyticsLedger.value(key);
    if (entry.didQualifyRailImpression)
        return;
    entry.didQualifyRailImpression = true;
    storeAnalyticsLedgerEntry(entry, key);
    const GrammarPolishRailAnalyticsSample sample = m_activeAmbientRailAnalyticsSample
        ? *m_activeAmbientRailAnalyticsSample
        : (m_services.railAnalyticsSampleProvider ? m_services.railAnalyticsSampleProvider()
                                                  : GrammarPolishRailAnalyticsSample{});
    if (!sample.isIncluded)
        return;
    m_services.analytics->track(GrammarPolishAnalyticsEvent::railShown(
        currentHostAppPlatform(), lengthBucket(target.text), QString::number(sample.rateBasisPoints / 10000.0)));
}

void GrammarPolishController::storeAnalyticsLedgerEntry(const AmbientLedgerEntry& entry, const RailImpressionKey& key)
{
    if (!m_ambientAnalyticsLedger.contains(key))
        m_shownAmbientRailKeyOrder.append(key);
    m_ambientAnalyticsLedger.insert(key, entry);
    if (m_shownAmbientRailKeyOrder.size() > kLedgerCapacity)
        m_ambientAnalyticsLedger.remove(m_shownAmbientRailKeyOrder.takeFirst());
}

bool GrammarPolishController::reuseAmbientSuggestionSession(const GrammarPolishTarget& target)
{
    const auto entry = m_ambientAnalyticsLedger.constFind(railImpressionKey(target));
    if (entry == m_ambientAnalyticsLedger.constEnd() || !entry->suggestionContext)
        return false;
    const AmbientSuggestionAnalyticsContext context = *entry->suggestionContext;
    m_shownSelectionRange = target.selectedRange;
    m_shownSelectionText = target.text;
    m_shownSelectionEditorIdentity.reset();
    if (target.ambientContext)
        m_shownSelectionEditorIdentity = target.ambientContext->editorIdentity;
    m_shownSelectionTrigger = GrammarPolishKit::GrammarPolishTrigger::ambientRail;
    m_currentPolishSessionId = context.sessionId;
    m_currentPolishTrigger = GrammarPolishKit::GrammarPolishTrigger::ambientRail;
    m_currentRailAnalyticsSample = context.railAnalyticsSample;
    m_services.observability->setActiveSessionId(context.sessionId);
    m_services.observability->log(
        QStringLiteral("grammar_polish.funnel_context_activated"), TelemetrySeverity::info,
        {{"trigger", "ambient_rail"}, {"reused_session", true}, {"app_family", currentHostAppPlatform()}},
        context.sessionId);
    return true;
}

// The chevrons.

void GrammarPolishController::chevronTapped()
{
    if (m_isPopoverOpen) {
        clearAmbientHandoff();
        return;
    }
    if (m_viewModel->chevronMorphProgress() < kMorphThreshold)
        return;
    promoteAmbientTarget();
    if (m_isApplyingReplacement)
        return;
    if (m_isPopoverOpen) {
        if (m_ambientHandoffTarget)
            handOffToAmbientTarget(GrammarPolishEntryPoint::chevron);
        return;
    }
    openCard(GrammarPolishEntryPoint::chevron);
}

void GrammarPolishController::handoffChevronTapped()
{
    if (!m_isPopoverOpen || !m_ambientHandoffTarget)
        return;
    if (m_handoffChevronViewModel->chevronMorphProgress() < kMorphThreshold)
        return;
    promoteAmbientTarget();
    if (m_isApplyingReplacement)
        return;
    handOffToAmbientTarget(GrammarPolishEntryPoint::chevron);
}

void GrammarPolishController::chevronHoverChanged(bool hovering)
{
    if (m_isPopoverOpen) {
        if (hovering)
            clearAmbientHandoff();
        return;
    }
    if (hovering && m_currentTargetSource == TargetSource::ambientParagraph && m_currentTarget) {
        if (!m_isAmbientMorphArmed)
            return;
        m_viewModel->setChevronMorphProgress(1);
        promoteAmbientTarget();
    }
    if (hovering) {
        if (m_viewModel->presentation() == GrammarPolishPresentation::chevron && !isHoverSuppressed(m_currentTarget))
            scheduleHoverOpen();
        return;
    }
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem.reset();
}

void GrammarPolishController::handoffChevronHoverChanged(bool hovering)
{
    if (!m_isPopoverOpen || !m_ambientHandoffTarget)
        return;
    if (hovering) {
        if (!m_isAmbientMorphArmed)
            return;
        m_handoffChevronViewModel->setChevronMorphProgress(1);
        promoteAmbientTarget();
        if (!isHoverSuppressed(m_ambientHandoffTarget))
            scheduleHoverOpen();
        return;
    }
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem.reset();
}

void GrammarPolishController::promoteAmbientTarget()
{
    if (m_currentTargetSource != TargetSource::ambientParagraph)
        return;
    const std::optional<GrammarPolishTarget>& target = m_isPopoverOpen ? m_ambientHandoffTarget : m_currentTarget;
    if (!target || m_didPromoteAmbientTarget)
        return;
    fireAmbientRailShownDwell();
    m_didPromoteAmbientTarget = true;
    (m_isPopoverOpen ? *m_handoffChevronViewModel : *m_viewModel).setChevronMorphProgress(1);
    if (!m_isPopoverOpen) {
        scheduleAmbientPrefetch(*target, false);
        notePendingShownImpression(*target);
    }
}

void GrammarPolishController::clearAmbientHandoff()
{
    if (!m_ambientHandoffTarget)
        return;
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem.reset();
    cancelAmbientRailShownDwell();
    m_ambientHandoffTarget.reset();
    m_activeAmbientRailAnalyticsSample.reset();
    ++m_ambientResolutionContextGeneration;
    m_activeAmbientTraceAttempt = ++m_ambientTraceAttempt;
    m_didPromoteAmbientTarget = true;
    m_isAmbientMorphArmed = true;
    if (m_handoffChevronPanel)
        m_handoffChevronPanel->hide();
    m_handoffChevronViewModel->setAnimatesChevronMorph(false);
    m_handoffChevronViewModel->setChevronMorphProgress(0);
}

bool GrammarPolishController::isHoverSuppressed(const std::optional<GrammarPolishTarget>& target) const
{
    if (!target || !target->selectedRange || !m_hoverSuppressedSelection)
        return false;
    return selectionKey(*target) == m_hoverSuppressedSelection;
}

void GrammarPolishController::scheduleHoverOpen()
{
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem = after(200ms, [this] {
        m_hoverOpenWorkItem.reset();
        if (m_isPopoverOpen ? !m_ambientHandoffTarget
                            : m_viewModel->presentation() != GrammarPolishPresentation::chevron)
            return;
        if (m_isApplyingReplacement)
            return;
        if (m_isPopoverOpen)
            handOffToAmbientTarget(GrammarPolishEntryPoint::hover);
        else
            openCard(GrammarPolishEntryPoint::hover);
    });
}

std::optional<QString> GrammarPolishController::pendingCustomInstruction() const
{
    const QString text = m_viewModel->customInstructionText();
    if (!m_viewModel->isCustomInstructionVisible()
        || GrammarPolishKit::GrammarPolishWhitespace::trimmed(text).isEmpty())
        return std::nullopt;
    return text;
}

void GrammarPolishController::handOffToAmbientTarget(GrammarPolishEntryPoint entryPoint)
{
    if (!m_isPopoverOpen || m_isApplyingReplacement || m_currentTargetSource != TargetSource::ambientParagraph
        || !m_ambientHandoffTarget)
        return;
    const GrammarPolishTarget target = *m_ambientHandoffTarget;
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
    hideCard(GrammarPolishDismissReason::targetChanged, true);
    setCurrentTarget(target);
    m_currentTargetSource = TargetSource::ambientParagraph;
    resumeSafetyPollIfNeeded();
    m_lastAmbientSafetyReproofAt = m_services.clock->uptimeNow();
    observeAmbientElement(target.element);
    m_didPromoteAmbientTarget = true;
    m_isAmbientMorphArmed = true;
    m_viewModel->setAnimatesChevronMorph(m_isAmbientRailMotionAllowed);
    m_viewModel->setChevronMorphProgress(1);
    placeAmbientChevron(*m_viewModel, chevronPanel(), target);
    if (m_handoffChevronPanel)
        m_handoffChevronPanel->hide();
    m_handoffChevronViewModel->setAnimatesChevronMorph(false);
    m_handoffChevronViewModel->setChevronMorphProgress(0);
    recordRailImpression(target, railImpressionKey(target));
    notePendingShownImpression(target);
    openCard(entryPoint);
    if (!instruction)
        return;
    if (m_isPopoverOpen && m_currentTarget && !m_currentTarget->containsNonTextContent && !m_currentTarget->exceedsLimit
        && !(m_currentTarget->ambientContentProbeResult.kind
                 == grammar_polish::GrammarPolishAmbientContentProbeResult::Kind::unavailable
             && m_currentTarget->ambientContentProbeResult.blocksRewrite)) {
        openCustomInstruction();
        m_viewModel->setCustomInstructionText(*instruction);
    }
}

} // namespace vorela::grammarpolish
