#pragma once
// The one object that runs grammar polish: it gates the feature on the signed-in user, the
// remote flag, the user's switch and pause and the accessibility permission; follows the
// selection in other applications and shows the chevron beside it; opens the card, asks the
// rewrite service for a suggestion and writes an accepted one back, verified; reports analytics
// and telemetry. Every service comes in through the constructor. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"
#include "GrammarPolish/Controller/grammar_polish_observability.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_target_access.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"
#include "GrammarPolishKit/grammar_polish_card_lifecycle.h"
#include "GrammarPolishKit/grammar_polish_providing.h"

#include "AccessibilityKit/ax_interest_ledgers.h"
#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_read_budget.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {
class AXWakeRequesting;
}
namespace DictationFlow {
class PillToastPanel;
}
namespace Platform::Pointer {
class PointerMonitor;
}
namespace ShortcutsKit {
class ContextualKeyMonitor;
}

namespace vorela {
class GrammarPolishRemoteGating;
}

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishAmbientTraceContext;
using grammar_polish::GrammarPolishFrontmostApplicationSnapshot;
using grammar_polish::GrammarPolishHoverResolution;
using grammar_polish::GrammarPolishReplacementSource;
using grammar_polish::GrammarPolishReplaceOutcome;
using grammar_polish::GrammarPolishTarget;

// Finds the selection target and writes text back.
class GrammarPolishTargetResolving
{
public:
    virtual ~GrammarPolishTargetResolving() = default;
    virtual std::optional<GrammarPolishTarget> currentTarget(bool allowDeepGeometry) = 0;
    virtual QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTarget target, QString replacement,
                                                             GrammarPolishReplacementSource source) = 0;
    // The paragraph at an accessibility point of the application, resolved off the main thread;
    // `completion` runs exactly once, on the main thread.
    virtual void resolveAmbient(QPointF accessibilityPoint, GrammarPolishFrontmostApplicationSnapshot application,
                                GrammarPolishAmbientTraceContext trace,
                                std::function<void(GrammarPolishHoverResolution)> completion) = 0;
    // The element's whole value; none when it cannot be read.
    virtual std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef& element) = 0;
};

// Over the accessibility module: the selection target and the tiered, verified write.
class DefaultGrammarPolishTargetResolver final : public GrammarPolishTargetResolving
{
public:
    explicit DefaultGrammarPolishTargetResolver(grammar_polish::GrammarPolishTargetServices services);
    std::optional<GrammarPolishTarget> currentTarget(bool allowDeepGeometry) override;
    QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTarget target, QString replacement,
                                                     GrammarPolishReplacementSource source) override;
    void resolveAmbient(QPointF accessibilityPoint, GrammarPolishFrontmostApplicationSnapshot application,
                        GrammarPolishAmbientTraceContext trace,
                        std::function<void(GrammarPolishHoverResolution)> completion) override;
    std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef& element) override;
    grammar_polish::GrammarPolishTargetServices& services() { return *m_services; }

private:
    // Shared with writes in flight.
    std::shared_ptr<grammar_polish::GrammarPolishTargetServices> m_services;
    grammar_polish::GrammarPolishSelectionTarget::Memo m_selectionMemo;
};

// The accessibility notifications of the frontmost application, over the accessibility module's
// observation center. Main thread.
class GrammarPolishApplicationObserving
{
public:
    virtual ~GrammarPolishApplicationObserving() = default;
    virtual QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declareInterest(
        QSet<AccessibilityKit::AXNotificationKind> kinds, qint32 pid) = 0;
    virtual void withdrawInterest(const AccessibilityKit::AXNotificationInterestToken& token) = 0;
    // Ends when the application's observer goes.
    virtual fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events(qint32 pid) = 0;
    virtual QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribe(
        AccessibilityKit::AXElementRef element) = 0;
    virtual void unsubscribe(const AccessibilityKit::AXElementSubscriptionToken& token) = 0;
    // Whether the element's "AXValue" still reads `expected`; `completion` once, on any thread.
    virtual void validateValue(AccessibilityKit::AXElementRef element, QString expected,
                               std::function<void(AccessibilityKit::AXValueSnapshotOutcome)> completion) = 0;
    // Answers every value check still waiting superseded.
    virtual void cancelPendingValidation() = 0;
};

