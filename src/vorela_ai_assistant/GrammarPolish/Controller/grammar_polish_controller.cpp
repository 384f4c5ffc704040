#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "DictationFlow/pill_toast_panel.h"
#include "Platform/Pointer/pointer_monitor.h"

#include "Foundation/raw_value.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using AccessibilityKit::AXNotificationKind;
using AccessibilityKit::AXValueSnapshotOutcome;
using GrammarPolishKit::GrammarPolishCancelReason;
using GrammarPolishKit::GrammarPolishDismissReason;
using Surface = GrammarPolishSurface;
namespace GrammarPolishCardLifecycle = GrammarPolishKit::GrammarPolishCardLifecycle;

namespace {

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

// Whether an application other than `processIdentifier`'s is in front; our own panels in front
// are the card's doing.
bool isBehindTheFront(const std::function<std::optional<GrammarPolishFrontmostApplicationSnapshot>()>& frontmost,
                      qint32 processIdentifier, const fdn::Logger& logger)
{
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> front = frontmost ? frontmost() : std::nullopt;
    const bool behind = front && front->processIdentifier != 0 && front->processIdentifier != processIdentifier
        && front->processIdentifier != QCoreApplication::applicationPid();
    if (behind)
        logger.debug(QStringLiteral("Grammar polish chevron withheld: process %1's selection is behind process %2")
                         .arg(processIdentifier)
                         .arg(front->processIdentifier));
    return behind;
}

// Whether another application's coming to the front (`processIdentifier`'s) takes the chevron
// shown with it.
bool goesBehind(const GrammarPolishCardState& card, qint32 processIdentifier, const fdn::Logger& logger)
{
    if (!card.target || card.isPopoverOpen || card.isApplyingReplacement
        || processIdentifier == QCoreApplication::applicationPid())
        return false;
    logger.debug(QStringLiteral("Grammar polish chevron hidden: process %1 came in front of process %2")
                     .arg(processIdentifier)
                     .arg(card.target->element.pid));
    return true;
}

} // namespace

GrammarPolishController::GrammarPolishController(GrammarPolishControllerServices services)
    : m_services(std::move(services))
    , m_panels(m_services.overlay, m_services.screens, [this](GrammarPolishPanel& card) { followCard(card); },
               {m_services.clock, std::chrono::seconds(20), m_services.returnFreedHeap})
    , m_gates({m_services.analytics, m_services.accessGranted, m_services.trustUpdates, m_services.requestAccess,
               m_services.polishEnabledValues, m_services.polishPausedUntilValues, m_services.showOnHoverValues,
               m_services.setPolishEnabledSetting, m_services.setPolishPausedUntilSetting, m_services.makeRemoteGate,
               m_services.isPrefetchRemoteEnabled, m_services.makeAuthGate, m_services.clock},
              gateHooks())
    , m_requests(
          {m_services.provider, m_services.observability, m_services.analytics, m_services.pointer, m_services.clock},
          requestHooks())
    , m_funnel({m_services.observability, m_services.analytics, m_services.railAnalyticsSampleProvider,
                m_services.getHasShownPolishBefore, m_services.setHasShownPolishBefore, m_services.clock},
               funnelHooks())
    , m_follower({m_services.observation, m_services.manualAccessibilityEnabler, m_services.ownBundleIdentifier,
                  m_services.clock},
                 followerHooks())
    , m_detection({m_services.targetResolver, m_services.accessGranted, m_services.clock}, detectionHooks())
    , m_rail({m_services.targetResolver, m_services.frontmostApplication, m_services.pointer, m_services.accessGranted,
              m_services.reduceMotion, m_services.clock},
             railHooks(), {m_card, m_panels, m_funnel, m_requests, m_follower, m_gates})
    , m_disable({m_services.observability, m_services.analytics, m_services.makeDisabledToastPanel,
                 m_services.showGrammarPolishPage, m_services.clock},
                disableHooks(), m_panels, m_gates)
    , m_instruction(m_panels, m_services.clock, m_services.keyboardHolderWindow)
    , m_accept({m_services.targetResolver, m_services.observability, m_services.analytics, m_services.clock,
                m_services.acceptDelay},
               acceptHooks(), {m_card, m_panels, m_requests, m_funnel})
    , m_input({m_services.pointer, m_services.makeEscapeMonitor, m_services.clock}, inputHooks())
{
    wireCallbacks();
    m_panels.setPressed([this] { m_loan.noteOwnInput(); });
}

