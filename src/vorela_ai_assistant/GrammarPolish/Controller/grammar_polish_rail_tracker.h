#pragma once
// The paragraph under the pointer: the pointer's tracking, the answers of hover resolutions
// (fresh, late but still under the pointer, or stale) with their tolerance under a shown rail,
// the rail and, with the card open, the hand-off chevron of another paragraph; their morph as
// the pointer nears, their taps, the hover open after 200 ms and the hand-off itself; the
// rail's re-proof after a layout change and by the safety poll. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_application_follower.h"
#include "GrammarPolish/Controller/grammar_polish_card_state.h"
#include "GrammarPolish/Controller/grammar_polish_funnel.h"
#include "GrammarPolish/Controller/grammar_polish_gates.h"
#include "GrammarPolish/Controller/grammar_polish_selection_detection.h"
#include "GrammarPolish/Controller/grammar_polish_suggestion_requests.h"
#include "GrammarPolish/Target/grammar_polish_target_resolver.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

#include <QMetaObject>

namespace vorela::grammarpolish {

class GrammarPolishRailTracker
{
public:
    // How far an unconfirmed answer is borne while a rail is shown: once, or not at all.
    enum class ReproofTolerance { none, transientFailure, anyUnconfirmedResult };
    // What a hover resolution was asked under.
    struct RequestContext
    {
        std::optional<QPointF> requestPoint;
        int attempt = 0;
        int generation = 0;
        std::optional<QUuid> recoveryToken;
        std::optional<GrammarPolishTarget> expectedTarget;
        ReproofTolerance tolerance = ReproofTolerance::none;
        bool pointerMoveCheck = true;
        bool isReproof = false;
        QString traceSessionId;
    };
    // 2: the same paragraph; 1: compatible (neither carries a paragraph identity); 0: different.
    static int ambientMatch(const GrammarPolishTarget& earlier, const GrammarPolishTarget& found);

    struct Services
    {
        std::shared_ptr<GrammarPolishTargetResolving> targetResolver;
        std::function<std::optional<GrammarPolishFrontmostApplicationSnapshot>()> frontmostApplication;
        Platform::Pointer::PointerMonitor* pointer = nullptr;
        std::function<bool()> accessGranted;
        std::function<bool()> reduceMotion;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        std::function<void(std::optional<GrammarPolishTarget>)> setTarget;
        std::function<void(std::optional<GrammarPolishKit::GrammarPolishDismissReason>, bool keepingTarget)> hideCard;
        std::function<void(GrammarPolishKit::GrammarPolishEntryPoint)> openCard;
        // The instruction the card had, given back to the card of the paragraph handed off to.
        std::function<void(const QString&)> restoreCustomInstruction;
        std::function<void()> resumeSafetyPoll;
        std::function<bool()> isDetectionArmed;
    };
    struct Parts
    {
        GrammarPolishCardState& card;
        GrammarPolishOverlayPanels& panels;
        GrammarPolishFunnel& funnel;
        GrammarPolishSuggestionRequests& requests;
        GrammarPolishApplicationFollower& follower;
        const GrammarPolishGates& gates;
    };

    GrammarPolishRailTracker(Services services, Hooks hooks, Parts parts);
    ~GrammarPolishRailTracker();

    // Pointer tracking: with detection armed, the pointer is followed while the rail may show;
    // otherwise the log says what holds it back.
    void followPointerIfAllowed();
    void installPointerMoveMonitor();
    void stopTracking();
    // After a change of the rail's flag or the show-on-hover setting.
    void refreshAvailability(GrammarPolishKit::GrammarPolishDismissReason reason);
    std::optional<QString> ambientBlockReason(bool forPointerMove) const;
    void handlePointerMove(QPointF point);
    void resolveAmbientTarget(QPointF point);
    void cancelPendingResolve();
    void updateAmbientMorph(QPointF pointer);
    void handleHoverResolution(const GrammarPolishHoverResolution& resolution, const RequestContext& context);
    void scheduleAmbientLayoutRefresh(bool recoverUnresolved);
    void cancelAmbientLayoutRefresh();
    // Answers asked before no longer count.
    void invalidate();
    // A selection was found: a pending recovery of an unresolved paragraph is over.
    void noteSelectionFound();
    // After a window or layout change: whether nothing shows under a known pointer.
    bool wantsRecovery() const;
    bool hasPendingRecovery() const { return m_unresolvedRecoveryToken.has_value(); }
    // The safety poll's re-proof of a shown rail, at most every 30 s.
    bool isSafetyReproofDue(fdn::UptimeInstant now) const;
    void runSafetyReproof();
    // The paragraph whose rail shows now, if one does.
    std::optional<GrammarPolishTarget> visibleRail() const;

