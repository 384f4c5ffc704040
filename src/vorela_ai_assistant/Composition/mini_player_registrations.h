#pragma once

// The mini player's parts of the player window composition (player_window_registrations.cpp),
// in files of their own so that none compiles for long: the interactor's controls and the view
// model (mini_player_registrations.cpp) and the voice lists of the voice menu
// (mini_player_voices.cpp).

#include "ReadAloud/Panels/mini_player_view_model.h"

#include "Foundation/container.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace voicekit {
class VoiceRepresentable;
}
namespace vorela::playback {
class AudioServiceProtocol;
}
namespace vorela::readaloud {
class HeadlessInteracting;
}

namespace vorela {

class PlaybackPreferences;

// The interactor's playback controls, resolved at first use: the interactor is made over the
// content selection and its neighbours, which the player does not need before a click. From then
// on its suspension changes reach the player.
class InteractorMiniPlayerControls final : public readaloud::MiniPlayerControls
{
public:
    explicit InteractorMiniPlayerControls(fdn::ServiceContainer& container) : m_container(container) {}

    void changeVoice(std::shared_ptr<const voicekit::VoiceRepresentable> voice);

    bool isPlaybackSuspended() const override;
    void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) override;
    void stopPlayback() override;
    void increaseSpeed() override;
    void decreaseSpeed() override;
    void changeSpeed(float rate) override;

private:
    readaloud::HeadlessInteracting& interactor() const;

    fdn::ServiceContainer& m_container;
    mutable std::shared_ptr<readaloud::HeadlessInteracting> m_interactor;
};

// What one mini player view is made over; all of it outlives the view.
struct MiniPlayerParts
{
    readaloud::MiniPlayerPlayback& playback;
    InteractorMiniPlayerControls& controls;
    std::shared_ptr<PlaybackPreferences> preferences;
    fdn::ServiceContainer& services;
    std::shared_ptr<playback::AudioServiceProtocol> audio;
    // One telemetry event of the feature area named ("miniPlayer", "subtitles"); a warning or not.
    std::function<void(const QString& event, const QString& area, const QVariantMap& attributes, bool warning)> send;
};

std::unique_ptr<readaloud::MiniPlayerViewModel> makeMiniPlayerViewModel(const MiniPlayerParts& parts,
                                                                        std::function<void()> onClose,
                                                                        std::function<void(bool)> onSubtitlesToggle);

// The voice menu of one view over the lists of "voiceStore", read from now on until the last of
// `voices`' functions goes; the on-device voices only during on-device synthesis.
void fillMiniPlayerVoices(readaloud::MiniPlayerVoices& voices, fdn::ServiceContainer& services,
                          std::shared_ptr<playback::AudioServiceProtocol> audio,
                          InteractorMiniPlayerControls& controls);

} // namespace vorela
