#include "TextToSpeechFlow/text_to_speech_flow.h"

#include "TextToSpeechFlow/text_to_speech_page.h"

#include "Foundation/executor.h"

namespace TextToSpeechFlow {

TextToSpeechFlow::TextToSpeechFlow(std::shared_ptr<TextToSpeechSettingsServiceType> settingsService,
                                   std::shared_ptr<TextToSpeechShortcutServiceType> shortcutService,
                                   std::shared_ptr<TextToSpeechStatsServiceType> statsService,
                                   std::shared_ptr<TextToSpeechAnalyticsService> analyticsService)
    : TextToSpeechFlow(std::move(settingsService), std::move(shortcutService), std::move(statsService),
                       std::move(analyticsService), Options{})
{
}

TextToSpeechFlow::TextToSpeechFlow(std::shared_ptr<TextToSpeechSettingsServiceType> settingsService,
                                   std::shared_ptr<TextToSpeechShortcutServiceType> shortcutService,
                                   std::shared_ptr<TextToSpeechStatsServiceType> statsService,
                                   std::shared_ptr<TextToSpeechAnalyticsService> analyticsService, Options options)
    : m_settingsState(
        std::make_shared<TextToSpeechSettingsState>(shortcutService ? shortcutService->keyLabels() : nullptr,
                                                    shortcutService ? shortcutService->keyboard() : nullptr))
    , m_statsState(std::make_shared<TextToSpeechStatsState>())
    , m_settingsService(std::move(settingsService))
    , m_statsService(std::move(statsService))
{
    TextToSpeechMainPageViewModel::Dependencies dependencies;
    dependencies.settingsState = m_settingsState;
    dependencies.settingsService = m_settingsService;
    dependencies.shortcutService = std::move(shortcutService);
    dependencies.analyticsService = std::move(analyticsService);
    dependencies.recorder = std::move(options.recorder);
    dependencies.previewEnvironment = std::move(options.previewEnvironment);
    dependencies.clock = options.clock;
    m_mainPageViewModel = TextToSpeechMainPageViewModel::make(std::move(dependencies));
}

TextToSpeechFlow::~TextToSpeechFlow()
{
    if (m_bindTask)
        m_bindTask->cancel();
}

void TextToSpeechFlow::bind()
{
    m_statsService->bind(m_statsState);
    // Holds what it binds until the service returns.
    m_bindTask = fdn::spawn(fdn::mainExecutor(),
                            [service = m_settingsService, state = m_settingsState]() -> QCoro::Task<void> {
                                co_await service->bind(state);
                            });
}

QQuickItem* TextToSpeechFlow::makeRootView(QQmlEngine& engine) const
{
    return createTextToSpeechPage(engine, m_mainPageViewModel, m_statsState);
}

void TextToSpeechFlow::requestHistoryScroll()
{
    m_mainPageViewModel->setPendingHistoryScrollID(QUuid::createUuid());
}

} // namespace TextToSpeechFlow
