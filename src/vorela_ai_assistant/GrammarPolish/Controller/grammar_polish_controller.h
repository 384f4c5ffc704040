#pragma once
// The one object that runs grammar polish, coordinating its parts: the gates (signed-in user,
// remote flags, the user's switch, pause and permission), the selection's detection, the
// paragraph under the pointer, the card with its requests, the accept that writes the text
// back (verified), the disable menu, the funnel's session and the frontmost application's
// notifications. Every service comes in through the constructor. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_acceptance.h"
#include "GrammarPolish/Controller/grammar_polish_rail_tracker.h"
#include "GrammarPolish/Controller/grammar_polish_application_follower.h"
#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"
#include "GrammarPolish/Controller/grammar_polish_card_state.h"
#include "GrammarPolish/Controller/grammar_polish_desktop_input.h"
#include "GrammarPolish/Controller/grammar_polish_disable_controls.h"
#include "GrammarPolish/Controller/grammar_polish_funnel.h"
#include "GrammarPolish/Controller/grammar_polish_gates.h"
#include "GrammarPolish/Controller/grammar_polish_instruction_field.h"
#include "GrammarPolish/Controller/grammar_polish_keyboard_loan.h"
#include "GrammarPolish/Controller/grammar_polish_observability.h"
#include "GrammarPolish/Controller/grammar_polish_selection_detection.h"
#include "GrammarPolish/Controller/grammar_polish_suggestion_requests.h"
#include "GrammarPolish/Target/grammar_polish_target_resolver.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

#include "GrammarPolishKit/grammar_polish_card_lifecycle.h"

#include "Foundation/heap.h"
#include "Foundation/value.h"

#include <QDateTime>

namespace DictationFlow {
class PillToastPanel;
}
namespace Platform::Pointer {
class PointerMonitor;
}
namespace ShortcutsKit {
class ContextualKeyMonitor;
}

namespace vorela::grammarpolish {

// The card's sentence for a failed request.
QString requestErrorMessage(const std::exception* error);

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
    // The window that has the keyboard now, which gets it back from the card's instruction field
    // (X11's active window); none where the desktop gives it back by itself.
    std::function<WId()> keyboardHolderWindow;
    // Puts plain text on the clipboard.
    // Puts the text on the clipboard and reads it back: true when the clipboard holds it.
    std::function<QCoro::Task<bool>(QString)> copyToClipboard;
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
    // Once no panel has shown for a while they go; then the freed heap is handed back, and the
    // code they ran with it.
    std::function<void()> returnFreedHeap = fdn::returnFreedHeapAfterAQuietSpell;
};

class GrammarPolishController
{
public:
    using TargetSource = GrammarPolishTargetSource;

    explicit GrammarPolishController(GrammarPolishControllerServices services);
    ~GrammarPolishController();
    GrammarPolishController(const GrammarPolishController&) = delete;
    GrammarPolishController& operator=(const GrammarPolishController&) = delete;

    void start();
    void stop();

    // Detection.
    void scheduleRefresh() { m_detection.scheduleRefresh(); }
    void resolveAndApply(int settleAttempt, bool viaSafetyPoll)
    {
        m_detection.resolveAndApply(settleAttempt, viaSafetyPoll);
    }
    void handleEscapeKey();
    void handleGlobalMouseDown(QPointF point);
    void handleGlobalMouseUp();
    void handleGlobalScroll(QPointF point);

    // The card.
    void openCard(GrammarPolishKit::GrammarPolishEntryPoint entryPoint);
    void polishCurrentTarget(GrammarPolishMode mode, bool forceRefresh);
    void acceptSuggestion();
    // The card's controls.
    void chooseMode(GrammarPolishMode mode);
    void copySuggestion();
    void changeTranslationLanguage(GrammarPolishTranslationLanguage language);
    void takeMeasuredContentHeight(double height);
    void openCustomInstruction();
    void closeCustomInstruction();
    void submitCustomInstruction(const QString& instruction);
    // Puts the instruction field's caret back once the card changed size or content.
    void refocusCustomInstruction(int attempt) { m_instruction.refocus(attempt); }
    bool hasScheduledCustomInstructionRefocus() const { return m_instruction.hasScheduledRefocus(); }
    void dismiss(GrammarPolishKit::GrammarPolishDismissReason reason);
    void hideCard(std::optional<GrammarPolishKit::GrammarPolishDismissReason> reason, bool keepingTarget);

    // The parts, for the application's tests.
    GrammarPolishGates& gates() { return m_gates; }
    GrammarPolishSuggestionRequests& requests() { return m_requests; }
    const GrammarPolishFunnel& funnel() const { return m_funnel; }
    const GrammarPolishApplicationFollower& follower() const { return m_follower; }
    const GrammarPolishSelectionDetection& detection() const { return m_detection; }
    GrammarPolishRailTracker& rail() { return m_rail; }
    const GrammarPolishRailTracker& rail() const { return m_rail; }
    GrammarPolishOverlayPanels& panels() { return m_panels; }
    GrammarPolishDisableControls& disableControls() { return m_disable; }

