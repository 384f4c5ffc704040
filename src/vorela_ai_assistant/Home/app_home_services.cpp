#include "Home/app_home_services.h"

#include "Foundation/notification_center.h"

#include <QVariantMap>

namespace vorela {

AppHomeAnalyticsService::AppHomeAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService)
    : m_analyticsService(std::move(analyticsService))
{
}

void AppHomeAnalyticsService::track(const HomeFlow::HomeAnalyticsEvent& event)
{
    AnalyticsProperties parameters;
    for (auto property = event.properties.cbegin(); property != event.properties.cend(); ++property) {
        std::visit([&](const auto& value) { parameters.emplace(property.key(), AnalyticsValue(value)); },
                   property.value().value);
    }
    m_analyticsService->logRawEvent(event.name, parameters);
}

void AppHomeIssueReportingService::reportIssue(QUuid sessionId)
{
    // The main window reads the session from the user info: a notification's object is only
    // compared by identity here.
    m_center->post(QStringLiteral("com.vorela.homeReportDictationIssue"), nullptr,
                   {{QStringLiteral("sessionId"), QVariant::fromValue(sessionId)}});
}

void AppHomeSettingsNavigationService::openDictationSettings()
{
    m_center->post(QStringLiteral("com.vorela.homeOpenDictationSettings"));
}

void AppHomeSettingsNavigationService::openListeningSettings()
{
    m_center->post(QStringLiteral("com.vorela.homeOpenListeningSettings"));
}

} // namespace vorela
