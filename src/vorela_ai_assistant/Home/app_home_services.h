#pragma once

// The three small services through which Home reaches the rest of the application: product
// analytics, the problem report of one dictation, and the main window's settings sections. The
// last two only post notifications, which the main window content acts on.

#include "Analytics/analytics_service.h"

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/notification_center.h"

#include <memory>

namespace vorela {

class AppHomeAnalyticsService final : public HomeFlow::HomeAnalyticsService
{
public:
    explicit AppHomeAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService);
    // Name and properties unchanged, each value of the same kind.
    void track(const HomeFlow::HomeAnalyticsEvent& event) override;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

class AppHomeIssueReportingService final : public HomeFlow::HomeIssueReportingService
{
public:
    explicit AppHomeIssueReportingService(std::shared_ptr<fdn::NotificationCenter> center) : m_center(std::move(center))
    {
    }
    // Posts "com.vorela.homeReportDictationIssue" with the session id under "sessionId".
    void reportIssue(QUuid sessionId) override;

private:
    std::shared_ptr<fdn::NotificationCenter> m_center;
};

class AppHomeSettingsNavigationService final : public HomeFlow::HomeSettingsNavigationService
{
public:
    explicit AppHomeSettingsNavigationService(std::shared_ptr<fdn::NotificationCenter> center)
        : m_center(std::move(center))
    {
    }
    void openDictationSettings() override;
    void openListeningSettings() override;

private:
    std::shared_ptr<fdn::NotificationCenter> m_center;
};

} // namespace vorela
