#include "Onboarding/Services/app_onboarding_authentication_service.h"
#include "Onboarding/Services/tests/onboarding_services_test_support.h"

#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/firebase_auth_service.h"

#include "Foundation/errors.h"
#include "Foundation/task.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace OnboardingFlow;
using namespace onboarding_testing;
using namespace std::chrono_literals;
using AuthenticationModule::AuthenticationResultData;
using AuthenticationModule::AuthenticationType;

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("correct horse battery");

AuthenticationResultData resultFor(bool isNewUser, std::optional<QString> email = kEmail)
{
    AuthenticationResultData data;
    data.userId = QStringLiteral("uid-1");
    data.email = std::move(email);
    data.isNewUser = isNewUser;
    return data;
}

AuthenticationModule::UserPtr userFor(const QString& uid)
{
    return std::make_shared<const AuthenticationModule::User>(uid, kEmail, std::nullopt, std::nullopt, false, false,
                                                              nullptr);
}

class AppOnboardingAuthenticationServiceTest : public OnboardingServicesTest
{
protected:
    // The module has told of the scripted sign-ins' user, unless a test says otherwise.
    AppOnboardingAuthenticationServiceTest() { observer->publish(userFor(QStringLiteral("uid-1"))); }

    std::shared_ptr<ScriptedStrategy> addStrategy(std::vector<ScriptedOutcome> outcomes)
    {
        auto strategy = std::make_shared<ScriptedStrategy>();
        for (auto& outcome : outcomes)
            strategy->script.push_back(std::move(outcome));
        factory->strategies.push_back(strategy);
        return strategy;
    }
    std::shared_ptr<AppOnboardingAuthenticationService> makeService()
    {
        AppOnboardingAuthenticationService::Dependencies dependencies;
        dependencies.errorProcessor = std::make_shared<AuthenticationFlowErrorProcessor>(sentry);
        dependencies.observability = observability();
        dependencies.analytics = [this] { return analytics; };
        dependencies.sentryService = [this] { return std::static_pointer_cast<SentryServicing>(sentry); };
        dependencies.currentUser = [this] { return std::static_pointer_cast<CurrentUserObservingService>(observer); };
        dependencies.strategyFactory = [this] { return factory; };
        dependencies.frontmost = [this] { return frontmost; };
        auto service = std::make_shared<AppOnboardingAuthenticationService>(std::move(dependencies));
        QObject::connect(service.get(), &OnboardingAuthenticationService::authenticationStateChanged,
                         [this, raw = service.get()] { states.push_back(raw->authenticationState()); });
        return service;
    }
    // Every text that left for a report: breadcrumbs, captures, telemetry, analytics.
    QStringList everythingReported() const
    {
        QStringList texts;
        for (const auto& crumb : sentry->breadcrumbs()) {
            texts << crumb.message;
            for (const auto& [key, value] : crumb.data)
                texts << value;
        }
        for (const auto& capture : sentry->captures) {
            for (const auto* map : {&capture.tags, &capture.extras})
                for (const auto& [key, value] : *map)
                    texts << value;
        }
        for (const TelemetryEvent& event : telemetry->events)
            for (const auto& [key, value] : event.attributes())
                texts << value.description();
        for (std::size_t i = 0; i < backend->events.size(); ++i)
            for (const auto& [key, value] : backend->events[i].properties)
                texts << backend->text(i, key);
        return texts;
    }

    std::shared_ptr<ScriptedStrategyFactory> factory = std::make_shared<ScriptedStrategyFactory>();
    std::optional<QString> frontmost = QStringLiteral("org.gnome.TextEditor");
    std::vector<OnboardingAuthenticationState> states;
};