void GrammarPolishController::followCard(GrammarPolishPanel& card)
{
    m_input.followCard(card);
    QObject::connect(&card, &GrammarPolishPanel::keyboardTaken, &card, [this] { m_loan.noteOwnInput(); });
}

GrammarPolishController::~GrammarPolishController()
{
    m_lifeline.release();
}

// What each part asks of the others, through the controller.

GrammarPolishGates::Hooks GrammarPolishController::gateHooks()
{
    return {[this](bool enabled) { handleEnabledChange(enabled); },
            [this] {
        m_funnel.clearPendingShownImpression();
        m_funnel.clearShownSelection();
        m_requests.forgetSuggestions();
            },
            [this](GrammarPolishDismissReason reason) { m_rail.refreshAvailability(reason); },
            [this] { m_requests.resetPrefetch(); }, [this](bool granted) { handleAccessChange(granted); }};
}

GrammarPolishSuggestionRequests::Hooks GrammarPolishController::requestHooks()
{
    return {[this] { return currentHostAppPlatform(); },
            [this](const QString& suggestion) { return displayedText(suggestion); },
            [this] { return m_panels.viewModel().selectedTranslationLanguage(); },
            [this] { return m_gates.allowsPrefetch(); },
            [this]() -> std::optional<QString> {
                return m_card.target ? std::optional<QString>(m_card.target->text) : std::nullopt;
            },
            [this](const GrammarPolishTarget& target) { return m_funnel.analyticsSessionId(target, m_card.trigger()); },
            [this](const GrammarPolishKit::GrammarPolishSuggestion& suggestion, GrammarPolishMode mode) {
        showSuggestion(suggestion, mode);
            },
            [this](const std::exception* error) { showRequestError(error); }};
}

GrammarPolishFunnel::Hooks GrammarPolishController::funnelHooks()
{
    return {[this] { return currentHostAppPlatform(); },
            [this] { return m_services.pointer && m_services.pointer->isPrimaryPressed(); },
            [this] { return m_rail.visibleRail(); }};
}

GrammarPolishApplicationFollower::Hooks GrammarPolishController::followerHooks()
{
    return {[this] { m_detection.resumeSafetyPollIfNeeded(); },
            [this](AXNotificationKind kind, const std::optional<AccessibilityKit::AXEmitterIdentity>& emitter) {
        handleObservedEvent(kind, emitter);
            },
            [this]() -> std::optional<AccessibilityKit::AXElementRef> {
                if (m_card.showsParagraph() && m_card.target)
                    return m_card.target->element;
                return std::nullopt;
            },
            [this](AXValueSnapshotOutcome outcome, const GrammarPolishTarget& target) {
        applyValueValidationOutcome(outcome, target);
    }};
}

GrammarPolishSelectionDetection::Hooks GrammarPolishController::detectionHooks()
{
    return {[this] { return m_gates.isEnabled() && !m_card.isPopoverOpen && !m_card.isApplyingReplacement; },
            [this] { return needsSafetyPoll(); },
            [this]() -> const std::optional<GrammarPolishTarget>& { return m_card.target; },
            [this] { return m_card.showsParagraph(); },
            [this] { hideCard(m_card.pendingDismissReason, false); },
            [this](bool viaSafetyPoll) { handleMissingSelectionTarget(viaSafetyPoll); },
            [this] { m_rail.noteSelectionFound(); },
            [this](const GrammarPolishTarget& target, const GrammarPolishKit::GrammarPolishAnchor& anchor) {
        // A selection left standing in a window behind the one in front (the bus still answers
        // for it) is no selection the user can polish there.
        if (isBehindTheFront(m_services.frontmostApplication, target.element.pid, m_logger)) {
            handleMissingSelectionTarget(false);
            return;
        }
        showChevron(target, anchor);
            },
            [this] { return m_follower.followsByPolling(); },
            [this] { m_follower.rereadFocus(); }};
}

