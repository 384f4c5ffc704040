// Multi-selection of the history: single rows, ranges, whole days and everything.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QTimeZone>

namespace HomeFlow {

void HomeViewModel::selectionChanged(bool changed)
{
    if (changed)
        Q_EMIT selectedItemIdsChanged();
}

QList<QString> HomeViewModel::selectableItemIds() const
{
    QList<QString> ids;
    ids.reserve(m_listItems.size());
    for (const HomeListItem& item : m_listItems) {
        if (const auto* session = item.asSession())
            ids.append(session->id);
        else if (const auto* listening = item.asTTSSession())
            ids.append(listening->id);
    }
    return ids;
}

bool HomeViewModel::itemIdMatchesFilter(const QString& itemId) const
{
    switch (m_historyFilter) {
    case HomeHistoryFilter::all:
        return true;
    case HomeHistoryFilter::dictation:
        return !isListeningItemId(itemId);
    case HomeHistoryFilter::listening:
        return isListeningItemId(itemId);
    }
    return true;
}

QSet<QString> HomeViewModel::selectedIdsInFilter() const
{
    switch (m_historyFilter) {
    case HomeHistoryFilter::all:
        return m_selection.selected();
    case HomeHistoryFilter::dictation:
        return m_selection.selectedDictation();
    case HomeHistoryFilter::listening:
        return m_selection.selectedListening();
    }
    return m_selection.selected();
}

bool HomeViewModel::isAllSelected() const
{
    return !m_hasMore && m_selection.allSelectableSelected();
}

bool HomeViewModel::isGroupFullySelected(const QString& dayKey) const
{
    return m_selection.groupFullySelected(dayKey);
}

void HomeViewModel::enterSelectionMode(HomeSelectionEntryPoint entryPoint)
{
    bumpSelectionGeneration();
    setIsSelectionMode(true);
    selectionChanged(m_selection.clear());
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
    setUsedSelectAll(false);
    setSelectionAnchorId(std::nullopt);
    qsizetype rows = 0;
    for (const HomeListItem& item : std::as_const(m_listItems)) {
        if (item.asSession() || item.asTTSSession())
            ++rows;
    }
    send(HomeAnalyticEvent::activity_selection_mode_entered,
         {{QStringLiteral("item_count"), HomeAnalyticsValue::integer(rows)},
          {QStringLiteral("entry_point"), HomeAnalyticsValue::string(rawValue(entryPoint))}});
}

void HomeViewModel::exitSelectionMode()
{
    bumpSelectionGeneration();
    setIsSelectionMode(false);
    selectionChanged(m_selection.clear());
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
    setUsedSelectAll(false);
    setSelectionAnchorId(std::nullopt);
}

void HomeViewModel::cancelBulkSelection()
{
    bumpSelectionGeneration();
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
}

void HomeViewModel::clearSelection()
{
    if (!m_isSelectionMode)
        return;
    cancelBulkSelection();
    selectionChanged(m_selection.clear());
    setSelectionAnchorId(std::nullopt);
}

void HomeViewModel::toggleSelection(const QString& itemId)
{
    if (m_selection.isSelected(itemId))
        m_selection.remove(itemId);
    else
        m_selection.insert(itemId);
    Q_EMIT selectedItemIdsChanged();
    setSelectionAnchorId(itemId);
    exitSelectionModeIfEmpty();
}

void HomeViewModel::exitSelectionModeIfEmpty()
{
    if (m_isSelectionMode && m_selection.selected().isEmpty() && !m_isSelectingAll && m_selectingGroupKeys.isEmpty())
        exitSelectionMode();
}

void HomeViewModel::extendSelection(const QString& itemId)
{
    if (!m_isSelectionMode)
        enterSelectionMode(HomeSelectionEntryPoint::shift_click);
    const QList<QString> ids = selectableItemIds();
    if (m_selectionAnchorId) {
        const qsizetype a = ids.indexOf(*m_selectionAnchorId);
        const qsizetype c = a >= 0 ? ids.indexOf(itemId) : -1;
        if (a >= 0 && c >= 0) {
            bool changed = false;
            for (qsizetype i = std::min(a, c); i <= std::max(a, c); ++i)
                changed = m_selection.insert(ids[i]) || changed;
            selectionChanged(changed);
            return;
        }
    }
    toggleSelection(itemId);
}

void HomeViewModel::toggleSelectAll()
{
    if (isAllSelected()) {
        selectionChanged(m_selection.removeAll(m_selection.selectable()));
        exitSelectionModeIfEmpty();
        return;
    }
    if (m_isSelectingAll)
        return;
    setUsedSelectAll(true);
    if (!m_hasMore) {
        selectionChanged(m_selection.insertAll(m_selection.selectable()));
        return;
    }
    setIsSelectingAll(true);
    m_bulkSelectionTask.cancel();
    const qint64 generation = m_selectionGeneration;
    m_bulkSelectionTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), generation](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const bool loaded = co_await self->loadAllRemainingPages(token);
            if (!self || token.stop_requested() || self->m_selectionGeneration != generation)
                co_return;
            self->setIsSelectingAll(false);
            if (loaded)
                self->selectionChanged(self->m_selection.insertAll(self->m_selection.selectable()));
            else
                self->setSelectAllFailed(true);
        });
}

