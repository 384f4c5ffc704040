#include "ReadAloud/Panels/mini_player_view_model.h"

#include "AppUI/playback_speed_text.h"
#include "Foundation/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace vorela::readaloud {

QString stateName(MiniPlayerAudioState state)
{
    switch (state) {
    case MiniPlayerAudioState::idle:
        return QStringLiteral("idle");
    case MiniPlayerAudioState::playing:
        return QStringLiteral("playing");
    case MiniPlayerAudioState::paused:
        return QStringLiteral("paused");
    case MiniPlayerAudioState::buffering:
        return QStringLiteral("buffering");
    }
    return QStringLiteral("idle");
}

static bool sameSpeed(float a, float b)
{
    return std::abs(a - b) < 0.001f;
}

std::vector<float> speedOptions(float currentRate)
{
    std::vector<float> speeds = availableSpeeds();
    const bool listed = std::any_of(speeds.begin(), speeds.end(), [&](float s) { return sameSpeed(s, currentRate); });
    if (listed || !std::isfinite(currentRate))
        return speeds;
    speeds.push_back(currentRate);
    std::sort(speeds.begin(), speeds.end());
    return speeds;
}

int storedCornerRaw(const fdn::UserDefaults& defaults)
{
    const QString key = QStringLiteral("MiniPlayer.ScreenCorner");
    return defaults.contains(key) ? static_cast<int>(defaults.integer(key)) : 1;
}

bool isLeftCornerRaw(int cornerRaw)
{
    return cornerRaw == 0 || cornerRaw == 2;
}

QString speedLabel(float speed, bool asWordsPerMinute, const QLocale& locale)
{
    return AppUI::menuBarSpeedText(speed, asWordsPerMinute, locale);
}

