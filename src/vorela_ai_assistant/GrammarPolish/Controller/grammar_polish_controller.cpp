#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"
#include "MainShellPages/grammar_polish_remote_gate.h"

#include "DictationFlow/pill_toast_panel.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"
#include "Platform/Pointer/pointer_monitor.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/errors.h"
#include "Foundation/raw_value.h"

#include <QQuickItem>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishCancelReason;
using GrammarPolishKit::GrammarPolishDismissReason;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString kindText(GrammarPolishDisableKind kind)
{
    return kind == GrammarPolishDisableKind::pausedHour ? QStringLiteral("pause_1h") : QStringLiteral("all_sessions");
}

GrammarPolishKit::GrammarPolishDisableType disableTypeOf(GrammarPolishDisableKind kind)
{
    return kind == GrammarPolishDisableKind::pausedHour ? GrammarPolishKit::GrammarPolishDisableType::pauseHour
                                                        : GrammarPolishKit::GrammarPolishDisableType::turnOff;
}

} // namespace

quint64 GrammarPolishFingerprint::fnv1a(const QString& text)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

GrammarPolishRailAnalyticsSample railAnalyticsSample(const QString& identity)
{
    if (identity.isEmpty())
        return {false, 1000};
    return {GrammarPolishFingerprint::fnv1a(identity) % 10000 < 1000, 1000};
}

QString lengthBucket(const QString& text)
{
    const qsizetype n = text.size();
    if (n <= 49)
        return QStringLiteral("0-49");
    if (n <= 199)
        return QStringLiteral("50-199");
    if (n <= 499)
        return QStringLiteral("200-499");
    if (n < 2000)
        return QStringLiteral("500-1999");
    return QStringLiteral("2000+");
}

GrammarPolishController::GrammarPolishController(GrammarPolishControllerServices services)
    : m_services(std::move(services))
    , m_self(std::make_shared<GrammarPolishController*>(this))
    , m_polishPausedUntil(GrammarPolishKit::GrammarPolishSnooze::notPausedDate())
{
    m_viewModel = m_services.overlay->makeViewModel();
    m_handoffChevronViewModel = m_services.overlay->makeViewModel();
    wireCallbacks();
}

GrammarPolishController::~GrammarPolishController()
{
    m_self.reset();
    for (const QMetaObject::Connection& connection : m_pointerConnections)
        QObject::disconnect(connection);
    QObject::disconnect(m_pointerMoveConnection);
}

void GrammarPolishController::wireCallbacks()
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    auto bind = [weak](auto method) {
        return [weak, method](auto... arguments) {
            if (const auto self = weak.lock())
                ((**self).*method)(arguments...);
        };
    };
    using VM = GrammarPolishOverlayViewModel::Callbacks;
    GrammarPolishOverlayViewModel& model = *m_viewModel;
    model.assign(&VM::onChevronTapped, std::function<void()>(bind(&GrammarPolishController::chevronTapped)));
    model.assign(&VM::onChevronHoverChanged, std::function<void(bool)>([weak](bool hovering) {
        if (const auto self = weak.lock())
            (**self).chevronHoverChanged(hovering);
    }));
    m_handoffChevronViewModel->assign(&VM::onChevronTapped,
                                      std::function<void()>(bind(&GrammarPolishController::handoffChevronTapped)));
    m_handoffChevronViewModel->assign(&VM::onChevronHoverChanged, std::function<void(bool)>([weak](bool hovering) {
        if (const auto self = weak.lock())
            (**self).handoffChevronHoverChanged(hovering);
    }));
    model.assign(&VM::onModeTapped, std::function<void(GrammarPolishMode)>([weak](GrammarPolishMode mode) {
        if (const auto self = weak.lock())
            (**self).chooseMode(mode);
    }));
    model.assign(&VM::onCopyTapped, std::function<void()>(bind(&GrammarPolishController::copySuggestion)));
    model.assign(
        &VM::onTranslationLanguageChanged,
        std::function<void(GrammarPolishTranslationLanguage)>([weak](GrammarPolishTranslationLanguage language) {
            if (const auto self = weak.lock())
                (**self).changeTranslationLanguage(language);
        }));
    model.assign(&VM::onRegenerateTapped, std::function<void()>([weak] {
        if (const auto self = weak.lock())
            (**self).polishCurrentTarget((**self).m_viewModel->selectedMode(), true);
    }));
    model.assign(&VM::onContentHeightMeasured, std::function<void(double)>([weak](double height) {
        if (const auto self = weak.lock())
            (**self).takeMeasuredContentHeight(height);
    }));
    model.assign(&VM::onReviseTapped, std::function<void()>(bind(&GrammarPolishController::openCustomInstruction)));
    model.assign(&VM::onCustomInstructionClosed,
                 std::function<void()>(bind(&GrammarPolishController::closeCustomInstruction)));
    model.assign(&VM::onCustomInstructionSubmitted,
                 std::function<void(const QString&)>([weak](const QString& instruction) {
                     if (const auto self = weak.lock())
                         (**self).submitCustomInstruction(instruction);
                 }));
    model.assign(&VM::onCustomInstructionFocusGained, std::function<void()>([weak] {
        if (const auto self = weak.lock())
            (**self).refocusCustomInstruction(0);
    }));
    model.assign(&VM::onAcceptTapped, std::function<void()>(bind(&GrammarPolishController::acceptSuggestion)));
    model.assign(&VM::onDismissTapped, std::function<void()>([weak] {
        if (const auto self = weak.lock())
            (**self).dismiss(GrammarPolishDismissReason::xButton);
    }));
    model.assign(&VM::onPowerButtonTapped, std::function<void()>([weak] {
        if (const auto self = weak.lock()) {
            if ((**self).m_isDisableMenuOpen)
                (**self).closeDisableMenu();
            else
                (**self).showDisableMenu();
        }
    }));
    model.assign(&VM::onLogoTapped, std::function<void()>([show = m_services.showGrammarPolishPage] {
        if (show)
            show();
    }));
    model.assign(&VM::onDisableSelected,
                 std::function<void(GrammarPolishDisableKind)>([weak](GrammarPolishDisableKind kind) {
                     if (const auto self = weak.lock())
                         (**self).handleDisableSelection(kind);
                 }));
    model.assign(&VM::onDisableMenuCancel, std::function<void()>(bind(&GrammarPolishController::closeDisableMenu)));
}

