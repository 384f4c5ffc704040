#include "HomeFlow/home_playback.h"

#include "HomeFlow/home_view_model_p.h"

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

HomePlayback::HomePlayback(SessionRowState& rows, std::shared_ptr<HomeRecordingPlayerFactory> players,
                           HomeContainmentCheck isInsideStorage,
                           std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService, fdn::Clock& clock,
                           QObject* parent)
    : QObject(parent)
    , m_logger(detail::logCategory())
    , m_rows(rows)
    , m_players(std::move(players))
    , m_isInsideStorage(std::move(isInsideStorage))
    , m_ttsSessionService(std::move(ttsSessionService))
    , m_clock(clock)
{
    if (m_ttsSessionService)
        connect(m_ttsSessionService.get(), &HomeTTSSessionServiceType::playbackStateChanged, this,
                &HomePlayback::ttsPlaybackStateChanged);
}

HomePlayback::~HomePlayback()
{
    m_autoStopTask.cancel();
    if (m_audioPlayer)
        m_audioPlayer->stop();
}

void HomePlayback::play(const HomeDictationSession& session)
{
    if (!session.audioFileURL())
        return;
    if (m_rows.playingSessionId() == session.id()) {
        stopAudioPlayback();
        return;
    }
    stopAudioPlayback();
    const QUrl url = *session.audioFileURL();
    std::unique_ptr<HomeRecordingPlayer> player;
    try {
        if (m_players && detail::mayReadFile(m_isInsideStorage, url))
            player = m_players->open(url.toLocalFile());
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
    m_rows.setPlayingSessionId(session.id());
    const double duration = std::isfinite(m_audioPlayer->duration()) ? std::max(0.0, m_audioPlayer->duration()) : 0.0;
    const auto wait = std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(duration + 0.1));
    m_autoStopTask.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = &m_clock, id = session.id(), wait](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(wait, token);
            } catch (const fdn::CancellationError&) {
            }
            if (token.stop_requested() || !self)
                co_return;
            if (self->m_rows.playingSessionId() != id)
                co_return;
            self->m_rows.setPlayingSessionId(std::nullopt);
            self->m_audioPlayer.reset();
            Q_EMIT self->audioPlayerChanged();
        });
}

void HomePlayback::stopAudioPlayback()
{
    m_autoStopTask.cancel();
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer.reset();
        Q_EMIT audioPlayerChanged();
    }
    m_rows.setPlayingSessionId(std::nullopt);
}

void HomePlayback::stopRecordingOf(const QSet<QUuid>& ids)
{
    if (const auto playing = m_rows.playingSessionId(); playing && ids.contains(*playing))
        stopAudioPlayback();
}

bool HomePlayback::isCurrentTTSSession(const HomeTTSSession& session) const
{
    if (!m_ttsSessionService)
        return false;
    if (const auto id = m_ttsSessionService->currentPlaybackSessionId())
        return *id == session.id();
    if (const auto text = m_ttsSessionService->currentPlaybackText())
        return *text == session.text();
    return false;
}

TTSSessionPlaybackState HomePlayback::ttsPlaybackState(const HomeTTSSession& session) const
{
    if (!m_ttsSessionService || !isCurrentTTSSession(session))
        return TTSSessionPlaybackState::idle;
    if (m_ttsSessionService->isPlaying())
        return TTSSessionPlaybackState::playing;
    if (m_ttsSessionService->isPaused())
        return TTSSessionPlaybackState::paused;
    return TTSSessionPlaybackState::idle;
}

bool HomePlayback::isReadAloudActive() const
{
    return m_ttsSessionService && (m_ttsSessionService->isPlaying() || m_ttsSessionService->isPaused());
}

void HomePlayback::stopReadAloudOf(const HomeTTSSession& session)
{
    if (isReadAloudActive() && isCurrentTTSSession(session))
        m_ttsSessionService->stopPlayback();
}

void HomePlayback::stopReadAloudOfAny(const QSet<QUuid>& ids, const QList<HomeTTSSession>& loaded)
{
    if (!isReadAloudActive())
        return;
    if (const auto current = m_ttsSessionService->currentPlaybackSessionId()) {
        if (ids.contains(*current))
            m_ttsSessionService->stopPlayback();
        return;
    }
    const auto text = m_ttsSessionService->currentPlaybackText();
    if (!text)
        return;
    for (const HomeTTSSession& session : loaded) {
        if (ids.contains(session.id()) && session.text() == *text) {
            m_ttsSessionService->stopPlayback();
            return;
        }
    }
}

} // namespace HomeFlow