// Signed out before (a log out), the module tells of the user only after the sign-in has
// returned, and that user's settings come after: the answer is about that user's settings, not the
// signed-out ones that were ready before.
TEST_F(AppOnboardingAuthenticationServiceTest, TheAnswerWaitsForTheSignedInUserToBeTold)
{
    observer->publish(nullptr);
    const std::shared_ptr<fdn::UserDefaults> signedOut = observer->suite;
    const std::shared_ptr<fdn::UserDefaults> own = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.ai-assistant.user.") + QUuid::createUuid().toString(QUuid::Id128));
    own->set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    const auto release = std::make_shared<fdn::OneShot<bool>>();
    addStrategy({{resultFor(false), release}});
    auto service = makeService();

    auto signingIn = fdn::spawn(fdn::mainExecutor(), [service]() -> QCoro::Task<OnboardingAuthResult> {
        co_return co_await service->signIn(OnboardingAuthMethod::email(kEmail, kPassword), nullptr);
    });
    fdn::testing::runUntilIdle(clock);
    release->resolve(true);
    fdn::mainExecutor().post([this, own] {
        observer->suite = own;
        observer->publish(userFor(QStringLiteral("uid-1")));
    });
    const OnboardingAuthResult result = fdn::testing::runTask(
        [&signingIn]() -> QCoro::Task<OnboardingAuthResult> { co_return co_await signingIn.value(); }(), clock);

    EXPECT_EQ(result.userId, QStringLiteral("uid-1"));
    EXPECT_TRUE(result.hasCompletedFullOnboarding);
    EXPECT_FALSE(signedOut->boolValue(QStringLiteral("onboarding.fullFlowCompleted")));
    own->remove(QStringLiteral("onboarding.fullFlowCompleted"));
}

TEST_F(AppOnboardingAuthenticationServiceTest, EmailSignInAnswersAfterTheUsersSettingsWithEveryPhaseReported)
{
    observer->suite->set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    auto strategy = addStrategy({{resultFor(false), nullptr}});
    auto service = makeService();

    const OnboardingAuthResult result = fdn::testing::runTask(
        service->signIn(OnboardingAuthMethod::email(kEmail, kPassword), nullptr), clock);

    EXPECT_FALSE(result.isNewUser);
    EXPECT_EQ(result.userId, QStringLiteral("uid-1"));
    EXPECT_TRUE(result.hasCompletedFullOnboarding);
    ASSERT_EQ(factory->types.size(), 1u);
    EXPECT_EQ(factory->types[0], AuthenticationModule::AuthenticationOperationStrategyType::signInOrSignUp);
    ASSERT_EQ(strategy->operations.size(), 1u);
    const auto* operation = strategy->operations[0].as<AuthenticationType::SignIn>();
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->email, kEmail);
    EXPECT_EQ(operation->password, kPassword);
    EXPECT_EQ(states,
              (std::vector{OnboardingAuthenticationState::running(OnboardingAuthInProgressMethod::email),
                           OnboardingAuthenticationState::idle()}));
    EXPECT_FALSE(service->hasStrategy());

    EXPECT_EQ(breadcrumbMessages(),
              (QStringList{QStringLiteral("auth.attempt.started"), QStringLiteral("auth.attempt.in_flight"),
                           QStringLiteral("auth.attempt.success")}));
    EXPECT_EQ(sentry->breadcrumbs()[0].data.at(QStringLiteral("frontmost_bundle_id")), *frontmost);
    EXPECT_EQ(sentry->breadcrumbs()[0].data.at(QStringLiteral("auth_method")), QStringLiteral("email_sign_in"));
    EXPECT_EQ(telemetryNames(),
              (QStringList{QStringLiteral("auth.sign_in.started"), QStringLiteral("auth.sign_in.completed")}));
    EXPECT_EQ(telemetry->events[1].featureArea(), TelemetryFeatureArea::auth);
    EXPECT_EQ(telemetry->events[1].privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(backend->names(), (QStringList{QStringLiteral("Login Attempted"), QStringLiteral("Login Succeeded")}));
    EXPECT_EQ(backend->text(1, QStringLiteral("email")), kEmail);
    EXPECT_EQ(backend->text(1, QStringLiteral("context")), QStringLiteral("onboarding"));
    for (const QString& text : everythingReported())
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
}

