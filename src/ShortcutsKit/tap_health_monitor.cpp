#include "ShortcutsKit/tap_health_monitor.h"

#include "ShortcutsKit/event_tap_manager.h"

#include "Foundation/executor.h"

#include <vector>

namespace ShortcutsKit {
namespace {

double seconds(fdn::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

QCoro::Task<void> nothing()
{
    co_return;
}

QCoro::Task<void> sleepQuietly(fdn::Clock& clock, fdn::Duration duration, std::stop_token token)
{
    try {
        co_await clock.sleep(duration, token);
    } catch (const fdn::CancellationError&) {
    }
}

struct SideBits
{
    Modifier modifier;
    std::uint64_t left;
    std::uint64_t right;
};

// The device-dependent bits a press of each modifier shows while held.
std::optional<SideBits> sideBits(std::uint64_t flagBit)
{
    switch (flagBit) {
    case EventModifierFlag::shift:
        return SideBits{Modifier::shift, 0x2, 0x4};
    case EventModifierFlag::control:
        return SideBits{Modifier::control, 0x1, 0x2000};
    case EventModifierFlag::option:
        return SideBits{Modifier::option, 0x20, 0x40};
    case EventModifierFlag::command:
        return SideBits{Modifier::command, 0x8, 0x10};
    default:
        return std::nullopt;
    }
}

class EventTapManagerHealthView final : public TapHealthTapManager
{
public:
    explicit EventTapManagerHealthView(std::shared_ptr<EventTapManager> manager) : m_manager(std::move(manager)) {}

    std::shared_ptr<TapPort> eventTap() const override { return m_manager->eventTap(); }
    std::optional<fdn::ContinuousInstant> lastEventDate() const override
    {
        return m_manager->tapContext()->lastEventDate();
    }
    std::optional<fdn::ContinuousInstant> lastPassedEventDate() const override
    {
        return m_manager->tapContext()->lastPassedEventDate();
    }
    void recreateTaps() override { m_manager->recreateTaps(); }
    void stopMainTap() override { m_manager->stopMainTap(); }
    void stopFlagsChangedTap() override { m_manager->stopFlagsChangedTap(); }

private:
    std::shared_ptr<EventTapManager> m_manager;
};

} // namespace

std::shared_ptr<TapHealthTapManager> TapHealthTapManager::of(std::shared_ptr<EventTapManager> manager)
{
    return std::make_shared<EventTapManagerHealthView>(std::move(manager));
}

TapHealthMonitor::TapHealthMonitor(std::shared_ptr<TapHealthTapManager> eventTapManager,
                                   std::shared_ptr<ShortcutLogging> shortcutLogger, fdn::Clock& clock)
    : reapPhantomHeldKeys([] { return nothing(); })
    , handleFlagsChanged([](std::uint64_t, int) { return nothing(); })
    , m_eventTapManager(std::move(eventTapManager))
    , m_shortcutLogger(std::move(shortcutLogger))
    , m_clock(clock)
{
}

TapHealthMonitor::~TapHealthMonitor()
{
    stop();
}

void TapHealthMonitor::start()
{
    std::weak_ptr<TapHealthMonitor> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    auto body = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            co_await sleepQuietly(*clock, kHealthCheckPeriod, token);
            // A stopped loop does nothing more.
            if (token.stop_requested())
                co_return;
            if (auto monitor = weak.lock()) {
                auto reap = monitor->reapPhantomHeldKeys;
                monitor.reset();
                if (reap)
                    co_await reap();
            }
            if (auto monitor = weak.lock())
                monitor->runHealthCheck();
        }
    };
    auto task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    std::lock_guard lock(m_healthCheckTaskLock);
    m_healthCheckTask.cancel();
    m_healthCheckTask = std::move(task);
}