GrammarPolishRailTracker::Hooks GrammarPolishController::railHooks()
{
    return {[this](std::optional<GrammarPolishTarget> target) { setCurrentTarget(std::move(target)); },
            [this](std::optional<GrammarPolishDismissReason> reason, bool keepingTarget) {
        hideCard(reason, keepingTarget);
            },
            [this](GrammarPolishKit::GrammarPolishEntryPoint entryPoint) { openCard(entryPoint); },
            [this](const QString& instruction) { restoreCustomInstruction(instruction); },
            [this] { m_detection.resumeSafetyPollIfNeeded(); },
            [this] { return m_detection.isArmed(); }};
}

GrammarPolishDisableControls::Hooks GrammarPolishController::disableHooks()
{
    return {[this] { return currentHostAppPlatform(); }, [this] { return m_funnel.sessionId(); },
            [this] { hideCard(m_card.pendingDismissReason, false); }};
}

GrammarPolishAcceptance::Hooks GrammarPolishController::acceptHooks()
{
    return {[this] { return currentHostAppPlatform(); },
            [this](const QString& suggestion) { return displayedText(suggestion); },
            [this] { hideCard(m_card.pendingDismissReason, false); }};
}

GrammarPolishDesktopInput::Hooks GrammarPolishController::inputHooks()
{
    return {[this](QPointF point) { handleGlobalMouseDown(point); },
            [this](QPointF point) { handleGlobalScroll(point); }, [this] { handleGlobalMouseUp(); },
            [this] { handleEscapeKey(); }, [this] { return m_gates.isEnabled(); }};
}

void GrammarPolishController::wireCallbacks()
{
    const std::weak_ptr<GrammarPolishController*> weak = m_lifeline.weak();
    // Each call finds the controller, or nothing, when the view calls back.
    auto bind = [weak](auto call) {
        return [weak, call](auto... arguments) {
            if (const auto self = weak.lock())
                call(**self, arguments...);
        };
    };
    using VM = GrammarPolishOverlayViewModel::Callbacks;
    using C = GrammarPolishController;
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.assign(&VM::onChevronTapped, std::function<void()>(bind([](C& c) { c.m_rail.chevronTapped(); })));
    model.assign(&VM::onChevronHoverChanged,
                 std::function<void(bool)>(bind([](C& c, bool hovering) { c.m_rail.chevronHoverChanged(hovering); })));
    GrammarPolishOverlayViewModel& handoff = m_panels.handoffViewModel();
    handoff.assign(&VM::onChevronTapped, std::function<void()>(bind([](C& c) { c.m_rail.handoffChevronTapped(); })));
    handoff.assign(&VM::onChevronHoverChanged, std::function<void(bool)>(bind([](C& c, bool hovering) {
        c.m_rail.handoffChevronHoverChanged(hovering);
    })));
    model.assign(&VM::onModeTapped, std::function<void(GrammarPolishMode)>(bind([](C& c, GrammarPolishMode mode) {
        c.chooseMode(mode);
    })));
    model.assign(&VM::onCopyTapped, std::function<void()>(bind([](C& c) { c.copySuggestion(); })));
    model.assign(&VM::onTranslationLanguageChanged,
                 std::function<void(GrammarPolishTranslationLanguage)>(bind(
                     [](C& c, GrammarPolishTranslationLanguage language) { c.changeTranslationLanguage(language); })));
    model.assign(&VM::onRegenerateTapped, std::function<void()>(bind([](C& c) {
        c.polishCurrentTarget(c.m_panels.viewModel().selectedMode(), true);
    })));
    model.assign(&VM::onContentHeightMeasured,
                 std::function<void(double)>(bind([](C& c, double height) { c.takeMeasuredContentHeight(height); })));
    model.assign(&VM::onHeaderHeightChanged, std::function<void()>(bind([](C& c) {
        if (c.m_card.isPopoverOpen)
            c.afterCardContentChanged();
    })));
    model.assign(&VM::onReviseTapped, std::function<void()>(bind([](C& c) { c.openCustomInstruction(); })));
    model.assign(&VM::onCustomInstructionClosed, std::function<void()>(bind([](C& c) { c.closeCustomInstruction(); })));
    model.assign(&VM::onCustomInstructionSubmitted,
                 std::function<void(const QString&)>(
                     bind([](C& c, const QString& instruction) { c.submitCustomInstruction(instruction); })));
    model.assign(&VM::onCustomInstructionFocusGained,
                 std::function<void()>(bind([](C& c) { c.refocusCustomInstruction(0); })));
    model.assign(&VM::onAcceptTapped, std::function<void()>(bind([](C& c) { c.acceptSuggestion(); })));
    model.assign(&VM::onDismissTapped,
                 std::function<void()>(bind([](C& c) { c.dismiss(GrammarPolishDismissReason::xButton); })));
    model.assign(&VM::onPowerButtonTapped, std::function<void()>(bind([](C& c) {
        if (c.m_disable.isMenuOpen())
            c.m_disable.closeMenu();
        else
            c.m_disable.showMenu();
    })));
    model.assign(&VM::onLogoTapped, std::function<void()>([show = m_services.showGrammarPolishPage] {
        if (show)
            show();
    }));
    model.assign(&VM::onDisableSelected,
                 std::function<void(GrammarPolishDisableKind)>(
                     bind([](C& c, GrammarPolishDisableKind kind) { c.m_disable.select(kind); })));
    model.assign(&VM::onDisableMenuCancel, std::function<void()>(bind([](C& c) { c.m_disable.closeMenu(); })));
}