struct GrammarPolishRailAnalyticsSample
{
    bool isIncluded = true;
    int rateBasisPoints = 10000;
    bool operator==(const GrammarPolishRailAnalyticsSample&) const = default;
};

// Included when the 64-bit FNV-1a of the identity modulo 10000 is below 1000; never when empty.
GrammarPolishRailAnalyticsSample railAnalyticsSample(const QString& identity);

namespace GrammarPolishFingerprint {
// The 64-bit FNV-1a of the UTF-8 bytes, unseeded: the same on every run.
quint64 fnv1a(const QString& text);
} // namespace GrammarPolishFingerprint
// "0-49", "50-199", "200-499", "500-1999", "2000+" by UTF-16 length.
QString lengthBucket(const QString& text);
// The card's sentence for a failed request.
QString requestErrorMessage(const std::exception* error);

// Asks `wake` on demand for the dormant accessibility tree of a browser or an Electron
// application (others are left alone), and warns when the wake brought no usable tree. The
// coordinator must outlive the wake. Main thread.
void grammarPolishWakeManualAccessibility(AccessibilityKit::AXWakeRequesting& wake, qint32 pid,
                                          const std::optional<QString>& bundleId, const fdn::Logger& logger);

// A screen in Qt's y-down global space.
struct GrammarPolishScreen
{
    QRectF frame;
    QRectF visibleFrame;
};

struct GrammarPolishControllerServices
{
    std::shared_ptr<GrammarPolishOverlayFactory> overlay;
    std::shared_ptr<GrammarPolishKit::GrammarPolishProviding> provider;
    std::shared_ptr<GrammarPolishObservability> observability;
    std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
    std::shared_ptr<GrammarPolishTargetResolving> targetResolver;
    // The accessibility permission.
    std::function<bool()> accessGranted;
    std::function<fdn::AsyncStream<bool>()> trustUpdates;
    std::function<void()> requestAccess;
    // The desktop.
    std::function<std::optional<GrammarPolishFrontmostApplicationSnapshot>()> frontmostApplication;
    std::function<std::optional<QString>(qint32 pid)> bundleIdentifierOf;
    std::optional<QString> ownBundleIdentifier;
    // The primary screen first.
    std::function<QList<GrammarPolishScreen>()> screens;
    // Mouse up, down and the held button, across the desktop.
    Platform::Pointer::PointerMonitor* pointer = nullptr;
    std::function<std::unique_ptr<ShortcutsKit::ContextualKeyMonitor>(std::function<void()> onEscape)>
        makeEscapeMonitor;
    std::function<std::unique_ptr<DictationFlow::PillToastPanel>()> makeDisabledToastPanel;
    // The main window on the grammar polish page.
    std::function<void()> showGrammarPolishPage;
    // Calls the handler on the main thread with the process of each newly active application
    // (none when the active window names none), and on each change of the screens' layout.
    std::function<fdn::Subscription(std::function<void(std::optional<qint32>)>)> observeApplicationActivation;
    std::function<fdn::Subscription(std::function<void()>)> observeScreenLayout;
    // Puts plain text on the clipboard.
    std::function<void(const QString&)> copyToClipboard;
    // The signed-in user's settings: current value first, then each change.
    std::function<fdn::AsyncStream<bool>()> polishEnabledValues;
    std::function<fdn::AsyncStream<QDateTime>()> polishPausedUntilValues;
    std::function<fdn::AsyncStream<bool>()> showOnHoverValues;
    std::function<QCoro::Task<void>(bool)> setPolishEnabledSetting;
    std::function<QCoro::Task<void>(QDateTime)> setPolishPausedUntilSetting;
    std::function<std::shared_ptr<GrammarPolishRemoteGating>()> makeRemoteGate;
    // "macos_grammar_polish_prefetch_enabled".
    std::function<bool()> isPrefetchRemoteEnabled;
    std::function<std::shared_ptr<GrammarPolishAuthGating>()> makeAuthGate;
    std::function<GrammarPolishRailAnalyticsSample()> railAnalyticsSampleProvider;
    // None: the frontmost application's notifications are not followed.
    std::shared_ptr<GrammarPolishApplicationObserving> observation;
    // Called with each application whose notifications begin to be followed, to wake a dormant
    // accessibility tree (`grammarPolishWakeManualAccessibility` in the application).
    std::function<void(qint32 pid, const std::optional<QString>& bundleId)> manualAccessibilityEnabler;
    // Whether the desktop asks for less motion.
    std::function<bool()> reduceMotion;
    std::function<bool()> getHasShownPolishBefore;
    std::function<void()> setHasShownPolishBefore;
    fdn::Clock* clock = &fdn::defaultClock();
    std::chrono::milliseconds acceptDelay{160};
};

