#include "ShortcutsKit/shortcuts_service.h"

#include "ShortcutsKit/fn_key_suppressor.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <QSysInfo>
#include <QUuid>

namespace ShortcutsKit {

namespace {

fdn::LogLevel logLevel(EventTapManager::LogLevel level)
{
    return fdn::LogLevel(int(level));
}

} // namespace

std::shared_ptr<ShortcutsService> ShortcutsService::create(std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard,
                                                           std::shared_ptr<ShortcutLogging> shortcutLogger,
                                                           std::function<bool()> axProvider,
                                                           GestureThresholds thresholds, fdn::UserDefaults& defaults,
                                                           fdn::Clock& clock)
{
    auto service = std::make_shared<ShortcutsService>(Private{}, std::move(keyboard), std::move(shortcutLogger),
                                                      std::move(axProvider), thresholds, defaults, clock);
    // The closures hold the service weakly, which needs the owning pointer first.
    service->installClosures();
    // Sharing the service's ownership: the host is a private base.
    service->m_hotKeys->attach(
        std::shared_ptr<CarbonHotKeyHost>(service, static_cast<CarbonHotKeyHost*>(service.get())));
    service->log(QStringLiteral("ShortcutsService initialized (%1, system fn key action=%2)")
                     .arg(QSysInfo::prettyProductName(), service->m_fnKeySuppressor->describeFnUsageType()),
                 fdn::LogLevel::debug);
    return service;
}

ShortcutsService::ShortcutsService(Private, std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard,
                                   std::shared_ptr<ShortcutLogging> shortcutLogger, std::function<bool()> axProvider,
                                   GestureThresholds thresholds, fdn::UserDefaults& defaults, fdn::Clock& clock)
    : m_clock(clock)
    , m_instanceId(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8))
    , m_logger(QStringLiteral("ShortcutsKit.ShortcutsService"))
    , m_keyboard(std::move(keyboard))
    , m_thresholds(thresholds)
    , m_frontmostApplication(clock)
    , m_startRetry(clock, [this](const QString& message, fdn::LogLevel level) { log(message, level); })
{
    auto* layer = m_keyboard.get();
    m_flagsStateProvider = [layer] { return layer ? layer->currentFlags() : 0; };
    m_nowProvider = [&clock] { return clock.wallNow(); };
    m_keyStateProvider = [layer](int keyCode) { return layer && layer->isKeyDown(keyCode); };
    m_systemKeyboardIdleProvider = [layer] { return layer ? layer->secondsSinceLastKeyboardEvent() : 0.0; };
    m_axProvider = std::move(axProvider);
    if (!m_axProvider)
        m_axProvider = [] { return false; };

    if (shortcutLogger) {
        m_shortcutDiagnostics = std::make_shared<ShortcutDiagnostics>(std::move(shortcutLogger));
        m_shortcutLogger = m_shortcutDiagnostics;
    }

    m_flagsChangedTapContext = std::make_shared<FlagsChangedTapContext>(m_shortcutLogger, clock);
    m_eventTapManager = std::make_shared<EventTapManager>(m_shortcutLogger, m_flagsChangedTapContext, *m_keyboard,
                                                          clock);
    m_tapHealthMonitor = std::make_shared<TapHealthMonitor>(TapHealthTapManager::of(m_eventTapManager),
                                                            m_shortcutLogger, clock);
    m_detector = std::make_shared<ShortcutGestureDetector>(m_thresholds, m_shortcutLogger, fdn::mainExecutor(), clock);
    // Secure input here is another client's keyboard grab, as the main tap sees it; the hot keys
    // that keep working through it are the main tap's hot-key set.
    auto* taps = m_eventTapManager.get();
    m_secureInputActiveProvider = [taps] { return taps->foreignGrab().active; };
    m_hotKeys = std::make_unique<CarbonHotKeyDelivery>(static_cast<CarbonHotKeyHost&>(*this), *taps, clock);

    // Its construction repairs what an unclean exit left behind.
    m_fnKeySuppressor = std::make_shared<FnKeySuppressor>(m_logger, m_instanceId, defaults);
}

ShortcutsService::~ShortcutsService()
{
    m_tapHealthMonitor->stop();
    m_eventTapManager->stopTapThreads();
    m_fnKeySuppressor->restoreForTeardown();
    m_eventProcessingTask.cancel();
    m_doubleTapResetTask.cancel();
    m_hotKeys->tearDown();
}

void ShortcutsService::log(const QString& message, fdn::LogLevel level) const
{
    if (!m_logger.isEnabled(level))
        return;
    m_logger.log(level, QStringLiteral("[") + m_instanceId + QStringLiteral("] ") + message);
}