void GrammarPolishController::setCurrentTarget(std::optional<GrammarPolishTarget> target)
{
    const bool same = (!m_card.target && !target)
        || (m_card.target && target && m_card.target->element.isSameElement(target->element)
            && m_card.target->fullText == target->fullText);
    m_card.target = std::move(target);
    // A value check still answering for the previous target is dropped.
    if (!same) {
        m_follower.dropValueChecks();
        m_loan.reset();
    }
}

// Start and stop.

void GrammarPolishController::start()
{
    m_gates.start();
}

void GrammarPolishController::stop()
{
    m_gates.stop();
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::teardown));
    m_disable.hideToast();
    m_disable.closeMenu();
    m_requests.resetPrefetch();
    m_funnel.clearPendingShownImpression();
    tearDownDetection();
    m_input.stopPresses();
    // Only those made: a first panel makes the overlay's QML engine, which waits for a loader
    // thread that may never start (out of processes), and the program's end with it.
    for (const GrammarPolishSurface surface :
         {GrammarPolishSurface::card, GrammarPolishSurface::chevron, GrammarPolishSurface::handoffChevron})
        m_panels.hide(surface);
}

// The gates' changes.

void GrammarPolishController::handleEnabledChange(bool enabled)
{
    if (!enabled) {
        hideCard(m_card.pendingDismissReason, false);
        tearDownDetection();
        m_input.stopPresses();
        return;
    }
    m_input.followPresses();
    armDetection();
}

void GrammarPolishController::handleAccessChange(bool granted)
{
    if (!granted)
        hideCard(m_card.pendingDismissReason, false);
    tearDownDetection();
    if (granted)
        armDetection();
}

QString GrammarPolishController::currentHostAppPlatform() const
{
    std::optional<QString> bundle;
    if (m_card.target) {
        if (m_services.bundleIdentifierOf)
            bundle = m_services.bundleIdentifierOf(m_card.target->element.pid);
    } else if (m_services.frontmostApplication) {
        if (const auto front = m_services.frontmostApplication())
            bundle = front->bundleIdentifier;
    }
    return AccessibilityKit::rawValue(AccessibilityKit::AXAppFamilyRegistry::family(bundle));
}

// The desktop's pointer and keyboard.

// It closes the disable menu, then the card.
void GrammarPolishController::handleEscapeKey()
{
    if (m_disable.isMenuOpen()) {
        m_disable.closeMenu();
        return;
    }
    if (!m_gates.isEnabled() || !m_panels.isShowing(Surface::card) || m_card.isApplyingReplacement)
        return;
    if (m_card.target)
        m_rail.suppressHoverOpen(*m_card.target);
    m_logger.info(QStringLiteral("Grammar polish card closed by the Escape key"));
    dismiss(GrammarPolishDismissReason::escKey);
}

