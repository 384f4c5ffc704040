#pragma once
// Whether grammar polish runs: the signed-in user, the remote flags, the user's switch, pause and
// show-on-hover setting, followed from their streams, with the pause's own expiry and the
// accessibility permission's changes. It tells its owner of each change. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"
#include "GrammarPolish/Controller/grammar_polish_lifeline.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include "Foundation/log.h"

#include <QDateTime>

namespace vorela {
class GrammarPolishRemoteGating;
}

namespace vorela::grammarpolish {

class GrammarPolishGates
{
public:
    struct Services
    {
        std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
        std::function<bool()> accessGranted;
        std::function<fdn::AsyncStream<bool>()> trustUpdates;
        std::function<void()> requestAccess;
        std::function<fdn::AsyncStream<bool>()> polishEnabledValues;
        std::function<fdn::AsyncStream<QDateTime>()> polishPausedUntilValues;
        std::function<fdn::AsyncStream<bool>()> showOnHoverValues;
        std::function<QCoro::Task<void>(bool)> setPolishEnabledSetting;
        std::function<QCoro::Task<void>(QDateTime)> setPolishPausedUntilSetting;
        std::function<std::shared_ptr<GrammarPolishRemoteGating>()> makeRemoteGate;
        std::function<bool()> isPrefetchRemoteEnabled;
        std::function<std::shared_ptr<GrammarPolishAuthGating>()> makeAuthGate;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        std::function<void(bool enabled)> enabledChanged;
        // Before the new user counts: nothing of the last one may stay.
        std::function<void()> userChanging;
        // The ambient rail's flag or the show-on-hover setting changed.
        std::function<void(GrammarPolishKit::GrammarPolishDismissReason)> hoverAvailabilityChanged;
        std::function<void()> prefetchTurnedOff;
        // While enabled only.
        std::function<void(bool granted)> accessChanged;
    };

    GrammarPolishGates(Services services, Hooks hooks);
    ~GrammarPolishGates();

    void start();
    void stop();

    void updateEnabledState(const QDateTime& now);
    void handleAuthIdentityChange(const std::optional<QString>& userId);
    void handleRemoteGate(bool enabled);
    void handleAmbientRailGate(bool enabled);
    void handleShowOnHoverSetting(bool enabled);
    void handlePolishEnabledSetting(bool enabled);
    void handlePausedUntilSetting(const QDateTime& until);
    // Stored too.
    void applyPause(const QDateTime& until);
    // From the card's menu and its undo, stored too.
    void turnOff();
    void turnBackOn();

    bool isStarted() const { return m_settingsTask.has_value(); }
    bool isEnabled() const { return m_isEnabled; }
    bool isSignedIn() const { return m_isSignedIn; }
    bool isRemoteEnabled() const { return m_isRemoteEnabled; }
    bool isLocalEnabled() const { return m_isLocalEnabled; }
    bool isPrefetchRemoteEnabled() const { return m_isPrefetchRemoteEnabled; }
    bool isAmbientRailRemoteEnabled() const { return m_isAmbientRailRemoteEnabled; }
    bool isShowOnHoverUserEnabled() const { return m_isShowOnHoverUserEnabled; }
    bool allowsHover() const { return m_isAmbientRailRemoteEnabled && m_isShowOnHoverUserEnabled; }
    bool allowsPrefetch() const { return m_isSignedIn && m_isRemoteEnabled && m_isPrefetchRemoteEnabled; }
    const QDateTime& polishPausedUntil() const { return m_polishPausedUntil; }

private:
    QDateTime now() const { return m_services.clock->wallNow(); }
    void schedulePauseExpiry(const QDateTime& now);
    void followRemoteGate();
    void observeAccessibilityTrust();
    void store(std::function<QCoro::Task<void>()> write);

    Services m_services;
    Hooks m_hooks;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    bool m_isEnabled = false;
    bool m_isRemoteEnabled = false;
    bool m_isSignedIn = false;
    std::optional<QString> m_authenticatedUserId;
    bool m_isLocalEnabled = false;
    bool m_hasReceivedInitialPolishSetting = false;
    QDateTime m_polishPausedUntil;
    bool m_isPrefetchRemoteEnabled = false;
    bool m_isAmbientRailRemoteEnabled = false;
    bool m_isShowOnHoverUserEnabled = true;
    std::shared_ptr<GrammarPolishRemoteGating> m_remoteGate;
    std::optional<fdn::TaskHandle<void>> m_pauseExpiryTimer;
    std::optional<fdn::TaskHandle<void>> m_disableWriteTask;
    std::optional<fdn::TaskHandle<void>> m_authGateTask;
    std::optional<fdn::TaskHandle<void>> m_remoteGateTask;
    std::optional<fdn::TaskHandle<void>> m_settingsTask;
    std::optional<fdn::TaskHandle<void>> m_pauseSettingTask;
    std::optional<fdn::TaskHandle<void>> m_showOnHoverSettingTask;
    std::optional<fdn::TaskHandle<void>> m_accessibilityGrantTask;
    GrammarPolishLifeline<GrammarPolishGates> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
