#pragma once
// The listening module's root: it owns the two states and the page's view model, hands the
// statistics state to its service and binds the settings state on a task of its own, and makes
// the page. The application changes what the page shows only by writing into the two states.
// Main thread.

#include "TextToSpeechFlow/text_to_speech_main_page_view_model.h"

#include "Foundation/task.h"

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace TextToSpeechFlow {

class TextToSpeechFlow final
{
public:
    // The page view model's recorder, preview player and clock; the system's when unset.
    struct Options
    {
        std::shared_ptr<TextToSpeechMainPageViewModel::Recorder> recorder;
        std::optional<VoicePreviewPlayer::Environment> previewEnvironment;
        fdn::Clock* clock = nullptr;
    };

    // Calls no service.
    TextToSpeechFlow(std::shared_ptr<TextToSpeechSettingsServiceType> settingsService,
                     std::shared_ptr<TextToSpeechShortcutServiceType> shortcutService,
                     std::shared_ptr<TextToSpeechStatsServiceType> statsService,
                     std::shared_ptr<TextToSpeechAnalyticsService> analyticsService);
    TextToSpeechFlow(std::shared_ptr<TextToSpeechSettingsServiceType> settingsService,
                     std::shared_ptr<TextToSpeechShortcutServiceType> shortcutService,
                     std::shared_ptr<TextToSpeechStatsServiceType> statsService,
                     std::shared_ptr<TextToSpeechAnalyticsService> analyticsService, Options options);
    ~TextToSpeechFlow();
    TextToSpeechFlow(const TextToSpeechFlow&) = delete;
    TextToSpeechFlow& operator=(const TextToSpeechFlow&) = delete;

    const std::shared_ptr<TextToSpeechSettingsState>& settingsState() const { return m_settingsState; }
    const std::shared_ptr<TextToSpeechStatsState>& statsState() const { return m_statsState; }
    const std::shared_ptr<TextToSpeechMainPageViewModel>& mainPageViewModel() const { return m_mainPageViewModel; }
    const std::optional<fdn::TaskHandle<void>>& bindTask() const { return m_bindTask; }

    // The statistics service binds at once; the settings service on `bindTask`. Once.
    void bind();
    // The page over the view model and the totals, owned by the caller; null (and logged) when it
    // cannot be built.
    QQuickItem* makeRootView(QQmlEngine& engine) const;
    // The page scrolls to its listening history, now or when it is next shown.
    void requestHistoryScroll();

private:
    std::shared_ptr<TextToSpeechSettingsState> m_settingsState;
    std::shared_ptr<TextToSpeechStatsState> m_statsState;
    std::shared_ptr<TextToSpeechMainPageViewModel> m_mainPageViewModel;
    std::shared_ptr<TextToSpeechSettingsServiceType> m_settingsService;
    std::shared_ptr<TextToSpeechStatsServiceType> m_statsService;
    std::optional<fdn::TaskHandle<void>> m_bindTask;
};

} // namespace TextToSpeechFlow
