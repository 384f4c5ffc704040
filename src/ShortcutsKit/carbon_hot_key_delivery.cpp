#include "ShortcutsKit/carbon_hot_key_delivery.h"

#include "ShortcutsKit/carbon_hot_key_eligibility.h"
#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/internal_event.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <algorithm>
#include <chrono>

namespace ShortcutsKit {

CarbonHotKeyDelivery::CarbonHotKeyDelivery(CarbonHotKeyHost& host, EventTapManager& taps, fdn::Clock& clock)
    : m_host(host)
    , m_clock(clock)
    , m_registrar(std::make_shared<CarbonHotKeyRegistrar>(HotKeyLayer::forTapManager([&taps] { return &taps; })))
{
}

struct CarbonHotKeyDelivery::RegistrationPlan
{
    std::vector<KeyComboPtr> eligible;
    std::map<QString, int> rejections;

    int rejectedCount() const
    {
        int sum = 0;
        for (const auto& [reason, count] : rejections)
            sum += count;
        return sum;
    }
};

CarbonHotKeyDelivery::RegistrationPlan CarbonHotKeyDelivery::registrationPlan() const
{
    RegistrationPlan plan;
    for (const auto& combo : m_lastConsumedCombos) {
        auto rejection = CarbonHotKeyEligibility::rejection(*combo, true);
        if (rejection)
            ++plan.rejections[rawValue(*rejection)];
        else
            plan.eligible.push_back(combo);
    }
    return plan;
}

void CarbonHotKeyDelivery::setConsumedShortcuts(const std::vector<KeyComboPtr>& combos)
{
    m_lastConsumedCombos = combos;
    refresh();
}

void CarbonHotKeyDelivery::refresh()
{
    auto& context = m_host.tapContext();
    const bool hasQueue = context.eventContinuation().has_value();
    const bool secureInput = m_host.isSecureInputActive();
    const bool recording = context.isRecordingActive();
    if (!m_host.isActive() || !hasQueue || !secureInput || recording) {
        m_registrar->unregisterAll();
        return;
    }
    const RegistrationPlan plan = registrationPlan();
    QSet<CarbonHotKeyRegistrationKey> wanted;
    for (const auto& combo : plan.eligible)
        wanted.insert(CarbonHotKeyRegistrationKey{combo->keyCode(), combo->modifiers()});
    if (wanted == m_registrar->requestedKeys()) {
        recordEpisodeReadiness(plan.rejectedCount());
        return;
    }
    m_registrar->registerHotKeys(plan.eligible);
    recordEpisodeReadiness(plan.rejectedCount());

    auto requested = m_registrar->requestedKeys().values();
    std::sort(requested.begin(), requested.end(), [](const auto& a, const auto& b) {
        return std::pair(a.keyCode, a.carbonModifiers) < std::pair(b.keyCode, b.carbonModifiers);
    });
    QStringList keys;
    for (const auto& key : requested)
        keys << QStringLiteral("k%1m%2").arg(key.keyCode).arg(key.carbonModifiers);
    QString line = QStringLiteral("Grabbed hot keys refreshed: %1/%2 registered [%3]")
                       .arg(m_registrar->registeredCount())
                       .arg(m_lastConsumedCombos.size())
                       .arg(keys.join(QLatin1Char(',')));
    if (!plan.rejections.empty()) {
        QStringList skipped;
        for (const auto& [reason, count] : plan.rejections)
            skipped << reason + QLatin1Char('=') + QString::number(count);
        line += QStringLiteral(" — skipped ") + skipped.join(QLatin1Char(' '));
    }
    m_host.log(line, fdn::LogLevel::info);
}

void CarbonHotKeyDelivery::recordEpisodeReadiness(int ineligibleCount)
{
    if (!m_secureInputEpisodeBeganAt || m_episodeReadyAt)
        return;
    m_episodeReadyAt = m_host.now();
    m_episodeRegisteredCount = m_registrar->registeredCount();
    m_episodeIneligibleCount = ineligibleCount;
}

void CarbonHotKeyDelivery::start()
{
    m_secureInputPollTask.cancel();
    m_secureInputPollTask = {};
    m_lastObservedSecureInputActive = m_host.isSecureInputActive();
    m_secureInputEpisodeBeganAt.reset();
    // An episode already on at the start counts from here, like one that begins later: the
    // previous episode's counts and ready time must not leak into its summary.
    if (m_lastObservedSecureInputActive)
        beginSecureInputEpisode();
    pollWhileSecureInputActive();
    refresh();
}

void CarbonHotKeyDelivery::pollWhileSecureInputActive()
{
    if (!m_secureInputPollTask.isFinished())
        return;
    // The grab's start is told by the taps; its end only by asking, so the poll runs while a grab
    // lasts (and once after a start) and ends with it. The host owns this: `self` is alive while
    // the host is.
    auto* clock = &m_clock;
    auto poll = [weak = m_weakHost, self = this, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await clock->sleep(std::chrono::milliseconds(500), token);
            } catch (const fdn::CancellationError&) {
            }
            auto host = weak.lock();
            if (!host || token.stop_requested())
                co_return;
            self->checkSecureInputTransition();
            self->refresh();
            if (!self->m_lastObservedSecureInputActive)
                co_return;
        }
    };
    m_secureInputPollTask = fdn::spawn(fdn::mainExecutor(), std::move(poll));
}

