#pragma once

// Start-up's side of the outside services for crash logs and product analytics.

#include "Startup/app_integration.h"

#include "Analytics/analytics_service.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace AuthenticationModule {
class CurrentUserInteractor;
class User;
} // namespace AuthenticationModule

namespace vorela {

class AnalyticsSessionService;
class CrashlyticsService;

// Crash reports left by earlier runs are sent.
class CrashlyticsIntegration final : public AppIntegration
{
public:
    explicit CrashlyticsIntegration(std::shared_ptr<CrashlyticsService> service);
    AppIntegrationInitResult onInit() override;

private:
    std::shared_ptr<CrashlyticsService> m_service;
};

class AnalyticsIntegration final : public AppIntegration, public std::enable_shared_from_this<AnalyticsIntegration>
{
public:
    // Resolved at the delayed start: the identity service is configured by a later plug-in.
    using CurrentUserResolver = std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()>;

    AnalyticsIntegration(std::shared_ptr<AnalyticsService> analyticsService,
                         std::shared_ptr<AnalyticsSessionService> sessionService, CurrentUserResolver currentUser,
                         QString vendorId, std::shared_ptr<AnalyticsBackend> backend);

    AppIntegrationInitResult onInit() override;
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    static AnalyticsTraits traits(const AuthenticationModule::User& user);

private:
    QCoro::Task<void> follow(std::shared_ptr<const AuthenticationModule::User> user);

    std::shared_ptr<AnalyticsService> m_analyticsService;
    std::shared_ptr<AnalyticsSessionService> m_sessionService;
    CurrentUserResolver m_resolveCurrentUser;
    QString m_vendorId;
    std::shared_ptr<AnalyticsBackend> m_backend;
    fdn::TaskHandle<void> m_userObserverTask;
};

} // namespace vorela