void ShortcutsService::emitHealth(ShortcutsHealthEvent event) const
{
    if (m_onHealthEvent)
        m_onHealthEvent(event);
}

void ShortcutsService::installClosures()
{
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto& taps = *m_eventTapManager;
    taps.log = [weak](const QString& message, EventTapManager::LogLevel level) {
        if (auto self = weak.lock())
            self->log(message, logLevel(level));
    };
    taps.axProvider = [weak] {
        auto self = weak.lock();
        return self && self->m_axProvider();
    };
    taps.emitHealthEvent =
        [weak](const QString& status, std::optional<QString> reason, std::optional<bool> secureInputActive) {
        if (auto self = weak.lock())
            self->m_tapHealthMonitor->reportHealth(status, reason, secureInputActive);
    };
    taps.emitRegistrationFailure = [weak](const QString& reason) {
        if (auto self = weak.lock())
            self->emitHealth({ShortcutsHealthEvent::RegistrationFailed{reason}});
    };
    taps.startEventProcessing = [weak](fdn::AsyncStream<InternalEvent> stream) {
        if (auto self = weak.lock())
            self->startEventProcessing(std::move(stream));
    };
    taps.stopEventProcessing = [weak] {
        if (auto self = weak.lock()) {
            self->m_eventProcessingTask.cancel();
            self->m_eventProcessingTask = {};
        }
    };
    // Another client's keyboard grab is seen as it begins, so the hot keys are in place at once;
    // its end is left to the poll, which runs from here while the grab lasts: the taps deliver
    // everything again as soon as it ends, hot keys or not.
    taps.onForeignGrabChanged = [weak](const Platform::Keyboard::ForeignGrab& grab) {
        if (!grab.active)
            return;
        fdn::mainExecutor().post([weak] {
            auto self = weak.lock();
            if (self && self->m_isActive)
                self->m_hotKeys->followGrab();
        });
    };
    // Hot keys come on the main tap's thread during a foreign grab; the registrar is main-thread.
    taps.onHotKey = [weak](int keyCode, int carbonModifiers, bool pressed) {
        fdn::mainExecutor().post([weak, keyCode, carbonModifiers, pressed] {
            auto self = weak.lock();
            if (!self)
                return;
            // The layer passes hot keys on only while the grab lasts.
            self->m_hotKeys->handleHotKey(keyCode, carbonModifiers, pressed);
        });
    };
    taps.onDeferredKeyUp = [weak](int keyCode, int carbonModifiers, std::uint64_t rawFlags) {
        fdn::mainExecutor().post([weak, keyCode, carbonModifiers, rawFlags] {
            if (auto self = weak.lock())
                self->handleDeferredKeyUp(keyCode, carbonModifiers, rawFlags);
        });
    };

    auto& monitor = *m_tapHealthMonitor;
    monitor.isActive = [weak] {
        auto self = weak.lock();
        return self && self->m_isActive;
    };
    monitor.axProvider = [weak] {
        auto self = weak.lock();
        return self && self->m_axProvider();
    };
    monitor.isSecureInputActiveProvider = [weak] {
        auto self = weak.lock();
        return self && self->m_secureInputActiveProvider();
    };
    monitor.systemKeyboardIdleProvider = [weak] {
        auto self = weak.lock();
        return self ? self->m_systemKeyboardIdleProvider() : 0.0;
    };
    monitor.tapIsEnabledProvider = [weak](const std::shared_ptr<TapPort>& port) {
        auto self = weak.lock();
        return self && port && port->isEnabled();
    };
    monitor.isAnyShortcutInProgress = [weak] {
        auto self = weak.lock();
        if (!self)
            return false;
        return !self->m_heldKeys.empty() || self->m_heldModifierFlags != 0 || !self->m_activeModifierPresses.empty()
            || self->m_activeMultiModifierCarbon.has_value()
            || self->m_eventTapManager->tapContext()->hasPendingStandaloneModifierTap();
    };
    monitor.vetoLogFields = [weak] {
        TapHealthMonitor::VetoLogFields fields;
        if (auto self = weak.lock()) {
            fields.heldKeys = int(self->m_heldKeys.size());
            fields.heldModifiers = self->m_heldModifierFlags;
            fields.activePresses = int(self->m_activeModifierPresses.size());
            fields.multiMod = self->m_activeMultiModifierCarbon.has_value();
            fields.pendingTap = self->m_eventTapManager->tapContext()->hasPendingStandaloneModifierTap();
        }
        return fields;
    };
    monitor.onHealthEventProvider = [weak]() -> HealthEventCallback {
        auto self = weak.lock();
        return self ? self->m_onHealthEvent : HealthEventCallback{};
    };
    monitor.reapPhantomHeldKeys = [weak]() -> QCoro::Task<void> {
        if (auto self = weak.lock())
            self->reapPhantomHeldKeys();
        co_return;
    };
    monitor.onDeliveryPathsTornDown = [weak] {
        if (auto self = weak.lock())
            self->m_hotKeys->dropDeliveryPaths();
    };
    monitor.activeModifierPresses = [weak] {
        auto self = weak.lock();
        return self ? self->m_activeModifierPresses : ActiveModifierPresses{};
    };
    monitor.flagsStateProvider = [weak]() -> std::uint64_t {
        auto self = weak.lock();
        return self ? self->m_flagsStateProvider() : 0;
    };
    monitor.handleFlagsChanged = [weak](std::uint64_t flags, int keyCode) -> QCoro::Task<void> {
        if (auto self = weak.lock())
            co_await self->handleFlagsChanged(flags, keyCode, std::nullopt);
    };

    auto& context = *m_eventTapManager->tapContext();
    context.setShortcutLogger(m_shortcutLogger);
    context.setOnSideMismatchSuppressed([weak](Modifier modifier, KeySide expected, KeySide observed) {
        fdn::mainExecutor().post([weak, modifier, expected, observed] {
            if (auto self = weak.lock())
                self->emitHealth({ShortcutsHealthEvent::SideMismatchSuppressed{modifier, expected, observed}});
        });
    });
}

