#pragma once
// The multi-selection of the Home history: the mode, single rows, ranges from the anchor, whole
// days and everything, the last two across pages not loaded yet. A generation drops the answer of
// a bulk selection that a newer change overtook. Main thread; every task holds it weakly.

#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_selection_index.h"
#include "HomeFlow/home_analytics_events.h"
#include "HomeFlow/home_service_contracts.h"

#include "Foundation/task.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace HomeFlow {

class HomeTimeline;

class HomeSelection final : public QObject
{
    Q_OBJECT

public:
    HomeSelection(HomeTimeline& timeline, std::shared_ptr<HomeAnalyticsService> analytics, QObject* parent = nullptr);
    ~HomeSelection() override;

    bool isSelectionMode() const { return m_isSelectionMode; }
    const QSet<QString>& selectedItemIds() const { return m_index.selected(); }
    const QSet<QString>& selectableItemIdSet() const { return m_index.selectable(); }
    const QHash<QString, QSet<QString>>& groupSelectableIdSets() const { return m_index.groups(); }
    const std::optional<QString>& selectionAnchorId() const { return m_selectionAnchorId; }
    bool isSelectingAll() const { return m_isSelectingAll; }
    const QSet<QString>& selectingGroupKeys() const { return m_selectingGroupKeys; }
    bool isSelectingGroup(const QString& dayKey) const { return m_selectingGroupKeys.contains(dayKey); }
    qint64 selectionGeneration() const { return m_selectionGeneration; }
    bool usedSelectAllForCurrentSelection() const { return m_usedSelectAllForCurrentSelection; }
    bool selectAllFailed() const { return m_selectAllFailed; }
    void setSelectAllFailed(bool value);

    // The listed rows' ids in list order.
    QList<QString> selectableItemIds() const;
    static bool itemIdMatchesFilter(const QString& itemId, HomeHistoryFilter filter);
    QSet<QString> selectedIdsInFilter(HomeHistoryFilter filter) const;
    // Every row is listed and selected.
    bool isAllSelected() const;
    bool isGroupFullySelected(const QString& dayKey) const { return m_index.groupFullySelected(dayKey); }

    // The timeline's list was rebuilt: what can be selected, and by day.
    void setListed(const QList<HomeListItem>& items);

    void enterSelectionMode(HomeSelectionEntryPoint entryPoint);
    void exitSelectionMode();
    void clearSelection();
    void cancelBulkSelection();
    void toggleSelection(const QString& itemId);
    void exitSelectionModeIfEmpty();
    void extendSelection(const QString& itemId);
    void toggleSelectAll();
    void toggleGroupSelection(const QString& dayKey);
    // A row's checkbox, command-click or selection-mode click.
    void toggleRowSelection(const QString& itemId);
    // What a deletion could not remove stays selected: the selection becomes `ids`.
    void keepSelected(const QSet<QString>& ids);
    // The first instant of the day named by `dayKey` in `zone`, and of the next day.
    static std::optional<std::pair<QDateTime, QDateTime>> dayInterval(const QString& dayKey, const QTimeZone& zone);

Q_SIGNALS:
    void isSelectionModeChanged();
    void selectedItemIdsChanged();
    void selectableItemIdSetChanged();
    void groupSelectableIdSetsChanged();
    void selectionAnchorIdChanged();
    void isSelectingAllChanged();
    void selectingGroupKeysChanged();
    void selectionGenerationChanged();
    void usedSelectAllForCurrentSelectionChanged();
    void selectAllFailedChanged();

private:
    void setIsSelectionMode(bool value);
    void setIsSelectingAll(bool value);
    void setSelectionAnchorId(const std::optional<QString>& id);
    void setSelectingGroupKeys(const QSet<QString>& keys);
    void setUsedSelectAll(bool value);
    void bumpSelectionGeneration();
    // The selection changed by `changed`: one notification.
    void selectionChanged(bool changed);
    void finishGroupSelection(qint64 generation, const QString& dayKey);

    HomeTimeline& m_timeline;
    const std::shared_ptr<HomeAnalyticsService> m_analytics;
    bool m_isSelectionMode = false;
    HomeSelectionIndex m_index;
    std::optional<QString> m_selectionAnchorId;
    bool m_isSelectingAll = false;
    QSet<QString> m_selectingGroupKeys;
    qint64 m_selectionGeneration = 0;
    bool m_usedSelectAllForCurrentSelection = false;
    bool m_selectAllFailed = false;
    fdn::TaskSlot m_bulkSelectionTask;
};

} // namespace HomeFlow
