#include "HomeFlow/testing/home_service_doubles.h"

#include "HomeFlow/home_search_query.h"

#include <algorithm>

namespace HomeFlow::testing {

namespace {

struct TimelineEntry
{
    qint64 msecs;
    QString id;
    const HomeDictationSession* dictation = nullptr;
    const HomeTTSSession* listening = nullptr;
};

bool matches(const std::optional<QString>& text, const QString& query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

QString pageArguments(std::int64_t limit, std::int64_t offset)
{
    return QStringLiteral("limit=%1 offset=%2").arg(limit).arg(offset);
}

template<typename Session>
HomePage<Session> pageFrom(const QList<Session>& sessions, std::int64_t limit, std::int64_t offset)
{
    const qsizetype begin = std::clamp<qsizetype>(offset, 0, sessions.size());
    const qsizetype count = std::clamp<qsizetype>(limit, 0, sessions.size() - begin);
    return HomePage<Session>(sessions.mid(begin, count), std::nullopt, count == limit);
}

} // namespace

QList<HeldCall> FakeHomeTimelineService::heldCalls() const
{
    QList<HeldCall> calls;
    for (const auto& held : held_)
        calls.append(held.call);
    return calls;
}

bool FakeHomeTimelineService::releaseNext()
{
    return release(0);
}

bool FakeHomeTimelineService::release(std::size_t index)
{
    if (index >= held_.size())
        return false;
    const auto gate = held_[index].gate;
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    gate.resolve(true);
    return true;
}

void FakeHomeTimelineService::releaseAll()
{
    while (releaseNext()) {
    }
}

QCoro::Task<void> FakeHomeTimelineService::enter(QString operation, QString arguments)
{
    calls.append(arguments.isEmpty() ? operation : operation + u' ' + arguments);
    if (!hold_)
        co_return;
    fdn::OneShot<bool> gate;
    held_.push_back({{operation, arguments}, gate});
    co_await gate.wait();
}

void FakeHomeTimelineService::throwIfFailing(const QString& operation) const
{
    if (!failing.contains(operation))
        return;
    const QString text = operation + QStringLiteral(" is made to fail");
    if (operation == QLatin1String(op::deleteDictationSession) || operation == QLatin1String(op::deleteTTSSession))
        throw HomeServiceError::deleteFailed(text);
    if (operation == QLatin1String(op::retryTranscript))
        throw HomeServiceError::retryFailed(text);
    throw HomeServiceError::fetchFailed(text);
}

HomeTimelinePage FakeHomeTimelineService::pageOf(const QString& query, HomeHistoryFilter filter, std::int64_t limit,
                                                 std::int64_t offset) const
{
    const QString needle = HomeSearchQuery::normalize(query);
    std::vector<TimelineEntry> entries;
    if (filter != HomeHistoryFilter::listening) {
        for (const auto& s : dictationSessions) {
            if (needle.isEmpty() || matches(s.transcriptionText(), needle) || matches(s.targetAppName(), needle))
                entries.push_back({s.startedAt().toMSecsSinceEpoch(), s.idText(), &s, nullptr});
        }
    }
    if (filter != HomeHistoryFilter::dictation) {
        for (const auto& s : ttsSessions) {
            if (needle.isEmpty() || s.text().contains(needle, Qt::CaseInsensitive)
                || matches(s.targetAppName(), needle))
                entries.push_back({s.startedAt().toMSecsSinceEpoch(), s.idText(), nullptr, &s});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
        return a.msecs != b.msecs ? a.msecs > b.msecs : a.id > b.id;
    });
    HomeTimelinePage page;
    const auto begin = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, std::int64_t(entries.size())));
    const auto end = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset + std::max<std::int64_t>(limit, 0), 0, std::int64_t(entries.size())));
    for (std::size_t i = begin; i < end; ++i) {
        if (entries[i].dictation)
            page.dictationSessions.append(*entries[i].dictation);
        else
            page.ttsSessions.append(*entries[i].listening);
    }
    const auto read = static_cast<std::int64_t>(end - begin);
    page.scannedCount = std::min(limit, read + unresolvedEntriesPerPage);
    page.hasMore = page.scannedCount == limit && limit > 0;
    return page;
}

QCoro::Task<QList<HomeDictationSession>> FakeHomeTimelineService::cachedSessions()
{
    co_await enter(QString::fromLatin1(op::cachedSessions), {});
    co_return cached;
}

QCoro::Task<HomeHistorySavingPreferences> FakeHomeTimelineService::historySavingPreferences()
{
    co_await enter(QString::fromLatin1(op::historySavingPreferences), {});
    co_return preferences;
}

