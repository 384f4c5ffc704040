#pragma once

// The hot-key path: while another client holds the keyboard the taps see no key presses, so the
// eligible consumed combinations are delivered through the keyboard layer's hot keys instead, and
// each such episode is summed up for the owner. Owned by the shortcut service; main thread only.
// Its poll and the registrar's callbacks reach the service only through a weak reference.

#include "ShortcutsKit/carbon_hot_key_registrar.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/secure_input_holder.h"
#include "ShortcutsKit/shortcut_delivery_arbiter.h"
#include "ShortcutsKit/tap_health_monitor.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ShortcutsKit {

class EventTapContext;
class EventTapManager;

// What the hot-key path asks of the service that owns it.
class CarbonHotKeyHost
{
public:
    virtual ~CarbonHotKeyHost() = default;
    virtual bool isActive() const = 0;
    // Another client's keyboard grab, as the main tap sees it.
    virtual bool isSecureInputActive() const = 0;
    virtual QDateTime now() const = 0;
    virtual void log(const QString& message, fdn::LogLevel level) const = 0;
    virtual void emitHealth(ShortcutsHealthEvent event) const = 0;
    // Where hot-key presses enter the service's event stream.
    virtual EventTapContext& tapContext() const = 0;
    virtual void secureInputEpisodeEnded(const SecureInputEpisodeSummary& summary) = 0;
};

class CarbonHotKeyDelivery
{
public:
    // The hot keys live on `taps`' keyboard layer; `host` owns this and outlives it.
    CarbonHotKeyDelivery(CarbonHotKeyHost& host, EventTapManager& taps, fdn::Clock& clock);
    CarbonHotKeyDelivery(const CarbonHotKeyDelivery&) = delete;
    CarbonHotKeyDelivery& operator=(const CarbonHotKeyDelivery&) = delete;

    // Wires the registrar's callbacks; they and the poll hold `owner` (the host, once it is
    // shared) weakly.
    void attach(std::weak_ptr<CarbonHotKeyHost> owner);

    // The combinations the hot keys are chosen from; the hot keys follow at once.
    void setConsumedShortcuts(const std::vector<KeyComboPtr>& combos);
    // Registers the eligible combinations while the service is active, delivering, not recording
    // and under a grab; none otherwise.
    void refresh();
    // Whether a press or release goes ahead: a hot key only under a grab (as it was when the key
    // was claimed, when known), and either path's copy of what the other delivered within 50 ms
    // never.
    bool admitDelivery(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source,
                       std::optional<bool> secureInputActiveAtClaim);

    // The service starts: a grab already on counts as an episode from here.
    void start();
    // The service stops: no poll, no hot keys, no remembered deliveries.
    void stop();
    // The service goes: at once rather than from a later task, since the hot keys live on the
    // taps, which go with the service.
    void tearDown();
    // The taps saw a grab begin: the hot keys go in place at once and the poll follows its end.
    void followGrab();
    // A key event arrived: a grab that began or ended since the last look is taken in.
    void followSecureInputChange();
    // The health monitor tore the delivery paths down.
    void dropDeliveryPaths();
    // Recording was switched on or off.
    void resetForRecording();
    // A hot key the keyboard layer passed on during a foreign grab: claimed under it, even if the
    // grab has ended by now.
    void handleHotKey(int keyCode, int carbonModifiers, bool pressed);

    CarbonHotKeyRegistrar& registrar() const { return *m_registrar; }

private:
    struct RegistrationPlan;
    RegistrationPlan registrationPlan() const;
    void recordEpisodeReadiness(int ineligibleCount);
    void pollWhileSecureInputActive();
    void checkSecureInputTransition();
    void beginSecureInputEpisode();
    void finishSecureInputEpisode();

    CarbonHotKeyHost& m_host;
    std::weak_ptr<CarbonHotKeyHost> m_weakHost;
    fdn::Clock& m_clock;
    std::shared_ptr<CarbonHotKeyRegistrar> m_registrar;
    ShortcutDeliveryArbiter m_deliveryArbiter{0.05};
    std::vector<KeyComboPtr> m_lastConsumedCombos;
    QSet<CarbonHotKeyRegistrationKey> m_reportedRegistrationFailures;
    bool m_reportedHandlerUnavailable = false;
    fdn::TaskHandle<void> m_secureInputPollTask;
    bool m_lastObservedSecureInputActive = false;
    int m_episodeDelivered = 0;
    int m_episodeRejected = 0;
    int m_episodeDeduped = 0;
    std::optional<QDateTime> m_secureInputEpisodeBeganAt;
    std::optional<QDateTime> m_episodeReadyAt;
    int m_episodeRegisteredCount = 0;
    int m_episodeIneligibleCount = 0;
    // Set while a hot key the keyboard layer passed on during a foreign grab is handed in.
    bool m_hotKeyClaimedDuringGrab = false;
};

} // namespace ShortcutsKit
