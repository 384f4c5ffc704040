#include "Home/home_tts_session_service_adapter.h"

#include "Database/tts_session.h"
#include "Telemetry/telemetry_event.h"

#include "AppUI/service_contracts.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/notification_center.h"

#include <QPointer>

namespace vorela {

using DatabaseKit::operator""_sql;
using HomeFlow::HomeServiceError;

HomeTTSSessionServiceAdapter::HomeTTSSessionServiceAdapter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // Home marks the playing row from these; every state change re-reads them.
    auto states = m_dependencies.audioService->statePublisher();
    const QPointer<HomeTTSSessionServiceAdapter> self(this);
    m_stateTask = fdn::spawn(fdn::mainExecutor(),
                             [self, states = std::move(states)](std::stop_token stop) mutable -> QCoro::Task<void> {
                                 while (auto state = co_await states.next(stop)) {
                                     if (!self)
                                         co_return;
                                     Q_EMIT self->playbackStateChanged();
                                 }
                             });
}

HomeTTSSessionServiceAdapter::~HomeTTSSessionServiceAdapter()
{
    m_stateTask.cancel();
}

QCoro::Task<HomeFlow::HomeTTSSessionPage> HomeTTSSessionServiceAdapter::fetchTTSSessions(std::int64_t limit,
                                                                                         std::int64_t offset)
{
    QList<TTSSession> stored;
    std::exception_ptr failure;
    try {
        const auto database = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        const auto store = co_await database->store<TTSSession>();
        DatabaseKit::SQLArguments arguments;
        arguments << static_cast<qint64>(limit) << static_cast<qint64>(offset);
        stored = co_await store->fetchWhere("1=1 ORDER BY started_at DESC LIMIT ? OFFSET ?"_sql, arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw HomeServiceError::fetchFailed(DatabaseKit::errorDescription(failure));
    QList<HomeFlow::HomeTTSSession> sessions;
    for (const TTSSession& s : stored)
        sessions.append(HomeFlow::HomeTTSSession(s.id, s.startedAt, s.text, s.targetAppName, s.targetAppBundleId));
    const auto count = static_cast<std::int64_t>(sessions.size());
    co_return HomeFlow::HomeTTSSessionPage(std::move(sessions), count, count == limit);
}

QCoro::Task<void> HomeTTSSessionServiceAdapter::deleteTTSSession(QUuid id)
{
    std::exception_ptr failure;
    try {
        const auto database = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        const auto store = co_await database->store<TTSSession>();
        co_await store->delete_(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw HomeServiceError::deleteFailed(DatabaseKit::errorDescription(failure));
}

void HomeTTSSessionServiceAdapter::replaySession(const HomeFlow::HomeTTSSession& session)
{
    if (m_dependencies.isBlockedByDictation(QStringLiteral("home.replayText")))
        return;
    m_dependencies.audioService->play(
        session.text(),
        playback::TTSPlaybackTelemetryContext{session.id(), QStringLiteral("home"), QStringLiteral("replay"),
                                              std::nullopt, std::nullopt, textLengthBucket(session.text())});
}

void HomeTTSSessionServiceAdapter::pausePlayback()
{
    m_dependencies.audioService->pause();
}

void HomeTTSSessionServiceAdapter::resumePlayback()
{
    if (m_dependencies.isBlockedByDictation(QStringLiteral("home.resumePlayback")))
        return;
    m_dependencies.audioService->resume();
}

void HomeTTSSessionServiceAdapter::stopPlayback()
{
    m_dependencies.audioService->stop();
    m_dependencies.center->post(AppUI::UINotification::playerShouldDismiss);
}

std::optional<QString> HomeTTSSessionServiceAdapter::currentPlaybackText() const
{
    return m_dependencies.audioService->currentFullText();
}

std::optional<QUuid> HomeTTSSessionServiceAdapter::currentPlaybackSessionId() const
{
    return m_dependencies.audioService->currentTextPlaybackSessionId();
}

bool HomeTTSSessionServiceAdapter::isPlaying() const
{
    const playback::AudioState state = m_dependencies.audioService->state();
    return state == playback::AudioState::playing || state == playback::AudioState::buffering;
}

bool HomeTTSSessionServiceAdapter::isPaused() const
{
    return m_dependencies.audioService->state() == playback::AudioState::paused;
}

} // namespace vorela
