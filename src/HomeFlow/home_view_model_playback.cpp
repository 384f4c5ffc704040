// Playing a dictation's recording, and whether the read-aloud player is on a listening row.

#include "HomeFlow/home_view_model.h"

#include "Foundation/executor.h"

#include <QPointer>

#include <cmath>

namespace HomeFlow {

namespace {

QString playerFailedLine(const QUrl& url)
{
    return QStringLiteral("Failed to create AVAudioPlayer for ") + url.toString();
}

} // namespace

void HomeViewModel::play(const HomeDictationSession& session)
{
    if (!session.audioFileURL())
        return;
    if (m_sessionRowState->playingSessionId() == session.id()) {
        stopAudioPlayback();
        return;
    }
    stopAudioPlayback();
    const QUrl url = *session.audioFileURL();
    std::unique_ptr<HomeRecordingPlayer> player;
    try {
        if (m_desktop.recordingPlayers && mayReadFile(url))
            player = m_desktop.recordingPlayers->open(url.toLocalFile());
    } catch (const std::exception&) {
        player.reset();
    }
    if (!player) {
        m_logger.error(playerFailedLine(url));
        return;
    }
    m_audioPlayer = std::move(player);
    Q_EMIT audioPlayerChanged();
    try {
        m_audioPlayer->play();
    } catch (const std::exception&) {
        m_logger.error(playerFailedLine(url));
        m_audioPlayer.reset();
        Q_EMIT audioPlayerChanged();
        return;
    }
    m_sessionRowState->setPlayingSessionId(session.id());
    const double duration = std::isfinite(m_audioPlayer->duration()) ? std::max(0.0, m_audioPlayer->duration()) : 0.0;
    const auto wait = std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(duration + 0.1));
    m_autoStopTask.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = m_clock, id = session.id(), wait](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(wait, token);
            } catch (const fdn::CancellationError&) {
            }
            if (token.stop_requested() || !self)
                co_return;
            if (self->m_sessionRowState->playingSessionId() != id)
                co_return;
            self->m_sessionRowState->setPlayingSessionId(std::nullopt);
            self->m_audioPlayer.reset();
            Q_EMIT self->audioPlayerChanged();
        });
}

void HomeViewModel::stopAudioPlayback()
{
    m_autoStopTask.cancel();
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer.reset();
        Q_EMIT audioPlayerChanged();
    }
    m_sessionRowState->setPlayingSessionId(std::nullopt);
}

bool HomeViewModel::isCurrentTTSSession(const HomeTTSSession& session) const
{
    if (!m_ttsSessionService)
        return false;
    if (const auto id = m_ttsSessionService->currentPlaybackSessionId())
        return *id == session.id();
    if (const auto text = m_ttsSessionService->currentPlaybackText())
        return *text == session.text();
    return false;
}

TTSSessionPlaybackState HomeViewModel::ttsPlaybackState(const HomeTTSSession& session) const
{
    if (!m_ttsSessionService || !isCurrentTTSSession(session))
        return TTSSessionPlaybackState::idle;
    if (m_ttsSessionService->isPlaying())
        return TTSSessionPlaybackState::playing;
    if (m_ttsSessionService->isPaused())
        return TTSSessionPlaybackState::paused;
    return TTSSessionPlaybackState::idle;
}

} // namespace HomeFlow