std::vector<ConsumedComboSpec> ShortcutsService::specsFor(const std::vector<KeyComboPtr>& combos) const
{
    std::vector<ConsumedComboSpec> specs;
    specs.reserve(combos.size());
    for (const auto& combo : combos)
        specs.push_back(ConsumedComboSpec::make(combo->keyCode(), combo->modifiers(), combo->modifierSpecs(),
                                                combo->doubledSpec()));
    return specs;
}

void ShortcutsService::updateConsumedKeyCombos(const std::vector<std::pair<int, int>>& combos)
{
    ConsumedComboSet set;
    std::vector<ConsumedComboSpec> specs;
    for (const auto& [keyCode, mask] : combos) {
        set.insert(ConsumedCombo{keyCode, mask});
        specs.push_back(ConsumedComboSpec::make(keyCode, mask, KeyCombo::modifierSpecs(mask)));
    }
    m_eventTapManager->setConsumedCombinations(std::move(set), ConsumedSpecStore{std::move(specs)});
    log(QStringLiteral("Consumed key combos updated: %1 combos registered").arg(combos.size()), fdn::LogLevel::debug);
}

void ShortcutsService::updateConsumedShortcuts(const std::vector<KeyComboPtr>& combos)
{
    ConsumedComboSet set;
    for (const auto& combo : combos)
        set.insert(ConsumedCombo{combo->keyCode(), combo->modifiers()});
    m_eventTapManager->setConsumedCombinations(std::move(set), ConsumedSpecStore{specsFor(combos)});
    log(QStringLiteral("Consumed shortcuts updated: %1 sided combos registered").arg(combos.size()),
        fdn::LogLevel::debug);
    m_hotKeys->setConsumedShortcuts(combos);
}

void ShortcutsService::describeShortcuts(const std::map<std::pair<int, int>, QString>& descriptions)
{
    std::map<Platform::Keyboard::Combination, std::string> described;
    for (const auto& [combination, description] : descriptions)
        described.emplace(Platform::Keyboard::Combination{combination.first, combination.second},
                          description.toStdString());
    m_eventTapManager->setCombinationDescriptions(std::move(described));
}

void ShortcutsService::start()
{
    if (m_isActive) {
        log(QStringLiteral("Already active"), fdn::LogLevel::debug);
        return;
    }
    m_isActive = true;
    m_eventTapManager->startMainTap();
    if (!m_eventTapManager->eventTap() || !m_eventTapManager->startFlagsChangedTap()) {
        m_isActive = false;
        emitHealth({ShortcutsHealthEvent::RegistrationFailed{QStringLiteral("event_tap_unavailable")}});
        if (m_keyboard->canCreateTaps())
            m_startRetry.afterFailedStart([weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->start();
            });
        return;
    }
    m_startRetry.afterStart();
    m_tapHealthMonitor->start();
    m_tapHealthMonitor->lastReportedHealthStatus.reset();
    m_hotKeys->start();
    auto& context = *m_eventTapManager->tapContext();
    emitHealth(
        {ShortcutsHealthEvent::RegistrationSucceeded{int(context.consumedCombos().size()), context.consumeFnKey()}});
    m_tapHealthMonitor->reportHealth(QStringLiteral("healthy"), std::nullopt, std::nullopt);
    log(QStringLiteral("Started — monitoring via the keyboard taps + %1 grabbed hot keys")
            .arg(m_hotKeys->registrar().registeredCount()),
        fdn::LogLevel::info);
}

