#pragma once

// The account side of start-up: the identity service is configured, the authentication module
// gets its parameters, and every log record carries the signed-in user's id.

#include "Startup/app_integration.h"

#include "LoggingSupport/json_log_record.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace AuthenticationModule {
class CurrentUserInteractor;
class Assembly;
struct AuthenticationModuleParameters;
} // namespace AuthenticationModule

namespace vorela {

// Configures the identity client of the authentication module once; failures are the module's to report.
class FirebaseIntegration final : public AppIntegration
{
public:
    // Failures are reported on the telemetry of `authentication`.
    explicit FirebaseIntegration(std::shared_ptr<AuthenticationModule::Assembly> authentication);
    AppIntegrationInitResult onInit() override;

private:
    const std::shared_ptr<AuthenticationModule::Assembly> m_authentication;
};

// Gives the module its parameters: the identity-service client and project, and the addresses
// of the web sign-in page and the authentication API.
class AuthenticationIntegration final : public AppIntegration
{
public:
    explicit AuthenticationIntegration(std::shared_ptr<AuthenticationModule::Assembly> authentication);
    AppIntegrationInitResult onInit() override;
    static AuthenticationModule::AuthenticationModuleParameters parameters();

private:
    const std::shared_ptr<AuthenticationModule::Assembly> m_authentication;
};

class CurrentUserLoggingIntegration final : public AppIntegration,
                                            public std::enable_shared_from_this<CurrentUserLoggingIntegration>
{
public:
    struct LoggedTransition
    {
        QString previous;
        QString current;
        friend bool operator==(const LoggedTransition&, const LoggedTransition&) = default;
    };

    // `holder` is the one the log entries read "user_id" from.
    CurrentUserLoggingIntegration(std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                                  std::shared_ptr<LoggingSupport::CurrentUserHolder> holder);

    AppIntegrationInitResult onInit() override;
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    const std::optional<LoggedTransition>& lastLoggedTransition() const { return m_lastLoggedTransition; }

private:
    void follow(const std::optional<QString>& uid);
    void emitTransition(const std::optional<QString>& previous, const std::optional<QString>& current);

    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_currentUser;
    std::shared_ptr<LoggingSupport::CurrentUserHolder> m_holder;
    fdn::Logger m_logger;
    fdn::TaskHandle<void> m_userObserverTask;
    std::optional<QString> m_previousUserId;
    std::optional<LoggedTransition> m_lastLoggedTransition;
};

} // namespace vorela