GrammarPolishPanel& GrammarPolishController::lazyPanel(std::unique_ptr<GrammarPolishPanel>& slot,
                                                       GrammarPolishSurface surface,
                                                       GrammarPolishOverlayViewModel& model)
{
    if (!slot)
        slot = m_services.overlay->makePanel(surface, model);
    return *slot;
}

GrammarPolishPanel& GrammarPolishController::panel()
{
    if (!m_panel)
        followCardForEscape(lazyPanel(m_panel, GrammarPolishSurface::card, *m_viewModel));
    return *m_panel;
}
GrammarPolishPanel& GrammarPolishController::chevronPanel()
{
    return lazyPanel(m_chevronPanel, GrammarPolishSurface::chevron, *m_viewModel);
}
GrammarPolishPanel& GrammarPolishController::handoffChevronPanel()
{
    return lazyPanel(m_handoffChevronPanel, GrammarPolishSurface::handoffChevron, *m_handoffChevronViewModel);
}
GrammarPolishPanel& GrammarPolishController::disableMenuPanel()
{
    return lazyPanel(m_disableMenuPanel, GrammarPolishSurface::disableMenu, *m_viewModel);
}

fdn::TaskHandle<void> GrammarPolishController::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    return m_services.clock->after(delay, [weak, work = std::move(work)] {
        if (weak.lock())
            work();
    });
}

void GrammarPolishController::setCurrentTarget(std::optional<GrammarPolishTarget> target)
{
    const bool same = (!m_currentTarget && !target)
        || (m_currentTarget && target && m_currentTarget->element.isSameElement(target->element)
            && m_currentTarget->fullText == target->fullText);
    m_currentTarget = std::move(target);
    // A value check still answering for the previous target is dropped.
    if (!same) {
        ++m_axValueValidationGeneration;
        if (m_services.observation)
            m_services.observation->cancelPendingValidation();
    }
}

// Start and stop.

void GrammarPolishController::start()
{
    if (m_settingsTask)
        return;
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    std::shared_ptr<GrammarPolishAuthGating> authGate = m_services.makeAuthGate();
    m_authenticatedUserId = authGate->currentUserId();
    m_isSignedIn = m_authenticatedUserId.has_value();
    if (!m_isSignedIn)
        m_logger.info(QStringLiteral("Grammar polish gated off: no signed-in user at startup"));
    m_authGateTask = fdn::spawn(fdn::mainExecutor(), [authGate, weak](std::stop_token token) -> QCoro::Task<void> {
        fdn::AsyncStream<std::optional<QString>> ids = authGate->userIdStream();
        while (auto id = co_await ids.next(token)) {
            const auto self = weak.lock();
            if (!self)
                co_return;
            (**self).handleAuthIdentityChange(*id);
        }
    });

    m_remoteGate = m_services.makeRemoteGate();
    m_isRemoteEnabled = m_remoteGate->isEnabled();
    if (!m_isRemoteEnabled)
        m_logger.info(QStringLiteral("Grammar polish remotely disabled at startup"));
    handleAmbientRailGate(m_remoteGate->isAmbientRailEnabled());
    m_isPrefetchRemoteEnabled = m_services.isPrefetchRemoteEnabled && m_services.isPrefetchRemoteEnabled();
    if (!m_isPrefetchRemoteEnabled)
        resetPrefetch();
    m_remoteGateTask = fdn::spawn(
        fdn::mainExecutor(), [gate = m_remoteGate, weak](std::stop_token token) -> QCoro::Task<void> {
            fdn::AsyncStream<bool> values = gate->flagChanges();
            while (auto value = co_await values.next(token)) {
                const auto self = weak.lock();
                if (!self)
                    co_return;
                GrammarPolishController& controller = **self;
                controller.handleRemoteGate(*value);
                controller.handleAmbientRailGate(gate->isAmbientRailEnabled());
                controller.m_isPrefetchRemoteEnabled = controller.m_services.isPrefetchRemoteEnabled
                    && controller.m_services.isPrefetchRemoteEnabled();
                if (!controller.m_isPrefetchRemoteEnabled)
                    controller.resetPrefetch();
            }
        });

    auto follow = [weak](auto source, auto handler) {
        return fdn::spawn(fdn::mainExecutor(), [weak, source, handler](std::stop_token token) -> QCoro::Task<void> {
            auto values = source();
            while (auto value = co_await values.next(token)) {
                const auto self = weak.lock();
                if (!self)
                    co_return;
                ((**self).*handler)(*value);
            }
        });
    };
    m_pauseSettingTask = follow(m_services.polishPausedUntilValues, &GrammarPolishController::handlePausedUntilSetting);
    m_settingsTask = follow(m_services.polishEnabledValues, &GrammarPolishController::handlePolishEnabledSetting);
    m_showOnHoverSettingTask = follow(m_services.showOnHoverValues, &GrammarPolishController::handleShowOnHoverSetting);
    observeAccessibilityTrust();
}

