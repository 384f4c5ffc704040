#include "Onboarding/Services/app_onboarding_authentication_service.h"

#include "Analytics/analytics_service.h"
#include "Settings/current_user_observing_service.h"
#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"
#include "Telemetry/Service/observability.h"

#include "AuthenticationModule/authentication_operation_strategy.h"

#include "Foundation/attempt.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QPointer>
#include <QWindow>

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace vorela {
namespace {

using namespace OnboardingFlow;
using AuthenticationModule::AuthenticationType;
using AuthenticationModule::ExternalAuthProviderType;

const QString kContext = QStringLiteral("onboarding");
const QString kCategory = QStringLiteral("auth.attempt");

// The module tells of the user a sign-in brought a moment after the sign-in returns; until then
// the settings ready are those of whoever was signed in before (nobody's, after a log out). A
// user gone again before it was seen is waited for no longer than a few seconds.
QCoro::Task<void> untilSignedIn(const CurrentUserObservingService& observer, QString userId)
{
    if (userId.isEmpty())
        co_return;
    std::stop_source giveUp;
    const fdn::TaskHandle<void> bound = fdn::defaultClock().after(std::chrono::seconds(5),
                                                                  [giveUp]() mutable { giveUp.request_stop(); });
    fdn::AsyncStream<AuthenticationModule::UserPtr> users = observer.currentUserStream();
    while (const std::optional<AuthenticationModule::UserPtr> user = co_await users.next(giveUp.get_token())) {
        if (*user && (*user)->uid() == userId)
            break;
    }
    bound.cancel();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// What one attempt reports under, fixed when it starts.
struct AttemptLabels
{
    QString provider;
    QString method;
    QString frontmost;
};

AttemptLabels labelsOf(const OnboardingAuthMethod& method)
{
    if (std::holds_alternative<OnboardingAuthMethod::Email>(method.value))
        return {QStringLiteral("email"), QStringLiteral("email_sign_in"), {}};
    if (std::holds_alternative<OnboardingAuthMethod::SignUp>(method.value))
        return {QStringLiteral("email"), QStringLiteral("email_sign_up"), {}};
    if (std::holds_alternative<OnboardingAuthMethod::Apple>(method.value))
        return {QStringLiteral("apple"), QStringLiteral("apple"), {}};
    return {QStringLiteral("google"), QStringLiteral("google"), {}};
}

AuthenticationType operationOf(const OnboardingAuthMethod& method, QWindow* window)
{
    if (const auto* email = std::get_if<OnboardingAuthMethod::Email>(&method.value))
        return AuthenticationType::signIn(email->email, email->password);
    if (const auto* signUp = std::get_if<OnboardingAuthMethod::SignUp>(&method.value))
        return AuthenticationType::signUp(signUp->email, signUp->password);
    const ExternalAuthProviderType provider = std::holds_alternative<OnboardingAuthMethod::Apple>(method.value)
        ? ExternalAuthProviderType::apple
        : ExternalAuthProviderType::google;
    return AuthenticationType::external(provider, window);
}

// The reports of one attempt.
class AttemptReports
{
public:
    AttemptReports(const AppOnboardingAuthenticationService::Dependencies& dependencies, AttemptLabels labels)
        : m_scope(dependencies.observability()->makeScope(TelemetryFeatureArea::auth))
        , m_analytics(dependencies.analytics())
        , m_sentry(dependencies.sentryService())
        , m_labels(std::move(labels))
    {
    }

    const AttemptLabels& labels() const { return m_labels; }

    void breadcrumb(const QString& message, SentryTags data,
                    Platform::SentryLevel level = Platform::SentryLevel::info) const
    {
        data.emplace(QStringLiteral("auth_provider"), m_labels.provider);
        data.emplace(QStringLiteral("context"), kContext);
        data.emplace(QStringLiteral("auth_method"), m_labels.method);
        addCrashReporterBreadcrumb(*m_sentry, kCategory, message, data, level);
    }
    void telemetry(const QString& name, TelemetrySeverity severity, TelemetryAttributes attributes = {}) const
    {
        m_scope.emit(ObservabilityEventSpec{TelemetryEventName(name), severity, TelemetryRoute::cloudSignal,
                                            TelemetryPrivacyClass::operational, TelemetryCardinality::low},
                     attributes);
    }
    void analytics(const QString& name, std::map<QString, QString> properties) const
    {
        properties.emplace(QStringLiteral("auth_provider"), m_labels.provider);
        properties.emplace(QStringLiteral("context"), kContext);
        AnalyticsProperties values;
        for (auto& [key, value] : properties)
            values.emplace(key, AnalyticsValue(std::move(value)));
        m_analytics->logRawEvent(name, values);
    }
    void crashReport(const std::exception& error, const AuthenticationError& classified) const
    {
        if (!m_sentry->isStarted())
            return;
        m_sentry->captureError(
            error, QStringLiteral("Authentication attempt failed"),
            {{QStringLiteral("auth_provider"), m_labels.provider},
             {QStringLiteral("auth_stage"), QStringLiteral("failed")},
             {QStringLiteral("auth_error_classification"), classified.classification()},
             {QStringLiteral("auth_context"), kContext},
             {QStringLiteral("auth_error_type"), AuthenticationModule::describeError(error).typeName}},
            {{QStringLiteral("auth_method"), m_labels.method},
             {QStringLiteral("frontmost_bundle_id"), m_labels.frontmost}});
    }

private:
    ObservabilityScope m_scope;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<SentryServicing> m_sentry;
    AttemptLabels m_labels;
};

} // namespace

AppOnboardingAuthenticationService::AppOnboardingAuthenticationService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.strategyFactory)
        throw std::invalid_argument("AppOnboardingAuthenticationService: no strategy factory");
    if (m_dependencies.keyringLocked) {
        m_keyringTask = fdn::followWhileAlive(fdn::mainExecutor(), QPointer(this), m_dependencies.keyringLocked(),
                                              [](AppOnboardingAuthenticationService& service, bool locked) {
            service.setKeyringLocked(locked);
        });
    }
}

