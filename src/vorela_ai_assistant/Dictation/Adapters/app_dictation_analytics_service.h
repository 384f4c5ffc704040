#pragma once
// The dictation pages' analytics, forwarded to the product analytics service with every property
// as text. Resetting the dictation settings also counts as a settings reset of the dictation tab.

#include "DictationFlow/dictation_service_contracts.h"

#include <memory>

namespace vorela {

class AnalyticsService;

// The tab a settings reset happened on, as its "tab_name" text.
enum class SettingsResetTab { dictation, tts, shortcuts, general, account };

QString settingsResetTabName(SettingsResetTab tab);

class AppDictationAnalyticsService final : public DictationFlow::DictationAnalyticsService
{
public:
    explicit AppDictationAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService);

    void track(const DictationFlow::DictationAnalyticsEvent& event) override;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

} // namespace vorela