QCoro::Task<HomeTimelinePage> FakeHomeTimelineService::fetchTimeline(std::int64_t limit, std::int64_t offset)
{
    co_await enter(QString::fromLatin1(op::fetchTimeline), pageArguments(limit, offset));
    throwIfFailing(QString::fromLatin1(op::fetchTimeline));
    co_return pageOf({}, HomeHistoryFilter::all, limit, offset);
}

QCoro::Task<HomeTimelinePage> FakeHomeTimelineService::fetchFilteredTimeline(QString query, HomeHistoryFilter filter,
                                                                             std::int64_t limit, std::int64_t offset)
{
    co_await enter(QString::fromLatin1(op::fetchFilteredTimeline),
                   QStringLiteral("query=%1 filter=%2 ").arg(query, rawValue(filter)) + pageArguments(limit, offset));
    throwIfFailing(QString::fromLatin1(op::fetchFilteredTimeline));
    co_return pageOf(query, filter, limit, offset);
}

QCoro::Task<HomeStats> FakeHomeTimelineService::allTimeStats()
{
    co_await enter(QString::fromLatin1(op::allTimeStats), {});
    throwIfFailing(QString::fromLatin1(op::allTimeStats));
    co_return stats;
}

QCoro::Task<HomeTimelineItemIds> FakeHomeTimelineService::timelineItemIds(QDateTime from, QDateTime to)
{
    co_await enter(QString::fromLatin1(op::timelineItemIds),
                   QStringLiteral("from=%1 to=%2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
    throwIfFailing(QString::fromLatin1(op::timelineItemIds));
    HomeTimelineItemIds ids;
    for (const auto& s : dictationSessions) {
        if (s.startedAt() >= from && s.startedAt() < to)
            ids.dictationIds.append(s.id());
    }
    for (const auto& s : ttsSessions) {
        if (s.startedAt() >= from && s.startedAt() < to)
            ids.ttsIds.append(s.id());
    }
    co_return ids;
}

QCoro::Task<void> FakeHomeTimelineService::deleteDictationSession(QUuid id)
{
    co_await enter(QString::fromLatin1(op::deleteDictationSession), uuidText(id));
    throwIfFailing(QString::fromLatin1(op::deleteDictationSession));
    if (failingDeletes.contains(id))
        throw HomeServiceError::deleteFailed(QStringLiteral("the session cannot be deleted"));
    dictationSessions.removeIf([&id](const HomeDictationSession& s) { return s.id() == id; });
}

QCoro::Task<void> FakeHomeTimelineService::deleteTTSSession(QUuid id, QString text)
{
    co_await enter(QString::fromLatin1(op::deleteTTSSession), uuidText(id) + QStringLiteral(" text=") + text);
    throwIfFailing(QString::fromLatin1(op::deleteTTSSession));
    if (failingDeletes.contains(id))
        throw HomeServiceError::deleteFailed(QStringLiteral("the session cannot be deleted"));
    ttsSessions.removeIf([&id](const HomeTTSSession& s) { return s.id() == id; });
}

QCoro::Task<HomeDictationSession> FakeHomeTimelineService::retryTranscript(QUuid sessionId)
{
    co_await enter(QString::fromLatin1(op::retryTranscript), uuidText(sessionId));
    throwIfFailing(QString::fromLatin1(op::retryTranscript));
    const auto it = retryResults.constFind(sessionId);
    if (it == retryResults.constEnd())
        throw HomeServiceError::retryFailed(QStringLiteral("no saved audio"));
    co_return *it;
}

QCoro::Task<HomeTimelinePage> MinimalHomeTimelineService::fetchTimeline(std::int64_t limit, std::int64_t offset)
{
    calls.append(QStringLiteral("fetchTimeline ") + pageArguments(limit, offset));
    co_return page;
}

QCoro::Task<HomeTimelineItemIds> MinimalHomeTimelineService::timelineItemIds(QDateTime, QDateTime)
{
    co_return HomeTimelineItemIds{};
}

QCoro::Task<void> MinimalHomeTimelineService::deleteDictationSession(QUuid id)
{
    calls.append(QStringLiteral("deleteDictationSession ") + uuidText(id));
    if (failingDeletes.contains(id))
        throw HomeServiceError::deleteFailed(QStringLiteral("the session cannot be deleted"));
    co_return;
}

QCoro::Task<void> MinimalHomeTimelineService::deleteTTSSession(QUuid id, QString text)
{
    calls.append(QStringLiteral("deleteTTSSession ") + uuidText(id) + QStringLiteral(" text=") + text);
    if (failingDeletes.contains(id))
        throw HomeServiceError::deleteFailed(QStringLiteral("the session cannot be deleted"));
    co_return;
}

QCoro::Task<HomeDictationSession> MinimalHomeTimelineService::retryTranscript(QUuid)
{
    throw HomeServiceError::retryFailed(QStringLiteral("no saved audio"));
    co_return HomeDictationSession(HomeDictationSessionFields{});
}

QCoro::Task<HomeSessionPage> FakeHomeSessionService::fetchSessions(std::int64_t limit, std::int64_t offset)
{
    calls.append(QStringLiteral("fetchSessions ") + pageArguments(limit, offset));
    co_return pageFrom(sessions, limit, offset);
}

QCoro::Task<void> FakeHomeSessionService::deleteSession(QUuid id)
{
    calls.append(QStringLiteral("deleteSession ") + uuidText(id));
    sessions.removeIf([&id](const HomeDictationSession& s) { return s.id() == id; });
    co_return;
}

QCoro::Task<HomeDictationSession> FakeHomeSessionService::retryTranscript(QUuid sessionId)
{
    calls.append(QStringLiteral("retryTranscript ") + uuidText(sessionId));
    for (const auto& s : sessions) {
        if (s.id() == sessionId)
            co_return s;
    }
    throw HomeServiceError::retryFailed(QStringLiteral("no such session"));
}

void FakeHomeTTSSessionService::setPlayback(std::optional<QUuid> sessionId, std::optional<QString> text, bool playing,
                                            bool paused)
{
    sessionId_ = sessionId;
    text_ = std::move(text);
    playing_ = playing;
    paused_ = paused;
    Q_EMIT playbackStateChanged();
}

QCoro::Task<HomeTTSSessionPage> FakeHomeTTSSessionService::fetchTTSSessions(std::int64_t limit, std::int64_t offset)
{
    calls.append(QStringLiteral("fetchTTSSessions ") + pageArguments(limit, offset));
    co_return pageFrom(sessions, limit, offset);
}

QCoro::Task<void> FakeHomeTTSSessionService::deleteTTSSession(QUuid id)
{
    calls.append(QStringLiteral("deleteTTSSession ") + uuidText(id));
    sessions.removeIf([&id](const HomeTTSSession& s) { return s.id() == id; });
    co_return;
}

void FakeHomeTTSSessionService::replaySession(const HomeTTSSession& session)
{
    calls.append(QStringLiteral("replaySession ") + uuidText(session.id()));
    setPlayback(session.id(), session.text(), true, false);
}

void FakeHomeTTSSessionService::pausePlayback()
{
    calls.append(QStringLiteral("pausePlayback"));
    setPlayback(sessionId_, text_, false, true);
}

void FakeHomeTTSSessionService::resumePlayback()
{
    calls.append(QStringLiteral("resumePlayback"));
    setPlayback(sessionId_, text_, true, false);
}

void FakeHomeTTSSessionService::stopPlayback()
{
    calls.append(QStringLiteral("stopPlayback"));
    setPlayback(std::nullopt, std::nullopt, false, false);
}

void FakeHomeDictationBridge::publish(std::optional<ActiveDictationSnapshot> snapshot)
{
    current_ = snapshot;
    updates_.send(snapshot);
}

void FakeHomeDictationBridge::setAudioLevel(float level)
{
    level_ = level;
    Q_EMIT audioLevelChanged();
}

void FakeHomeDictationBridge::finishStreams()
{
    updates_.finish();
}

fdn::AsyncStream<std::optional<ActiveDictationSnapshot>> FakeHomeDictationBridge::snapshotUpdates()
{
    return updates_.subscribe();
}

QCoro::Task<void> FakeHomeDictationBridge::undoCancellation()
{
    ++undoCount;
    co_return;
}

QCoro::Task<void> FakeHomeDictationBridge::endDictation()
{
    ++endCount;
    co_return;
}

std::optional<QString> FakeHomeUserDefaults::string(const QString& key) const
{
    const auto it = strings.constFind(key);
    if (it == strings.constEnd())
        return std::nullopt;
    return *it;
}

void FakeHomeUserDefaults::setString(const std::optional<QString>& value, const QString& key)
{
    if (value)
        strings.insert(key, *value);
    else
        strings.remove(key);
}

QList<HomeAnalyticsEvent> RecordingHomeAnalyticsService::named(const QString& name) const
{
    QList<HomeAnalyticsEvent> result;
    for (const auto& event : events) {
        if (event.name == name)
            result.append(event);
    }
    return result;
}

void FakeHomeUpdateAvailability::setBannerState(std::optional<AppUI::AppUpdateAvailabilityState> state)
{
    if (state_ == state)
        return;
    state_ = std::move(state);
    Q_EMIT bannerStateChanged();
}

} // namespace HomeFlow::testing
