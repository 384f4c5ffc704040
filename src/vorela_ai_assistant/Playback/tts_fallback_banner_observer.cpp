#include "Playback/tts_fallback_banner_observer.h"

#include "Foundation/follow.h"

namespace vorela::playback {

namespace {

BannerContent banner(const QString& icon, const QString& title, const QString& body, double autoDismissAfter)
{
    BannerContent content;
    content.badge = BannerContent::Badge{QStringLiteral("TTS"), icon, BannerContent::Badge::Style::neutral};
    content.title = title;
    content.body = body;
    content.isDismissible = true;
    content.autoDismissAfter = autoDismissAfter;
    return content;
}

std::optional<std::pair<QString, QString>> fallbackText(TTSRoutingReason reason)
{
    switch (reason) {
    case TTSRoutingReason::offlineAutoFallback:
        return std::pair{QStringLiteral("You're offline"),
                         QStringLiteral("Playing with Vorela On Device until your connection comes back.")};
    case TTSRoutingReason::cloudFailureAutoFallback:
        return std::pair{QStringLiteral("Couldn't reach Vorela Cloud"),
                         QStringLiteral("Switched to Vorela On Device. We'll try the cloud again on your next play.")};
    case TTSRoutingReason::localUnavailableCascade:
        return std::pair{QStringLiteral("Vorela On Device isn't available"),
                         QStringLiteral("Playing with your computer's system voice so audio keeps going.")};
    case TTSRoutingReason::localFailureCloudRecovery:
        return std::pair{QStringLiteral("Vorela On Device isn't available"),
                         QStringLiteral("Playing with Vorela Cloud for now. Your on-device setting is unchanged.")};
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return std::pair{
            QStringLiteral("Switched to Vorela Cloud"),
            QStringLiteral("This voice can't read this language on your device, so it's playing from the cloud.")};
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return std::pair{QStringLiteral("Using your computer's system voice"),
                         QStringLiteral("This voice can't read this language on your device, so it's playing with "
                                        "a matching system voice.")};
    case TTSRoutingReason::userSelection:
        break;
    }
    return std::nullopt;
}

} // namespace

TTSFallbackBannerObserver::TTSFallbackBannerObserver(std::shared_ptr<BannerServiceType> bannerService,
                                                     std::shared_ptr<AudioServiceProtocol> audioService,
                                                     Keyring keyring, fdn::Clock& clock)
    : m_bannerService(std::move(bannerService))
    , m_audioService(std::move(audioService))
    , m_keyring(std::move(keyring))
    , m_clock(&clock)
{
}

TTSFallbackBannerObserver::~TTSFallbackBannerObserver()
{
    cancelSubscriptions();
}

void TTSFallbackBannerObserver::cancelSubscriptions()
{
    for (auto* task : {&m_routingCancellable, &m_stateCancellable, &m_recoveryCancellable, &m_userResetCancellable,
                       &m_playbackFailedCancellable, &m_keyringCancellable})
        task->cancel();
}

void TTSFallbackBannerObserver::startObserving()
{
    cancelSubscriptions();
    std::weak_ptr<TTSFallbackBannerObserver> weak = weak_from_this();
    m_routingCancellable = fdn::followWhileAlive(weak, m_audioService->routingStatePublisher(),
                                                 [](TTSFallbackBannerObserver& self, const TTSRoutingState& routing) {
        self.handleRoutingState(routing);
    });
    m_stateCancellable = fdn::followWhileAlive(weak, m_audioService->statePublisher(),
                                               [](TTSFallbackBannerObserver& self, AudioState state) {
        self.handleState(state);
    });
    m_recoveryCancellable = fdn::followWhileAlive(weak, m_audioService->fallbackRecoveryPublisher(),
                                                  [](TTSFallbackBannerObserver& self, TTSRoutingReason reason) {
        self.handleRecovery(reason);
    });
    m_userResetCancellable = fdn::followWhileAlive(weak, m_audioService->fallbackUserResetPublisher(),
                                                   [](TTSFallbackBannerObserver& self, std::monostate) {
        self.handleUserReset();
    });
    m_playbackFailedCancellable = fdn::followWhileAlive(
        weak, m_audioService->playbackFailedPublisher(),
        [](TTSFallbackBannerObserver& self, const std::exception_ptr& error) { self.handlePlaybackFailed(error); });
    if (m_keyring.lockChanges) {
        m_keyringCancellable = fdn::followWhileAlive(weak, m_keyring.lockChanges(),
                                                     [](TTSFallbackBannerObserver& self, bool locked) {
            self.handleKeyringLocked(locked);
        });
    }
}

void TTSFallbackBannerObserver::handlePlaybackFailed(const std::exception_ptr& error)
{
    // A sound device that failed while the keyring happens to be locked is no keyring's failure.
    const bool keyrings = error && m_keyring.keepsTheCause && m_keyring.keepsTheCause(error);
    if (!keyrings || !m_keyring.isLocked || !m_keyring.isLocked()) {
        showTerminalErrorBanner();
        return;
    }
    // The cloud voice needs the sign-in the keyring keeps: the reading waits for its unlock.
    m_waitingText = m_audioService->currentFullText();
    m_waitingUntil = m_clock->uptimeNow() + keyringWait;
    showKeyringLockedBanner();
}

void TTSFallbackBannerObserver::handleKeyringLocked(bool locked)
{
    if (locked || !m_waitingText)
        return;
    const QString text = *std::exchange(m_waitingText, std::nullopt);
    // Another reading started meanwhile, or the wait is over: nothing starts behind the user's back.
    if (m_clock->uptimeNow() > m_waitingUntil || m_audioService->state() != AudioState::idle || text.isEmpty())
        return;
    debug(QStringLiteral("The keyring is unlocked: playing the reading that waited for it"));
    m_audioService->play(text, std::nullopt);
}

void TTSFallbackBannerObserver::handleRoutingState(const TTSRoutingState& routing)
{
    const TTSRoutingReason reason = routing.reason();
    if (reason == m_lastBanneredReason)
        return;
    const AudioState state = m_audioService->state();
    if (!(state == AudioState::playing || reason == TTSRoutingReason::userSelection || state == AudioState::buffering))
        return;
    if (reason == TTSRoutingReason::userSelection) {
        if (state != AudioState::idle)
            return;
        if (m_lastBanneredReason == TTSRoutingReason::offlineAutoFallback && !m_audioService->isNetworkConnected())
            return;
        m_lastBanneredReason = TTSRoutingReason::userSelection;
        return;
    }
    const auto text = fallbackText(reason);
    showFallbackBanner(text->first, text->second);
    m_lastBanneredReason = reason;
}

void TTSFallbackBannerObserver::handleState(AudioState state)
{
    if (state != AudioState::idle)
        m_waitingText.reset();
    if (state == AudioState::playing || state == AudioState::buffering)
        handleRoutingState(m_audioService->routingState());
}

void TTSFallbackBannerObserver::handleRecovery(TTSRoutingReason reason)
{
    const TTSRoutingReason announced = std::exchange(m_lastBanneredReason, TTSRoutingReason::userSelection);
    if (announced == TTSRoutingReason::userSelection) {
        debug(QStringLiteral("Recovery banner suppressed: its fallback was never announced"));
        return;
    }
    if (AudioService::isSystemVoice(m_audioService->currentVoice())) {
        debug(QStringLiteral("Recovery banner suppressed: current voice is a system voice"));
        return;
    }
    showRecoveryBanner(reason);
}

void TTSFallbackBannerObserver::handleUserReset()
{
    if (m_lastBanneredReason == TTSRoutingReason::offlineAutoFallback && !m_audioService->isNetworkConnected()) {
        debug(QStringLiteral("Banner gate held: still offline, same outage continues"));
        return;
    }
    m_lastBanneredReason = TTSRoutingReason::userSelection;
    debug(QStringLiteral("Banner gate reset by user-initiated fallback reset"));
}

void TTSFallbackBannerObserver::showFallbackBanner(const QString& title, const QString& body)
{
    m_bannerService->show(banner(QStringLiteral("speaker.wave.2"), title, body, 6.0), std::nullopt,
                          BannerPlacement::topRightOfCursorScreen);
    debug(QStringLiteral("Showed TTS fallback banner: ") + title);
}

void TTSFallbackBannerObserver::showRecoveryBanner(TTSRoutingReason from)
{
    QString title = QStringLiteral("Resuming your selected voice");
    if (from == TTSRoutingReason::offlineAutoFallback)
        title = QStringLiteral("You're back online");
    else if (from == TTSRoutingReason::cloudFailureAutoFallback)
        title = QStringLiteral("Vorela Cloud is back");
    m_bannerService->show(banner(QStringLiteral("speaker.wave.2"), title,
                                 QStringLiteral("Switched back to your selected Vorela voice."), 4.0),
                          std::nullopt, BannerPlacement::topRightOfCursorScreen);
    debug(QStringLiteral("Showed TTS recovery banner (from ") + routingReasonName(from) + QLatin1Char(')'));
}

void TTSFallbackBannerObserver::showTerminalErrorBanner()
{
    m_bannerService->show(
        banner(QStringLiteral("speaker.slash"), QStringLiteral("Couldn't play audio"),
               QStringLiteral("We couldn't reach a voice to read this. Check your connection and try again."), 6.0),
        std::nullopt, BannerPlacement::topRightOfCursorScreen);
    debug(QStringLiteral("Showed TTS terminal-failure banner"));
}

void TTSFallbackBannerObserver::showKeyringLockedBanner()
{
    BannerContent content = banner(QStringLiteral("speaker.slash"), QStringLiteral("Your keyring is locked"),
                                   QStringLiteral("Reading aloud needs the sign-in your keyring keeps. Unlock it, and "
                                                  "the reading starts."),
                                   std::chrono::duration<double>(keyringWait).count());
    if (m_keyring.unlock)
        content.primaryAction = BannerContent::Action{QStringLiteral("Unlock Keyring"), QStringLiteral("unlockKeyring"),
                                                      m_keyring.unlock};
    // The main window's own Unlock Keyring stays in sight.
    const std::optional<QRectF> unlockElsewhere = m_keyring.unlockShownAt ? m_keyring.unlockShownAt() : std::nullopt;
    m_bannerService->show(std::move(content), std::nullopt,
                          unlockElsewhere ? BannerPlacement::topRightClearOf(*unlockElsewhere)
                                          : BannerPlacement::topRightOfCursorScreen);
    debug(QStringLiteral("Showed TTS keyring-locked banner"));
}

void TTSFallbackBannerObserver::debug(const QString& message) const
{
    if (m_logger.isEnabled(fdn::LogLevel::debug))
        m_logger.debug(message);
}

} // namespace vorela::playback