void ShortcutsService::stop()
{
    m_startRetry.cancel();
    if (!m_isActive)
        return;
    m_isActive = false;
    m_tapHealthMonitor->stop();
    m_tapHealthMonitor->stopStaleKeyPoll();
    m_flagsChangedTapContext->takePendingDeferredKeyUp();
    m_flagsChangedTapContext->clearRedispatchedDowns();
    m_hotKeys->stop();
    m_eventTapManager->stopMainTap();
    m_eventTapManager->stopFlagsChangedTap();
    m_fnKeySuppressor->restore();

    auto& context = *m_eventTapManager->tapContext();
    context.setFnKeyHeld(false);
    context.setHasPendingStandaloneModifierTap(false);
    m_doubleTapResetTask.cancel();
    m_doubleTapResetTask = {};
    m_activeModifierPresses.clear();
    m_activeMultiModifierCarbon.reset();
    m_multiModifierComboDirtied = false;
    m_lastStandaloneModifierTap.reset();
    m_heldKeys.clear();
    m_heldModifierFlags = 0;
    m_frontmostApplication.reset();
    context.setLastEventDate(std::nullopt);
    context.setLastPassedEventDate(std::nullopt);
    context.resetUserInputDisabledCount();
    m_tapHealthMonitor->resetCounters();

    scheduleDetectorReset();
    m_tapHealthMonitor->reportHealth(QStringLiteral("stopped"), std::nullopt, std::nullopt);
    log(QStringLiteral("Stopped"), fdn::LogLevel::info);
    if (m_shortcutDiagnostics)
        m_shortcutDiagnostics->flushOrphanKeyUps();
}

void ShortcutsService::setRecordingActive(bool active)
{
    auto& context = *m_eventTapManager->tapContext();
    context.setRecordingActive(active);
    m_flagsChangedTapContext->setRecordingActive(active);

    m_activeModifierPresses.clear();
    m_activeMultiModifierCarbon.reset();
    m_multiModifierComboDirtied = false;
    m_lastStandaloneModifierTap.reset();
    context.setHasPendingStandaloneModifierTap(false);

    m_doubleTapResetTask.cancel();
    m_doubleTapResetTask = {};
    m_heldKeys.clear();
    m_flagsChangedTapContext->clearRedispatchedDowns();
    m_heldModifierFlags = 0;

    m_tapHealthMonitor->stopStaleKeyPoll();
    m_hotKeys->resetForRecording();

    scheduleDetectorReset();
    log(QStringLiteral("Recording active: %1").arg(active ? QStringLiteral("true") : QStringLiteral("false")),
        fdn::LogLevel::debug);
}

void ShortcutsService::scheduleDetectorReset()
{
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto reset = [weak]() -> QCoro::Task<void> {
        std::shared_ptr<ShortcutGestureDetector> detector;
        if (auto self = weak.lock())
            detector = self->m_detector;
        if (detector)
            co_await detector->reset();
    };
    m_pendingDetectorResetTask = fdn::spawn(fdn::mainExecutor(), std::move(reset));
}

void ShortcutsService::setConsumeFnKey(bool consume)
{
    auto& context = *m_eventTapManager->tapContext();
    context.setConsumeFnKey(consume);
    if (!consume)
        context.setFnKeyHeld(false);
    m_fnKeySuppressor->setFnKeyConsumption(consume);
}

QCoro::Task<void> ShortcutsService::updateThresholds(GestureThresholds thresholds)
{
    m_thresholds = thresholds;
    auto detector = m_detector;
    co_await detector->updateThresholds(thresholds);
}

fdn::AsyncStream<ShortcutEvent> ShortcutsService::events()
{
    return m_detector->broadcaster().subscribe();
}

std::optional<QDateTime> ShortcutsService::secureInputActiveSince() const
{
    return m_tapHealthMonitor->secureInputActiveSince();
}

void ShortcutsService::flushDiagnostics()
{
    if (m_shortcutDiagnostics)
        m_shortcutDiagnostics->flushOrphanKeyUps();
}

void ShortcutsService::startEventProcessing(fdn::AsyncStream<InternalEvent> stream)
{
    auto pendingReset = std::exchange(m_pendingDetectorResetTask, {});
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto body = [weak, pendingReset, stream = std::make_shared<fdn::AsyncStream<InternalEvent>>(std::move(stream))](
                    std::stop_token token) -> QCoro::Task<void> {
        if (pendingReset.isValid())
            co_await pendingReset.finished();
        while (true) {
            if (token.stop_requested() || weak.expired())
                co_return;
            auto next = co_await stream->next(token);
            if (!next)
                co_return;
            auto self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            co_await self->handle(std::move(*next));
        }
    };
    m_eventProcessingTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

} // namespace ShortcutsKit