class GrammarPolishController
{
public:
    enum class TargetSource { selection, ambientParagraph };
    // How far an unconfirmed answer is borne while a rail is shown: once, or not at all.
    enum class AmbientReproofTolerance { none, transientFailure, anyUnconfirmedResult };
    // What a hover resolution was asked under.
    struct AmbientRequestContext
    {
        std::optional<QPointF> requestPoint;
        int attempt = 0;
        int generation = 0;
        std::optional<QUuid> recoveryToken;
        std::optional<GrammarPolishTarget> expectedTarget;
        AmbientReproofTolerance tolerance = AmbientReproofTolerance::none;
        bool pointerMoveCheck = true;
        bool isReproof = false;
        QString traceSessionId;
    };
    // One paragraph of one editor, so that its rail is counted once.
    struct RailImpressionKey
    {
        std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> editorIdentity;
        quint64 paragraphFingerprint = 0;
        std::optional<int> matchingParagraphOrdinal;
        std::optional<qsizetype> fallbackSelectionLocation;
        std::optional<qsizetype> fallbackValueLocation;
        bool operator==(const RailImpressionKey&) const = default;
    };
    friend size_t qHash(const RailImpressionKey& key, size_t seed);
    static RailImpressionKey railImpressionKey(const GrammarPolishTarget& target);
    // 2: the same paragraph; 1: compatible (neither carries a paragraph identity); 0: different.
    static int ambientMatch(const GrammarPolishTarget& earlier, const GrammarPolishTarget& found);

    explicit GrammarPolishController(GrammarPolishControllerServices services);
    ~GrammarPolishController();
    GrammarPolishController(const GrammarPolishController&) = delete;
    GrammarPolishController& operator=(const GrammarPolishController&) = delete;

    void start();
    void stop();

    // Gates and settings.
    void updateEnabledState(const QDateTime& now);
    void handleAuthIdentityChange(const std::optional<QString>& userId);
    void handleRemoteGate(bool enabled);
    void handleAmbientRailGate(bool enabled);
    void handleShowOnHoverSetting(bool enabled);
    void handlePolishEnabledSetting(bool enabled);
    void handlePausedUntilSetting(const QDateTime& until);
    void applyPause(const QDateTime& until);
    void handleDisableSelection(GrammarPolishDisableKind kind);
    void showDisableMenu();
    void closeDisableMenu();
    void undoDisable();
    void hideDisabledToast();
    QString currentHostAppPlatform() const;

    // Detection.
    void installGlobalInputMonitors();
    void removeGlobalInputMonitors();
    // Escape in other applications is heard only while the card shows: its listener is a tap of
    // threads and X connections of its own, which nothing needs meanwhile.
    void followCardForEscape(GrammarPolishPanel& card);
    void hearEscape(bool heard);
    void armDetection();
    void tearDownDetection();
    void scheduleRefresh();
    void resolveAndApply(int settleAttempt, bool viaSafetyPoll);
    bool shouldAllowDeepGeometry(bool viaSafetyPoll, int settleAttempt, fdn::UptimeInstant now) const;
    void handleEscapeKey();
    void handleGlobalMouseDown(QPointF point);
    void handleGlobalMouseUp();
    void handleGlobalScroll(QPointF point);

    // The card's lifecycle.
    void applyLifecycleEvent(const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event);
    void handleApplicationActivated(std::optional<qint32> processIdentifier);
    void handleScreenLayoutChanged();

