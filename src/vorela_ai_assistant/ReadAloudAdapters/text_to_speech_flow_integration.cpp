#include "ReadAloudAdapters/text_to_speech_flow_integration.h"

#include "ReadAloudAdapters/listening_stats_and_analytics.h"

namespace vorela {

TextToSpeechFlowIntegration::TextToSpeechFlowIntegration(
    std::shared_ptr<TextToSpeechFlow::TextToSpeechSettingsServiceType> settingsService,
    std::shared_ptr<TextToSpeechFlow::TextToSpeechShortcutServiceType> shortcutService,
    std::shared_ptr<TextToSpeechFlow::TextToSpeechStatsServiceType> statsService,
    std::shared_ptr<AnalyticsService> analyticsService, TextToSpeechFlow::TextToSpeechFlow::Options options)
    : m_flow(std::make_unique<TextToSpeechFlow::TextToSpeechFlow>(
        std::move(settingsService), std::move(shortcutService), std::move(statsService),
        std::make_shared<AppTextToSpeechAnalyticsService>(std::move(analyticsService)), std::move(options)))
{
    m_flow->bind();
}

TextToSpeechFlowIntegration::~TextToSpeechFlowIntegration() = default;

} // namespace vorela