void GrammarPolishController::handleGlobalMouseDown(QPointF point)
{
    if (m_disable.isMenuOpen() && !m_panels.holds(Surface::disableMenu, point) && !m_panels.holds(Surface::card, point))
        m_disable.closeMenu();
    if (!m_card.isPopoverOpen)
        return;
    if (m_panels.visiblyHolds(Surface::card, point) || m_panels.visiblyHolds(Surface::chevron, point)
        || m_panels.visiblyHolds(Surface::handoffChevron, point)
        || (m_disable.isMenuOpen() && m_panels.holds(Surface::disableMenu, point)))
        return;
    dismiss(GrammarPolishDismissReason::outsideClick);
}

void GrammarPolishController::handleGlobalScroll(QPointF point)
{
    m_rail.invalidate();
    if (m_card.showsParagraph() && !m_card.isPopoverOpen) {
        hideCard(m_card.pendingDismissReason, false);
        return;
    }
    const bool inside = m_panels.visiblyHolds(Surface::card, point) || m_panels.visiblyHolds(Surface::chevron, point)
        || m_panels.visiblyHolds(Surface::handoffChevron, point);
    applyLifecycleEvent(GrammarPolishCardLifecycle::Event::scrolled(inside));
}

void GrammarPolishController::handleGlobalMouseUp()
{
    m_funnel.rearmShownImpressionSettle();
    m_requests.armImmediatePrefetch();
    m_detection.noteRelease();
    scheduleRefresh();
}

// Detection.

void GrammarPolishController::armDetection()
{
    const std::weak_ptr<GrammarPolishController*> weak = m_lifeline.weak();
    if (!m_workspaceActivationObserver && m_services.observeApplicationActivation)
        m_workspaceActivationObserver = m_services.observeApplicationActivation([weak](std::optional<qint32> pid) {
            if (const auto self = weak.lock()) {
                // No application came: the card took the keys.
                if ((**self).isCardsOwnActivation(pid))
                    return;
                (**self).handleApplicationActivated(pid);
                if ((**self).m_services.frontmostApplication)
                    (**self).m_follower.follow((**self).m_services.frontmostApplication());
                (**self).scheduleRefresh();
            }
        });
    if (!m_screenParametersObserver && m_services.observeScreenLayout)
        m_screenParametersObserver = m_services.observeScreenLayout([weak] {
            if (const auto self = weak.lock()) {
                (**self).applyLifecycleEvent(GrammarPolishCardLifecycle::Event::screenLayoutChanged());
                (**self).scheduleRefresh();
            }
        });
    m_input.followReleases();
    m_rail.followPointerIfAllowed();
    if (m_services.frontmostApplication)
        m_follower.follow(m_services.frontmostApplication());
    m_detection.arm();
}

bool GrammarPolishController::needsSafetyPoll() const
{
    // The rail's re-proof asks the pointer's paragraph again, which no event tells. Otherwise, with
    // no other application in front there is no selection to find (one coming to the front is
    // announced), and the application's text and selection events tell of every change the poll
    // would find, from the moment they are subscribed.
    if (m_card.showsParagraph() || !m_follower.isAvailable())
        return true;
    return m_follower.observedPid() && !m_follower.tellsOfChanges();
}

void GrammarPolishController::tearDownDetection()
{
    m_detection.tearDown();
    m_funnel.resetRailAnalytics();
    m_rail.cancelAmbientLayoutRefresh();
    m_follower.detach();
    m_workspaceActivationObserver.reset();
    m_screenParametersObserver.reset();
    m_input.stopReleases();
    m_rail.stopTracking();
}

void GrammarPolishController::handleMissingSelectionTarget(bool viaSafetyPoll)
{
    if (m_card.showsParagraph()) {
        if (viaSafetyPoll && m_rail.isSafetyReproofDue(m_services.clock->uptimeNow()))
            m_rail.runSafetyReproof();
        return;
    }
    m_rail.selectionGone();
    m_detection.resetStabilizer();
    // While a recovery is pending the chevron stays. With nothing shown there is nothing to hide,
    // and a hide would make the hover answer in flight stale: a pointer resting through a safety
    // poll would never get its rail.
    const bool showsSomething = !m_card.showsNothing() || m_card.isPopoverOpen || m_panels.isShowing(Surface::card)
        || m_panels.isShowing(Surface::chevron) || m_panels.isShowing(Surface::handoffChevron);
    if (!m_rail.hasPendingRecovery() && showsSomething)
        hideCard(m_card.pendingDismissReason, false);
}

