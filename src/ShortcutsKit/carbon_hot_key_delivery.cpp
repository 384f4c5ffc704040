// The hot-key path: while another client holds the keyboard the taps see no key presses, so the
// eligible consumed combinations are delivered through the keyboard layer's hot keys instead, and
// each such episode is summed up for the owner. Main thread only.

#include "ShortcutsKit/shortcuts_service.h"

#include "ShortcutsKit/carbon_hot_key_eligibility.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <algorithm>
#include <chrono>

namespace ShortcutsKit {

struct ShortcutsService::RegistrationPlan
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

ShortcutsService::RegistrationPlan ShortcutsService::carbonRegistrationPlan() const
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

void ShortcutsService::refreshCarbonHotKeys()
{
    auto& context = *m_eventTapManager->tapContext();
    const bool hasQueue = context.eventContinuation().has_value();
    const bool secureInput = m_secureInputActiveProvider();
    const bool recording = context.isRecordingActive();
    if (!m_isActive || !hasQueue || !secureInput || recording) {
        m_carbonHotKeyRegistrar->unregisterAll();
        return;
    }
    const RegistrationPlan plan = carbonRegistrationPlan();
    QSet<CarbonHotKeyRegistrationKey> wanted;
    for (const auto& combo : plan.eligible)
        wanted.insert(CarbonHotKeyRegistrationKey{combo->keyCode(), combo->modifiers()});
    if (wanted == m_carbonHotKeyRegistrar->requestedKeys()) {
        recordCarbonEpisodeReadiness(plan.rejectedCount());
        return;
    }
    m_carbonHotKeyRegistrar->registerHotKeys(plan.eligible);
    recordCarbonEpisodeReadiness(plan.rejectedCount());

    auto requested = m_carbonHotKeyRegistrar->requestedKeys().values();
    std::sort(requested.begin(), requested.end(), [](const auto& a, const auto& b) {
        return std::pair(a.keyCode, a.carbonModifiers) < std::pair(b.keyCode, b.carbonModifiers);
    });
    QStringList keys;
    for (const auto& key : requested)
        keys << QStringLiteral("k%1m%2").arg(key.keyCode).arg(key.carbonModifiers);
    QString line = QStringLiteral("Grabbed hot keys refreshed: %1/%2 registered [%3]")
                       .arg(m_carbonHotKeyRegistrar->registeredCount())
                       .arg(m_lastConsumedCombos.size())
                       .arg(keys.join(QLatin1Char(',')));
    if (!plan.rejections.empty()) {
        QStringList skipped;
        for (const auto& [reason, count] : plan.rejections)
            skipped << reason + QLatin1Char('=') + QString::number(count);
        line += QStringLiteral(" — skipped ") + skipped.join(QLatin1Char(' '));
    }
    log(line, fdn::LogLevel::info);
}

void ShortcutsService::recordCarbonEpisodeReadiness(int ineligibleCount)
{
    if (!m_secureInputEpisodeBeganAt || m_carbonEpisodeReadyAt)
        return;
    m_carbonEpisodeReadyAt = m_nowProvider();
    m_carbonEpisodeRegisteredCount = m_carbonHotKeyRegistrar->registeredCount();
    m_carbonEpisodeIneligibleCount = ineligibleCount;
}

void ShortcutsService::startSecureInputPolling()
{
    m_secureInputPollTask.cancel();
    m_secureInputPollTask = {};
    m_lastObservedSecureInputActive = m_secureInputActiveProvider();
    m_secureInputEpisodeBeganAt.reset();
    // An episode already on at the start counts from here, like one that begins later: the
    // previous episode's counts and ready time must not leak into its summary.
    if (m_lastObservedSecureInputActive)
        beginSecureInputEpisode();
    pollSecureInputWhileActive();
}

void ShortcutsService::pollSecureInputWhileActive()
{
    if (!m_secureInputPollTask.isFinished())
        return;
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    // The grab's start is told by the taps; its end only by asking, so the poll runs while a grab
    // lasts (and once after a start) and ends with it.
    auto* clock = &m_clock;
    auto poll = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await clock->sleep(std::chrono::milliseconds(500), token);
            } catch (const fdn::CancellationError&) {
            }
            auto self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            self->checkSecureInputTransition();
            self->refreshCarbonHotKeys();
            if (!self->m_lastObservedSecureInputActive)
                co_return;
        }
    };
    m_secureInputPollTask = fdn::spawn(fdn::mainExecutor(), std::move(poll));
}

void ShortcutsService::stopSecureInputPolling()
{
    m_secureInputPollTask.cancel();
    m_secureInputPollTask = {};
    m_lastObservedSecureInputActive = false;
    m_secureInputEpisodeBeganAt.reset();
}

void ShortcutsService::beginSecureInputEpisode()
{
    m_carbonEpisodeDelivered = 0;
    m_carbonEpisodeRejected = 0;
    m_carbonEpisodeDeduped = 0;
    m_carbonEpisodeRegisteredCount = 0;
    m_carbonEpisodeIneligibleCount = 0;
    m_carbonEpisodeReadyAt.reset();
    m_secureInputEpisodeBeganAt = m_nowProvider();
}