    // The card.
    void openCard(GrammarPolishKit::GrammarPolishEntryPoint entryPoint);
    void polishCurrentTarget(GrammarPolishMode mode, bool forceRefresh);
    void cancelRequest(const GrammarPolishKit::GrammarPolishCancelReason& reason);
    void acceptSuggestion();
    // The card's controls.
    void chooseMode(GrammarPolishMode mode);
    void copySuggestion();
    void changeTranslationLanguage(GrammarPolishTranslationLanguage language);
    void takeMeasuredContentHeight(double height);
    void openCustomInstruction();
    void closeCustomInstruction();
    void submitCustomInstruction(const QString& instruction);
    // Puts the instruction field's caret back once the card changed size or content: on the next
    // turn, and again every 30 ms while the field has no visible area yet (attempts 0 to 20).
    void refocusCustomInstruction(int attempt);
    bool hasScheduledCustomInstructionRefocus() const { return m_customInstructionRefocusWorkItem.has_value(); }
    bool isSuppressedBySettleWindow(const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event) const;
    void dismiss(GrammarPolishKit::GrammarPolishDismissReason reason);
    void hideCard(std::optional<GrammarPolishKit::GrammarPolishDismissReason> reason, bool keepingTarget);
    void settlePendingShownImpression();
    // In Qt's y-down global space, rounded to whole points.
    QRectF cardFrame(bool forCard, const GrammarPolishKit::GrammarPolishAnchor& anchor,
                     const GrammarPolishOverlayViewModel* model = nullptr) const;
    void repositionCard();

    // The paragraph under the pointer.
    void handleAmbientPointerMove(QPointF point);
    void resolveAmbientTarget(QPointF point);
    std::optional<QString> ambientBlockReason(bool forPointerMove) const;
    void cancelPendingAmbientResolve();
    void consumeUnresolvedAmbientRecoveryToken(const std::optional<QUuid>& token);
    void updateAmbientMorph(QPointF pointer);
    void handleHoverResolution(const GrammarPolishHoverResolution& resolution, const AmbientRequestContext& context);
    void scheduleAmbientLayoutRefresh(bool recoverUnresolved);
    void cancelAmbientLayoutRefresh();
    void stopAmbientTracking();
    void refreshAmbientAvailability(GrammarPolishKit::GrammarPolishDismissReason reason);
    void resetAmbientRailAnalytics();
    // The chevrons.
    void chevronTapped();
    void handoffChevronTapped();
    void chevronHoverChanged(bool hovering);
    void handoffChevronHoverChanged(bool hovering);
    void promoteAmbientTarget();
    void clearAmbientHandoff();
    bool isHoverSuppressed(const std::optional<GrammarPolishTarget>& target) const;
    void scheduleHoverOpen();
    void handOffToAmbientTarget(GrammarPolishKit::GrammarPolishEntryPoint entryPoint);
    std::optional<QString> pendingCustomInstruction() const;
    // The frontmost application's accessibility notifications.
    void observeFrontmostApplication(const std::optional<GrammarPolishFrontmostApplicationSnapshot>& application);
    void attachAXObservation(qint32 processIdentifier, const std::optional<QString>& bundleIdentifier);
    void detachAXObservation();
    void handleObservedEvent(AccessibilityKit::AXNotificationKind kind,
                             const std::optional<AccessibilityKit::AXEmitterIdentity>& emitter);
    void applyValueValidationOutcome(AccessibilityKit::AXValueSnapshotOutcome outcome, quint64 generation,
                                     const GrammarPolishTarget& validatedTarget);
    bool isAmbientSafetyReproofDue(fdn::UptimeInstant now) const;
    const std::optional<qint32>& observedPid() const { return m_observedPid; }
    quint64 axValueValidationGeneration() const { return m_axValueValidationGeneration; }
    // Prefetch.
    void scheduleAmbientPrefetch(const GrammarPolishTarget& target, bool immediate);
    void cancelPrefetchDebounce();
    void startPrefetch(const GrammarPolishTarget& target);
    void resetSuggestionCacheIfNeeded(const QString& text);
    bool hasRunningPrefetch() const { return m_prefetchTask && !m_prefetchTask->isFinished(); }