void GrammarPolishController::showChevron(const GrammarPolishTarget& target,
                                          const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    if (m_card.showsParagraph())
        m_follower.observeElement(std::nullopt);
    setCurrentTarget(target);
    m_card.source = TargetSource::selection;
    m_rail.selectionShown(target);
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setChevronHeight(anchor.chevronHeight());
    model.setRailHeight(anchor.chevronHeight());
    model.setAnimatesChevronMorph(false);
    model.setChevronMorphProgress(1);
    model.setPresentation(GrammarPolishPresentation::chevron);
    m_panels.orderFront(chevronPanel(), m_panels.frame(false, anchor));
    m_requests.schedulePrefetch(target, m_requests.takeImmediatePrefetch());
    m_funnel.notePendingShownImpression(target, m_card.trigger());
}

// The card's lifecycle.

bool GrammarPolishController::isSuppressedBySettleWindow(const GrammarPolishCardLifecycle::Event& event) const
{
    using Kind = GrammarPolishCardLifecycle::Event::Kind;
    return m_card.isPopoverOpen && !m_card.isApplyingReplacement && m_panels.viewModel().isCustomInstructionVisible()
        && (event.kind() == Kind::windowChanged || event.kind() == Kind::targetAppDeactivated)
        && m_instruction.isSettling();
}

void GrammarPolishController::applyLifecycleEvent(const GrammarPolishCardLifecycle::Event& event)
{
    if (isSuppressedBySettleWindow(event)) {
        m_logger.warning(QStringLiteral("Lifecycle suppressed event=") + event.description()
                         + QStringLiteral(" reason=customInstructionSettleWindow msSinceSettleArmed=")
                         + QString::number(m_instruction.settleAge()->count()));
        return;
    }
    if (GrammarPolishCardLifecycle::action(event, m_card.isPopoverOpen, m_card.isApplyingReplacement)
        == GrammarPolishCardLifecycle::Action::keep)
        return;
    m_card.pendingDismissReason = event.dismissReason();
    m_logger.debug(QStringLiteral("Open card dismissed by lifecycle event=") + event.description());
    hideCard(m_card.pendingDismissReason, false);
}

bool GrammarPolishController::isCardsOwnActivation(std::optional<qint32> processIdentifier) const
{
    if (!m_card.isPopoverOpen || processIdentifier != QCoreApplication::applicationPid())
        return false;
    // Which of our windows has the keyboard, as the desktop told Qt: a panel, or none once the
    // keys went back before the activation was told; one of our ordinary windows is the user's.
    const QWindow* focus = QGuiApplication::focusWindow();
    return !focus
        || std::ranges::any_of(std::initializer_list<Surface>{Surface::card, Surface::chevron, Surface::handoffChevron,
                                                              Surface::disableMenu},
                               [&](Surface surface) { return m_panels.existing(surface) == focus; });
}

void GrammarPolishController::handleApplicationActivated(std::optional<qint32> processIdentifier)
{
    // The target's own application coming to the front is no event.
    if (!processIdentifier || (m_card.target && m_card.target->element.pid == *processIdentifier))
        return;
    // A chevron belongs to the window in front: one whose window went behind goes with it.
    if (goesBehind(m_card, *processIdentifier, m_logger))
        hideCard(m_card.pendingDismissReason, false);
    applyLifecycleEvent(GrammarPolishCardLifecycle::Event::targetAppDeactivated());
}

