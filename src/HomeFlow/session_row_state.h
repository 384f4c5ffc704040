#pragma once
// The per-row playback and retry state of the dictation rows, written by the Home view model
// on the main thread. Whole-value writes notify only on a change; the in-place changes of a set
// always notify.

#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace HomeFlow {

class SessionRowState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString playingSessionIdText READ playingSessionIdText NOTIFY playingSessionIdChanged)

public:
    explicit SessionRowState(QObject* parent = nullptr);

    const std::optional<QUuid>& playingSessionId() const { return playingSessionId_; }
    void setPlayingSessionId(const std::optional<QUuid>& id);
    // Upper-case UUID text, empty when nothing plays.
    QString playingSessionIdText() const;

    const QSet<QUuid>& retryingSessionIds() const { return retrying_; }
    const QSet<QUuid>& retryFailedSessionIds() const { return retryFailed_; }
    const QSet<QUuid>& retryNoSpeechSessionIds() const { return retryNoSpeech_; }

    void setRetryingSessionIds(const QSet<QUuid>& ids);
    void setRetryFailedSessionIds(const QSet<QUuid>& ids);
    void setRetryNoSpeechSessionIds(const QSet<QUuid>& ids);

    // One in-place change each: always notifies.
    void insertRetrying(const QUuid& id);
    void removeRetrying(const QUuid& id);
    void insertRetryFailed(const QUuid& id);
    void removeRetryFailed(const QUuid& id);
    void insertRetryNoSpeech(const QUuid& id);
    void removeRetryNoSpeech(const QUuid& id);

    Q_INVOKABLE bool isPlaying(const QUuid& id) const;
    Q_INVOKABLE bool isRetrying(const QUuid& id) const { return retrying_.contains(id); }
    Q_INVOKABLE bool showRetryFailedBadge(const QUuid& id) const { return retryFailed_.contains(id); }
    Q_INVOKABLE bool showNoSpeechBadge(const QUuid& id) const { return retryNoSpeech_.contains(id); }

Q_SIGNALS:
    void playingSessionIdChanged();
    void retryingSessionIdsChanged();
    void retryFailedSessionIdsChanged();
    void retryNoSpeechSessionIdsChanged();

private:
    std::optional<QUuid> playingSessionId_;
    QSet<QUuid> retrying_;
    QSet<QUuid> retryFailed_;
    QSet<QUuid> retryNoSpeech_;
};

} // namespace HomeFlow
