#include "HomeFlow/home_deletion.h"

#include "HomeFlow/home_playback.h"
#include "HomeFlow/home_selection.h"
#include "HomeFlow/home_timeline.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QElapsedTimer>
#include <QPointer>

namespace HomeFlow {

HomeDeletion::HomeDeletion(HomeTimeline& timeline, HomeSelection& selection, HomePlayback& playback,
                           std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                           std::shared_ptr<HomeAnalyticsService> analytics, fdn::Clock& clock,
                           std::function<void()> refreshStats, QObject* parent)
    : QObject(parent)
    , m_logger(detail::logCategory())
    , m_timeline(timeline)
    , m_selection(selection)
    , m_playback(playback)
    , m_ttsSessionService(std::move(ttsSessionService))
    , m_analytics(std::move(analytics))
    , m_clock(clock)
    , m_refreshStats(std::move(refreshStats))
{
}

void HomeDeletion::setSingleDeleteFailed(bool value)
{
    detail::assign(this, m_singleDeleteFailed, value, &HomeDeletion::singleDeleteFailedChanged);
}

void HomeDeletion::setIsDeletingSelection(bool value)
{
    detail::assign(this, m_isDeletingSelection, value, &HomeDeletion::isDeletingSelectionChanged);
}

void HomeDeletion::sendItemDeleted(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                   HomeItemDeleteEntryPoint entryPoint, bool isSuccess)
{
    detail::send(m_analytics.get(), HomeAnalyticEvent::activity_item_deleted,
                 {
                     {QStringLiteral("item_type"), HomeAnalyticsValue::string(rawValue(type))},
                     {QStringLiteral("item_id"), HomeAnalyticsValue::string(uuidText(id))},
                     {QStringLiteral("age_seconds"),
                      HomeAnalyticsValue::integer(detail::ageSeconds(startedAt, m_clock.wallNow()))},
                     {QStringLiteral("entry_point"), HomeAnalyticsValue::string(rawValue(entryPoint))},
                     {QStringLiteral("is_success"), HomeAnalyticsValue::boolean(isSuccess)},
                 });
}

QCoro::Task<HomeDeleteOutcome> HomeDeletion::deleteTranscript(HomeDictationSession session,
                                                              std::optional<HomeItemDeleteEntryPoint> entryPoint)
{
    QPointer<HomeDeletion> self(this);
    m_playback.stopRecordingOf({session.id()});
    const auto service = m_timeline.service();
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
    if (m_refreshStats)
        m_refreshStats();
    if (m_timeline.containsDictation(session.id())) {
        m_timeline.removeSessions({session.id()}, {});
        co_await m_timeline.loadIfNeeded();
    }
    co_return HomeDeleteOutcome::deleted;
}

QCoro::Task<HomeDeleteOutcome> HomeDeletion::deleteTTSSession(HomeTTSSession session,
                                                              std::optional<HomeItemDeleteEntryPoint> entryPoint)
{
    QPointer<HomeDeletion> self(this);
    if (!m_ttsSessionService)
        co_return HomeDeleteOutcome::skipped;
    m_playback.stopReadAloudOf(session);
    const auto service = m_timeline.service();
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
    if (m_refreshStats)
        m_refreshStats();
    if (m_timeline.containsTTS(session.id())) {
        m_timeline.removeSessions({}, {session.id()});
        co_await m_timeline.loadIfNeeded();
    }
    co_return HomeDeleteOutcome::deleted;
}

QCoro::Task<void> HomeDeletion::requestDeleteTranscript(HomeDictationSession session)
{
    QPointer<HomeDeletion> self(this);
    const HomeDeleteOutcome outcome = co_await deleteTranscript(std::move(session), HomeItemDeleteEntryPoint::row_menu);
    if (self && outcome == HomeDeleteOutcome::failed)
        setSingleDeleteFailed(true);
}

QCoro::Task<void> HomeDeletion::requestDeleteTTSSession(HomeTTSSession session)
{
    QPointer<HomeDeletion> self(this);
    const HomeDeleteOutcome outcome = co_await deleteTTSSession(std::move(session),
                                                                HomeItemDeleteEntryPoint::row_button);
    if (self && outcome == HomeDeleteOutcome::failed)
        setSingleDeleteFailed(true);
}

void HomeDeletion::deleteItems(QSet<QString> ids)
{
    if (ids.isEmpty() || m_isDeletingSelection)
        return;
    setIsDeletingSelection(true);
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), ids = std::move(ids)]() mutable -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->runBulkDeletion(std::move(ids));
    });
}

QCoro::Task<void> HomeDeletion::runBulkDeletion(QSet<QString> ids)
{
    QPointer<HomeDeletion> self(this);
    const qint64 generation = m_selection.selectionGeneration();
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

    m_playback.stopRecordingOf(QSet<QUuid>(dictationIds.cbegin(), dictationIds.cend()));
    m_playback.stopReadAloudOfAny(QSet<QUuid>(listeningIds.cbegin(), listeningIds.cend()), m_timeline.allTTSSessions());

    QElapsedTimer started;
    started.start();
    const auto service = m_timeline.service();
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
    m_timeline.removeSessions(deletedDictation, deletedListening);
    if (m_refreshStats)
        m_refreshStats();

    const auto dictationCount = std::int64_t(deletedDictation.size());
    const auto listeningCount = std::int64_t(deletedListening.size());
    HomeBulkDeleteHistoryType type = HomeBulkDeleteHistoryType::none;
    if (dictationCount > 0 && listeningCount > 0)
        type = HomeBulkDeleteHistoryType::mixed;
    else if (dictationCount > 0)
        type = HomeBulkDeleteHistoryType::dictation;
    else if (listeningCount > 0)
        type = HomeBulkDeleteHistoryType::listening;
    detail::send(m_analytics.get(), HomeAnalyticEvent::activity_bulk_delete_completed,
                 {
                     {QStringLiteral("selected_count"), HomeAnalyticsValue::integer(ids.size())},
                     {QStringLiteral("attempted_count"), HomeAnalyticsValue::integer(ids.size())},
                     {QStringLiteral("deleted_count"), HomeAnalyticsValue::integer(dictationCount + listeningCount)},
                     {QStringLiteral("dictation_count"), HomeAnalyticsValue::integer(dictationCount)},
                     {QStringLiteral("listening_count"), HomeAnalyticsValue::integer(listeningCount)},
                     {QStringLiteral("history_type"), HomeAnalyticsValue::string(rawValue(type))},
                     {QStringLiteral("is_select_all_used"),
                      HomeAnalyticsValue::boolean(m_selection.usedSelectAllForCurrentSelection())},
                     {QStringLiteral("is_active_playback_kept"), HomeAnalyticsValue::boolean(false)},
                     {QStringLiteral("duration_ms"), HomeAnalyticsValue::integer(started.elapsed())},
                 });

    if (m_selection.selectionGeneration() == generation) {
        QSet<QString> kept;
        for (const QUuid& id : dictationFailed) {
            if (const auto item = dictationItems.constFind(id); item != dictationItems.cend())
                kept.insert(*item);
        }
        for (const QUuid& id : listeningFailed) {
            if (const auto item = listeningItems.constFind(id); item != listeningItems.cend())
                kept.insert(*item);
        }
        for (const QString& id : m_selection.selectedItemIds()) {
            if (!ids.contains(id))
                kept.insert(id);
        }
        if (kept.isEmpty())
            m_selection.exitSelectionMode();
        else
            m_selection.keepSelected(kept);
    }
    co_await m_timeline.loadIfNeeded();
    if (self)
        setIsDeletingSelection(false);
}

} // namespace HomeFlow