void CarbonHotKeyDelivery::stop()
{
    m_secureInputPollTask.cancel();
    m_secureInputPollTask = {};
    m_lastObservedSecureInputActive = false;
    m_secureInputEpisodeBeganAt.reset();
    m_registrar->tearDown();
    m_deliveryArbiter.clear();
}

void CarbonHotKeyDelivery::tearDown()
{
    m_secureInputPollTask.cancel();
    m_registrar->tearDown();
}

void CarbonHotKeyDelivery::followGrab()
{
    checkSecureInputTransition();
    refresh();
    pollWhileSecureInputActive();
}

void CarbonHotKeyDelivery::followSecureInputChange()
{
    if (m_host.isSecureInputActive() == m_lastObservedSecureInputActive)
        return;
    checkSecureInputTransition();
    refresh();
}

void CarbonHotKeyDelivery::dropDeliveryPaths()
{
    m_registrar->unregisterAll();
    m_deliveryArbiter.clear();
}

void CarbonHotKeyDelivery::resetForRecording()
{
    m_deliveryArbiter.clear();
    refresh();
}

void CarbonHotKeyDelivery::handleHotKey(int keyCode, int carbonModifiers, bool pressed)
{
    m_hotKeyClaimedDuringGrab = true;
    m_registrar->handleHotKey({keyCode, carbonModifiers}, pressed);
    m_hotKeyClaimedDuringGrab = false;
}

void CarbonHotKeyDelivery::beginSecureInputEpisode()
{
    m_episodeDelivered = 0;
    m_episodeRejected = 0;
    m_episodeDeduped = 0;
    m_episodeRegisteredCount = 0;
    m_episodeIneligibleCount = 0;
    m_episodeReadyAt.reset();
    m_secureInputEpisodeBeganAt = m_host.now();
}

void CarbonHotKeyDelivery::checkSecureInputTransition()
{
    const bool active = m_host.isSecureInputActive();
    if (active == m_lastObservedSecureInputActive)
        return;
    m_lastObservedSecureInputActive = active;
    if (active) {
        beginSecureInputEpisode();
        m_host.log(QStringLiteral("Secure input began"), fdn::LogLevel::debug);
        return;
    }
    m_host.log(QStringLiteral("Secure input ended — carbon deliveries=%1 rejected=%2 deduped=%3")
                   .arg(m_episodeDelivered)
                   .arg(m_episodeRejected)
                   .arg(m_episodeDeduped),
               fdn::LogLevel::info);
    finishSecureInputEpisode();
}