void GrammarPolishController::stop()
{
    for (std::optional<fdn::TaskHandle<void>>* task :
         {&m_settingsTask, &m_remoteGateTask, &m_authGateTask, &m_pauseSettingTask, &m_showOnHoverSettingTask,
          &m_accessibilityGrantTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::teardown));
    if (m_disableWriteTask)
        m_disableWriteTask->cancel();
    m_disableWriteTask.reset();
    if (m_pauseExpiryTimer)
        m_pauseExpiryTimer->cancel();
    m_pauseExpiryTimer.reset();
    hideDisabledToast();
    if (m_isDisableMenuOpen) {
        m_isDisableMenuOpen = false;
        disableMenuPanel().hide();
    }
    resetPrefetch();
    clearPendingShownImpression();
    tearDownDetection();
    removeGlobalInputMonitors();
    panel().hide();
    chevronPanel().hide();
    handoffChevronPanel().hide();
}

// Gates and settings.

void GrammarPolishController::updateEnabledState(const QDateTime& now)
{
    const bool enabled = m_isSignedIn && m_isRemoteEnabled && m_isLocalEnabled && !(m_polishPausedUntil > now);
    schedulePauseExpiry(now);
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    if (!enabled) {
        dismissForGate();
        return;
    }
    installGlobalInputMonitors();
    armDetection();
}

void GrammarPolishController::dismissForGate()
{
    hideCard(m_pendingDismissReason, false);
    tearDownDetection();
    removeGlobalInputMonitors();
}

void GrammarPolishController::handleAuthIdentityChange(const std::optional<QString>& userId)
{
    if (userId == m_authenticatedUserId)
        return;
    m_logger.info(QStringLiteral("Grammar polish auth identity changed: signedIn=") + boolText(userId.has_value()));
    if (m_isEnabled) {
        m_isEnabled = false;
        dismissForGate();
    }
    clearPendingShownImpression();
    clearShownSelection();
    // No suggestion of one user is shown to another.
    m_suggestionCache.clear();
    m_cachedSelectionText.reset();
    m_failedPrefetchText.reset();
    m_authenticatedUserId = userId;
    m_isSignedIn = userId.has_value();
    updateEnabledState(now());
}