    // State, for the application's tests and logs.
    bool isStarted() const { return m_settingsTask.has_value(); }
    bool isEnabled() const { return m_isEnabled; }
    bool isSignedIn() const { return m_isSignedIn; }
    bool isRemoteEnabled() const { return m_isRemoteEnabled; }
    bool isLocalEnabled() const { return m_isLocalEnabled; }
    bool isPrefetchRemoteEnabled() const { return m_isPrefetchRemoteEnabled; }
    bool isAmbientRailRemoteEnabled() const { return m_isAmbientRailRemoteEnabled; }
    bool isDetectionArmed() const { return m_safetyPollTimer.has_value(); }
    bool isSafetyPollTicking() const { return m_isSafetyPollTicking; }
    bool hasGlobalInputMonitors() const { return m_globalMouseMonitor; }
    bool isPopoverOpen() const { return m_isPopoverOpen; }
    bool isApplyingReplacement() const { return m_isApplyingReplacement; }
    bool isDisableMenuOpen() const { return m_isDisableMenuOpen; }
    const QDateTime& polishPausedUntil() const { return m_polishPausedUntil; }
    const std::optional<GrammarPolishTarget>& currentTarget() const { return m_currentTarget; }
    const QUuid& currentPolishSessionId() const { return m_currentPolishSessionId; }
    int inFlightRequestCount() const { return m_inFlightRequestCount; }
    qsizetype suggestionCacheSize() const { return m_suggestionCache.size(); }
    std::optional<GrammarPolishReplaceOutcome> lastReplaceOutcome() const { return m_lastReplaceOutcome; }
    std::optional<TargetSource> currentTargetSource() const { return m_currentTargetSource; }
    const std::optional<GrammarPolishTarget>& ambientHandoffTarget() const { return m_ambientHandoffTarget; }
    bool hasPointerMoveMonitor() const { return m_ambientMouseMoveMonitor; }
    bool isAmbientMorphArmed() const { return m_isAmbientMorphArmed; }
    bool didPromoteAmbientTarget() const { return m_didPromoteAmbientTarget; }
    int ambientTraceAttempt() const { return m_ambientTraceAttempt; }
    int ambientResolutionContextGeneration() const { return m_ambientResolutionContextGeneration; }
    int ambientUnconfirmedReproofCount() const { return m_ambientUnconfirmedReproofCount; }
    bool hasScheduledAmbientResolve() const { return m_ambientResolveWorkItem.has_value(); }
    bool hasScheduledHoverOpen() const { return m_hoverOpenWorkItem.has_value(); }
    const std::optional<QPointF>& latestAmbientScreenPoint() const { return m_latestAmbientScreenPoint; }
    GrammarPolishOverlayViewModel& viewModel() { return *m_viewModel; }
    GrammarPolishOverlayViewModel& handoffChevronViewModel() { return *m_handoffChevronViewModel; }
    // Made on first use.
    GrammarPolishPanel& panel();
    GrammarPolishPanel& chevronPanel();
    GrammarPolishPanel& handoffChevronPanel();
    GrammarPolishPanel& disableMenuPanel();
    bool hasDisabledToastPanel() const { return m_disabledToastPanel != nullptr; }

private:
    struct SuggestionCacheKey
    {
        QString text;
        GrammarPolishMode mode = GrammarPolishMode::improve;
        GrammarPolishTranslationLanguage language = GrammarPolishTranslationLanguage::englishAmerican;
        QString contextBefore;
        QString contextAfter;
        std::optional<QString> currentSuggestion;
        std::optional<QString> customInstruction;
        bool operator==(const SuggestionCacheKey&) const = default;
    };
    friend size_t qHash(const SuggestionCacheKey& key, size_t seed);

