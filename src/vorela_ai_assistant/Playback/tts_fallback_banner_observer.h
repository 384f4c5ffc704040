// Tells the user once per outage that another engine reads, once when the chosen engine is back,
// and each time no engine could read the text. A reading that failed because the keyring the
// sign-in is kept in was locked is told as that, with the way to unlock it, and is played again
// once the keyring is unlocked (within `keyringWait`); any other failure is told as it is.
// Otherwise it reads the playback service and changes nothing.
#pragma once

#include "Playback/audio_service.h"
#include "Banners/banner_service.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QRectF>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela::playback {

class TTSFallbackBannerObserver : public std::enable_shared_from_this<TTSFallbackBannerObserver>
{
public:
    // What the observer knows of the keyring; each part optional.
    struct Keyring
    {
        std::function<bool()> isLocked;
        // Asks the desktop to unlock it (its own prompt).
        std::function<void()> unlock;
        // Whether it is locked, at each change.
        std::function<fdn::AsyncStream<bool>()> lockChanges;
        // Whether a reading's error came from the sign-in the keyring keeps (the cloud voice's
        // credentials could not be read); without it no failure is the keyring's.
        std::function<bool(const std::exception_ptr&)> keepsTheCause;
        // Where the main window shows its own way to unlock it, on the screen, while it does.
        std::function<std::optional<QRectF>()> unlockShownAt;
    };
    // How long a reading that failed on a locked keyring waits for its unlock.
    static constexpr fdn::Duration keyringWait = std::chrono::minutes(2);

    TTSFallbackBannerObserver(std::shared_ptr<BannerServiceType> bannerService,
                              std::shared_ptr<AudioServiceProtocol> audioService, Keyring keyring = {},
                              fdn::Clock& clock = fdn::defaultClock());
    ~TTSFallbackBannerObserver();

    // Subscribes to the service's routing, state, recovery, reset and failure streams; a second
    // call replaces the subscriptions.
    void startObserving();

    void showFallbackBanner(const QString& title, const QString& body);
    void showRecoveryBanner(TTSRoutingReason from);
    void showTerminalErrorBanner();
    void showKeyringLockedBanner();

    // The reason whose fallback was announced last; userSelection when none is.
    TTSRoutingReason lastBanneredReason() const { return m_lastBanneredReason; }

private:
    void handleRoutingState(const TTSRoutingState& routing);
    void handleState(AudioState state);
    void handleRecovery(TTSRoutingReason reason);
    void handleUserReset();
    void handlePlaybackFailed(const std::exception_ptr& error);
    void handleKeyringLocked(bool locked);
    void debug(const QString& message) const;
    void cancelSubscriptions();

    std::shared_ptr<BannerServiceType> m_bannerService;
    std::shared_ptr<AudioServiceProtocol> m_audioService;
    fdn::TaskHandle<void> m_routingCancellable;
    fdn::TaskHandle<void> m_stateCancellable;
    fdn::TaskHandle<void> m_recoveryCancellable;
    fdn::TaskHandle<void> m_userResetCancellable;
    fdn::TaskHandle<void> m_playbackFailedCancellable;
    fdn::TaskHandle<void> m_keyringCancellable;
    Keyring m_keyring;
    fdn::Clock* m_clock;
    // The text of the reading that waits for the keyring, and until when.
    std::optional<QString> m_waitingText;
    fdn::UptimeInstant m_waitingUntil{};
    fdn::Logger m_logger{QStringLiteral("TTSFallbackBannerObserver")};
    TTSRoutingReason m_lastBanneredReason = TTSRoutingReason::userSelection;
};

// Made from the container's banner service and "audioService"; the read-aloud entry starts it.
inline const fdn::Key<TTSFallbackBannerObserver> ttsFallbackBannerObserverKey{
    QStringLiteral("ttsFallbackBannerObserver"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::playback