void GrammarPolishController::handleRemoteGate(bool enabled)
{
    if (enabled == m_isRemoteEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish remote flag changed: enabled=") + boolText(enabled));
    m_isRemoteEnabled = enabled;
    updateEnabledState(now());
}

void GrammarPolishController::handleAmbientRailGate(bool enabled)
{
    if (enabled == m_isAmbientRailRemoteEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish ambient rail flag changed: enabled=") + boolText(enabled));
    m_isAmbientRailRemoteEnabled = enabled;
    refreshAmbientAvailability(GrammarPolishDismissReason::remoteDisabled);
}

void GrammarPolishController::handleShowOnHoverSetting(bool enabled)
{
    if (enabled == m_isShowOnHoverUserEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish show-on-hover setting changed: enabled=") + boolText(enabled));
    m_isShowOnHoverUserEnabled = enabled;
    refreshAmbientAvailability(GrammarPolishDismissReason::hoverDisabled);
}

void GrammarPolishController::handlePolishEnabledSetting(bool enabled)
{
    m_services.analytics->setUserProperty(QStringLiteral("grammar_polish_enabled"), enabled);
    const bool wasReceived = m_hasReceivedInitialPolishSetting;
    m_hasReceivedInitialPolishSetting = true;
    if (enabled && wasReceived && m_isRemoteEnabled && m_services.requestAccess)
        m_services.requestAccess();
    m_isLocalEnabled = enabled;
    updateEnabledState(now());
}

void GrammarPolishController::handlePausedUntilSetting(const QDateTime& until)
{
    m_polishPausedUntil = until;
    updateEnabledState(now());
}

void GrammarPolishController::applyPause(const QDateTime& until)
{
    m_polishPausedUntil = until;
    updateEnabledState(now());
    if (m_services.setPolishPausedUntilSetting)
        m_disableWriteTask = fdn::spawn(fdn::mainExecutor(),
                                        [set = m_services.setPolishPausedUntilSetting, until] { return set(until); });
}

void GrammarPolishController::schedulePauseExpiry(const QDateTime& now)
{
    if (m_pauseExpiryTimer)
        m_pauseExpiryTimer->cancel();
    m_pauseExpiryTimer.reset();
    if (!(m_polishPausedUntil > now))
        return;
    const qint64 remainingMs = now.msecsTo(m_polishPausedUntil);
    const bool longPause = remainingMs > 9000 * 1000;
    m_pauseExpiryTimer = after(std::chrono::milliseconds(remainingMs + 500), [this, longPause] {
        m_pauseExpiryTimer.reset();
        m_logger.info(QStringLiteral("Grammar polish pause expired; re-enabling"));
        m_services.analytics->track(GrammarPolishAnalyticsEvent::reEnabled(
            GrammarPolishKit::GrammarPolishReEnableMethod::pauseExpired,
            longPause ? GrammarPolishKit::GrammarPolishDisableType::pauseFourHours
                      : GrammarPolishKit::GrammarPolishDisableType::pauseHour,
            std::nullopt));
        applyPause(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
    });
}

void GrammarPolishController::handleDisableSelection(GrammarPolishDisableKind kind)
{
    const QString platform = currentHostAppPlatform();
    m_services.observability->disabled(kindText(kind), platform);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::disabled(
        disableTypeOf(kind), GrammarPolishKit::GrammarPolishDisableSource::cardPowerMenu,
        m_currentPolishSessionId.toString(QUuid::WithoutBraces).toUpper(), platform));
    m_logger.info(QStringLiteral("Grammar polish disabled from card kind=") + kindText(kind));
    hideCard(m_pendingDismissReason, false);
    showDisabledToast(kind);
    if (kind == GrammarPolishDisableKind::allSessions) {
        m_services.analytics->setUserProperty(QStringLiteral("grammar_polish_enabled"), false);
        m_hasReceivedInitialPolishSetting = true;
        m_isLocalEnabled = false;
        updateEnabledState(now());
        if (m_services.setPolishEnabledSetting)
            m_disableWriteTask = fdn::spawn(fdn::mainExecutor(),
                                            [set = m_services.setPolishEnabledSetting] { return set(false); });
    } else {
        applyPause(now().addSecs(3600));
    }
}

void GrammarPolishController::showDisabledToast(GrammarPolishDisableKind kind)
{
    m_viewModel->setDisabledToast(kind);
    if (!m_services.makeDisabledToastPanel)
        return;
    if (!m_disabledToastPanel) {
        m_disabledToastPanel = m_services.makeDisabledToastPanel();
        std::weak_ptr<GrammarPolishController*> weak = m_self;
        m_disabledToastPanel->setOnUndo([weak] {
            if (const auto self = weak.lock())
                (**self).undoDisable();
        });
        m_disabledToastPanel->setOnDismiss([weak] {
            if (const auto self = weak.lock())
                (**self).hideDisabledToast();
        });
        m_disabledToastPanel->setOnHintLink([show = m_services.showGrammarPolishPage] {
            if (show)
                show();
        });
    }
    const bool off = kind == GrammarPolishDisableKind::allSessions;
    m_disabledToastPanel->setMessage(off ? QStringLiteral("Grammar Correction turned off")
                                         : QStringLiteral("Grammar Correction off for 1 hour"));
    m_disabledToastPanel->setShowsUndo(true);
    m_disabledToastPanel->setHint(off ? QStringLiteral("You can turn it back on anytime in")
                                      : QStringLiteral("You can resume anytime in"),
                                  QStringLiteral("Grammar Polish"));
    m_disabledToastPanel->updateFrame();
    m_disabledToastPanel->fadeIn();
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_disabledToastPanel->show(std::chrono::duration<double>(5), [weak] {
        if (const auto self = weak.lock())
            (**self).hideDisabledToast();
    });
}

void GrammarPolishController::hideDisabledToast()
{
    if (!m_viewModel->disabledToast())
        return;
    m_viewModel->setDisabledToast(std::nullopt);
    if (m_disabledToastPanel) {
        m_disabledToastPanel->cancelCountdown();
        m_disabledToastPanel->fadeOut();
    }
}

void GrammarPolishController::undoDisable()
{
    const std::optional<GrammarPolishDisableKind> kind = m_viewModel->disabledToast();
    if (!kind)
        return;
    const QString platform = currentHostAppPlatform();
    m_services.observability->disableUndone(kindText(*kind), platform);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::reEnabled(
        GrammarPolishKit::GrammarPolishReEnableMethod::undoToast, disableTypeOf(*kind), platform));
    m_logger.info(QStringLiteral("Grammar polish disable undone kind=") + kindText(*kind));
    hideDisabledToast();
    if (*kind == GrammarPolishDisableKind::pausedHour) {
        applyPause(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
        return;
    }
    handlePolishEnabledSetting(true);
    if (m_services.setPolishEnabledSetting)
        m_disableWriteTask = fdn::spawn(fdn::mainExecutor(),
                                        [set = m_services.setPolishEnabledSetting] { return set(true); });
}

void GrammarPolishController::showDisableMenu()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    GrammarPolishPanel& menu = disableMenuPanel();
    QSizeF size(224, 160);
    if (QQuickItem* root = menu.rootObject(); root && root->implicitWidth() > 0 && root->implicitHeight() > 0)
        size = QSizeF(root->implicitWidth(), root->implicitHeight());
    // Y-down: its right edge on the card's, its top 32 points below the card's top.
    const QRect card = m_panel->geometry();
    orderFront(menu, QRectF(card.x() + card.width() - size.width(), card.y() + 32, size.width(), size.height()));
    m_isDisableMenuOpen = true;
}

void GrammarPolishController::closeDisableMenu()
{
    if (!m_isDisableMenuOpen)
        return;
    m_isDisableMenuOpen = false;
    disableMenuPanel().hide();
}

void GrammarPolishController::observeAccessibilityTrust()
{
    if (!m_services.trustUpdates)
        return;
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_accessibilityGrantTask = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token token) -> QCoro::Task<void> {
        std::optional<bool> last;
        fdn::AsyncStream<bool> updates;
        {
            const auto self = weak.lock();
            if (!self)
                co_return;
            last = (**self).m_services.accessGranted();
            updates = (**self).m_services.trustUpdates();
        }
        while (auto granted = co_await updates.next(token)) {
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (*granted == *last)
                continue;
            last = *granted;
            GrammarPolishController& controller = **self;
            if (!controller.m_isEnabled)
                continue;
            if (!*granted) {
                controller.m_logger.info(QStringLiteral("Accessibility revoked; suspending grammar polish detection"));
                controller.hideCard(controller.m_pendingDismissReason, false);
                controller.tearDownDetection();
            } else {
                controller.m_logger.info(QStringLiteral("Accessibility granted; re-arming grammar polish detection"));
                controller.tearDownDetection();
                controller.armDetection();
            }
        }
    });
}