// The frontmost application's notifications: window and layout changes, the target field
// destroyed or its value changed (checked against the text the card was built from).
void GrammarPolishController::handleObservedEvent(AXNotificationKind kind,
                                                  const std::optional<AccessibilityKit::AXEmitterIdentity>& emitter)
{
    using Kind = AXNotificationKind;
    const bool fromTarget = m_card.target && emitter && emitter->pid == m_card.target->element.pid;
    if (fromTarget)
        m_loan.noteTargetKeyboard(kind, m_panels.holdsPointer());
    // The card's own doings, told back by the target's application.
    const bool loansOwn = fromTarget && m_card.isPopoverOpen
        && m_loan.isLoansOwn(kind, emitter->element == m_card.target->element.element);
    bool recoveryDue = false;
    if (isWindowOrLayout(kind)) {
        m_rail.invalidate();
        recoveryDue = m_rail.wantsRecovery();
    }
    if (kind == Kind::valueChanged)
        m_detection.noteValueChanged();
    if (kind == Kind::focusedUIElementChanged)
        m_detection.noteFocusChanged();
    const bool matches = m_card.target
        && (!emitter
            || (emitter->pid == m_card.target->element.pid && emitter->element == m_card.target->element.element));
    const bool validate = kind == Kind::valueChanged && matches && !m_card.isApplyingReplacement
        && (m_card.showsParagraph() || m_card.isPopoverOpen);
    bool resetAnalytics = false;
    if (kind == Kind::focusedWindowChanged || kind == Kind::mainWindowChanged)
        resetAnalytics = !loansOwn && !isSuppressedBySettleWindow(GrammarPolishCardLifecycle::Event::windowChanged());
    else if (kind == Kind::uiElementDestroyed && matches)
        resetAnalytics = !isSuppressedBySettleWindow(GrammarPolishCardLifecycle::Event::focusedElementDestroyed());

    const bool railOnly = m_card.showsParagraph() && !m_card.isApplyingReplacement && !m_card.isPopoverOpen;
    bool sentWindowChanged = false;
    if (railOnly) {
        switch (kind.value()) {
        case Kind::focusedUIElementChanged:
            m_rail.scheduleAmbientLayoutRefresh(false);
            applyLifecycleEvent(GrammarPolishCardLifecycle::Event::windowChanged());
            sentWindowChanged = true;
            break;
        case Kind::focusedWindowChanged:
        case Kind::windowMoved:
        case Kind::windowResized:
        case Kind::mainWindowChanged:
            hideCard(m_card.pendingDismissReason, false);
            break;
        case Kind::uiElementDestroyed:
            if (matches)
                hideCard(m_card.pendingDismissReason, false);
            break;
        case Kind::layoutChanged:
            m_rail.scheduleAmbientLayoutRefresh(false);
            break;
        default:
            break;
        }
    }
    switch (kind.value()) {
    case Kind::windowMoved:
    case Kind::windowResized:
        // The instruction field takes the keys, which sends the target's window to the
        // background, and again gives them back: its toolkit lays it out anew each time (GTK
        // reports its widgets' bounds on every frame of the change), on a busy machine for longer
        // than the grace window. Focus changes still tell of the user going back to it.
        if (m_card.isPopoverOpen && m_panels.viewModel().isCustomInstructionVisible())
            break;
        [[fallthrough]];
    case Kind::focusedUIElementChanged:
    case Kind::focusedWindowChanged:
    case Kind::mainWindowChanged:
        if (!sentWindowChanged && !loansOwn)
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
        m_funnel.resetRailAnalytics();
    if (validate && m_card.target)
        m_follower.checkValue(*m_card.target);
    if (recoveryDue)
        m_rail.scheduleAmbientLayoutRefresh(true);
    scheduleRefresh();
}

void GrammarPolishController::applyValueValidationOutcome(AXValueSnapshotOutcome outcome,
                                                          const GrammarPolishTarget& validatedTarget)
{
    if (!m_card.target || !m_card.target->element.isSameElement(validatedTarget.element)
        || m_card.target->fullText != validatedTarget.fullText)
        return;
    if (m_card.isPopoverOpen) {
        if (!m_card.isApplyingReplacement)
            applyLifecycleEvent(
                GrammarPolishCardLifecycle::Event::fieldValueChanged(outcome == AXValueSnapshotOutcome::unchanged));
        return;
    }
    if (m_card.showsParagraph()
        && (outcome == AXValueSnapshotOutcome::changed || outcome == AXValueSnapshotOutcome::unreadable))
        hideCard(m_card.pendingDismissReason, false);
}

} // namespace vorela::grammarpolish
