#pragma once
// The listening page's module for one signed-in shell: made over the settings, shortcut and
// statistics services with an analytics service over product analytics, bound at once, and kept
// as long as the shell. Main thread.

#include "TextToSpeechFlow/text_to_speech_flow.h"

#include <memory>

namespace vorela {

class AnalyticsService;

class TextToSpeechFlowIntegration final
{
public:
    TextToSpeechFlowIntegration(std::shared_ptr<TextToSpeechFlow::TextToSpeechSettingsServiceType> settingsService,
                                std::shared_ptr<TextToSpeechFlow::TextToSpeechShortcutServiceType> shortcutService,
                                std::shared_ptr<TextToSpeechFlow::TextToSpeechStatsServiceType> statsService,
                                std::shared_ptr<AnalyticsService> analyticsService,
                                TextToSpeechFlow::TextToSpeechFlow::Options options = {});
    ~TextToSpeechFlowIntegration();
    TextToSpeechFlowIntegration(const TextToSpeechFlowIntegration&) = delete;
    TextToSpeechFlowIntegration& operator=(const TextToSpeechFlowIntegration&) = delete;

    TextToSpeechFlow::TextToSpeechFlow& flow() { return *m_flow; }

private:
    std::unique_ptr<TextToSpeechFlow::TextToSpeechFlow> m_flow;
};

} // namespace vorela