QString GrammarPolishController::currentHostAppPlatform() const
{
    std::optional<QString> bundle;
    if (m_currentTarget) {
        if (m_services.bundleIdentifierOf)
            bundle = m_services.bundleIdentifierOf(m_currentTarget->element.pid);
    } else if (m_services.frontmostApplication) {
        if (const auto front = m_services.frontmostApplication())
            bundle = front->bundleIdentifier;
    }
    return AccessibilityKit::rawValue(AccessibilityKit::AXAppFamilyRegistry::family(bundle));
}

// Detection.

void GrammarPolishController::installGlobalInputMonitors()
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    if (!m_globalMouseMonitor && m_services.pointer) {
        m_globalMouseMonitor = true;
        m_pointerConnections.push_back(
            QObject::connect(m_services.pointer, &Platform::Pointer::PointerMonitor::buttonPressed, m_services.pointer,
                             [weak](Platform::Pointer::PointerButton button, QPoint) {
            using Button = Platform::Pointer::PointerButton;
            const auto self = weak.lock();
            if (!self || !(**self).m_globalMouseMonitor)
                return;
            // The point is read when the event is handled, not when it happened.
            if (button == Button::wheel)
                (**self).handleGlobalScroll((**self).m_services.pointer->position());
            else if (button == Button::primary || button == Button::secondary)
                (**self).handleGlobalMouseDown((**self).m_services.pointer->position());
            }));
    }
}

void GrammarPolishController::removeGlobalInputMonitors()
{
    m_globalMouseMonitor = false;
    hearEscape(false);
}

void GrammarPolishController::handleGlobalMouseDown(QPointF point)
{
    auto holds = [&point](const std::unique_ptr<GrammarPolishPanel>& panel) {
        return panel && QRectF(panel->geometry()).contains(point);
    };
    auto visiblyHolds = [&](const std::unique_ptr<GrammarPolishPanel>& panel) {
        return panel && panel->isVisible() && holds(panel);
    };
    if (m_isDisableMenuOpen && !holds(m_disableMenuPanel) && !holds(m_panel)) {
        m_isDisableMenuOpen = false;
        disableMenuPanel().hide();
    }
    if (!m_isPopoverOpen)
        return;
    if (visiblyHolds(m_panel) || visiblyHolds(m_chevronPanel) || visiblyHolds(m_handoffChevronPanel)
        || (m_isDisableMenuOpen && holds(m_disableMenuPanel)))
        return;
    dismiss(GrammarPolishDismissReason::outsideClick);
}