void ShortcutsService::checkSecureInputTransition()
{
    const bool active = m_secureInputActiveProvider();
    if (active == m_lastObservedSecureInputActive)
        return;
    m_lastObservedSecureInputActive = active;
    if (active) {
        beginSecureInputEpisode();
        log(QStringLiteral("Secure input began"), fdn::LogLevel::debug);
        return;
    }
    log(QStringLiteral("Secure input ended — carbon deliveries=%1 rejected=%2 deduped=%3")
            .arg(m_carbonEpisodeDelivered)
            .arg(m_carbonEpisodeRejected)
            .arg(m_carbonEpisodeDeduped),
        fdn::LogLevel::info);
    finishSecureInputEpisode();
}

void ShortcutsService::finishSecureInputEpisode()
{
    if (!m_secureInputEpisodeBeganAt)
        return;
    const QDateTime began = *std::exchange(m_secureInputEpisodeBeganAt, std::nullopt);
    const QDateTime now = m_nowProvider();
    std::optional<int> timeToReady;
    if (m_carbonEpisodeReadyAt)
        timeToReady = int(began.msecsTo(*m_carbonEpisodeReadyAt));
    SecureInputEpisodeSummary summary{int(began.msecsTo(now)),       timeToReady,
                                      m_carbonEpisodeDelivered,      m_carbonEpisodeRejected,
                                      m_carbonEpisodeDeduped,        m_carbonEpisodeRegisteredCount,
                                      m_carbonEpisodeIneligibleCount};
    if (m_onSecureInputEpisodeEnd)
        m_onSecureInputEpisodeEnd(summary);
}

bool ShortcutsService::admitDelivery(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source,
                                     std::optional<bool> secureInputActiveAtClaim)
{
    if (source == ShortcutDeliverySource::carbonHotKey) {
        const bool passes = secureInputActiveAtClaim ? *secureInputActiveAtClaim : m_secureInputActiveProvider();
        if (!passes) {
            ++m_carbonEpisodeRejected;
            return false;
        }
    }
    const bool duplicate = !m_deliveryArbiter.admit(shortcutID, isKeyUp, source, m_nowProvider());
    if (duplicate) {
        ++m_carbonEpisodeDeduped;
        log(QStringLiteral("delivery deduped — ") + rawValue(source) + QStringLiteral(" lost ")
                + (isKeyUp ? QStringLiteral("keyUp") : QStringLiteral("keyDown")) + QStringLiteral(" for ")
                + shortcutID,
            fdn::LogLevel::debug);
        return false;
    }
    if (source == ShortcutDeliverySource::carbonHotKey)
        ++m_carbonEpisodeDelivered;
    return true;
}

void ShortcutsService::wireCarbonHotKeyRegistrar()
{
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto& registrar = *m_carbonHotKeyRegistrar;
    registrar.log = [weak](const QString& message) {
        if (auto self = weak.lock())
            self->log(message, fdn::LogLevel::debug);
    };
    auto deliver = [weak](int keyCode, int carbonModifiers, bool pressed) {
        auto self = weak.lock();
        if (!self)
            return;
        const bool claim = self->m_hotKeyClaimedDuringGrab || self->m_secureInputActiveProvider();
        InternalEvent event = pressed ? InternalEvent::carbonHotKeyPressed(keyCode, carbonModifiers, claim)
                                      : InternalEvent::carbonHotKeyReleased(keyCode, carbonModifiers, claim);
        auto continuation = self->m_eventTapManager->tapContext()->eventContinuation();
        if (!continuation) {
            self->log(QStringLiteral("Grabbed hot key fired but the event queue is gone — dropped"),
                      fdn::LogLevel::info);
            return;
        }
        continuation->yield(std::move(event));
    };
    registrar.onPressed = [deliver](int keyCode, int carbonModifiers) { deliver(keyCode, carbonModifiers, true); };
    registrar.onReleased = [deliver](int keyCode, int carbonModifiers) { deliver(keyCode, carbonModifiers, false); };
    registrar.onRegistrationFailed = [weak](int keyCode, int carbonModifiers, std::int32_t status) {
        auto self = weak.lock();
        if (!self)
            return;
        self->log(QStringLiteral("Hot key grab failed (status %1) — combo stays tap-only").arg(status),
                  fdn::LogLevel::info);
        const CarbonHotKeyRegistrationKey key{keyCode, carbonModifiers};
        if (self->m_reportedCarbonRegistrationFailures.contains(key))
            return;
        self->m_reportedCarbonRegistrationFailures.insert(key);
        self->emitHealth({ShortcutsHealthEvent::CarbonHotKeyRegistrationFailed{keyCode, carbonModifiers, int(status)}});
    };
    registrar.onHandlerUnavailable = [weak] {
        auto self = weak.lock();
        if (!self || self->m_reportedCarbonHandlerUnavailable)
            return;
        self->m_reportedCarbonHandlerUnavailable = true;
        self->log(QStringLiteral("Grabbed hot keys unavailable — event handler could not be installed"),
                  fdn::LogLevel::info);
        self->emitHealth(
            {ShortcutsHealthEvent::RegistrationFailed{QStringLiteral("carbon_event_handler_unavailable")}});
    };
}

} // namespace ShortcutsKit