    // The chevrons.
    void chevronTapped();
    void handoffChevronTapped();
    void chevronHoverChanged(bool hovering);
    void handoffChevronHoverChanged(bool hovering);
    void promoteAmbientTarget();
    void clearAmbientHandoff();
    void cancelHoverOpen();
    // A selection dismissed from its card opens no card on hover until another is selected.
    void suppressHoverOpen(const GrammarPolishTarget& target) { m_hoverSuppressedSelection = selectionKey(target); }
    void selectionShown(const GrammarPolishTarget& target);
    void selectionGone() { m_hoverSuppressedSelection.reset(); }

    // The card closes: what is asked goes; the rest too unless the target stays.
    void cardHiding();
    void cardHidden(bool keepingTarget);

    bool hasPointerMoveMonitor() const { return m_pointerMoveMonitor; }
    const std::optional<GrammarPolishTarget>& handoffTarget() const { return m_handoffTarget; }
    bool isMorphArmed() const { return m_isMorphArmed; }
    bool didPromote() const { return m_didPromote; }
    int traceAttempt() const { return m_traceAttempt; }
    int resolutionGeneration() const { return m_resolutionGeneration; }
    int unconfirmedReproofCount() const { return m_unconfirmedReproofCount; }
    bool hasScheduledResolve() const { return m_resolveWorkItem.has_value(); }
    bool hasScheduledHoverOpen() const { return m_hoverOpenWorkItem.has_value(); }
    const std::optional<QPointF>& latestScreenPoint() const { return m_latestScreenPoint; }

private:
    // `ambientBlockReason`, the reason said in the log once as it changes.
    std::optional<QString> heldBack(bool forPointerMove);
    void noteHeldBack(const std::optional<QString>& reason);
    void consumeRecoveryToken(const std::optional<QUuid>& token);
    // The next attempt under the current generation, asked at the latest pointer position.
    RequestContext nextRequest(bool pointerMoveCheck);
    void requestResolution(QPointF resolutionPoint, RequestContext context);
    void handleHandoffResolution(const GrammarPolishTarget& found, QPointF pointer, int traceAttempt);
    void showRail(const GrammarPolishTarget& found, int traceAttempt);
    void scheduleMorphArm(int traceAttempt);
    void armMorph(int traceAttempt);
    void refreshAmbientTarget(bool recovery);
    void scheduleResolve(std::chrono::milliseconds delay);
    // An answer that found no paragraph, or ran out of time, under a resting pointer: over a busy
    // application it may be a read that timed out.
    void askAgainAfterUnconfirmed();
    void dismissRail();
    void placeChevron(GrammarPolishOverlayViewModel& model, GrammarPolishPanel& panel,
                      const GrammarPolishTarget& target);
    bool isHoverSuppressed(const std::optional<GrammarPolishTarget>& target) const;
    void scheduleHoverOpen();
    void handOff(GrammarPolishKit::GrammarPolishEntryPoint entryPoint);
    std::optional<QString> pendingCustomInstruction() const;
    void resetHandoffChevron();

    Services m_services;
    Hooks m_hooks;
    GrammarPolishCardState& m_card;
    GrammarPolishOverlayPanels& m_panels;
    GrammarPolishFunnel& m_funnel;
    GrammarPolishSuggestionRequests& m_requests;
    GrammarPolishApplicationFollower& m_follower;
    const GrammarPolishGates& m_gates;

    bool m_pointerMoveMonitor = false;
    QMetaObject::Connection m_pointerMoveConnection;
    std::optional<QPointF> m_latestScreenPoint;
    std::optional<QPointF> m_pendingScreenPoint;
    std::optional<fdn::TaskHandle<void>> m_resolveWorkItem;
    int m_resolutionGeneration = 0;
    QString m_traceSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int m_traceAttempt = 0;
    int m_activeTraceAttempt = 0;
    std::optional<QUuid> m_unresolvedRecoveryToken;
    std::optional<GrammarPolishTarget> m_handoffTarget;
    bool m_didPromote = false;
    bool m_isMorphArmed = false;
    bool m_isMotionAllowed = true;
    int m_unconfirmedReproofCount = 0;
    // Asked again since the pointer last moved, after answers that found no paragraph.
    int m_unconfirmedRetries = 0;
    std::optional<fdn::UptimeInstant> m_lastSafetyReproofAt;
    std::optional<GrammarPolishSelectionKey> m_hoverSuppressedSelection;
    std::optional<fdn::TaskHandle<void>> m_layoutRefreshWorkItem;
    std::optional<fdn::TaskHandle<void>> m_morphArmWorkItem;
    std::optional<fdn::TaskHandle<void>> m_hoverOpenWorkItem;
    // What last held the rail back, as the log said it; none once a resolution was asked.
    std::optional<QString> m_heldBackReason;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    GrammarPolishLifeline<GrammarPolishRailTracker> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
