// Multi-selection of the history: single rows, ranges, whole days and everything.

#include "HomeFlow/home_selection.h"

#include "HomeFlow/home_timeline.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QTimeZone>

namespace HomeFlow {

HomeSelection::HomeSelection(HomeTimeline& timeline, std::shared_ptr<HomeAnalyticsService> analytics, QObject* parent)
    : QObject(parent)
    , m_timeline(timeline)
    , m_analytics(std::move(analytics))
{
}

HomeSelection::~HomeSelection()
{
    m_bulkSelectionTask.cancel();
}

void HomeSelection::setSelectAllFailed(bool value)
{
    detail::assign(this, m_selectAllFailed, value, &HomeSelection::selectAllFailedChanged);
}

void HomeSelection::setIsSelectionMode(bool value)
{
    detail::assign(this, m_isSelectionMode, value, &HomeSelection::isSelectionModeChanged);
}

void HomeSelection::setIsSelectingAll(bool value)
{
    detail::assign(this, m_isSelectingAll, value, &HomeSelection::isSelectingAllChanged);
}

void HomeSelection::setSelectionAnchorId(const std::optional<QString>& id)
{
    detail::assign(this, m_selectionAnchorId, id, &HomeSelection::selectionAnchorIdChanged);
}

void HomeSelection::setSelectingGroupKeys(const QSet<QString>& keys)
{
    detail::assign(this, m_selectingGroupKeys, keys, &HomeSelection::selectingGroupKeysChanged);
}

void HomeSelection::setUsedSelectAll(bool value)
{
    detail::assign(this, m_usedSelectAllForCurrentSelection, value,
                   &HomeSelection::usedSelectAllForCurrentSelectionChanged);
}

void HomeSelection::bumpSelectionGeneration()
{
    ++m_selectionGeneration;
    Q_EMIT selectionGenerationChanged();
}

void HomeSelection::selectionChanged(bool changed)
{
    if (changed)
        Q_EMIT selectedItemIdsChanged();
}

QList<QString> HomeSelection::selectableItemIds() const
{
    QList<QString> ids;
    const QList<HomeListItem>& items = m_timeline.listItems();
    ids.reserve(items.size());
    for (const HomeListItem& item : items) {
        if (const auto* session = item.asSession())
            ids.append(session->id);
        else if (const auto* listening = item.asTTSSession())
            ids.append(listening->id);
    }
    return ids;
}

bool HomeSelection::itemIdMatchesFilter(const QString& itemId, HomeHistoryFilter filter)
{
    switch (filter) {
    case HomeHistoryFilter::all:
        return true;
    case HomeHistoryFilter::dictation:
        return !isListeningItemId(itemId);
    case HomeHistoryFilter::listening:
        return isListeningItemId(itemId);
    }
    return true;
}

QSet<QString> HomeSelection::selectedIdsInFilter(HomeHistoryFilter filter) const
{
    switch (filter) {
    case HomeHistoryFilter::all:
        return m_index.selected();
    case HomeHistoryFilter::dictation:
        return m_index.selectedDictation();
    case HomeHistoryFilter::listening:
        return m_index.selectedListening();
    }
    return m_index.selected();
}

bool HomeSelection::isAllSelected() const
{
    return !m_timeline.hasMore() && m_index.allSelectableSelected();
}

void HomeSelection::enterSelectionMode(HomeSelectionEntryPoint entryPoint)
{
    bumpSelectionGeneration();
    setIsSelectionMode(true);
    selectionChanged(m_index.clear());
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
    setUsedSelectAll(false);
    setSelectionAnchorId(std::nullopt);
    qsizetype rows = 0;
    for (const HomeListItem& item : m_timeline.listItems()) {
        if (item.asSession() || item.asTTSSession())
            ++rows;
    }
    detail::send(m_analytics.get(), HomeAnalyticEvent::activity_selection_mode_entered,
                 {{QStringLiteral("item_count"), HomeAnalyticsValue::integer(rows)},
                  {QStringLiteral("entry_point"), HomeAnalyticsValue::string(rawValue(entryPoint))}});
}

void HomeSelection::exitSelectionMode()
{
    bumpSelectionGeneration();
    setIsSelectionMode(false);
    selectionChanged(m_index.clear());
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
    setUsedSelectAll(false);
    setSelectionAnchorId(std::nullopt);
}

void HomeSelection::cancelBulkSelection()
{
    bumpSelectionGeneration();
    setIsSelectingAll(false);
    setSelectingGroupKeys({});
    m_bulkSelectionTask.cancel();
}

void HomeSelection::clearSelection()
{
    if (!m_isSelectionMode)
        return;
    cancelBulkSelection();
    selectionChanged(m_index.clear());
    setSelectionAnchorId(std::nullopt);
}

void HomeSelection::toggleSelection(const QString& itemId)
{
    if (m_index.isSelected(itemId))
        m_index.remove(itemId);
    else
        m_index.insert(itemId);
    Q_EMIT selectedItemIdsChanged();
    setSelectionAnchorId(itemId);
    exitSelectionModeIfEmpty();
}

void HomeSelection::exitSelectionModeIfEmpty()
{
    if (m_isSelectionMode && m_index.selected().isEmpty() && !m_isSelectingAll && m_selectingGroupKeys.isEmpty())
        exitSelectionMode();
}

void HomeSelection::extendSelection(const QString& itemId)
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
                changed = m_index.insert(ids[i]) || changed;
            selectionChanged(changed);
            return;
        }
    }
    toggleSelection(itemId);
}

