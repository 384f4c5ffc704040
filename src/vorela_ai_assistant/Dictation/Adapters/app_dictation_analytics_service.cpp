#include "Dictation/Adapters/app_dictation_analytics_service.h"

#include "Analytics/analytics_service.h"

#include <QStringList>

namespace vorela {

namespace {

// "settings_reset" as the other settings events are named: words split at "_", capitalised.
QString settingsResetEventName()
{
    QStringList words = QStringLiteral("settings_reset").split(QLatin1Char('_'));
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

} // namespace

QString settingsResetTabName(SettingsResetTab tab)
{
    switch (tab) {
    case SettingsResetTab::dictation:
        return QStringLiteral("dictation");
    case SettingsResetTab::tts:
        return QStringLiteral("tts");
    case SettingsResetTab::shortcuts:
        return QStringLiteral("shortcuts");
    case SettingsResetTab::general:
        return QStringLiteral("general");
    case SettingsResetTab::account:
        return QStringLiteral("account");
    }
    return {};
}

AppDictationAnalyticsService::AppDictationAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService)
    : m_analyticsService(std::move(analyticsService))
{
}

void AppDictationAnalyticsService::track(const DictationFlow::DictationAnalyticsEvent& event)
{
    if (!m_analyticsService)
        return;
    AnalyticsProperties properties;
    for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it)
        properties.emplace(it.key(), AnalyticsValue(it.value()));
    m_analyticsService->logRawEvent(event.name, properties);

    if (event.name
        == DictationFlow::eventName(DictationFlow::DictationAnalyticEvent::dictation_settings_reset_to_default))
        m_analyticsService->logRawEvent(
            settingsResetEventName(),
            {{QStringLiteral("tab_name"), settingsResetTabName(SettingsResetTab::dictation)}});
}

} // namespace vorela
