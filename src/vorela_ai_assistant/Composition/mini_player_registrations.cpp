#include "Composition/mini_player_registrations.h"

#include "Composition/listening_registrations.h"
#include "Composition/read_aloud_registrations.h"

#include "Database/Listening/listening_session_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ReadAloud/Panels/player_window_manager.h"
#include "Settings/playback_preferences.h"

#include "Composition/key_code_transformer_key.h"
#include "Composition/shortcut_registrations.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

namespace vorela {

void InteractorMiniPlayerControls::changeVoice(std::shared_ptr<const voicekit::VoiceRepresentable> voice)
{
    interactor().changeVoice(std::move(voice));
}

bool InteractorMiniPlayerControls::isPlaybackSuspended() const
{
    return interactor().isPlaybackSuspended();
}

void InteractorMiniPlayerControls::onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused)
{
    interactor().onMenuBarPlayPauseCommand(ignoreSuspension, checkSelectionWhilePaused);
}

void InteractorMiniPlayerControls::stopPlayback()
{
    interactor().stopPlayback();
}

void InteractorMiniPlayerControls::increaseSpeed()
{
    interactor().increaseSpeed();
}

void InteractorMiniPlayerControls::decreaseSpeed()
{
    interactor().decreaseSpeed();
}

void InteractorMiniPlayerControls::changeSpeed(float rate)
{
    interactor().changeSpeed(rate);
}

readaloud::HeadlessInteracting& InteractorMiniPlayerControls::interactor() const
{
    if (!m_interactor) {
        m_interactor = m_container.resolve(playbackInteractorKey);
        if (readaloud::HeadlessInteractorState* state = m_interactor->state())
            connect(state, &readaloud::HeadlessInteractorState::isPlaybackSuspendedChanged, this,
                    &MiniPlayerControls::isPlaybackSuspendedChanged);
    }
    return *m_interactor;
}

std::unique_ptr<readaloud::MiniPlayerViewModel> makeMiniPlayerViewModel(const MiniPlayerParts& parts,
                                                                        std::function<void()> onClose,
                                                                        std::function<void(bool)> onSubtitlesToggle)
{
    fdn::ServiceContainer* services = &parts.services;
    auto listening = [services] { return services->resolve(listeningSessionServiceKey); };
    auto send = parts.send;
    readaloud::MiniPlayerViewModel::Services s{.audioService = parts.playback, .interactor = parts.controls};
    s.cornerRaw = [defaults = services->resolve(fdn::standardDefaultsKey)] {
        return readaloud::storedCornerRaw(*defaults);
    };
    std::shared_ptr<PlaybackPreferences> preferences = parts.preferences;
    s.prefs.increaseSpeedShortcut = [preferences] { return preferences->increaseSpeedShortcut(); };
    s.prefs.decreaseSpeedShortcut = [preferences] { return preferences->decreaseSpeedShortcut(); };
    s.prefs.backwardShortcut = [preferences] { return preferences->backwardShortcut(); };
    s.prefs.forwardShortcut = [preferences] { return preferences->forwardShortcut(); };
    s.keyLabels = services->resolve(ShortcutsKit::keyCodeTransformerKey);
    s.keyboard = services->resolve(keyboardLayerKey);
    s.trackPlayPauseControl = [listening](bool pause) {
        listening()->tracker().trackPlayPauseControl(PlayPauseControlType::toolbar,
                                                     pause ? PlayPauseControlMode::pause : PlayPauseControlMode::play);
    };
    s.trackSubtitlesModeChanged = [listening](bool on) {
        listening()->trackSubtitlesModeChanged(on ? QStringLiteral("on") : QStringLiteral("off"));
    };
    s.trackVoicePickerOpened = [listening] { listening()->trackVoicePickerOpened(ListeningActionSource::miniPlayer); };
    s.trackSpeedPickerOpened = [listening] { listening()->trackSpeedPickerOpened(ListeningActionSource::miniPlayer); };
    s.postPlayerShouldDismiss = [services] {
        services->resolve(fdn::notificationCenterKey)->post(readaloud::playerShouldDismissNotification);
    };

    fillMiniPlayerVoices(s.voices, *services, parts.audio, parts.controls);
    s.prefs.voiceId = [preferences] { return preferences->voiceId(); };
    s.prefs.setVoiceId = [preferences](const QString& id) { preferences->setVoiceId(id); };
    s.prefs.showSpeedAsWPM = [preferences] { return preferences->showSpeedAsWPM(); };
    s.prefs.showMiniPlayer = [preferences] { return preferences->showMiniPlayer(); };
    s.prefs.setShowMiniPlayer = [preferences](bool value) { preferences->setShowMiniPlayer(value); };
    s.prefs.showSubtitles = [preferences] { return preferences->showSubtitles(); };
    s.prefs.setShowSubtitles = [preferences](bool value) { preferences->setShowSubtitles(value); };
    s.telemetry = [send](const QString& event, const QVariantMap& attributes) {
        send(event, QStringLiteral("miniPlayer"), attributes, false);
    };
    return std::make_unique<readaloud::MiniPlayerViewModel>(std::move(s), std::move(onClose),
                                                            std::move(onSubtitlesToggle));
}

} // namespace vorela