void CarbonHotKeyDelivery::finishSecureInputEpisode()
{
    if (!m_secureInputEpisodeBeganAt)
        return;
    const QDateTime began = *std::exchange(m_secureInputEpisodeBeganAt, std::nullopt);
    const QDateTime now = m_host.now();
    std::optional<int> timeToReady;
    if (m_episodeReadyAt)
        timeToReady = int(began.msecsTo(*m_episodeReadyAt));
    const SecureInputEpisodeSummary summary{int(began.msecsTo(now)), timeToReady,      m_episodeDelivered,
                                            m_episodeRejected,       m_episodeDeduped, m_episodeRegisteredCount,
                                            m_episodeIneligibleCount};
    m_host.secureInputEpisodeEnded(summary);
}

bool CarbonHotKeyDelivery::admitDelivery(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source,
                                         std::optional<bool> secureInputActiveAtClaim)
{
    if (source == ShortcutDeliverySource::carbonHotKey) {
        const bool passes = secureInputActiveAtClaim ? *secureInputActiveAtClaim : m_host.isSecureInputActive();
        if (!passes) {
            ++m_episodeRejected;
            return false;
        }
    }
    const bool duplicate = !m_deliveryArbiter.admit(shortcutID, isKeyUp, source, m_host.now());
    if (duplicate) {
        ++m_episodeDeduped;
        m_host.log(QStringLiteral("delivery deduped — ") + rawValue(source) + QStringLiteral(" lost ")
                       + (isKeyUp ? QStringLiteral("keyUp") : QStringLiteral("keyDown")) + QStringLiteral(" for ")
                       + shortcutID,
                   fdn::LogLevel::debug);
        return false;
    }
    if (source == ShortcutDeliverySource::carbonHotKey)
        ++m_episodeDelivered;
    return true;
}

void CarbonHotKeyDelivery::attach(std::weak_ptr<CarbonHotKeyHost> owner)
{
    m_weakHost = owner;
    const auto weak = std::move(owner);
    auto& registrar = *m_registrar;
    registrar.log = [weak](const QString& message) {
        if (auto host = weak.lock())
            host->log(message, fdn::LogLevel::debug);
    };
    // The host owns this: `self` is alive while the host is.
    auto deliver = [weak, self = this](int keyCode, int carbonModifiers, bool pressed) {
        auto host = weak.lock();
        if (!host)
            return;
        const bool claim = self->m_hotKeyClaimedDuringGrab || host->isSecureInputActive();
        InternalEvent event = pressed ? InternalEvent::carbonHotKeyPressed(keyCode, carbonModifiers, claim)
                                      : InternalEvent::carbonHotKeyReleased(keyCode, carbonModifiers, claim);
        auto continuation = host->tapContext().eventContinuation();
        if (!continuation) {
            host->log(QStringLiteral("Grabbed hot key fired but the event queue is gone — dropped"),
                      fdn::LogLevel::info);
            return;
        }
        continuation->yield(std::move(event));
    };
    registrar.onPressed = [deliver](int keyCode, int carbonModifiers) { deliver(keyCode, carbonModifiers, true); };
    registrar.onReleased = [deliver](int keyCode, int carbonModifiers) { deliver(keyCode, carbonModifiers, false); };
    registrar.onRegistrationFailed = [weak, self = this](int keyCode, int carbonModifiers, std::int32_t status) {
        auto host = weak.lock();
        if (!host)
            return;
        host->log(QStringLiteral("Hot key grab failed (status %1) — combo stays tap-only").arg(status),
                  fdn::LogLevel::info);
        const CarbonHotKeyRegistrationKey key{keyCode, carbonModifiers};
        if (self->m_reportedRegistrationFailures.contains(key))
            return;
        self->m_reportedRegistrationFailures.insert(key);
        host->emitHealth({ShortcutsHealthEvent::CarbonHotKeyRegistrationFailed{keyCode, carbonModifiers, int(status)}});
    };
    registrar.onHandlerUnavailable = [weak, self = this] {
        auto host = weak.lock();
        if (!host || self->m_reportedHandlerUnavailable)
            return;
        self->m_reportedHandlerUnavailable = true;
        host->log(QStringLiteral("Grabbed hot keys unavailable — event handler could not be installed"),
                  fdn::LogLevel::info);
        host->emitHealth(
            {ShortcutsHealthEvent::RegistrationFailed{QStringLiteral("carbon_event_handler_unavailable")}});
    };
}

} // namespace ShortcutsKit
