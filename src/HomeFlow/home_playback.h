#pragma once
// What plays from the Home history: one dictation recording at a time, stopped by hand or after
// its length, and whether the read-aloud player is on a listening row. Main thread.

#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/session_row_state.h"
#include "HomeFlow/session_row_types.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QObject>

#include <memory>

namespace HomeFlow {

class HomePlayback final : public QObject
{
    Q_OBJECT

public:
    // `rows` shows which row plays; it outlives this.
    HomePlayback(SessionRowState& rows, std::shared_ptr<HomeRecordingPlayerFactory> players,
                 HomeContainmentCheck isInsideStorage, std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                 fdn::Clock& clock, QObject* parent = nullptr);
    ~HomePlayback() override;

    const HomeRecordingPlayer* audioPlayer() const { return m_audioPlayer.get(); }
    // Plays the session's recording, or stops it when it is the one playing.
    void play(const HomeDictationSession& session);
    void stopAudioPlayback();
    // Stops the recording when it is one of `ids`.
    void stopRecordingOf(const QSet<QUuid>& ids);

    TTSSessionPlaybackState ttsPlaybackState(const HomeTTSSession& session) const;
    bool isCurrentTTSSession(const HomeTTSSession& session) const;
    // Stops the read-aloud when it plays or pauses on the session.
    void stopReadAloudOf(const HomeTTSSession& session);
    // Stops the read-aloud when it plays or pauses on one of `ids`; a player that names no session
    // is matched by its text against the loaded sessions.
    void stopReadAloudOfAny(const QSet<QUuid>& ids, const QList<HomeTTSSession>& loaded);

Q_SIGNALS:
    void audioPlayerChanged();
    // The read-aloud player changed: listening rows re-read ttsPlaybackState.
    void ttsPlaybackStateChanged();

private:
    bool isReadAloudActive() const;

    fdn::Logger m_logger;
    SessionRowState& m_rows;
    const std::shared_ptr<HomeRecordingPlayerFactory> m_players;
    const HomeContainmentCheck m_isInsideStorage;
    const std::shared_ptr<HomeTTSSessionServiceType> m_ttsSessionService;
    fdn::Clock& m_clock;
    std::unique_ptr<HomeRecordingPlayer> m_audioPlayer;
    fdn::TaskSlot m_autoStopTask;
};

} // namespace HomeFlow