void GrammarPolishController::handleGlobalScroll(QPointF point)
{
    ++m_ambientResolutionContextGeneration;
    ++m_ambientTraceAttempt;
    if (m_currentTargetSource == TargetSource::ambientParagraph && !m_isPopoverOpen) {
        hideCard(m_pendingDismissReason, false);
        return;
    }
    auto visiblyHolds = [&point](const std::unique_ptr<GrammarPolishPanel>& panel) {
        return panel && panel->isVisible() && QRectF(panel->geometry()).contains(point);
    };
    const bool inside = visiblyHolds(m_panel) || visiblyHolds(m_chevronPanel) || visiblyHolds(m_handoffChevronPanel);
    applyLifecycleEvent(GrammarPolishKit::GrammarPolishCardLifecycle::Event::scrolled(inside));
}

void GrammarPolishController::handleGlobalMouseUp()
{
    rearmShownImpressionSettle();
    m_pendingImmediatePrefetch = true;
    scheduleRefresh();
}

void GrammarPolishController::armDetection()
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    if (!m_workspaceActivationObserver && m_services.observeApplicationActivation)
        m_workspaceActivationObserver = m_services.observeApplicationActivation([weak](std::optional<qint32> pid) {
            if (const auto self = weak.lock()) {
                (**self).handleApplicationActivated(pid);
                if ((**self).m_services.frontmostApplication)
                    (**self).observeFrontmostApplication((**self).m_services.frontmostApplication());
                (**self).scheduleRefresh();
            }
        });
    if (!m_screenParametersObserver && m_services.observeScreenLayout)
        m_screenParametersObserver = m_services.observeScreenLayout([weak] {
            if (const auto self = weak.lock()) {
                (**self).handleScreenLayoutChanged();
                (**self).scheduleRefresh();
            }
        });
    if (!m_selectionMouseUpMonitor && m_services.pointer) {
        m_selectionMouseUpMonitor = true;
        m_pointerConnections.push_back(
            QObject::connect(m_services.pointer, &Platform::Pointer::PointerMonitor::buttonReleased, m_services.pointer,
                             [weak](Platform::Pointer::PointerButton button, QPoint) {
            if (button != Platform::Pointer::PointerButton::primary)
                return;
            if (const auto self = weak.lock(); self && (**self).m_selectionMouseUpMonitor)
                (**self).handleGlobalMouseUp();
            }));
    }
    if (m_isAmbientRailRemoteEnabled && m_isShowOnHoverUserEnabled)
        installPointerMoveMonitor();
    if (m_services.frontmostApplication)
        observeFrontmostApplication(m_services.frontmostApplication());
    if (!m_safetyPollTimer)
        startSafetyPoll();
    if (m_settleRetryWorkItem)
        m_settleRetryWorkItem->cancel();
    m_settleRetryWorkItem.reset();
    resolveAndApply(0, false);
}

bool GrammarPolishController::needsSafetyPoll() const
{
    // The rail's re-proof asks the pointer's paragraph again, which no event tells. Otherwise, with
    // no other application in front there is no selection to find (one coming to the front is
    // announced), and the application's text and selection events tell of every change the poll
    // would find.
    if (m_currentTargetSource == TargetSource::ambientParagraph || !m_services.observation)
        return true;
    return m_observedPid && !m_observedAppSendsTextEvents;
}

void GrammarPolishController::startSafetyPoll()
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_isSafetyPollTicking = true;
    m_quietSafetyPolls = 0;
    m_safetyPollTimer = fdn::spawn(fdn::mainExecutor(),
                                   [weak, clock = m_services.clock](std::stop_token token) -> QCoro::Task<void> {
                                       for (std::chrono::milliseconds pause = 1500ms;;) {
                                           try {
                                               QCoro::Task<void> sleep = clock->sleep(pause, token);
                                               co_await std::move(sleep);
                                           } catch (const fdn::CancellationError&) {
                                               co_return;
                                           }
                                           const auto self = weak.lock();
                                           if (!self)
                                               co_return;
                                           GrammarPolishController& controller = **self;
                                           // Events follow the selection now: the handle stays, as detection is still
                                           // armed.
                                           if (!controller.needsSafetyPoll()) {
                                               controller.m_isSafetyPollTicking = false;
                                               co_return;
                                           }
                                           if (controller.m_settleRetryWorkItem)
                                               controller.m_settleRetryWorkItem->cancel();
                                           controller.m_settleRetryWorkItem.reset();
                                           const std::optional<SafetyPollMark> before = controller.safetyPollMark();
                                           controller.resolveAndApply(0, true);
                                           pause = controller.nextSafetyPollPause(before);
                                       }
                                   });
}

void GrammarPolishController::resumeSafetyPollIfNeeded()
{
    if (m_safetyPollTimer && !m_isSafetyPollTicking && needsSafetyPoll())
        startSafetyPoll();
}

