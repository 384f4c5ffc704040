// Deleting one session or the selection. The loaded lists change only after the service
// answered; what it could not delete stays listed and selected.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QElapsedTimer>
#include <QPointer>

namespace HomeFlow {

void HomeViewModel::sendItemDeleted(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                    HomeItemDeleteEntryPoint entryPoint, bool isSuccess)
{
    send(HomeAnalyticEvent::activity_item_deleted,
         {
             {QStringLiteral("item_type"), HomeAnalyticsValue::string(rawValue(type))},
             {QStringLiteral("item_id"), HomeAnalyticsValue::string(uuidText(id))},
             {QStringLiteral("age_seconds"),
              HomeAnalyticsValue::integer(detail::ageSeconds(startedAt, m_clock->wallNow()))},
             {QStringLiteral("entry_point"), HomeAnalyticsValue::string(rawValue(entryPoint))},
             {QStringLiteral("is_success"), HomeAnalyticsValue::boolean(isSuccess)},
         });
}

QCoro::Task<HomeDeleteOutcome> HomeViewModel::deleteTranscript(HomeDictationSession session,
                                                               std::optional<HomeItemDeleteEntryPoint> entryPoint)
{
    QPointer<HomeViewModel> self(this);
    if (m_sessionRowState->playingSessionId() == session.id())
        stopAudioPlayback();
    const auto service = m_timelineService;
    std::exception_ptr failure;
    try {
        co_await service->deleteDictationSession(session.id());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return failure ? HomeDeleteOutcome::failed : HomeDeleteOutcome::deleted;
    if (failure) {
        m_logger.error(detail::failedLine("deleteTranscript", failure));
        if (entryPoint)
            sendItemDeleted(HomeActivityItemType::dictation, session.id(), session.startedAt(), *entryPoint, false);
        co_return HomeDeleteOutcome::failed;
    }
    if (entryPoint)
        sendItemDeleted(HomeActivityItemType::dictation, session.id(), session.startedAt(), *entryPoint, true);
    startStatsRefresh();
    if (m_dictationIdIndex.contains(session.id())) {
        QSet<QUuid> ids;
        ids.insert(session.id());
        removeDictationSessions(ids);
        setTimelineOffset(std::max<qint64>(0, m_timelineOffset - 1));
        rebuildListItems();
        co_await loadIfNeeded();
    }
    co_return HomeDeleteOutcome::deleted;
}

QCoro::Task<HomeDeleteOutcome> HomeViewModel::deleteTTSSession(HomeTTSSession session,
                                                               std::optional<HomeItemDeleteEntryPoint> entryPoint)
{
    QPointer<HomeViewModel> self(this);
    if (!m_ttsSessionService)
        co_return HomeDeleteOutcome::skipped;
    if ((m_ttsSessionService->isPlaying() || m_ttsSessionService->isPaused()) && isCurrentTTSSession(session))
        m_ttsSessionService->stopPlayback();
    const auto service = m_timelineService;
    std::exception_ptr failure;
    try {
        co_await service->deleteTTSSession(session.id(), session.text());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return failure ? HomeDeleteOutcome::failed : HomeDeleteOutcome::deleted;
    if (failure) {
        m_logger.error(detail::failedLine("deleteTTSSession", failure));
        if (entryPoint)
            sendItemDeleted(HomeActivityItemType::listening, session.id(), session.startedAt(), *entryPoint, false);
        co_return HomeDeleteOutcome::failed;
    }
    if (entryPoint)
        sendItemDeleted(HomeActivityItemType::listening, session.id(), session.startedAt(), *entryPoint, true);
    startStatsRefresh();
    if (m_ttsIdIndex.contains(session.id())) {
        QSet<QUuid> ids;
        ids.insert(session.id());
        removeTTSSessions(ids);
        setTimelineOffset(std::max<qint64>(0, m_timelineOffset - 1));
        rebuildListItems();
        co_await loadIfNeeded();
    }
    co_return HomeDeleteOutcome::deleted;
}

QCoro::Task<void> HomeViewModel::requestDeleteTranscript(HomeDictationSession session)
{
    QPointer<HomeViewModel> self(this);
    const HomeDeleteOutcome outcome = co_await deleteTranscript(std::move(session), HomeItemDeleteEntryPoint::row_menu);
    if (self && outcome == HomeDeleteOutcome::failed)
        setSingleDeleteFailed(true);
}

QCoro::Task<void> HomeViewModel::requestDeleteTTSSession(HomeTTSSession session)
{
    QPointer<HomeViewModel> self(this);
    const HomeDeleteOutcome outcome = co_await deleteTTSSession(std::move(session),
                                                                HomeItemDeleteEntryPoint::row_button);
    if (self && outcome == HomeDeleteOutcome::failed)
        setSingleDeleteFailed(true);
}

void HomeViewModel::deleteSelectedItems()
{
    QSet<QString> ids = selectedIdsInFilter();
    if (ids.isEmpty() || m_isDeletingSelection)
        return;
    setIsDeletingSelection(true);
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), ids = std::move(ids)]() mutable -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->runBulkDeletion(std::move(ids));
    });
}

