#include "Startup/account_integrations.h"

#include "AuthenticationModule/authentication_module_parameters.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/firebase_configurator.h"
#include "AuthenticationModule/module_assembly.h"
#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/follow.h"

namespace vorela {

namespace {

QString withoutTrailingSlash(QString address)
{
    address = address.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

std::optional<QString> uidOf(const AuthenticationModule::UserPtr& user)
{
    return user ? std::optional<QString>(user->uid()) : std::nullopt;
}

} // namespace

FirebaseIntegration::FirebaseIntegration(std::shared_ptr<AuthenticationModule::Assembly> authentication)
    : m_authentication(std::move(authentication))
{
}

AppIntegrationInitResult FirebaseIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    m_authentication->firebaseConfigurator()->configure(*m_authentication->authTelemetry());
    return AppIntegrationInitResult::proceed();
}

AuthenticationModule::AuthenticationModuleParameters AuthenticationIntegration::parameters()
{
    using AuthenticationModule::FirebaseConfigurator;
    AuthenticationModule::AuthenticationModuleParameters parameters;
    parameters.googleClientId = FirebaseConfigurator::serviceOption(QStringLiteral("CLIENT_ID"));
    parameters.projectID = FirebaseConfigurator::serviceOption(QStringLiteral("PROJECT_ID"));
    parameters.appleSignInURL = withoutTrailingSlash(fdn::Bundle::configValue(QStringLiteral("WEB_SIGN_IN_HOST_URL")))
        + QStringLiteral("/authenticate");
    parameters.authServiceURL = withoutTrailingSlash(fdn::Bundle::configValue(QStringLiteral("AUTH_SERVICE_HOST_URL")));
    return parameters;
}

AuthenticationIntegration::AuthenticationIntegration(std::shared_ptr<AuthenticationModule::Assembly> authentication)
    : m_authentication(std::move(authentication))
{
}

AppIntegrationInitResult AuthenticationIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    m_authentication->useParameters(parameters());
    return AppIntegrationInitResult::proceed();
}

CurrentUserLoggingIntegration::CurrentUserLoggingIntegration(
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
    std::shared_ptr<LoggingSupport::CurrentUserHolder> holder)
    : m_currentUser(std::move(currentUser))
    , m_holder(std::move(holder))
    , m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("CurrentUserLoggingIntegration")))
{
}

AppIntegrationInitResult CurrentUserLoggingIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    const auto uid = uidOf(m_currentUser->currentUser());
    m_holder->setUserID(uid);
    m_previousUserId = uid;
    emitTransition(std::nullopt, uid);
    return AppIntegrationInitResult::proceed();
}

QCoro::Task<void> CurrentUserLoggingIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    auto users = m_currentUser->currentUserSubject().stream();
    std::weak_ptr<CurrentUserLoggingIntegration> weakSelf = weak_from_this();
    auto followUser = [](CurrentUserLoggingIntegration& self, const auto& user) { self.follow(uidOf(user)); };
    m_userObserverTask = fdn::followWhileAlive(fdn::mainExecutor(), weakSelf, std::move(users), followUser);
    co_return;
}

void CurrentUserLoggingIntegration::follow(const std::optional<QString>& uid)
{
    if (uid == m_previousUserId)
        return;
    const auto old = std::exchange(m_previousUserId, uid);
    m_holder->setUserID(uid);
    emitTransition(old, uid);
}

void CurrentUserLoggingIntegration::willTerminate()
{
    m_userObserverTask.cancel();
}

void CurrentUserLoggingIntegration::emitTransition(const std::optional<QString>& previous,
                                                   const std::optional<QString>& current)
{
    const QString anonymous = QStringLiteral("anonymous");
    LoggedTransition transition{previous.value_or(anonymous), current.value_or(anonymous)};
    m_lastLoggedTransition = transition;
    if (!m_logger.isEnabled(fdn::LogLevel::notice))
        return;
    m_logger.notice("auth.user_changed",
                    {{QString::fromLatin1(LoggingSupport::LogMetadataKey::previousUserID), transition.previous},
                     {QString::fromLatin1(LoggingSupport::LogMetadataKey::currentUserID), transition.current}});
}

} // namespace vorela