AppOnboardingAuthenticationService::~AppOnboardingAuthenticationService()
{
    m_keyringTask.cancel();
}

void AppOnboardingAuthenticationService::setKeyringLocked(bool locked)
{
    if (std::exchange(m_keyringLocked, locked) != locked)
        Q_EMIT keyringLockedChanged();
}

void AppOnboardingAuthenticationService::unlockKeyring()
{
    if (m_dependencies.unlockKeyring)
        m_dependencies.unlockKeyring();
}

void AppOnboardingAuthenticationService::setState(OnboardingAuthenticationState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT authenticationStateChanged();
}

QCoro::Task<OnboardingAuthResult> AppOnboardingAuthenticationService::signIn(OnboardingAuthMethod method,
                                                                             QWindow* window)
{
    // The attempt keeps the adapter alive until it ends.
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    const OnboardingAuthResult result = co_await self->attempt(std::move(method), window);
    co_return result;
}

QCoro::Task<OnboardingAuthResult> AppOnboardingAuthenticationService::attempt(OnboardingAuthMethod method,
                                                                              QWindow* window)
{
    if (m_state.inProgress == OnboardingAuthInProgressMethod::google
        || m_state.inProgress == OnboardingAuthInProgressMethod::email)
        throw fdn::CancellationError();
    if (m_state.inProgress == OnboardingAuthInProgressMethod::apple) {
        // A browser sign-in waits for the user: a new request takes over.
        if (auto current = m_currentStrategy)
            co_await current->cancel();
        const fdn::Deadline deadline = fdn::Deadline::after(std::chrono::seconds(1));
        while (m_state.inProgress == OnboardingAuthInProgressMethod::apple && !deadline.hasPassed())
            co_await fdn::yieldTo(fdn::mainExecutor());
        if (m_state.inProgress == OnboardingAuthInProgressMethod::apple) {
            m_dependencies.observability()
                ->makeScope(TelemetryFeatureArea::auth)
                .emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("auth.cancel.deadline_missed")),
                                             TelemetrySeverity::warning, TelemetryRoute::cloudSignal,
                                             TelemetryPrivacyClass::operational, TelemetryCardinality::low});
        }
    }
    setState(OnboardingAuthenticationState::running(method.inProgressMethod()));

    AttemptLabels labels = labelsOf(method);
    const std::optional<QString> frontmost = m_dependencies.frontmost ? m_dependencies.frontmost() : std::nullopt;
    labels.frontmost = frontmost && !frontmost->isEmpty() ? *frontmost : QStringLiteral("undefined");
    const AttemptReports reports(m_dependencies, labels);
    reports.breadcrumb(QStringLiteral("auth.attempt.started"),
                       {{QStringLiteral("frontmost_bundle_id"), labels.frontmost},
                        {QStringLiteral("auth_stage"), QStringLiteral("started")}});
    reports.telemetry(QStringLiteral("auth.sign_in.started"), TelemetrySeverity::info,
                      {{TelemetryAttributeKey(QStringLiteral("auth.method")), TelemetryValue(labels.method)}});
    reports.analytics(QStringLiteral("Login Attempted"), {});

    std::shared_ptr<AuthenticationModule::AuthenticationOperationStrategy> strategy;
    try {
        strategy = m_dependencies.strategyFactory()->makeStrategy(
            AuthenticationModule::AuthenticationOperationStrategyType::signInOrSignUp);
    } catch (...) {
        setState(OnboardingAuthenticationState::idle());
        m_currentStrategy.reset();
        throw;
    }
    m_currentStrategy = strategy;
    AuthenticationType operation = operationOf(method, window);
    reports.breadcrumb(QStringLiteral("auth.attempt.in_flight"),
                       {{QStringLiteral("auth_stage"), QStringLiteral("in_flight")}});

    std::exception_ptr failure;
    AuthenticationModule::AuthenticationResultData data;
    auto executeCall = [&] { return strategy->execute(std::move(operation)); };
    auto executeAttempt = co_await fdn::attempt(executeCall);
    failure = std::move(executeAttempt).into(data);
    // Only the attempt that is still the current one settles the adapter's state.
    const auto settle = [this, strategy] {
        if (m_currentStrategy == strategy || !m_currentStrategy) {
            setState(OnboardingAuthenticationState::idle());
            m_currentStrategy.reset();
        }
    };

    if (!failure) {
        bool completedBefore = false;
        try {
            const auto observer = m_dependencies.currentUser();
            co_await untilSignedIn(*observer, data.userId);
            co_await observer->awaitUserDefaultsReady();
            completedBefore = observer->userDefaults().boolValue(QStringLiteral("onboarding.fullFlowCompleted"));
        } catch (...) {
            settle();
            throw;
        }
        reports.breadcrumb(QStringLiteral("auth.attempt.success"),
                           {{QStringLiteral("is_new_user"), yesNo(data.isNewUser)},
                            {QStringLiteral("auth_stage"), QStringLiteral("success")}});
        reports.telemetry(
            QStringLiteral("auth.sign_in.completed"), TelemetrySeverity::info,
            {{TelemetryAttributeKey(QStringLiteral("auth.method")), TelemetryValue(labels.method)},
             {TelemetryAttributeKey(QStringLiteral("auth.is_new_user")), TelemetryValue(data.isNewUser)}});
        std::map<QString, QString> properties{{QStringLiteral("is_new_user"), yesNo(data.isNewUser)}};
        if (data.email && !data.email->isEmpty())
            properties.emplace(QStringLiteral("email"), *data.email);
        reports.analytics(QStringLiteral("Login Succeeded"), std::move(properties));
        settle();
        co_return OnboardingAuthResult{data.isNewUser, data.userId, completedBefore};
    }

    std::optional<AuthenticationError> classified;
    std::exception_ptr result;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        classified = m_dependencies.errorProcessor->process(error);
        switch (classified->errorCase()) {
        case AuthenticationError::Case::externalAuthProviderCancelled:
            reports.breadcrumb(QStringLiteral("auth.attempt.cancelled"),
                               {{QStringLiteral("last_step"), QStringLiteral("provider_sheet")},
                                {QStringLiteral("auth_stage"), QStringLiteral("cancelled")}});
            reports.analytics(QStringLiteral("Login Cancelled"),
                              {{QStringLiteral("last_step"), QStringLiteral("provider_sheet")}});
            result = std::make_exception_ptr(fdn::CancellationError());
            break;
        case AuthenticationError::Case::authenticationTaskCancelled:
            reports.breadcrumb(QStringLiteral("auth.attempt.task_cancelled"),
                               {{QStringLiteral("auth_error_classification"), classified->classification()},
                                {QStringLiteral("auth_stage"), QStringLiteral("cancelled")}});
            result = std::make_exception_ptr(fdn::CancellationError());
            break;
        default:
            reports.breadcrumb(QStringLiteral("auth.attempt.failed"),
                               {{QStringLiteral("error_code"), classified->classification()},
                                {QStringLiteral("auth_stage"), QStringLiteral("failed")}},
                               Platform::SentryLevel::error);
            reports.crashReport(error, *classified);
            reports.telemetry(QStringLiteral("auth.sign_in.failed"), TelemetrySeverity::error,
                              {{TelemetryAttributeKey(QStringLiteral("auth.method")), TelemetryValue(labels.method)},
                               {TelemetryAttributeKey(QStringLiteral("auth.error_type")),
                                TelemetryValue(classified->classification())}});
            reports.analytics(QStringLiteral("Login Failed"),
                              {{QStringLiteral("error_code"), classified->classification()},
                               {QStringLiteral("error_message"), classified->errorDescription()}});
            result = std::make_exception_ptr(*classified);
            break;
        }
    } catch (...) {
        // Not an exception type at all: nothing to classify by, so the generic failure.
        classified = AuthenticationError::unexpectedError(signInErrorText(QStringLiteral("auth.error.generic")));
        result = std::make_exception_ptr(*classified);
    }
    settle();
    std::rethrow_exception(result);
}

QCoro::Task<void> AppOnboardingAuthenticationService::cancelSignIn()
{
    auto self = shared_from_this();
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (auto strategy = self->m_currentStrategy)
        co_await strategy->cancel();
}

} // namespace vorela
