#pragma once
// Deleting one history session or the selection. The loaded lists change only after the service
// answered; what it could not delete stays listed and selected, and what plays of a deleted
// session stops first. Main thread; every task holds it weakly.

#include "HomeFlow/home_analytics_events.h"
#include "HomeFlow/home_service_contracts.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace HomeFlow {

class HomePlayback;
class HomeSelection;
class HomeTimeline;

enum class HomeDeleteOutcome { deleted, skipped, failed };

class HomeDeletion final : public QObject
{
    Q_OBJECT

public:
    // The parts outlive this. `refreshStats` is called after each deletion the service confirmed.
    HomeDeletion(HomeTimeline& timeline, HomeSelection& selection, HomePlayback& playback,
                 std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                 std::shared_ptr<HomeAnalyticsService> analytics, fdn::Clock& clock, std::function<void()> refreshStats,
                 QObject* parent = nullptr);

    bool isDeletingSelection() const { return m_isDeletingSelection; }
    bool singleDeleteFailed() const { return m_singleDeleteFailed; }
    // Only the page's alert sets it back to false.
    void setSingleDeleteFailed(bool value);

    QCoro::Task<HomeDeleteOutcome> deleteTranscript(HomeDictationSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint);
    QCoro::Task<HomeDeleteOutcome> deleteTTSSession(HomeTTSSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint);
    // A row's delete: a failure raises singleDeleteFailed.
    QCoro::Task<void> requestDeleteTranscript(HomeDictationSession session);
    QCoro::Task<void> requestDeleteTTSSession(HomeTTSSession session);
    // Deletes the item ids (the selection in the current filter); one bulk deletion at a time.
    void deleteItems(QSet<QString> ids);

Q_SIGNALS:
    void isDeletingSelectionChanged();
    void singleDeleteFailedChanged();

private:
    void setIsDeletingSelection(bool value);
    void sendItemDeleted(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                         HomeItemDeleteEntryPoint entryPoint, bool isSuccess);
    QCoro::Task<void> runBulkDeletion(QSet<QString> ids);

    fdn::Logger m_logger;
    HomeTimeline& m_timeline;
    HomeSelection& m_selection;
    HomePlayback& m_playback;
    const std::shared_ptr<HomeTTSSessionServiceType> m_ttsSessionService;
    const std::shared_ptr<HomeAnalyticsService> m_analytics;
    fdn::Clock& m_clock;
    const std::function<void()> m_refreshStats;
    bool m_isDeletingSelection = false;
    bool m_singleDeleteFailed = false;
};

} // namespace HomeFlow