    struct SelectionKey
    {
        qsizetype location = 0;
        qsizetype length = 0;
        std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> editorIdentity;
        bool operator==(const SelectionKey&) const = default;
    };
    // What a poll found: the selection and its text's length, none without a target.
    using SafetyPollMark = std::pair<std::optional<SelectionKey>, qsizetype>;
    std::optional<SafetyPollMark> safetyPollMark() const;
    std::chrono::milliseconds nextSafetyPollPause(const std::optional<SafetyPollMark>& before);
    struct PendingSuggestionImpression
    {
        GrammarPolishTarget target;
        GrammarPolishKit::GrammarPolishTrigger trigger;
        GrammarPolishRailAnalyticsSample sample;
    };
    struct CancelReasonBox
    {
        std::optional<GrammarPolishKit::GrammarPolishCancelReason> reason;
    };
    struct RequestRecord;
    struct AmbientSuggestionAnalyticsContext
    {
        QUuid sessionId;
        GrammarPolishRailAnalyticsSample railAnalyticsSample;
    };
    struct AmbientLedgerEntry
    {
        bool didQualifyRailImpression = false;
        std::optional<AmbientSuggestionAnalyticsContext> suggestionContext;
    };
    void storeAnalyticsLedgerEntry(const AmbientLedgerEntry& entry, const RailImpressionKey& key);
    bool reuseAmbientSuggestionSession(const GrammarPolishTarget& target);
    std::optional<QUuid> analyticsSessionId(const GrammarPolishTarget& target) const;
    // The next attempt under the current generation, asked at the latest pointer position.
    AmbientRequestContext nextAmbientRequest(bool pointerMoveCheck);
    void requestAmbientResolution(QPointF resolutionPoint, AmbientRequestContext context);
    void handleHandoffResolution(const GrammarPolishTarget& found, QPointF pointer, const QString& traceSessionId,
                                 int traceAttempt);
    void observeAmbientElement(const std::optional<AccessibilityKit::AXElementRef>& element);
    void scheduleAmbientMorphArm(int traceAttempt);
    void armAmbientMorph(int traceAttempt);
    void refreshAmbientTarget(bool recovery);
    void startAmbientRailShownDwell(const GrammarPolishTarget& target);
    void cancelAmbientRailShownDwell();
    void fireAmbientRailShownDwell();
    void recordRailImpression(const GrammarPolishTarget& target, const RailImpressionKey& key);
    void dismissAmbientRail();
    void placeAmbientChevron(GrammarPolishOverlayViewModel& model, GrammarPolishPanel& panel,
                             const GrammarPolishTarget& target);
    void installPointerMoveMonitor();
    void dropAmbientElementSubscription();
    void runAmbientSafetyReproof();
    // The 1.5 s poll runs only while it finds what no event would tell: in another application in
    // front not seen to send text or selection events, or under a rail.
    bool needsSafetyPoll() const;
    void startSafetyPoll();
    void resumeSafetyPollIfNeeded();
    QCoro::Task<void> observationTask(qint32 pid, std::optional<QString> bundleIdentifier, std::stop_token token);

