// Tells the user once per outage that another engine reads, once when the chosen engine is back,
// and each time no engine could read the text. Reads the playback service, changes nothing.
#pragma once

#include "Playback/audio_service.h"
#include "Banners/banner_service.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <memory>

namespace vorela::playback {

class TTSFallbackBannerObserver : public std::enable_shared_from_this<TTSFallbackBannerObserver>
{
public:
    TTSFallbackBannerObserver(std::shared_ptr<BannerServiceType> bannerService,
                              std::shared_ptr<AudioServiceProtocol> audioService);
    ~TTSFallbackBannerObserver();

    // Subscribes to the service's routing, state, recovery, reset and failure streams; a second
    // call replaces the subscriptions.
    void startObserving();

    void showFallbackBanner(const QString& title, const QString& body);
    void showRecoveryBanner(TTSRoutingReason from);
    void showTerminalErrorBanner();

    // The reason whose fallback was announced last; userSelection when none is.
    TTSRoutingReason lastBanneredReason() const { return m_lastBanneredReason; }

private:
    void handleRoutingState(const TTSRoutingState& routing);
    void handleState(AudioState state);
    void handleRecovery(TTSRoutingReason reason);
    void handleUserReset();
    void debug(const QString& message) const;
    void cancelSubscriptions();

    std::shared_ptr<BannerServiceType> m_bannerService;
    std::shared_ptr<AudioServiceProtocol> m_audioService;
    fdn::TaskHandle<void> m_routingCancellable;
    fdn::TaskHandle<void> m_stateCancellable;
    fdn::TaskHandle<void> m_recoveryCancellable;
    fdn::TaskHandle<void> m_userResetCancellable;
    fdn::TaskHandle<void> m_playbackFailedCancellable;
    fdn::Logger m_logger{QStringLiteral("TTSFallbackBannerObserver")};
    TTSRoutingReason m_lastBanneredReason = TTSRoutingReason::userSelection;
};

// Made from the container's banner service and "audioService"; the read-aloud entry starts it.
inline const fdn::Key<TTSFallbackBannerObserver> ttsFallbackBannerObserverKey{
    QStringLiteral("ttsFallbackBannerObserver"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::playback