void GrammarPolishController::tearDownDetection()
{
    if (m_refreshWorkItem)
        m_refreshWorkItem->cancel();
    m_refreshWorkItem.reset();
    resetAmbientRailAnalytics();
    cancelAmbientLayoutRefresh();
    if (m_safetyPollTimer)
        m_safetyPollTimer->cancel();
    m_safetyPollTimer.reset();
    m_isSafetyPollTicking = false;
    if (m_settleRetryWorkItem)
        m_settleRetryWorkItem->cancel();
    m_settleRetryWorkItem.reset();
    resetStabilizer();
    detachAXObservation();
    m_workspaceActivationObserver.reset();
    m_screenParametersObserver.reset();
    m_selectionMouseUpMonitor = false;
    stopAmbientTracking();
}

// The card's lifecycle.

bool GrammarPolishController::isSuppressedBySettleWindow(
    const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event) const
{
    using Kind = GrammarPolishKit::GrammarPolishCardLifecycle::Event::Kind;
    return m_isPopoverOpen && !m_isApplyingReplacement && m_viewModel->isCustomInstructionVisible()
        && (event.kind() == Kind::windowChanged || event.kind() == Kind::targetAppDeactivated)
        && m_customInstructionSettleArmedAt
        && m_services.clock->uptimeNow() - *m_customInstructionSettleArmedAt < 400ms;
}

void GrammarPolishController::applyLifecycleEvent(const GrammarPolishKit::GrammarPolishCardLifecycle::Event& event)
{
    if (isSuppressedBySettleWindow(event)) {
        const qint64 since = std::max<qint64>(0,
                                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  m_services.clock->uptimeNow() - *m_customInstructionSettleArmedAt)
                                                  .count());
        m_logger.warning(QStringLiteral("Lifecycle suppressed event=") + event.description()
                         + QStringLiteral(" reason=customInstructionSettleWindow msSinceSettleArmed=")
                         + QString::number(since));
        return;
    }
    if (GrammarPolishKit::GrammarPolishCardLifecycle::action(event, m_isPopoverOpen, m_isApplyingReplacement)
        == GrammarPolishKit::GrammarPolishCardLifecycle::Action::keep)
        return;
    m_pendingDismissReason = event.dismissReason();
    m_logger.debug(QStringLiteral("Open card dismissed by lifecycle event=") + event.description());
    hideCard(m_pendingDismissReason, false);
}

void GrammarPolishController::handleApplicationActivated(std::optional<qint32> processIdentifier)
{
    // The target's own application coming to the front is no event.
    if (!processIdentifier || (m_currentTarget && m_currentTarget->element.pid == *processIdentifier))
        return;
    applyLifecycleEvent(GrammarPolishKit::GrammarPolishCardLifecycle::Event::targetAppDeactivated());
}

void GrammarPolishController::handleScreenLayoutChanged()
{
    applyLifecycleEvent(GrammarPolishKit::GrammarPolishCardLifecycle::Event::screenLayoutChanged());
}

void GrammarPolishController::scheduleRefresh()
{
    // Something happened: a poll that had slowed down takes its first pace again.
    if (m_quietSafetyPolls > 0 && m_safetyPollTimer && m_isSafetyPollTicking) {
        m_safetyPollTimer->cancel();
        startSafetyPoll();
    }
    if (m_refreshWorkItem)
        m_refreshWorkItem->cancel();
    m_refreshWorkItem = after(200ms, [this] {
        m_refreshWorkItem.reset();
        if (m_settleRetryWorkItem)
            m_settleRetryWorkItem->cancel();
        m_settleRetryWorkItem.reset();
        resolveAndApply(0, false);
    });
}

void GrammarPolishController::resetStabilizer()
{
    m_stabilizerState = {};
    m_stabilizedSelectionStart.reset();
    m_stabilizedSelectionLength.reset();
}

bool GrammarPolishController::shouldAllowDeepGeometry(bool viaSafetyPoll, int settleAttempt,
                                                      fdn::UptimeInstant now) const
{
    if (settleAttempt > 0)
        return true;
    if (m_lastValueChangedAt && now - *m_lastValueChangedAt < 500ms)
        return false;
    if (!viaSafetyPoll || !m_lastGoodAnchorAt)
        return true;
    return now - *m_lastGoodAnchorAt >= 3s;
}