QVariantMap interactionAttributes(const QString& action, MiniPlayerAudioState state, int cornerRaw,
                                  const QVariantMap& extra)
{
    QVariantMap attributes{
        {QStringLiteral("mini_player.action"), action},
        {QStringLiteral("mini_player.audio_state"), stateName(state)},
        {QStringLiteral("mini_player.screen_corner"), QString::number(cornerRaw)},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        attributes.insert(it.key(), it.value());
    return attributes;
}

QString MenuBarVoiceMenuItem::wholeTitle() const
{
    return subtitle.isEmpty() ? name : name + QStringLiteral(" - ") + subtitle;
}

QString MenuBarVoiceMenuItem::displayTitle() const
{
    QString title = wholeTitle();
    if (title.size() >= 31)
        title = title.left(27) + QStringLiteral("...");
    return title;
}

MiniPlayerViewModel::MiniPlayerViewModel(Services services, std::function<void()> onClose,
                                         std::function<void(bool)> onSubtitlesToggle, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_onClose(std::move(onClose))
    , m_onSubtitlesToggle(std::move(onSubtitlesToggle))
{
    auto& audio = m_services.audioService;
    connect(&audio, &MiniPlayerPlayback::stateChanged, this, &MiniPlayerViewModel::playbackStateChanged);
    connect(&audio, &MiniPlayerPlayback::elapsedTimeChanged, this, &MiniPlayerViewModel::elapsedTimeChanged);
    connect(&m_services.interactor, &MiniPlayerControls::isPlaybackSuspendedChanged, this,
            &MiniPlayerViewModel::isPlaybackSuspendedChanged);
}

std::vector<float> MiniPlayerViewModel::speedOptions() const
{
    return readaloud::speedOptions(m_services.audioService.currentRate());
}

QString MiniPlayerViewModel::currentVoiceId() const
{
    const QString current = m_services.audioService.currentVoiceId();
    return current.isEmpty() ? m_services.prefs.voiceId() : current;
}

QString MiniPlayerViewModel::speedLabel(float speed) const
{
    return readaloud::speedLabel(speed, m_services.prefs.showSpeedAsWPM());
}

std::vector<MenuBarVoiceMenuSection> MiniPlayerViewModel::voiceMenuSections() const
{
    return m_services.voices.sections(currentVoiceId());
}

bool MiniPlayerViewModel::isCurrentSpeed(float speed) const
{
    return sameSpeed(speed, m_services.audioService.currentRate());
}

void MiniPlayerViewModel::trackAction(const QString& action, const QVariantMap& extra)
{
    if (m_services.telemetry)
        m_services.telemetry(
            QStringLiteral("mini_player.interacted"),
            interactionAttributes(action, m_services.audioService.state(), m_services.cornerRaw(), extra));
}

void MiniPlayerViewModel::playPause()
{
    // The button is disabled while buffering; a click that slips through still only reports.
    trackAction(QStringLiteral("play_pause"));
    const MiniPlayerAudioState state = m_services.audioService.state();
    if (state != MiniPlayerAudioState::buffering)
        m_services.trackPlayPauseControl(state == MiniPlayerAudioState::playing);
    m_services.interactor.onMenuBarPlayPauseCommand(true, false);
}

void MiniPlayerViewModel::close()
{
    trackAction(QStringLiteral("close"));
    m_services.interactor.stopPlayback();
    m_onClose();
}

void MiniPlayerViewModel::openMenu(QPointF globalPosition)
{
    if (menuPresenter)
        menuPresenter(*this, globalPosition);
}

void MiniPlayerViewModel::speedUp()
{
    trackAction(QStringLiteral("speed_up"));
    m_services.interactor.increaseSpeed();
}

void MiniPlayerViewModel::slowDown()
{
    trackAction(QStringLiteral("slow_down"));
    m_services.interactor.decreaseSpeed();
}

void MiniPlayerViewModel::sentenceBack()
{
    trackAction(QStringLiteral("sentence_back"));
    m_services.audioService.skipToPreviousSentence();
}

void MiniPlayerViewModel::sentenceForward()
{
    trackAction(QStringLiteral("sentence_forward"));
    m_services.audioService.skipToNextSentence();
}

void MiniPlayerViewModel::selectSpeed(float speed)
{
    trackAction(QStringLiteral("select_speed"), {{QStringLiteral("tts.rate"), static_cast<double>(speed)}});
    m_services.interactor.changeSpeed(speed);
}

void MiniPlayerViewModel::setShowPlayer(bool value)
{
    trackAction(QStringLiteral("toggle_show_player"), {{QStringLiteral("mini_player.toggle_value"), value}});
    if (m_services.prefs.showMiniPlayer() != value)
        m_services.prefs.setShowMiniPlayer(value);
    if (!value)
        m_onClose();
}

void MiniPlayerViewModel::setShowSubtitles(bool value)
{
    trackAction(QStringLiteral("toggle_subtitles"), {{QStringLiteral("mini_player.toggle_value"), value}});
    m_services.trackSubtitlesModeChanged(value);
    if (m_services.prefs.showSubtitles() != value)
        m_services.prefs.setShowSubtitles(value);
    m_onSubtitlesToggle(value);
}

void MiniPlayerViewModel::cancelPlayback()
{
    trackAction(QStringLiteral("cancel_playback"));
    m_services.interactor.stopPlayback();
    m_services.postPlayerShouldDismiss();
}

void MiniPlayerViewModel::selectVoice(const QString& voiceId)
{
    if (voiceId == currentVoiceId())
        return;
    trackAction(QStringLiteral("select_voice"), {{QStringLiteral("tts.voice_id"), voiceId}});
    if (m_services.voices.changeToListedVoice(voiceId))
        return;
    m_services.audioService.selectVoice(voiceId);
    if (m_services.prefs.voiceId() != voiceId)
        m_services.prefs.setVoiceId(voiceId);
}

void MiniPlayerViewModel::showMoreVoices()
{
    trackAction(QStringLiteral("show_more_voices"));
    m_services.showMainWindow();
}

void MiniPlayerViewModel::voicePickerOpened()
{
    m_services.trackVoicePickerOpened();
    m_services.voices.refreshCatalog();
}

void MiniPlayerViewModel::speedPickerOpened()
{
    m_services.trackSpeedPickerOpened();
}

} // namespace vorela::readaloud