TEST_F(AppOnboardingAuthenticationServiceTest, SignUpWithoutAnEmailInTheResultSendsNoEmail)
{
    frontmost.reset();
    auto strategy = addStrategy({{resultFor(true, std::nullopt), nullptr}});
    auto service = makeService();

    const OnboardingAuthResult result = fdn::testing::runTask(
        service->signIn(OnboardingAuthMethod::signUp(kEmail, kPassword), nullptr), clock);

    EXPECT_TRUE(result.isNewUser);
    EXPECT_FALSE(result.hasCompletedFullOnboarding);
    EXPECT_NE(strategy->operations[0].as<AuthenticationType::SignUp>(), nullptr);
    EXPECT_EQ(sentry->breadcrumbs()[0].data.at(QStringLiteral("auth_method")), QStringLiteral("email_sign_up"));
    EXPECT_EQ(sentry->breadcrumbs()[0].data.at(QStringLiteral("auth_provider")), QStringLiteral("email"));
    EXPECT_EQ(sentry->breadcrumbs()[0].data.at(QStringLiteral("frontmost_bundle_id")), QStringLiteral("undefined"));
    EXPECT_EQ(backend->text(1, QStringLiteral("email")), QStringLiteral("<missing>"));
    EXPECT_EQ(backend->text(1, QStringLiteral("is_new_user")), QStringLiteral("true"));
}

struct FailureCase
{
    const char* name;
    std::function<OnboardingAuthMethod()> method;
    std::function<std::exception_ptr()> error;
    bool silent; // the caller gets a cancellation
    QStringList breadcrumbs;
    QStringList telemetry;
    QStringList analytics;
};

class SignInFailureTest : public AppOnboardingAuthenticationServiceTest,
                          public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SignInFailureTest, EndsIdleWithTheClassifiedErrorOrSilently)
{
    const FailureCase& c = GetParam();
    addStrategy({{c.error(), nullptr}});
    auto service = makeService();

    std::exception_ptr thrown;
    try {
        fdn::testing::runTask(service->signIn(c.method(), nullptr), clock);
    } catch (...) {
        thrown = std::current_exception();
    }
    ASSERT_TRUE(thrown);
    if (c.silent) {
        EXPECT_THROW(std::rethrow_exception(thrown), fdn::CancellationError);
    } else {
        try {
            std::rethrow_exception(thrown);
        } catch (const AuthenticationError& error) {
            EXPECT_FALSE(error.errorDescription().isEmpty());
            const int failed = analyticsIndex(QStringLiteral("Login Failed"));
            ASSERT_GE(failed, 0);
            EXPECT_EQ(backend->text(failed, QStringLiteral("error_message")), error.errorDescription());
            EXPECT_EQ(backend->text(failed, QStringLiteral("error_code")), error.classification());
            ASSERT_EQ(sentry->captures.size(), 1u);
            EXPECT_EQ(sentry->captures.back().message, QStringLiteral("Authentication attempt failed"));
            EXPECT_EQ(sentry->captures.back().tags.at(QStringLiteral("auth_error_classification")),
                      error.classification());
        } catch (...) {
            ADD_FAILURE() << "not the classified error";
        }
    }
    EXPECT_TRUE(service->authenticationState().isIdle());
    EXPECT_FALSE(service->hasStrategy());
    QStringList attempts;
    for (const auto& crumb : sentry->breadcrumbs())
        if (crumb.category == QLatin1String("auth.attempt"))
            attempts << crumb.message;
    EXPECT_EQ(attempts, c.breadcrumbs);
    EXPECT_EQ(telemetryNames(), c.telemetry);
    EXPECT_EQ(backend->names(), c.analytics);
}

const QString kStarted = QStringLiteral("auth.attempt.started");
const QString kInFlight = QStringLiteral("auth.attempt.in_flight");

