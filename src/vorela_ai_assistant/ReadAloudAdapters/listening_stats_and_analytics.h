#pragma once
// The listening page's statistics and analytics services: the read-aloud totals copied into the
// page's statistics state and kept current, and each page event sent to product analytics under
// its analytics name with text parameters. Main thread.

#include "Database/tts_stats_tracker.h"

#include "Foundation/task.h"
#include "TextToSpeechFlow/text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include <QObject>

#include <memory>

namespace vorela {

class AnalyticsService;

class AppTextToSpeechAnalyticsService final : public TextToSpeechFlow::TextToSpeechAnalyticsService
{
public:
    explicit AppTextToSpeechAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService);

    using TextToSpeechAnalyticsService::track;
    void track(TextToSpeechFlow::TextToSpeechAnalyticsEvent event,
               const TextToSpeechFlow::AnalyticsProperties& properties) override;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

class AppTTSStatsService final : public QObject, public TextToSpeechFlow::TextToSpeechStatsServiceType
{
    Q_OBJECT

public:
    explicit AppTTSStatsService(std::shared_ptr<TTSStatsTracker> statsTracker, QObject* parent = nullptr);
    // Cancels the mirror; one waiting for a change ends at the tracker's next change.
    ~AppTTSStatsService() override;

    // Copies the totals at once, then loads the user's totals and copies them after each change
    // (several changes in one main-loop turn give one copy). A later call replaces the handle.
    void bind(std::shared_ptr<TextToSpeechFlow::TextToSpeechStatsState> state) override;

    const fdn::TaskHandle<void>& observationTask() const { return m_observationTask; }

private:
    std::shared_ptr<TTSStatsTracker> m_statsTracker;
    fdn::TaskHandle<void> m_observationTask;
};

} // namespace vorela