    // State, for the application's tests and logs.
    bool isStarted() const { return m_gates.isStarted(); }
    bool isEnabled() const { return m_gates.isEnabled(); }
    bool isDetectionArmed() const { return m_detection.isArmed(); }
    bool hasGlobalInputMonitors() const { return m_input.followsPresses(); }
    bool isPopoverOpen() const { return m_card.isPopoverOpen; }
    bool isApplyingReplacement() const { return m_card.isApplyingReplacement; }
    const std::optional<GrammarPolishTarget>& currentTarget() const { return m_card.target; }
    std::optional<TargetSource> currentTargetSource() const { return m_card.source; }
    std::optional<GrammarPolishReplaceOutcome> lastReplaceOutcome() const { return m_accept.lastOutcome(); }
    bool hasPointerMoveMonitor() const { return m_rail.hasPointerMoveMonitor(); }
    int ambientTraceAttempt() const { return m_rail.traceAttempt(); }
    const std::optional<QPointF>& latestAmbientScreenPoint() const { return m_rail.latestScreenPoint(); }
    GrammarPolishOverlayViewModel& viewModel() { return m_panels.viewModel(); }
    GrammarPolishOverlayViewModel& handoffChevronViewModel() { return m_panels.handoffViewModel(); }
    bool hasMadePanel(GrammarPolishSurface surface) const { return m_panels.existing(surface) != nullptr; }
    // Made on first use.
    GrammarPolishPanel& panel() { return m_panels.panel(GrammarPolishSurface::card); }
    GrammarPolishPanel& chevronPanel() { return m_panels.panel(GrammarPolishSurface::chevron); }
    GrammarPolishPanel& handoffChevronPanel() { return m_panels.panel(GrammarPolishSurface::handoffChevron); }

private:
    GrammarPolishGates::Hooks gateHooks();
    GrammarPolishSuggestionRequests::Hooks requestHooks();
    GrammarPolishFunnel::Hooks funnelHooks();
    GrammarPolishApplicationFollower::Hooks followerHooks();
    GrammarPolishSelectionDetection::Hooks detectionHooks();
    GrammarPolishRailTracker::Hooks railHooks();
    GrammarPolishDisableControls::Hooks disableHooks();
    GrammarPolishAcceptance::Hooks acceptHooks();
    GrammarPolishDesktopInput::Hooks inputHooks();

    // Escape while the card shows; what the card's taking the keyboard lends.
    void followCard(GrammarPolishPanel& card);
    void handleEnabledChange(bool enabled);
    void handleAccessChange(bool granted);
    QString currentHostAppPlatform() const;
    void armDetection();
    void tearDownDetection();
    // The 1.5 s poll runs only while it finds what no event would tell: in another application in
    // front not seen to send text or selection events, or under a rail.
    bool needsSafetyPoll() const;
    bool isSuppressedBySettleWindow(const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event) const;
    void applyLifecycleEvent(const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event);
    // Our own process in front while the card's panel has the keyboard, or no window of ours has it.
    bool isCardsOwnActivation(std::optional<qint32> processIdentifier) const;
    void handleApplicationActivated(std::optional<qint32> processIdentifier);
    void handleObservedEvent(AccessibilityKit::AXNotificationKind kind,
                             const std::optional<AccessibilityKit::AXEmitterIdentity>& emitter);
    void applyValueValidationOutcome(AccessibilityKit::AXValueSnapshotOutcome outcome,
                                     const GrammarPolishTarget& validatedTarget);
    void setCurrentTarget(std::optional<GrammarPolishTarget> target);
    void wireCallbacks();
    void handleMissingSelectionTarget(bool viaSafetyPoll);
    void showChevron(const GrammarPolishTarget& target, const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void showBlockedCard(const QString& message, const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void reportBlockedRequest(const GrammarPolishTarget& target, GrammarPolishMode mode,
                              GrammarPolishKit::GrammarPolishBlockReason reason);
    void runPolish(GrammarPolishMode mode, const QString& text, const QString& contextBefore,
                   const QString& contextAfter, std::optional<QString> currentSuggestion,
                   std::optional<QString> customInstruction, bool forceRefresh);
    void cancelRequest(const GrammarPolishKit::GrammarPolishCancelReason& reason) { m_requests.cancel(reason); }
    void showSuggestion(const GrammarPolishKit::GrammarPolishSuggestion& suggestion, GrammarPolishMode mode);
    void showRequestError(const std::exception* error);
    void afterCardContentChanged();
    void restoreCustomInstruction(const QString& instruction);
    QString displayedText(const QString& suggestion) const;
    QString modeHeader(GrammarPolishMode mode) const;
    void repositionCard();
    QRectF cardFrame(const GrammarPolishKit::GrammarPolishAnchor& anchor) const { return m_panels.frame(true, anchor); }

    GrammarPolishControllerServices m_services;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    GrammarPolishCardState m_card;
    GrammarPolishKeyboardLoan m_loan;
    // The parts, each made with what it uses; a later one may hold an earlier one.
    GrammarPolishOverlayPanels m_panels;
    GrammarPolishGates m_gates;
    GrammarPolishSuggestionRequests m_requests;
    GrammarPolishFunnel m_funnel;
    GrammarPolishApplicationFollower m_follower;
    GrammarPolishSelectionDetection m_detection;
    GrammarPolishRailTracker m_rail;
    GrammarPolishDisableControls m_disable;
    GrammarPolishInstructionField m_instruction;
    GrammarPolishAcceptance m_accept;
    GrammarPolishDesktopInput m_input;

    std::optional<fdn::TaskHandle<void>> m_copyConfirmationResetWorkItem;
    std::optional<fdn::TaskHandle<void>> m_copyTask;
    std::optional<fdn::Subscription> m_workspaceActivationObserver;
    std::optional<fdn::Subscription> m_screenParametersObserver;
    // Callbacks and tasks hold this weakly: they find it gone after release.
    GrammarPolishLifeline<GrammarPolishController> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
