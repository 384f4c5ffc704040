#include "ReadAloudAdapters/listening_stats_and_analytics.h"

#include "Analytics/analytics_service.h"
#include "Database/next_change.h"

#include "Foundation/actor.h"

#include <QPointer>

namespace vorela {

namespace {

void copyTotals(const TTSStatsTracker& tracker, TextToSpeechFlow::TextToSpeechStatsState& state)
{
    state.setTotalWords(static_cast<int>(std::min<qint64>(tracker.totalWords(), std::numeric_limits<int>::max())));
    state.setTotalWallClockSeconds(tracker.totalWallClockSeconds());
    state.setTotalSpeedDurationProduct(tracker.totalSpeedDurationProduct());
}

} // namespace

AppTextToSpeechAnalyticsService::AppTextToSpeechAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService)
    : m_analyticsService(std::move(analyticsService))
{
}

void AppTextToSpeechAnalyticsService::track(TextToSpeechFlow::TextToSpeechAnalyticsEvent event,
                                            const TextToSpeechFlow::AnalyticsProperties& properties)
{
    AnalyticsProperties parameters;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        parameters.emplace(it.key(), AnalyticsValue(it.value()));
    m_analyticsService->logRawEvent(TextToSpeechFlow::analyticsName(event), parameters);
}

AppTTSStatsService::AppTTSStatsService(std::shared_ptr<TTSStatsTracker> statsTracker, QObject* parent)
    : QObject(parent)
    , m_statsTracker(std::move(statsTracker))
{
}

AppTTSStatsService::~AppTTSStatsService()
{
    m_observationTask.cancel();
}

void AppTTSStatsService::bind(std::shared_ptr<TextToSpeechFlow::TextToSpeechStatsState> state)
{
    fdn::MainActor::assertIsolated();
    copyTotals(*m_statsTracker, *state);
    QPointer<AppTTSStatsService> service(this);
    m_observationTask = fdn::spawn(
        fdn::mainExecutor(), [service, state = std::move(state)](std::stop_token stop) -> QCoro::Task<void> {
            if (!service)
                co_return;
            {
                const std::shared_ptr<TTSStatsTracker> tracker = service->m_statsTracker;
                co_await tracker->loadStats();
            }
            for (;;) {
                if (!service)
                    co_return;
                copyTotals(*service->m_statsTracker, *state);
                if (stop.stop_requested())
                    co_return;
                co_await nextChange(QPointer<TTSStatsTracker>(service->m_statsTracker.get()),
                                    &TTSStatsTracker::totalWordsChanged, &TTSStatsTracker::totalWallClockSecondsChanged,
                                    &TTSStatsTracker::totalSpeedDurationProductChanged);
                // The other totals of the same change arrive in this turn; copy after it.
                co_await fdn::yieldTo(fdn::mainExecutor());
                if (stop.stop_requested())
                    co_return;
            }
        });
}

} // namespace vorela
