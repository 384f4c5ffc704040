#include "Startup/sentry_integration.h"

#include "Telemetry/CrashReporting/sentry_service.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "OnlineServices/CrashReporting/sentry_client.h"

#include "Foundation/actor.h"

namespace vorela {

namespace {

std::optional<Platform::SentryUser> sentryUser(const AuthenticationModule::UserPtr& user)
{
    if (!user)
        return std::nullopt;
    return Platform::SentryUser{user->uid(), user->email(), user->displayName()};
}

} // namespace

SentryIntegration::SentryIntegration(std::shared_ptr<SentryServicing> sentryService, CurrentUserResolver currentUser)
    : m_sentryService(std::move(sentryService))
    , m_resolveCurrentUser(std::move(currentUser))
{
}

AppIntegrationInitResult SentryIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    m_sentryService->start();
    return AppIntegrationInitResult::proceed();
}

QCoro::Task<void> SentryIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<SentryIntegration> weakSelf = weak_from_this();
    auto mirror = [weakSelf](std::stop_token token) -> QCoro::Task<void> {
        auto self = weakSelf.lock();
        if (!self)
            co_return;
        auto users = self->m_resolveCurrentUser()->currentUserSubject().stream();
        while (auto user = co_await users.next(token)) {
            if (token.stop_requested())
                co_return;
            self->m_sentryService->client().setUser(sentryUser(*user));
        }
    };
    m_userObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(mirror));
    co_return;
}

void SentryIntegration::willTerminate()
{
    m_userObserverTask.cancel();
}

} // namespace vorela