    void setCurrentTarget(std::optional<GrammarPolishTarget> target);
    void wireCallbacks();
    void dismissForGate();
    void schedulePauseExpiry(const QDateTime& now);
    void showDisabledToast(GrammarPolishDisableKind kind);
    void observeAccessibilityTrust();
    void resetPrefetch();
    void clearPendingShownImpression();
    void clearShownSelection();
    void rearmShownImpressionSettle();
    void notePendingShownImpression(const GrammarPolishTarget& target);
    bool isShownSelection(const GrammarPolishTarget& target, GrammarPolishKit::GrammarPolishTrigger trigger) const;
    void handleMissingSelectionTarget(bool viaSafetyPoll);
    void showChevron(const GrammarPolishTarget& target, const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void resetStabilizer();
    std::optional<SelectionKey> selectionKey(const GrammarPolishTarget& target) const;
    GrammarPolishKit::GrammarPolishTrigger currentTrigger() const;
    void showBlockedCard(const QString& message, const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void reportBlockedRequest(const GrammarPolishTarget& target, GrammarPolishMode mode,
                              GrammarPolishKit::GrammarPolishBlockReason reason);
    void runPolish(GrammarPolishMode mode, const QString& text, const QString& contextBefore,
                   const QString& contextAfter, GrammarPolishTranslationLanguage translationLanguage,
                   std::optional<QString> currentSuggestion, std::optional<QString> customInstruction,
                   bool forceRefresh);
    QCoro::Task<void> requestTask(std::shared_ptr<RequestRecord> record, std::stop_token token);
    void serveCached(const RequestRecord& record, const GrammarPolishKit::GrammarPolishSuggestion& suggestion);
    void applySuggestion(const GrammarPolishKit::GrammarPolishSuggestion& suggestion, GrammarPolishMode mode);
    void showRequestError(const std::exception* error);
    void tryRefocusCustomInstruction(int attempt);
    QString displayedText(const QString& suggestion) const;
    QString modeHeader(GrammarPolishMode mode) const;
    QCoro::Task<void> acceptTask(GrammarPolishTarget target, QString replacement, GrammarPolishReplacementSource source,
                                 QString platform, QUuid sessionId, GrammarPolishMode mode);
    void orderFront(GrammarPolishPanel& panel, const QRectF& frame);
    QList<GrammarPolishScreen> screens() const;
    QDateTime now() const { return m_services.clock->wallNow(); }
    fdn::TaskHandle<void> after(std::chrono::milliseconds delay, std::function<void()> work);
    GrammarPolishPanel& lazyPanel(std::unique_ptr<GrammarPolishPanel>& slot, GrammarPolishSurface surface,
                                  GrammarPolishOverlayViewModel& model);

    GrammarPolishControllerServices m_services;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    // Callbacks and tasks hold this weakly: they find it gone after release.
    std::shared_ptr<GrammarPolishController*> m_self;
    std::unique_ptr<GrammarPolishOverlayViewModel> m_viewModel;
    std::unique_ptr<GrammarPolishOverlayViewModel> m_handoffChevronViewModel;
    std::unique_ptr<GrammarPolishPanel> m_panel;
    std::unique_ptr<GrammarPolishPanel> m_chevronPanel;
    std::unique_ptr<GrammarPolishPanel> m_handoffChevronPanel;
    std::unique_ptr<GrammarPolishPanel> m_disableMenuPanel;
    std::unique_ptr<DictationFlow::PillToastPanel> m_disabledToastPanel;
    bool m_isDisableMenuOpen = false;

    bool m_isEnabled = false;
    bool m_isRemoteEnabled = false;
    bool m_isSignedIn = false;
    std::optional<QString> m_authenticatedUserId;
    bool m_isLocalEnabled = false;
    bool m_hasReceivedInitialPolishSetting = false;
    QDateTime m_polishPausedUntil;
    std::optional<fdn::TaskHandle<void>> m_pauseExpiryTimer;
    std::optional<fdn::TaskHandle<void>> m_disableWriteTask;
    bool m_isPrefetchRemoteEnabled = false;
    bool m_isAmbientRailRemoteEnabled = false;
    bool m_isShowOnHoverUserEnabled = true;
    bool m_didLogMissingAccessibilityPermission = false;
    std::shared_ptr<GrammarPolishRemoteGating> m_remoteGate;
    std::optional<fdn::TaskHandle<void>> m_authGateTask;
    std::optional<fdn::TaskHandle<void>> m_remoteGateTask;
    std::optional<fdn::TaskHandle<void>> m_settingsTask;
    std::optional<fdn::TaskHandle<void>> m_pauseSettingTask;
    std::optional<fdn::TaskHandle<void>> m_showOnHoverSettingTask;
    std::optional<fdn::TaskHandle<void>> m_accessibilityGrantTask;

    std::optional<GrammarPolishTarget> m_currentTarget;
    std::optional<TargetSource> m_currentTargetSource;
    bool m_isPopoverOpen = false;
    bool m_isApplyingReplacement = false;
    std::optional<fdn::TaskHandle<void>> m_applyReplacementTask;
    std::optional<GrammarPolishReplaceOutcome> m_lastReplaceOutcome;
    std::optional<GrammarPolishKit::GrammarPolishDismissReason> m_pendingDismissReason;
    std::optional<fdn::UptimeInstant> m_lastValueChangedAt;
    std::optional<fdn::UptimeInstant> m_customInstructionSettleArmedAt;
    std::optional<SelectionKey> m_hoverSuppressedSelection;

    GrammarPolishKit::SelectionAnchorStabilizer::State m_stabilizerState;
    std::optional<qsizetype> m_stabilizedSelectionStart;
    std::optional<qsizetype> m_stabilizedSelectionLength;
    std::optional<fdn::TaskHandle<void>> m_settleRetryWorkItem;
    std::optional<fdn::TaskHandle<void>> m_safetyPollTimer;
    bool m_isSafetyPollTicking = false;
    // Polls in a row that found the same selection (or none).
    int m_quietSafetyPolls = 0;
    // The observed application sent a text or selection event since it was attached.
    bool m_observedAppSendsTextEvents = false;
    std::optional<fdn::TaskHandle<void>> m_refreshWorkItem;
    bool m_globalMouseMonitor = false;
    bool m_selectionMouseUpMonitor = false;
    std::unique_ptr<ShortcutsKit::ContextualKeyMonitor> m_escapeKeyMonitor;
    std::optional<fdn::UptimeInstant> m_lastGoodAnchorAt;
    const QList<std::chrono::milliseconds> m_settleRetryDelays{
        std::chrono::milliseconds(30), std::chrono::milliseconds(60), std::chrono::milliseconds(120)};

    std::optional<fdn::TaskHandle<void>> m_requestTask;
    std::shared_ptr<CancelReasonBox> m_requestCancelReason;
    int m_inFlightRequestCount = 0;
    QHash<SuggestionCacheKey, GrammarPolishKit::GrammarPolishSuggestion> m_suggestionCache;
    std::optional<QString> m_cachedSelectionText;
    std::optional<QString> m_failedPrefetchText;
    std::optional<fdn::TaskHandle<void>> m_prefetchDebounceWorkItem;
    std::optional<fdn::TaskHandle<void>> m_prefetchTask;
    std::optional<QString> m_prefetchedSelectionText;
    std::optional<QString> m_pendingPrefetchText;
    std::optional<SuggestionCacheKey> m_prefetchCacheKey;
    bool m_pendingImmediatePrefetch = false;

    QUuid m_currentPolishSessionId = QUuid::createUuid();
    GrammarPolishKit::GrammarPolishTrigger m_currentPolishTrigger = GrammarPolishKit::GrammarPolishTrigger::selection;
    GrammarPolishRailAnalyticsSample m_currentRailAnalyticsSample;
    std::optional<GrammarPolishKit::GrammarPolishUTF16Range> m_shownSelectionRange;
    std::optional<QString> m_shownSelectionText;
    std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> m_shownSelectionEditorIdentity;
    std::optional<GrammarPolishKit::GrammarPolishTrigger> m_shownSelectionTrigger;
    std::optional<PendingSuggestionImpression> m_pendingShownImpression;
    std::optional<fdn::TaskHandle<void>> m_suggestionShownSettleWorkItem;
    std::optional<fdn::TaskHandle<void>> m_copyConfirmationResetWorkItem;
    std::optional<fdn::TaskHandle<void>> m_customInstructionRefocusWorkItem;
    std::vector<QMetaObject::Connection> m_pointerConnections;
    std::optional<fdn::Subscription> m_workspaceActivationObserver;
    std::optional<fdn::Subscription> m_screenParametersObserver;

    // The paragraph under the pointer.
    bool m_ambientMouseMoveMonitor = false;
    QMetaObject::Connection m_pointerMoveConnection;
    std::optional<QPointF> m_latestAmbientScreenPoint;
    std::optional<QPointF> m_pendingAmbientScreenPoint;
    std::optional<fdn::TaskHandle<void>> m_ambientResolveWorkItem;
    int m_ambientResolutionContextGeneration = 0;
    QString m_ambientTraceSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int m_ambientTraceAttempt = 0;
    int m_activeAmbientTraceAttempt = 0;
    std::optional<QUuid> m_unresolvedAmbientRecoveryToken;
    std::optional<GrammarPolishTarget> m_ambientHandoffTarget;
    bool m_didPromoteAmbientTarget = false;
    bool m_isAmbientMorphArmed = false;
    bool m_isAmbientRailMotionAllowed = true;
    int m_ambientUnconfirmedReproofCount = 0;
    std::optional<fdn::UptimeInstant> m_lastAmbientSafetyReproofAt;
    std::optional<fdn::TaskHandle<void>> m_ambientLayoutRefreshWorkItem;
    std::optional<fdn::TaskHandle<void>> m_ambientMorphArmWorkItem;
    std::optional<fdn::TaskHandle<void>> m_hoverOpenWorkItem;
    std::optional<AccessibilityKit::AXElementRef> m_observedAmbientElement;
    std::optional<GrammarPolishRailAnalyticsSample> m_activeAmbientRailAnalyticsSample;
    std::optional<fdn::TaskHandle<void>> m_ambientRailShownDwellWorkItem;
    std::optional<GrammarPolishTarget> m_pendingAmbientRailShownTarget;
    std::optional<RailImpressionKey> m_pendingAmbientRailShownKey;
    QHash<RailImpressionKey, AmbientLedgerEntry> m_ambientAnalyticsLedger;
    QList<RailImpressionKey> m_shownAmbientRailKeyOrder;

    // The frontmost application's accessibility notifications.
    std::optional<qint32> m_observedPid;
    std::optional<qint32> m_observationReattachPid;
    int m_observationReattachAttempts = 0;
    std::optional<fdn::TaskHandle<void>> m_observationTask;
    std::optional<AccessibilityKit::AXNotificationInterestToken> m_interestToken;
    std::optional<AccessibilityKit::AXElementSubscriptionToken> m_ambientSubscriptionToken;
    quint64 m_ambientSubscriptionGeneration = 0;
    quint64 m_axValueValidationGeneration = 0;
};

} // namespace vorela::grammarpolish