QCoro::Task<bool> HomeViewModel::loadAllRemainingPages(std::stop_token token)
{
    QPointer<HomeViewModel> self(this);
    setListRebuildBatchDepth(m_listRebuildBatchDepth + 1);
    const qint64 generation = m_timelineGeneration;
    bool overtaken = false;
    while (m_hasMore && !m_loadFailed && !token.stop_requested()) {
        co_await loadNextPage();
        if (!self)
            co_return false;
        if (m_timelineGeneration != generation) {
            overtaken = true;
            break;
        }
    }
    const bool complete = !overtaken && !m_hasMore && !m_loadFailed;
    setListRebuildBatchDepth(std::max(0, m_listRebuildBatchDepth - 1));
    rebuildListItems();
    co_return complete;
}

std::optional<std::pair<QDateTime, QDateTime>> HomeViewModel::dayInterval(const QString& dayKey, const QTimeZone& zone)
{
    QList<int> parts;
    for (const QString& piece : dayKey.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (ok)
            parts.append(value);
    }
    if (parts.size() != 3)
        return std::nullopt;
    const QDate date(parts[0], parts[1], parts[2]);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime start = date.startOfDay(zone);
    const QDateTime end = date.addDays(1).startOfDay(zone);
    if (!start.isValid() || !end.isValid())
        return std::nullopt;
    return std::make_pair(start, end);
}

void HomeViewModel::toggleGroupSelection(const QString& dayKey)
{
    const auto group = m_selection.groups().constFind(dayKey);
    if (group == m_selection.groups().cend() || group->isEmpty())
        return;
    const QSet<QString> loaded = *group;
    const bool allSelected = m_selection.groupFullySelected(dayKey);
    if (!m_hasMore) {
        if (allSelected) {
            selectionChanged(m_selection.removeAll(loaded));
            exitSelectionModeIfEmpty();
        } else {
            selectionChanged(m_selection.insertAll(loaded));
        }
        return;
    }
    const auto interval = dayInterval(dayKey, QTimeZone::systemTimeZone());
    if (!interval || m_selectingGroupKeys.contains(dayKey))
        return;
    QSet<QString> keys = m_selectingGroupKeys;
    keys.insert(dayKey);
    setSelectingGroupKeys(keys);
    const qint64 generation = m_selectionGeneration;
    fdn::spawn(fdn::mainExecutor(),
               [self = QPointer(this), service = m_timelineService, interval = *interval, loaded, allSelected,
                generation, dayKey]() -> QCoro::Task<void> {
                   std::optional<HomeTimelineItemIds> found;
                   try {
                       HomeTimelineItemIds answer = co_await service->timelineItemIds(interval.first, interval.second);
                       found = std::move(answer);
                   } catch (...) {
                   }
                   if (!self)
                       co_return;
                   if (self->m_selectionGeneration == generation) {
                       if (found) {
                           QSet<QString> ids = loaded;
                           for (const QUuid& id : std::as_const(found->dictationIds))
                               ids.insert(detail::dictationItemId(id));
                           for (const QUuid& id : std::as_const(found->ttsIds))
                               ids.insert(detail::listeningItemId(id));
                           QSet<QString> pending = self->m_selectingGroupKeys;
                           pending.remove(dayKey);
                           self->setSelectingGroupKeys(pending);
                           if (allSelected) {
                               self->selectionChanged(self->m_selection.removeAll(ids));
                               self->exitSelectionModeIfEmpty();
                           } else {
                               self->selectionChanged(self->m_selection.insertAll(ids));
                           }
                       } else {
                           self->setSelectAllFailed(true);
                       }
                   }
                   self->finishGroupSelection(generation, dayKey);
               });
}

void HomeViewModel::finishGroupSelection(qint64 generation, const QString& dayKey)
{
    if (m_selectionGeneration != generation || !m_selectingGroupKeys.contains(dayKey))
        return;
    QSet<QString> keys = m_selectingGroupKeys;
    keys.remove(dayKey);
    setSelectingGroupKeys(keys);
}

} // namespace HomeFlow