void TapHealthMonitor::stop()
{
    {
        std::lock_guard lock(m_healthCheckTaskLock);
        m_healthCheckTask.cancel();
        m_healthCheckTask = {};
    }
    std::lock_guard lock(m_staleKeyPollTaskLock);
    m_staleKeyPollTask.cancel();
    m_staleKeyPollTask = {};
}

bool TapHealthMonitor::isHealthCheckRunning() const
{
    std::lock_guard lock(m_healthCheckTaskLock);
    return m_healthCheckTask.isValid() && !m_healthCheckTask.isFinished();
}

bool TapHealthMonitor::isStaleKeyPollRunning() const
{
    std::lock_guard lock(m_staleKeyPollTaskLock);
    return m_staleKeyPollTask.isValid() && !m_staleKeyPollTask.isFinished();
}

void TapHealthMonitor::startStaleKeyPollIfNeeded()
{
    {
        std::lock_guard lock(m_staleKeyPollTaskLock);
        if (m_staleKeyPollTask.isValid())
            return;
    }
    if (activeModifierPresses().isEmpty())
        return;
    std::weak_ptr<TapHealthMonitor> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    auto body = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            co_await sleepQuietly(*clock, kStaleKeyPollPeriod, token);
            if (token.stop_requested())
                co_return;
            if (auto monitor = weak.lock()) {
                auto poll = monitor->runStaleKeyPoll();
                monitor.reset();
                co_await std::move(poll);
            }
        }
    };
    std::lock_guard lock(m_staleKeyPollTaskLock);
    if (!m_staleKeyPollTask.isValid())
        m_staleKeyPollTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void TapHealthMonitor::stopStaleKeyPoll()
{
    {
        std::lock_guard lock(m_staleKeyPollTaskLock);
        m_staleKeyPollTask.cancel();
        m_staleKeyPollTask = {};
    }
    firstMissingObservation.clear();
}

void TapHealthMonitor::resetCounters()
{
    m_consecutiveTapDisabledTicks = 0;
    m_consecutiveAXFalseTicks = 0;
    m_consecutiveNilTapTicks = 0;
    m_consecutiveShortcutVetoTicks = 0;
    m_consecutiveDeliveryWedgeRecreations = 0;
    m_lastDeliveryWedgeRecreationDate.reset();
    m_deliveryWedgePersistentReported = false;
    m_secureInputActiveSince.reset();
}

void TapHealthMonitor::reportHealth(const QString& status, const std::optional<QString>& reason,
                                    std::optional<bool> secureInputActive)
{
    const bool secure = secureInputActive ? *secureInputActive : isSecureInputActiveProvider();
    const QString key = status + QLatin1Char('|') + reason.value_or(QString()) + QLatin1Char('|')
        + QLatin1String(secure ? "true" : "false");
    if (lastReportedHealthStatus == key)
        return;
    lastReportedHealthStatus = key;
    if (const auto handler = onHealthEventProvider())
        handler(ShortcutsHealthEvent{ShortcutsHealthEvent::HealthChanged{status, reason, secure}});
}

void TapHealthMonitor::recordIncident(ShortcutDiagnosticIncident incident)
{
    if (m_shortcutLogger)
        m_shortcutLogger->record(ShortcutDiagnosticEvent::incident(incident));
}

void TapHealthMonitor::handleMissingTap()
{
    m_consecutiveNilTapTicks += 1;
    if (m_consecutiveNilTapTicks < kNilTapTicksBeforeRebuild)
        return;
    m_consecutiveNilTapTicks = 0;
    if (!axProvider())
        return;
    recordIncident(ShortcutDiagnosticIncident::orphanedTapRebuild);
    m_eventTapManager->recreateTaps();
}

