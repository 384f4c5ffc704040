#pragma once

// The dictation pages' statistics: copies the tracker's total words and dictation time into the
// pages' state and keeps them current while bound. The loop holds the state strongly and this
// service weakly, so it never keeps the service alive. Main thread.

#include "DictationFlow/dictation_service_contracts.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"
#include "Foundation/task.h"

#include <QObject>

#include <memory>

namespace vorela {

class AppDictationStatsService final : public QObject, public DictationFlow::DictationStatsServiceType
{
    Q_OBJECT

public:
    explicit AppDictationStatsService(std::shared_ptr<DictationStatsTracker> statsTracker, QObject* parent = nullptr);
    // Cancels the loop; one waiting for a change ends at the tracker's next change, copying nothing.
    ~AppDictationStatsService() override;

    // Copies the current totals at once, then loads the tracker and follows its changes. A second
    // load cancels the loop of the first.
    void loadStats(std::shared_ptr<DictationFlow::DictationFlowState> state) override;

    const fdn::TaskHandle<void>& observationTask() const { return m_observationTask; }

private:
    std::shared_ptr<DictationStatsTracker> m_statsTracker;
    fdn::TaskHandle<void> m_observationTask;
};

} // namespace vorela