QCoro::Task<void> HomeViewModel::runBulkDeletion(QSet<QString> ids)
{
    QPointer<HomeViewModel> self(this);
    const qint64 generation = m_selectionGeneration;
    QList<QUuid> dictationIds;
    QList<QUuid> listeningIds;
    QHash<QUuid, QString> dictationItems;
    QHash<QUuid, QString> listeningItems;
    for (const QString& itemId : std::as_const(ids)) {
        const bool listening = isListeningItemId(itemId);
        const QUuid id(QStringView(itemId).mid(listening ? 4 : 0));
        if (id.isNull() || (!listening && itemId.size() != 36) || (listening && itemId.size() != 40))
            continue;
        if (listening) {
            listeningIds.append(id);
            listeningItems.insert(id, itemId);
        } else {
            dictationIds.append(id);
            dictationItems.insert(id, itemId);
        }
    }

    if (const auto playing = m_sessionRowState->playingSessionId(); playing && dictationItems.contains(*playing))
        stopAudioPlayback();
    if (m_ttsSessionService && (m_ttsSessionService->isPlaying() || m_ttsSessionService->isPaused())) {
        if (const auto current = m_ttsSessionService->currentPlaybackSessionId()) {
            if (listeningItems.contains(*current))
                m_ttsSessionService->stopPlayback();
        } else if (const auto text = m_ttsSessionService->currentPlaybackText()) {
            for (const QUuid& id : std::as_const(listeningIds)) {
                const auto loaded = std::find_if(m_allTTSSessions.cbegin(), m_allTTSSessions.cend(),
                                                 [&id](const HomeTTSSession& s) { return s.id() == id; });
                if (loaded != m_allTTSSessions.cend() && loaded->text() == *text) {
                    m_ttsSessionService->stopPlayback();
                    break;
                }
            }
        }
    }

    QElapsedTimer started;
    started.start();
    const auto service = m_timelineService;
    const QSet<QUuid> dictationFailed = co_await service->deleteDictationSessions(dictationIds);
    const QSet<QUuid> listeningFailed = co_await service->deleteTTSSessions(listeningIds);
    if (!self)
        co_return;

    QSet<QUuid> deletedDictation;
    for (const QUuid& id : std::as_const(dictationIds)) {
        if (!dictationFailed.contains(id))
            deletedDictation.insert(id);
    }
    QSet<QUuid> deletedListening;
    for (const QUuid& id : std::as_const(listeningIds)) {
        if (!listeningFailed.contains(id))
            deletedListening.insert(id);
    }
    const qsizetype removed = removeDictationSessions(deletedDictation) + removeTTSSessions(deletedListening);
    setTimelineOffset(std::max<qint64>(0, m_timelineOffset - removed));
    rebuildListItems();
    startStatsRefresh();

    const auto dictationCount = std::int64_t(deletedDictation.size());
    const auto listeningCount = std::int64_t(deletedListening.size());
    HomeBulkDeleteHistoryType type = HomeBulkDeleteHistoryType::none;
    if (dictationCount > 0 && listeningCount > 0)
        type = HomeBulkDeleteHistoryType::mixed;
    else if (dictationCount > 0)
        type = HomeBulkDeleteHistoryType::dictation;
    else if (listeningCount > 0)
        type = HomeBulkDeleteHistoryType::listening;
    send(HomeAnalyticEvent::activity_bulk_delete_completed,
         {
             {QStringLiteral("selected_count"), HomeAnalyticsValue::integer(ids.size())},
             {QStringLiteral("attempted_count"), HomeAnalyticsValue::integer(ids.size())},
             {QStringLiteral("deleted_count"), HomeAnalyticsValue::integer(dictationCount + listeningCount)},
             {QStringLiteral("dictation_count"), HomeAnalyticsValue::integer(dictationCount)},
             {QStringLiteral("listening_count"), HomeAnalyticsValue::integer(listeningCount)},
             {QStringLiteral("history_type"), HomeAnalyticsValue::string(rawValue(type))},
             {QStringLiteral("is_select_all_used"), HomeAnalyticsValue::boolean(m_usedSelectAllForCurrentSelection)},
             {QStringLiteral("is_active_playback_kept"), HomeAnalyticsValue::boolean(false)},
             {QStringLiteral("duration_ms"), HomeAnalyticsValue::integer(started.elapsed())},
         });

    if (m_selectionGeneration == generation) {
        QSet<QString> kept;
        for (const QUuid& id : dictationFailed) {
            if (const auto item = dictationItems.constFind(id); item != dictationItems.cend())
                kept.insert(*item);
        }
        for (const QUuid& id : listeningFailed) {
            if (const auto item = listeningItems.constFind(id); item != listeningItems.cend())
                kept.insert(*item);
        }
        for (const QString& id : m_selection.selected()) {
            if (!ids.contains(id))
                kept.insert(id);
        }
        if (kept.isEmpty())
            exitSelectionMode();
        else
            selectionChanged(m_selection.assign(kept));
    }
    co_await loadIfNeeded();
    if (self)
        setIsDeletingSelection(false);
}

} // namespace HomeFlow