void TapHealthMonitor::handleDeliveryWedge(bool secureInputActive)
{
    const int count = m_consecutiveDeliveryWedgeRecreations;
    if (count >= kWedgeRecreationsBeforePersistentReport && !m_deliveryWedgePersistentReported) {
        m_deliveryWedgePersistentReported = true;
        reportHealth(QStringLiteral("degraded"), QStringLiteral("delivery_wedged_persistent"), secureInputActive);
        recordIncident(ShortcutDiagnosticIncident::deliveryWedgePersistent);
    }
    const fdn::ContinuousInstant now = m_clock.continuousNow();
    if (m_lastDeliveryWedgeRecreationDate
        && seconds(now - *m_lastDeliveryWedgeRecreationDate) < deliveryWedgeRecreationCooldown)
        return;
    if (count <= 2)
        m_consecutiveDeliveryWedgeRecreations = count + 1;
    m_lastDeliveryWedgeRecreationDate = now;
    reportHealth(QStringLiteral("tap_recreation_requested"),
                 count < 3 ? QStringLiteral("delivery_wedged") : QStringLiteral("delivery_wedged_persistent_retry"),
                 secureInputActive);
    recordIncident(ShortcutDiagnosticIncident::deliveryWedge);
    m_eventTapManager->recreateTaps();
}

void TapHealthMonitor::runHealthCheck()
{
    if (!isActive())
        return;
    const std::shared_ptr<TapPort> eventTap = m_eventTapManager->eventTap();
    if (!eventTap) {
        handleMissingTap();
        return;
    }
    m_consecutiveNilTapTicks = 0;

    if (axProvider()) {
        m_consecutiveAXFalseTicks = 0;
    } else if (++m_consecutiveAXFalseTicks >= kAXFalseTicksBeforeTearDown) {
        m_consecutiveAXFalseTicks = 0;
        recordIncident(ShortcutDiagnosticIncident::accessibilityRevoked);
        reportHealth(QStringLiteral("tap_disabled_no_ax"), QStringLiteral("accessibility_revoked"));
        m_eventTapManager->stopMainTap();
        m_eventTapManager->stopFlagsChangedTap();
        if (onDeliveryPathsTornDown)
            onDeliveryPathsTornDown();
        return;
    }

    if (isSecureInputActiveProvider()) {
        m_consecutiveShortcutVetoTicks = 0;
        reportHealth(QStringLiteral("secure_input_active"), QStringLiteral("shortcuts_blocked"), true);
        if (!m_secureInputActiveSince) {
            m_secureInputActiveSince = m_clock.wallNow();
            recordIncident(ShortcutDiagnosticIncident::secureInputBlocked);
        }
        return;
    }
    m_secureInputActiveSince.reset();

    if (!tapIsEnabledProvider(eventTap)) {
        m_consecutiveTapDisabledTicks += 1;
        QString reason = QStringLiteral("repeat_disable");
        if (m_consecutiveTapDisabledTicks == 1) {
            reportHealth(QStringLiteral("tap_disabled"), QStringLiteral("event_tap_disabled"), false);
            eventTap->setEnabled(true);
            if (tapIsEnabledProvider(eventTap)) {
                reportHealth(QStringLiteral("healthy"), QStringLiteral("tap_reenabled"), false);
                recordIncident(ShortcutDiagnosticIncident::tapRecoverySucceeded);
                return;
            }
            reason = QStringLiteral("reenable_failed");
        }
        reportHealth(QStringLiteral("tap_recreation_requested"), reason, false);
        recordIncident(ShortcutDiagnosticIncident::tapRecoveryFailed);
        m_consecutiveTapDisabledTicks = 0;
        m_eventTapManager->recreateTaps();
        return;
    }
    m_consecutiveTapDisabledTicks = 0;

    const fdn::ContinuousInstant now = m_clock.continuousNow();
    const double idle = systemKeyboardIdleProvider();
    if (idle < kKeyboardIdleLimit) {
        m_consecutiveDeliveryWedgeRecreations = 0;
        m_deliveryWedgePersistentReported = false;
    } else if (const auto passed = m_eventTapManager->lastPassedEventDate();
               passed && idle - seconds(now - *passed) > kWedgeMargin) {
        // The tap let a key event through well after the session last registered keyboard input.
        handleDeliveryWedge(false);
        return;
    }

    const auto lastEvent = m_eventTapManager->lastEventDate();
    if (!lastEvent || seconds(now - *lastEvent) <= kTapSilenceLimit) {
        reportHealth(QStringLiteral("healthy"), std::nullopt, false);
        return;
    }
    if (systemKeyboardIdleProvider() >= kKeyboardIdleLimit) {
        m_consecutiveShortcutVetoTicks = 0;
        reportHealth(QStringLiteral("healthy"), QStringLiteral("user_idle"));
        return;
    }
    QString reason = QStringLiteral("silent_failure");
    if (isAnyShortcutInProgress()) {
        m_consecutiveShortcutVetoTicks += 1;
        if (m_consecutiveShortcutVetoTicks < kVetoTicksBeforeRecreation)
            return;
        reason = QStringLiteral("shortcut_veto_capped");
    }
    m_consecutiveShortcutVetoTicks = 0;
    reportHealth(QStringLiteral("tap_recreation_requested"), reason);
    recordIncident(ShortcutDiagnosticIncident::tapRecoveryFailed);
    m_eventTapManager->recreateTaps();
}

