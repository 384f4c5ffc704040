#include "Dictation/Results/Statistics/app_dictation_stats_service.h"

#include "Foundation/actor.h"
#include "Database/next_change.h"

#include <QPointer>

namespace vorela {
namespace {

void copyTotals(const DictationStatsTracker& tracker, DictationFlow::DictationFlowState& state)
{
    state.setTotalWords(tracker.totalWords());
    state.setTotalDurationSeconds(tracker.totalDurationSeconds());
}

} // namespace

AppDictationStatsService::AppDictationStatsService(std::shared_ptr<DictationStatsTracker> statsTracker, QObject* parent)
    : QObject(parent)
    , m_statsTracker(std::move(statsTracker))
{
}

AppDictationStatsService::~AppDictationStatsService()
{
    m_observationTask.cancel();
}

void AppDictationStatsService::loadStats(std::shared_ptr<DictationFlow::DictationFlowState> state)
{
    fdn::MainActor::assertIsolated();
    copyTotals(*m_statsTracker, *state);
    m_observationTask.cancel();
    QPointer<AppDictationStatsService> service(this);
    m_observationTask = fdn::spawn(
        fdn::mainExecutor(), [service, state = std::move(state)](std::stop_token stop) -> QCoro::Task<void> {
            if (!service)
                co_return;
            {
                const std::shared_ptr<DictationStatsTracker> tracker = service->m_statsTracker;
                co_await tracker->loadStats();
            }
            for (;;) {
                if (!service)
                    co_return;
                copyTotals(*service->m_statsTracker, *state);
                if (stop.stop_requested())
                    co_return;
                co_await nextChange(QPointer<DictationStatsTracker>(service->m_statsTracker.get()),
                                    &DictationStatsTracker::totalWordsChanged,
                                    &DictationStatsTracker::totalDurationSecondsChanged);
                if (stop.stop_requested())
                    co_return;
            }
        });
}

} // namespace vorela
