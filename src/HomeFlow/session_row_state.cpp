#include "HomeFlow/session_row_state.h"

#include "HomeFlow/home_session_records.h"

namespace HomeFlow {

SessionRowState::SessionRowState(QObject* parent) : QObject(parent) {}

void SessionRowState::setPlayingSessionId(const std::optional<QUuid>& id)
{
    if (playingSessionId_ == id)
        return;
    playingSessionId_ = id;
    Q_EMIT playingSessionIdChanged();
}

QString SessionRowState::playingSessionIdText() const
{
    return playingSessionId_ ? uuidText(*playingSessionId_) : QString();
}

bool SessionRowState::isPlaying(const QUuid& id) const
{
    return playingSessionId_ && *playingSessionId_ == id;
}

void SessionRowState::setRetryingSessionIds(const QSet<QUuid>& ids)
{
    if (retrying_ == ids)
        return;
    retrying_ = ids;
    Q_EMIT retryingSessionIdsChanged();
}

void SessionRowState::setRetryFailedSessionIds(const QSet<QUuid>& ids)
{
    if (retryFailed_ == ids)
        return;
    retryFailed_ = ids;
    Q_EMIT retryFailedSessionIdsChanged();
}

void SessionRowState::setRetryNoSpeechSessionIds(const QSet<QUuid>& ids)
{
    if (retryNoSpeech_ == ids)
        return;
    retryNoSpeech_ = ids;
    Q_EMIT retryNoSpeechSessionIdsChanged();
}

void SessionRowState::insertRetrying(const QUuid& id)
{
    retrying_.insert(id);
    Q_EMIT retryingSessionIdsChanged();
}

void SessionRowState::removeRetrying(const QUuid& id)
{
    retrying_.remove(id);
    Q_EMIT retryingSessionIdsChanged();
}

void SessionRowState::insertRetryFailed(const QUuid& id)
{
    retryFailed_.insert(id);
    Q_EMIT retryFailedSessionIdsChanged();
}

void SessionRowState::removeRetryFailed(const QUuid& id)
{
    retryFailed_.remove(id);
    Q_EMIT retryFailedSessionIdsChanged();
}

void SessionRowState::insertRetryNoSpeech(const QUuid& id)
{
    retryNoSpeech_.insert(id);
    Q_EMIT retryNoSpeechSessionIdsChanged();
}

void SessionRowState::removeRetryNoSpeech(const QUuid& id)
{
    retryNoSpeech_.remove(id);
    Q_EMIT retryNoSpeechSessionIdsChanged();
}

} // namespace HomeFlow
