#pragma once

// First plug-in: crash reporting runs before any other starts (the authentication module, made
// with it as its telemetry, reports through it from then on), and its reports carry the signed-in
// user from the delayed start on.

#include "Startup/app_integration.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace AuthenticationModule {
class CurrentUserInteractor;
} // namespace AuthenticationModule

namespace vorela {

class SentryServicing;

class SentryIntegration final : public AppIntegration, public std::enable_shared_from_this<SentryIntegration>
{
public:
    // Resolved at the delayed start: the identity service is configured by a later plug-in.
    using CurrentUserResolver = std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()>;

    SentryIntegration(std::shared_ptr<SentryServicing> sentryService, CurrentUserResolver currentUser);

    AppIntegrationInitResult onInit() override;
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

private:
    std::shared_ptr<SentryServicing> m_sentryService;
    CurrentUserResolver m_resolveCurrentUser;
    fdn::TaskHandle<void> m_userObserverTask;
};

} // namespace vorela