void GrammarPolishController::resolveAndApply(int settleAttempt, bool viaSafetyPoll)
{
    if (!m_isEnabled || m_isPopoverOpen || m_isApplyingReplacement)
        return;
    if (m_services.accessGranted && !m_services.accessGranted()) {
        if (!m_didLogMissingAccessibilityPermission) {
            m_logger.warning(QStringLiteral("Grammar polish disabled until Accessibility permission is granted"));
            m_didLogMissingAccessibilityPermission = true;
        }
        resetStabilizer();
        hideCard(m_pendingDismissReason, false);
        return;
    }
    m_didLogMissingAccessibilityPermission = false;
    const fdn::UptimeInstant uptime = m_services.clock->uptimeNow();
    const std::optional<GrammarPolishTarget> target = m_services.targetResolver->currentTarget(
        shouldAllowDeepGeometry(viaSafetyPoll, settleAttempt, uptime));
    if (!target || GrammarPolishKit::GrammarPolishWhitespace::trimmed(target->text).isEmpty()) {
        handleMissingSelectionTarget(viaSafetyPoll);
        return;
    }
    if (m_unresolvedAmbientRecoveryToken) {
        cancelAmbientLayoutRefresh();
        ++m_ambientResolutionContextGeneration;
        ++m_ambientTraceAttempt;
    }
    if (!target->selectedRange) {
        if (m_stabilizedSelectionStart || m_stabilizedSelectionLength)
            resetStabilizer();
    } else if (m_stabilizedSelectionStart != target->selectedRange->location
               || m_stabilizedSelectionLength != target->selectedRange->length) {
        m_stabilizerState = {};
        m_stabilizedSelectionStart = target->selectedRange->location;
        m_stabilizedSelectionLength = target->selectedRange->length;
    }
    const bool good = target->readOutcome == grammar_polish::SelectionReadOutcome::good;
    if (good) {
        m_stabilizerState = {target->anchor, 0};
    } else {
        const int bad = m_stabilizerState.consecutiveBad + 1;
        if (bad >= 3 || !m_stabilizerState.lastGood)
            m_stabilizerState = {std::nullopt, bad};
        else
            m_stabilizerState = {m_stabilizerState.lastGood, bad};
    }
    if (!m_stabilizerState.lastGood) {
        hideCard(m_pendingDismissReason, false);
    } else if (good) {
        showChevron(*target, *m_stabilizerState.lastGood);
        return;
    }
    if (settleAttempt < m_settleRetryDelays.size())
        m_settleRetryWorkItem = after(m_settleRetryDelays[settleAttempt], [this, settleAttempt, viaSafetyPoll] {
            resolveAndApply(settleAttempt + 1, viaSafetyPoll);
        });
}

void GrammarPolishController::handleMissingSelectionTarget(bool viaSafetyPoll)
{
    if (m_currentTargetSource == TargetSource::ambientParagraph) {
        if (viaSafetyPoll && isAmbientSafetyReproofDue(m_services.clock->uptimeNow()))
            runAmbientSafetyReproof();
        return;
    }
    m_hoverSuppressedSelection.reset();
    resetStabilizer();
    // While a recovery is pending the chevron stays. With nothing shown there is nothing to hide,
    // and a hide would make the hover answer in flight stale: a pointer resting through a safety
    // poll would never get its rail.
    auto visible = [](const std::unique_ptr<GrammarPolishPanel>& panel) { return panel && panel->isVisible(); };
    const bool showsSomething = m_currentTarget || m_currentTargetSource || m_isPopoverOpen || visible(m_panel)
        || visible(m_chevronPanel) || visible(m_handoffChevronPanel);
    if (!m_unresolvedAmbientRecoveryToken && showsSomething)
        hideCard(m_pendingDismissReason, false);
}

void GrammarPolishController::showChevron(const GrammarPolishTarget& target,
                                          const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    if (m_currentTargetSource == TargetSource::ambientParagraph)
        observeAmbientElement(std::nullopt);
    setCurrentTarget(target);
    m_currentTargetSource = TargetSource::selection;
    m_didPromoteAmbientTarget = false;
    m_lastGoodAnchorAt = m_services.clock->uptimeNow();
    if (m_hoverSuppressedSelection != selectionKey(target))
        m_hoverSuppressedSelection.reset();
    m_viewModel->setChevronHeight(anchor.chevronHeight());
    m_viewModel->setRailHeight(anchor.chevronHeight());
    m_viewModel->setAnimatesChevronMorph(false);
    m_viewModel->setChevronMorphProgress(1);
    m_viewModel->setPresentation(GrammarPolishPresentation::chevron);
    orderFront(chevronPanel(), cardFrame(false, anchor));
    const bool immediate = std::exchange(m_pendingImmediatePrefetch, false);
    scheduleAmbientPrefetch(target, immediate);
    notePendingShownImpression(target);
}

std::optional<GrammarPolishController::SelectionKey> GrammarPolishController::selectionKey(
    const GrammarPolishTarget& target) const
{
    if (!target.selectedRange)
        return std::nullopt;
    SelectionKey key{target.selectedRange->location, target.selectedRange->length, std::nullopt};
    if (target.ambientContext)
        key.editorIdentity = target.ambientContext->editorIdentity;
    return key;
}

void GrammarPolishController::resetPrefetch()
{
    cancelPrefetchDebounce();
    m_pendingImmediatePrefetch = false;
    if (m_prefetchTask)
        m_prefetchTask->cancel();
    m_prefetchTask.reset();
    m_prefetchCacheKey.reset();
    m_prefetchedSelectionText.reset();
}

} // namespace vorela::grammarpolish
