#pragma once
// Playback and interactor doubles for the mini player and its window manager.

#include "ReadAloud/Panels/mini_player_view_model.h"

#include <QStringList>

#include <vector>

namespace vorela::readaloud::testing {

class FakeMiniPlayerPlayback final : public MiniPlayerPlayback
{
public:
    MiniPlayerAudioState state() const override { return m_state; }
    float currentRate() const override { return rate; }
    QString currentVoiceId() const override { return voiceId; }
    QString currentVoiceName() const override { return voiceName; }
    QString formattedElapsedTime() const override { return elapsed; }
    void skipToPreviousSentence() override { calls << QStringLiteral("previousSentence"); }
    void skipToNextSentence() override { calls << QStringLiteral("nextSentence"); }
    void selectVoice(const QString& id) override { calls << QStringLiteral("selectVoice:") + id; }
    bool hasSoundStarted() const override { return sounding; }

    void setState(MiniPlayerAudioState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT stateChanged();
    }
    void startSound()
    {
        sounding = true;
        Q_EMIT soundStarted();
    }

    // Whether the reading sounds; from the start unless a test says otherwise.
    bool sounding = true;

    float rate = 1.0f;
    QString voiceId;
    QString voiceName;
    QString elapsed = QStringLiteral("0:00");
    QStringList calls;

private:
    MiniPlayerAudioState m_state = MiniPlayerAudioState::idle;
};

class FakeMiniPlayerControls final : public MiniPlayerControls
{
public:
    explicit FakeMiniPlayerControls(QStringList& log) : m_log(log) {}

    bool isPlaybackSuspended() const override { return suspended; }
    void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) override
    {
        m_log << QStringLiteral("playPause(%1,%2)").arg(ignoreSuspension).arg(checkSelectionWhilePaused);
    }
    void stopPlayback() override { m_log << QStringLiteral("stop"); }
    void increaseSpeed() override { m_log << QStringLiteral("increaseSpeed"); }
    void decreaseSpeed() override { m_log << QStringLiteral("decreaseSpeed"); }
    void changeSpeed(float rate) override { m_log << QStringLiteral("changeSpeed(%1)").arg(rate); }

    bool suspended = false;

private:
    QStringList& m_log;
};

struct Event
{
    QString name;
    QVariantMap attributes;
};

// Records every call of the player and its menu, in order, into `log`.
class MiniPlayerHarness
{
public:
    MiniPlayerViewModel::Services services()
    {
        MiniPlayerViewModel::Services s{.audioService = audio, .interactor = interactor};
        s.telemetry = [this](const QString& name, const QVariantMap& attributes) {
            events.push_back({name, attributes});
            log << QStringLiteral("event:") + attributes.value(QStringLiteral("mini_player.action")).toString();
        };
        s.cornerRaw = [this] { return corner; };
        s.trackPlayPauseControl = [this](bool pause) {
            log << (pause ? QStringLiteral("analytics:pause") : QStringLiteral("analytics:play"));
        };
        s.trackSubtitlesModeChanged = [this](bool on) {
            log << (on ? QStringLiteral("subtitlesMode:on") : QStringLiteral("subtitlesMode:off"));
        };
        s.postPlayerShouldDismiss = [this] { log << QStringLiteral("playerShouldDismiss"); };
        s.trackVoicePickerOpened = [this] { log << QStringLiteral("voicePickerOpened"); };
        s.trackSpeedPickerOpened = [this] { log << QStringLiteral("speedPickerOpened"); };
        s.showMainWindow = [this] { log << QStringLiteral("showMainWindow"); };
        s.voices.sections = [this](const QString& current) {
            log << QStringLiteral("sections:") + current;
            return sections;
        };
        s.voices.changeToListedVoice = [this](const QString& id) {
            if (!listedVoiceIds.contains(id))
                return false;
            log << QStringLiteral("changeVoice:") + id;
            return true;
        };
        s.voices.refreshCatalog = [this] { log << QStringLiteral("refreshCatalog"); };
        s.prefs.setVoiceId = [this](const QString& id) {
            prefsVoiceId = id;
            log << QStringLiteral("store:voiceId");
        };
        s.prefs.showSpeedAsWPM = [this] { return speedAsWPM; };
        s.prefs.voiceId = [this] { return prefsVoiceId; };
        s.prefs.showMiniPlayer = [this] { return showPlayer; };
        s.prefs.setShowMiniPlayer = [this](bool v) {
            showPlayer = v;
            log << QStringLiteral("store:showMiniPlayer");
        };
        s.prefs.showSubtitles = [this] { return showSubtitles; };
        s.prefs.setShowSubtitles = [this](bool v) {
            showSubtitles = v;
            log << QStringLiteral("store:showSubtitles");
        };
        return s;
    }

    QStringList log;
    FakeMiniPlayerPlayback audio;
    FakeMiniPlayerControls interactor{log};
    std::vector<Event> events;
    int corner = 1;
    QString prefsVoiceId = QStringLiteral("prefs-voice");
    bool showPlayer = true;
    bool showSubtitles = true;
    bool speedAsWPM = false;
    std::vector<MenuBarVoiceMenuSection> sections;
    QStringList listedVoiceIds;
    MiniPlayerViewModel model{services(), [this] { log << QStringLiteral("onClose"); },
                              [this](bool v) { log << QStringLiteral("onSubtitlesToggle:%1").arg(v); }};
};

} // namespace vorela::readaloud::testing
