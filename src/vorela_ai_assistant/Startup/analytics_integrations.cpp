#include "Startup/analytics_integrations.h"

#include "Analytics/analytics_session_service.h"
#include "Telemetry/CrashReporting/crashlytics_service.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "OnlineServices/CrashReporting/crashlytics_client.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"

#include <QLocale>

namespace vorela {

namespace {

QCoro::Task<void> sendUnsentCrashReports(std::shared_ptr<CrashlyticsService> service)
{
    co_await service->start();
}

} // namespace

CrashlyticsIntegration::CrashlyticsIntegration(std::shared_ptr<CrashlyticsService> service)
    : m_service(std::move(service))
{
}

AppIntegrationInitResult CrashlyticsIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    if (m_service->crashlytics().didCrashDuringPreviousExecution())
        fdn::spawn(fdn::mainExecutor(), [service = m_service] { return sendUnsentCrashReports(service); });
    else
        m_service->crashlytics().sendUnsentReports();
    return AppIntegrationInitResult::proceed();
}

AnalyticsIntegration::AnalyticsIntegration(std::shared_ptr<AnalyticsService> analyticsService,
                                           std::shared_ptr<AnalyticsSessionService> sessionService,
                                           CurrentUserResolver currentUser, QString vendorId,
                                           std::shared_ptr<AnalyticsBackend> backend)
    : m_analyticsService(std::move(analyticsService))
    , m_sessionService(std::move(sessionService))
    , m_resolveCurrentUser(std::move(currentUser))
    , m_vendorId(std::move(vendorId))
    , m_backend(std::move(backend))
{
}

AppIntegrationInitResult AnalyticsIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    const QString version = fdn::Bundle::version();
    m_analyticsService->setBackend(m_backend, version.isEmpty() ? QStringLiteral("unknown") : version,
                                   fdn::Bundle::identifier(), m_vendorId);
    if (!m_sessionService->hasWorkspaceObservers()) {
        m_sessionService->trackAppLaunch(QStringLiteral("cold_launch"));
        m_sessionService->startObservingWorkspace();
    }
    return AppIntegrationInitResult::proceed();
}

AnalyticsTraits AnalyticsIntegration::traits(const AuthenticationModule::User& user)
{
    AnalyticsTraits traits;
    if (user.email())
        traits[QStringLiteral("email")] = *user.email();
    if (user.displayName())
        traits[QStringLiteral("name")] = *user.displayName();
    const QLocale locale;
    const QString currency = locale.currencySymbol();
    if (!currency.isEmpty())
        traits[QStringLiteral("currencySymbol")] = currency;
    if (locale.territory() != QLocale::AnyTerritory)
        traits[QStringLiteral("regionCode")] = QLocale::territoryToCode(locale.territory());
    QStringList languages = locale.uiLanguages();
    // The C locale lists only "C": no language.
    languages.removeAll(QStringLiteral("C"));
    traits[QStringLiteral("preferredLanguage")] = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    traits[QStringLiteral("anonymous_user_id")] = user.uid();
    return traits;
}

QCoro::Task<void> AnalyticsIntegration::follow(std::shared_ptr<const AuthenticationModule::User> user)
{
    if (user) {
        const auto userTraits = traits(*user);
        if (user->isAnonymous())
            m_analyticsService->updateTraits(userTraits);
        else
            m_analyticsService->identify(user->uid(), userTraits);
        co_return;
    }
    co_await m_analyticsService->flush();
    m_analyticsService->reset();
}

QCoro::Task<void> AnalyticsIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<AnalyticsIntegration> weakSelf = weak_from_this();
    auto followUsers = [weakSelf](std::stop_token token) -> QCoro::Task<void> {
        auto self = weakSelf.lock();
        if (!self)
            co_return;
        auto users = self->m_resolveCurrentUser()->currentUserSubject().stream();
        while (auto user = co_await users.next(token)) {
            if (token.stop_requested())
                co_return;
            co_await self->follow(*user);
        }
    };
    m_userObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(followUsers));
    co_return;
}

void AnalyticsIntegration::willTerminate()
{
    m_userObserverTask.cancel();
    m_sessionService->trackAppEvent(AppAnalyticsEvent::appTerminated);
}

} // namespace vorela
