#include "Startup/sentry_integration.h"

#include "Telemetry/CrashReporting/sentry_service.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/di_container.h"
#include "Platform/CrashReporting/sentry_client.h"

#include "Foundation/actor.h"

namespace vorela {

namespace {

// The authentication module's breadcrumbs and errors, on the crash-reporting service.
class SentryAuthTelemetry final : public AuthenticationModule::AuthTelemetry
{
public:
    explicit SentryAuthTelemetry(std::shared_ptr<SentryServicing> sentryService)
        : m_sentryService(std::move(sentryService))
    {
    }

    void breadcrumb(const QString& category, const QString& message,
                    const AuthenticationModule::AuthTelemetryData& data) override
    {
        Platform::SentryBreadcrumb crumb;
        crumb.timestamp = QDateTime::currentDateTimeUtc();
        crumb.category = category;
        crumb.message = message;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            crumb.data[it.key()] = it.value();
        m_sentryService->client().addBreadcrumb(std::move(crumb));
    }

    void captureError(const std::exception& error, const AuthenticationModule::AuthTelemetryData& tags,
                      const AuthenticationModule::AuthTelemetryData& extras) override
    {
        m_sentryService->captureError(error, QString::fromUtf8(error.what()), toTags(tags), toTags(extras));
    }

private:
    static SentryTags toTags(const AuthenticationModule::AuthTelemetryData& data)
    {
        SentryTags tags;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            tags[it.key()] = it.value();
        return tags;
    }

    std::shared_ptr<SentryServicing> m_sentryService;
};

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
    auto service = m_sentryService;
    AuthenticationModule::DIContainer::registerAuthTelemetry(
        [service](fdn::ServiceContainer&) -> std::shared_ptr<AuthenticationModule::AuthTelemetry> {
            return std::make_shared<SentryAuthTelemetry>(service);
        });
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