void HomeSelection::toggleSelectAll()
{
    if (isAllSelected()) {
        selectionChanged(m_index.removeAll(m_index.selectable()));
        exitSelectionModeIfEmpty();
        return;
    }
    if (m_isSelectingAll)
        return;
    setUsedSelectAll(true);
    if (!m_timeline.hasMore()) {
        selectionChanged(m_index.insertAll(m_index.selectable()));
        return;
    }
    setIsSelectingAll(true);
    m_bulkSelectionTask.cancel();
    const qint64 generation = m_selectionGeneration;
    m_bulkSelectionTask.replace(fdn::mainExecutor(),
                                [self = QPointer(this), generation](std::stop_token token) -> QCoro::Task<void> {
                                    if (!self)
                                        co_return;
                                    const bool loaded = co_await self->m_timeline.loadAllRemainingPages(token);
                                    if (!self || token.stop_requested() || self->m_selectionGeneration != generation)
                                        co_return;
                                    self->setIsSelectingAll(false);
                                    if (loaded)
                                        self->selectionChanged(self->m_index.insertAll(self->m_index.selectable()));
                                    else
                                        self->setSelectAllFailed(true);
                                });
}

std::optional<std::pair<QDateTime, QDateTime>> HomeSelection::dayInterval(const QString& dayKey, const QTimeZone& zone)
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

void HomeSelection::toggleGroupSelection(const QString& dayKey)
{
    const auto group = m_index.groups().constFind(dayKey);
    if (group == m_index.groups().cend() || group->isEmpty())
        return;
    const QSet<QString> loaded = *group;
    const bool allSelected = m_index.groupFullySelected(dayKey);
    if (!m_timeline.hasMore()) {
        if (allSelected) {
            selectionChanged(m_index.removeAll(loaded));
            exitSelectionModeIfEmpty();
        } else {
            selectionChanged(m_index.insertAll(loaded));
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
               [self = QPointer(this), service = m_timeline.service(), interval = *interval, loaded, allSelected,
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
                               self->selectionChanged(self->m_index.removeAll(ids));
                               self->exitSelectionModeIfEmpty();
                           } else {
                               self->selectionChanged(self->m_index.insertAll(ids));
                           }
                       } else {
                           self->setSelectAllFailed(true);
                       }
                   }
                   self->finishGroupSelection(generation, dayKey);
               });
}

void HomeSelection::finishGroupSelection(qint64 generation, const QString& dayKey)
{
    if (m_selectionGeneration != generation || !m_selectingGroupKeys.contains(dayKey))
        return;
    QSet<QString> keys = m_selectingGroupKeys;
    keys.remove(dayKey);
    setSelectingGroupKeys(keys);
}

void HomeSelection::toggleRowSelection(const QString& itemId)
{
    if (!m_isSelectionMode)
        enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    toggleSelection(itemId);
}

void HomeSelection::keepSelected(const QSet<QString>& ids)
{
    selectionChanged(m_index.assign(ids));
}

void HomeSelection::setListed(const QList<HomeListItem>& items)
{
    QSet<QString> selectable;
    selectable.reserve(items.size());
    QHash<QString, QSet<QString>> groups;
    QHash<QString, QString> dayOfItem;
    dayOfItem.reserve(items.size());
    const QString* day = nullptr;
    for (const HomeListItem& item : items) {
        const QString* id = nullptr;
        if (const auto* header = item.asHeader()) {
            day = &header->dayKey;
            continue;
        }
        if (const auto* session = item.asSession())
            id = &session->id;
        else if (const auto* listening = item.asTTSSession())
            id = &listening->id;
        if (!id)
            continue;
        selectable.insert(*id);
        if (day) {
            groups[*day].insert(*id);
            dayOfItem.insert(*id, *day);
        }
    }
    const auto [setChanged, groupsChanged] = m_index.setListed(std::move(selectable), std::move(groups),
                                                               std::move(dayOfItem));
    if (setChanged)
        Q_EMIT selectableItemIdSetChanged();
    if (groupsChanged)
        Q_EMIT groupSelectableIdSetsChanged();
}

} // namespace HomeFlow
