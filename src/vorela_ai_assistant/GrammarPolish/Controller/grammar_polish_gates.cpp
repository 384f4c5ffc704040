#include "GrammarPolish/Controller/grammar_polish_gates.h"

#include "MainShellPages/grammar_polish_remote_gate.h"

#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"

#include "Foundation/errors.h"

namespace vorela::grammarpolish {

using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishDismissReason;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

GrammarPolishGates::GrammarPolishGates(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_polishPausedUntil(GrammarPolishKit::GrammarPolishSnooze::notPausedDate())
{
}

GrammarPolishGates::~GrammarPolishGates()
{
    m_lifeline.release();
}

void GrammarPolishGates::start()
{
    if (m_settingsTask)
        return;
    const std::weak_ptr<GrammarPolishGates*> weak = m_lifeline.weak();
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
    followRemoteGate();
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
    m_pauseSettingTask = follow(m_services.polishPausedUntilValues, &GrammarPolishGates::handlePausedUntilSetting);
    m_settingsTask = follow(m_services.polishEnabledValues, &GrammarPolishGates::handlePolishEnabledSetting);
    m_showOnHoverSettingTask = follow(m_services.showOnHoverValues, &GrammarPolishGates::handleShowOnHoverSetting);
    observeAccessibilityTrust();
}

void GrammarPolishGates::followRemoteGate()
{
    m_remoteGate = m_services.makeRemoteGate();
    m_isRemoteEnabled = m_remoteGate->isEnabled();
    if (!m_isRemoteEnabled)
        m_logger.info(QStringLiteral("Grammar polish remotely disabled at startup"));
    handleAmbientRailGate(m_remoteGate->isAmbientRailEnabled());
    auto followPrefetchFlag = [this] {
        m_isPrefetchRemoteEnabled = m_services.isPrefetchRemoteEnabled && m_services.isPrefetchRemoteEnabled();
        if (!m_isPrefetchRemoteEnabled)
            m_hooks.prefetchTurnedOff();
    };
    followPrefetchFlag();
    m_remoteGateTask = fdn::spawn(fdn::mainExecutor(),
                                  [gate = m_remoteGate, weak = m_lifeline.weak(),
                                   followPrefetchFlag](std::stop_token token) -> QCoro::Task<void> {
                                      fdn::AsyncStream<bool> values = gate->flagChanges();
                                      while (auto value = co_await values.next(token)) {
                                          const auto self = weak.lock();
                                          if (!self)
                                              co_return;
                                          (**self).handleRemoteGate(*value);
                                          (**self).handleAmbientRailGate(gate->isAmbientRailEnabled());
                                          followPrefetchFlag();
                                      }
                                  });
}

void GrammarPolishGates::stop()
{
    for (std::optional<fdn::TaskHandle<void>>* task :
         {&m_settingsTask, &m_remoteGateTask, &m_authGateTask, &m_pauseSettingTask, &m_showOnHoverSettingTask,
          &m_accessibilityGrantTask, &m_disableWriteTask, &m_pauseExpiryTimer})
        cancelTask(*task);
}

void GrammarPolishGates::updateEnabledState(const QDateTime& now)
{
    const bool enabled = m_isSignedIn && m_isRemoteEnabled && m_isLocalEnabled && !(m_polishPausedUntil > now);
    schedulePauseExpiry(now);
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    m_hooks.enabledChanged(enabled);
}

void GrammarPolishGates::handleAuthIdentityChange(const std::optional<QString>& userId)
{
    if (userId == m_authenticatedUserId)
        return;
    m_logger.info(QStringLiteral("Grammar polish auth identity changed: signedIn=") + boolText(userId.has_value()));
    if (m_isEnabled) {
        m_isEnabled = false;
        m_hooks.enabledChanged(false);
    }
    m_hooks.userChanging();
    m_authenticatedUserId = userId;
    m_isSignedIn = userId.has_value();
    updateEnabledState(now());
}

void GrammarPolishGates::handleRemoteGate(bool enabled)
{
    if (enabled == m_isRemoteEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish remote flag changed: enabled=") + boolText(enabled));
    m_isRemoteEnabled = enabled;
    updateEnabledState(now());
}

void GrammarPolishGates::handleAmbientRailGate(bool enabled)
{
    if (enabled == m_isAmbientRailRemoteEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish ambient rail flag changed: enabled=") + boolText(enabled));
    m_isAmbientRailRemoteEnabled = enabled;
    m_hooks.hoverAvailabilityChanged(GrammarPolishDismissReason::remoteDisabled);
}

void GrammarPolishGates::handleShowOnHoverSetting(bool enabled)
{
    if (enabled == m_isShowOnHoverUserEnabled)
        return;
    m_logger.info(QStringLiteral("Grammar polish show-on-hover setting changed: enabled=") + boolText(enabled));
    m_isShowOnHoverUserEnabled = enabled;
    m_hooks.hoverAvailabilityChanged(GrammarPolishDismissReason::hoverDisabled);
}

void GrammarPolishGates::handlePolishEnabledSetting(bool enabled)
{
    m_services.analytics->setUserProperty(QStringLiteral("grammar_polish_enabled"), enabled);
    const bool wasReceived = m_hasReceivedInitialPolishSetting;
    m_hasReceivedInitialPolishSetting = true;
    if (enabled && wasReceived && m_isRemoteEnabled && m_services.requestAccess)
        m_services.requestAccess();
    m_isLocalEnabled = enabled;
    updateEnabledState(now());
}

void GrammarPolishGates::handlePausedUntilSetting(const QDateTime& until)
{
    m_polishPausedUntil = until;
    updateEnabledState(now());
}

void GrammarPolishGates::store(std::function<QCoro::Task<void>()> write)
{
    m_disableWriteTask = fdn::spawn(fdn::mainExecutor(), std::move(write));
}

void GrammarPolishGates::applyPause(const QDateTime& until)
{
    m_polishPausedUntil = until;
    updateEnabledState(now());
    if (m_services.setPolishPausedUntilSetting)
        store([set = m_services.setPolishPausedUntilSetting, until] { return set(until); });
}

void GrammarPolishGates::turnOff()
{
    m_services.analytics->setUserProperty(QStringLiteral("grammar_polish_enabled"), false);
    m_hasReceivedInitialPolishSetting = true;
    m_isLocalEnabled = false;
    updateEnabledState(now());
    if (m_services.setPolishEnabledSetting)
        store([set = m_services.setPolishEnabledSetting] { return set(false); });
}

void GrammarPolishGates::turnBackOn()
{
    handlePolishEnabledSetting(true);
    if (m_services.setPolishEnabledSetting)
        store([set = m_services.setPolishEnabledSetting] { return set(true); });
}

void GrammarPolishGates::schedulePauseExpiry(const QDateTime& now)
{
    cancelTask(m_pauseExpiryTimer);
    if (!(m_polishPausedUntil > now))
        return;
    const qint64 remainingMs = now.msecsTo(m_polishPausedUntil);
    const bool longPause = remainingMs > 9000 * 1000;
    m_pauseExpiryTimer = m_lifeline.after(std::chrono::milliseconds(remainingMs + 500), [this, longPause] {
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

void GrammarPolishGates::observeAccessibilityTrust()
{
    if (!m_services.trustUpdates)
        return;
    m_accessibilityGrantTask = fdn::spawn(
        fdn::mainExecutor(), [weak = m_lifeline.weak()](std::stop_token token) -> QCoro::Task<void> {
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
                GrammarPolishGates& gates = **self;
                if (!gates.m_isEnabled)
                    continue;
                gates.m_logger.info(*granted
                                        ? QStringLiteral("Accessibility granted; re-arming grammar polish detection")
                                        : QStringLiteral("Accessibility revoked; suspending grammar polish detection"));
                gates.m_hooks.accessChanged(*granted);
            }
        });
}

} // namespace vorela::grammarpolish