INSTANTIATE_TEST_SUITE_P(Failures, SignInFailureTest,
                         ::testing::Values(FailureCase{"dismissed_browser_sign_in",
                                                       [] {
    return OnboardingAuthMethod::apple();
                                                       },
                                                       [] {
    return std::make_exception_ptr(AuthenticationModule::AutoSignInTokenProviderError(
        AuthenticationModule::AutoSignInTokenProviderError::Case::cancelled));
                         },
                                           true, {kStarted, kInFlight, QStringLiteral("auth.attempt.cancelled")},
                                           {QStringLiteral("auth.sign_in.started")},
                                           {QStringLiteral("Login Attempted"), QStringLiteral("Login Cancelled")}},
                         FailureCase{"cancelled_task",
                                     [] { return OnboardingAuthMethod::email(kEmail, kPassword); },
                                     [] { return std::make_exception_ptr(fdn::CancellationError()); },
                                     true,
                                     {kStarted, kInFlight, QStringLiteral("auth.attempt.task_cancelled")},
                                     {QStringLiteral("auth.sign_in.started")},
                                     {QStringLiteral("Login Attempted")}},
                         FailureCase{"google_time_out",
                                     [] { return OnboardingAuthMethod::google(); },
                                     [] {
    return std::make_exception_ptr(AuthenticationModule::GoogleAuthIntegrationError(
        AuthenticationModule::GoogleAuthIntegrationError::Case::timedOut));
                                     },
                                     false,
                                     {kStarted, kInFlight, QStringLiteral("auth.attempt.failed")},
                                     {QStringLiteral("auth.sign_in.started"), QStringLiteral("auth.sign_in.failed")},
                                     {QStringLiteral("Login Attempted"), QStringLiteral("Login Failed")}},
                         FailureCase{"wrong_password",
                                     [] { return OnboardingAuthMethod::email(kEmail, kPassword); },
                                     [] {
    return std::make_exception_ptr(AuthenticationModule::FirebaseAuthServiceError(
        AuthenticationModule::FirebaseAuthServiceError::Case::wrongPassword));
                                     },
                                     false,
                                     {kStarted, kInFlight, QStringLiteral("auth.attempt.failed")},
                                     {QStringLiteral("auth.sign_in.started"), QStringLiteral("auth.sign_in.failed")},
                                     {QStringLiteral("Login Attempted"), QStringLiteral("Login Failed")}}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

TEST_F(AppOnboardingAuthenticationServiceTest, GoogleTimeOutIsReportedAsATimeOut)
{
    addStrategy({{std::make_exception_ptr(AuthenticationModule::GoogleAuthIntegrationError(
                      AuthenticationModule::GoogleAuthIntegrationError::Case::timedOut)),
                  nullptr}});
    auto service = makeService();
    EXPECT_THROW(fdn::testing::runTask(service->signIn(OnboardingAuthMethod::google(), nullptr), clock),
                 AuthenticationError);
    const TelemetryEvent* failed = telemetryEvent(QStringLiteral("auth.sign_in.failed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(attribute(*failed, QStringLiteral("auth.error_type")), QStringLiteral("authentication_timed_out"));
    EXPECT_EQ(failed->severity(), TelemetrySeverity::error);
    const auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.attempt.failed"));
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].level, Platform::SentryLevel::error);
}

TEST_F(AppOnboardingAuthenticationServiceTest, ASecondRequestDuringAnEmailAttemptIsRefusedWithoutTrace)
{
    auto release = std::make_shared<fdn::OneShot<bool>>();
    addStrategy({{resultFor(false), release}});
    auto service = makeService();
    bool firstDone = false;
    auto first = [&]() -> QCoro::Task<void> {
        co_await service->signIn(OnboardingAuthMethod::email(kEmail, kPassword), nullptr);
        firstDone = true;
    };
    fdn::spawn(fdn::mainExecutor(), first);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->authenticationState(),
              OnboardingAuthenticationState::running(OnboardingAuthInProgressMethod::email));
    const auto reportedBefore = everythingReported();

    EXPECT_THROW(fdn::testing::runTask(service->signIn(OnboardingAuthMethod::google(), nullptr), clock),
                 fdn::CancellationError);
    EXPECT_EQ(service->authenticationState(),
              OnboardingAuthenticationState::running(OnboardingAuthInProgressMethod::email));
    EXPECT_TRUE(service->hasStrategy());
    EXPECT_EQ(everythingReported(), reportedBefore);
    EXPECT_EQ(factory->made, 1u);

    release->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(service->authenticationState().isIdle());
}

TEST_F(AppOnboardingAuthenticationServiceTest, ANewRequestTakesOverAWaitingBrowserSignIn)
{
    auto release = std::make_shared<fdn::OneShot<bool>>();
    auto browser = addStrategy({{std::make_exception_ptr(AuthenticationModule::AutoSignInTokenProviderError(
                                     AuthenticationModule::AutoSignInTokenProviderError::Case::cancelled)),
                                 release}});
    browser->onCancel = [release] { release->resolve(true); };
    addStrategy({{resultFor(false), nullptr}});
    auto service = makeService();
    bool browserCancelled = false;
    auto first = [&]() -> QCoro::Task<void> {
        try {
            co_await service->signIn(OnboardingAuthMethod::apple(), nullptr);
        } catch (const fdn::CancellationError&) {
            browserCancelled = true;
        }
    };
    fdn::spawn(fdn::mainExecutor(), first);
    fdn::testing::runUntilIdle(clock);

    const OnboardingAuthResult result = fdn::testing::runTask(service->signIn(OnboardingAuthMethod::google(), nullptr),
                                                              clock);
    EXPECT_EQ(result.userId, QStringLiteral("uid-1"));
    EXPECT_EQ(browser->cancels, 1);
    EXPECT_TRUE(browserCancelled);
    EXPECT_EQ(telemetryEvent(QStringLiteral("auth.cancel.deadline_missed")), nullptr);
    EXPECT_TRUE(service->authenticationState().isIdle());
}

TEST_F(AppOnboardingAuthenticationServiceTest, ABrowserSignInThatDoesNotStopInASecondIsPassedByWithAWarning)
{
    auto release = std::make_shared<fdn::OneShot<bool>>();
    auto browser = addStrategy({{resultFor(false), release}});
    // The cancel is not heard; a second goes by while the new request waits.
    browser->onCancel = [this] {
        fdn::spawn(fdn::mainExecutor(), [this]() -> QCoro::Task<void> {
            co_await fdn::yieldTo(fdn::mainExecutor());
            clock.advance(1100ms);
        });
    };
    addStrategy({{resultFor(true), nullptr}});
    auto service = makeService();
    fdn::spawn(fdn::mainExecutor(),
               [&]() -> QCoro::Task<void> { co_await service->signIn(OnboardingAuthMethod::apple(), nullptr); });
    fdn::testing::runUntilIdle(clock);

    const OnboardingAuthResult result = fdn::testing::runTask(service->signIn(OnboardingAuthMethod::apple(), nullptr),
                                                              clock);
    EXPECT_TRUE(result.isNewUser);
    const TelemetryEvent* missed = telemetryEvent(QStringLiteral("auth.cancel.deadline_missed"));
    ASSERT_NE(missed, nullptr);
    EXPECT_EQ(missed->severity(), TelemetrySeverity::warning);
    release->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->authenticationState().isIdle());
}

TEST_F(AppOnboardingAuthenticationServiceTest, AMissingStrategyPassesItsErrorThroughAfterTheAttemptWasAnnounced)
{
    factory->fails = true;
    auto service = makeService();
    EXPECT_THROW(fdn::testing::runTask(service->signIn(OnboardingAuthMethod::google(), nullptr), clock),
                 std::runtime_error);
    EXPECT_TRUE(service->authenticationState().isIdle());
    EXPECT_EQ(telemetryNames(), QStringList{QStringLiteral("auth.sign_in.started")});
    EXPECT_EQ(backend->names(), QStringList{QStringLiteral("Login Attempted")});
}

TEST_F(AppOnboardingAuthenticationServiceTest, CancellingWithoutAnAttemptChangesNothing)
{
    auto service = makeService();
    fdn::testing::runTask(service->cancelSignIn(), clock);
    EXPECT_TRUE(service->authenticationState().isIdle());
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(everythingReported().isEmpty());
}

} // namespace
} // namespace vorela