QCoro::Task<void> TapHealthMonitor::runStaleKeyPoll()
{
    const std::optional<std::uint64_t> flags = synthesizeStaleReleases();
    if (!flags)
        co_return;
    if (handleFlagsChanged)
        co_await handleFlagsChanged(*flags, -1);
    if (activeModifierPresses().isEmpty())
        stopStaleKeyPoll();
}

std::optional<std::uint64_t> TapHealthMonitor::synthesizeStaleReleases()
{
    if (!isActive())
        return std::nullopt;
    const ActiveModifierPresses presses = activeModifierPresses();
    if (presses.isEmpty()) {
        stopStaleKeyPoll();
        return std::nullopt;
    }
    const std::uint64_t flags = flagsStateProvider();
    const fdn::ContinuousInstant now = m_clock.continuousNow();

    struct Stale
    {
        std::uint64_t flagBit;
        Modifier modifier;
        KeySide side;
    };
    std::vector<Stale> stale;
    for (auto it = presses.cbegin(); it != presses.cend(); ++it) {
        const std::uint64_t flagBit = it.key();
        const ModifierPressState& press = it.value();
        const auto bits = sideBits(flagBit);
        if (press.virtualSource || !bits)
            continue;
        KeySide side = KeySide::either;
        std::uint64_t mask = bits->left | bits->right;
        if (press.side == ModifierPhysicalSide::left) {
            side = KeySide::left;
            mask = bits->left;
        } else if (press.side == ModifierPhysicalSide::right) {
            side = KeySide::right;
            mask = bits->right;
        }
        if (flags & mask) {
            firstMissingObservation.remove(flagBit);
            continue;
        }
        const auto first = firstMissingObservation.constFind(flagBit);
        const fdn::ContinuousInstant firstSeen = first == firstMissingObservation.cend() ? now : *first;
        if (first == firstMissingObservation.cend())
            firstMissingObservation.insert(flagBit, now);
        if (seconds(now - firstSeen) >= staleKeyThreshold)
            stale.push_back(Stale{flagBit, bits->modifier, side});
    }
    if (stale.empty())
        return std::nullopt;

    for (const Stale& entry : stale) {
        firstMissingObservation.remove(entry.flagBit);
        recordIncident(ShortcutDiagnosticIncident::staleModifierRecovered);
        const bool secure = isSecureInputActiveProvider();
        const ShortcutsHealthEventHandler handler = onHealthEventProvider();
        const ShortcutsHealthEvent event{ShortcutsHealthEvent::StaleKeyRecovered{entry.modifier, entry.side, secure}};
        fdn::mainExecutor().post([handler, event] {
            if (handler)
                handler(event);
        });
    }
    return flags;
}

} // namespace ShortcutsKit
