// The sign-in strategies over a scripted identity-service adapter, a browser sign-in double and
// a Google provider double.

#include "AuthenticationModule/authentication_operation_strategy.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"
#include "AuthenticationModule/testing/scripted_firebase_auth_service.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using Type = AuthenticationOperationStrategyType;
using ServiceCase = FirebaseAuthServiceError::Case;

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

// A browser sign-in that answers when the test says so, and counts its cancellations.
class FakeAutoSignInTokenProvider final : public AutoSignInTokenProvider
{
public:
    int fetchCount = 0;
    int cancelCount = 0;

    void answer(QString customToken) { m_outcome.resolve(std::move(customToken)); }

    QCoro::Task<QString> fetchCustomToken() override
    {
        ++fetchCount;
        m_outcome = fdn::OneShot<std::optional<QString>>();
        const auto outcome = m_outcome;
        const std::optional<std::optional<QString>> answered = co_await outcome.wait();
        if (!answered || !*answered)
            throw AutoSignInTokenProviderError(AutoSignInTokenProviderError::Case::cancelled);
        co_return **answered;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancelCount;
        m_outcome.resolve(std::nullopt);
        co_return;
    }

private:
    fdn::OneShot<std::optional<QString>> m_outcome;
};

class FakeGoogleProvider final : public ExternalAuthCredentialsProvider
{
public:
    QCoro::Task<ExternalAuthUserInfo> externalAuthCredentials() override
    {
        co_return ExternalAuthUserInfo(Platform::IdentityCredential{QStringLiteral("google.com"),
                                                                    QStringLiteral("g-id"), QStringLiteral("g-access"),
                                                                    QString()},
                                       QStringLiteral("Ada"));
    }
};

class StrategyTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    std::shared_ptr<SignInSignUpOperationStrategy> signInSignUp(Type type)
    {
        AuthenticationModuleParameters parameters;
        parameters.googleClientId = QStringLiteral("google-client");
        return std::make_shared<SignInSignUpOperationStrategy>(service, type, parameters, browser, telemetry,
                                                               [this](const QString& clientId, QObject* window) {
            googleRequests.emplace_back(clientId, window);
            return std::make_shared<FakeGoogleProvider>();
        });
    }

    fdn::TaskHandle<AuthenticationResultData> start(std::shared_ptr<AuthenticationOperationStrategy> strategy,
                                                    AuthenticationType operation)
    {
        return fdn::spawn([strategy, operation](std::stop_token stop) { return strategy->execute(operation, stop); });
    }
    AuthenticationResultData execute(std::shared_ptr<AuthenticationOperationStrategy> strategy,
                                     AuthenticationType operation)
    {
        return fdn::testing::runTask(valueOf(start(std::move(strategy), std::move(operation))), clock);
    }
    // What an operation fails with, as a callable that rethrows it.
    std::exception_ptr failureOf(std::shared_ptr<AuthenticationOperationStrategy> strategy,
                                 AuthenticationType operation)
    {
        try {
            execute(std::move(strategy), std::move(operation));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the operation succeeded";
        return nullptr;
    }
    static std::optional<ServiceCase> serviceCase(std::exception_ptr failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const FirebaseAuthServiceError& error) {
            return error.errorCase();
        } catch (...) {
        }
        return std::nullopt;
    }
    static bool isUnsupported(std::exception_ptr failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthenticationOperationError& error) {
            return error.errorCase() == AuthenticationOperationError::Case::unsupportedOperationType;
        } catch (...) {
        }
        return false;
    }
    std::optional<RecordingAuthTelemetry::Breadcrumb> crumb(const QString& message) const
    {
        for (const auto& b : telemetry->breadcrumbs())
            if (b.message == message)
                return b;
        return std::nullopt;
    }

    const AuthenticationType emailSignIn = AuthenticationType::signIn(QStringLiteral("ada@example.com"),
                                                                      QStringLiteral("pw"));
    std::shared_ptr<ScriptedFirebaseAuthService> service = std::make_shared<ScriptedFirebaseAuthService>();
    std::shared_ptr<FakeAutoSignInTokenProvider> browser = std::make_shared<FakeAutoSignInTokenProvider>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
    std::vector<std::pair<QString, QObject*>> googleRequests;
};

TEST_F(StrategyTest, FactoryMakesANewStrategyOfTheTypeEachTime)
{
    AuthenticationOperationStrategyFactoryIntegration factory(service, telemetry, SignInSignUpDependencies{});
    const struct
    {
        Type type;
        const char* name;
    } types[] = {{Type::tokenSignIn, "token_sign_in"}, {Type::reauthenticate, "reauthenticate"}};
    for (const auto& t : types) {
        const auto first = factory.makeStrategy(t.type);
        const auto second = factory.makeStrategy(t.type);
        EXPECT_NE(first, second);
        EXPECT_EQ(telemetry->breadcrumbs().back().data,
                  (AuthTelemetryData{{QStringLiteral("strategy_type"), QString::fromLatin1(t.name)}}));
        EXPECT_EQ(telemetry->breadcrumbs().back().category, QStringLiteral("auth.strategy"));
    }
    EXPECT_TRUE(dynamic_cast<TokenSignInOperationStrategy*>(factory.makeStrategy(Type::tokenSignIn).get()));
    EXPECT_TRUE(dynamic_cast<ReauthenticateOperationStrategy*>(factory.makeStrategy(Type::reauthenticate).get()));
    EXPECT_EQ(strategyTypeName(Type::signInOnly), QStringLiteral("sign_in_only"));
    EXPECT_EQ(strategyTypeName(Type::signUpOnly), QStringLiteral("sign_up_only"));
    EXPECT_EQ(strategyTypeName(Type::signInOrSignUp), QStringLiteral("sign_in_or_sign_up"));
}

// Which client operation each strategy runs for each operation, and what it refuses.
TEST_F(StrategyTest, EachStrategyRunsItsOperationsAndRefusesTheRest)
{
    const AuthenticationType signUp = AuthenticationType::signUp(QStringLiteral("new@example.com"),
                                                                 QStringLiteral("pw"));
    const AuthenticationType token = AuthenticationType::tokenSignin(QStringLiteral("custom-1"));
    const AuthenticationType reauth = AuthenticationType::reAuthenticate(QStringLiteral("ada@example.com"),
                                                                         QStringLiteral("pw"));
    struct Row
    {
        const char* name;
        std::function<std::shared_ptr<AuthenticationOperationStrategy>()> strategy;
        AuthenticationType operation;
        QString clientMethod; // empty: refused without calling the client
        QString stage;
    };
    const std::vector<Row> rows = {
        {"sign-in only, e-mail sign-in",
         [this] { return signInSignUp(Type::signInOnly); },
         emailSignIn,
         QStringLiteral("signInWithEmail"),
         {}},
        {"sign-up only, e-mail sign-in",
         [this] { return signInSignUp(Type::signUpOnly); },
         emailSignIn,
         QStringLiteral("signInWithEmail"),
         {}},
        {"sign-in only, sign-up",
         [this] { return signInSignUp(Type::signInOnly); },
         signUp,
         QStringLiteral("signUp"),
         {}},
        {"sign-in or sign-up, token",
         [this] { return signInSignUp(Type::signInOrSignUp); },
         token,
         {},
         QStringLiteral("sign_in_or_sign_up")},
        {"sign-up only, re-authentication",
         [this] { return signInSignUp(Type::signUpOnly); },
         reauth,
         {},
         QStringLiteral("sign_up")},
        {"token strategy, token",
         [this] { return std::make_shared<TokenSignInOperationStrategy>(service, telemetry); },
         token,
         QStringLiteral("signInWithCustomToken"),
         {}},
        {"token strategy, e-mail sign-in",
         [this] { return std::make_shared<TokenSignInOperationStrategy>(service, telemetry); },
         emailSignIn,
         {},
         QStringLiteral("token_sign_in")},
        {"re-authentication, re-authentication",
         [this] { return std::make_shared<ReauthenticateOperationStrategy>(service, telemetry); },
         reauth,
         QStringLiteral("signInWithEmail"),
         {}},
        {"re-authentication, sign-up",
         [this] { return std::make_shared<ReauthenticateOperationStrategy>(service, telemetry); },
         signUp,
         {},
         QStringLiteral("reauthenticate")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service->calls.clear();
        telemetry->clear();
        if (!row.clientMethod.isEmpty()) {
            service->succeed(
                row.clientMethod,
                ScriptedFirebaseAuthService::user(QStringLiteral("uid-1"), false, QStringLiteral("ada@example.com")));
            const AuthenticationResultData result = execute(row.strategy(), row.operation);
            EXPECT_EQ(result.userId, QStringLiteral("uid-1"));
            EXPECT_EQ(result.email, QStringLiteral("ada@example.com"));
            EXPECT_EQ(service->methods(), std::vector<QString>{row.clientMethod});
            EXPECT_TRUE(telemetry->errors().empty());
            continue;
        }
        EXPECT_TRUE(isUnsupported(failureOf(row.strategy(), row.operation)));
        EXPECT_TRUE(service->calls.empty());
        ASSERT_EQ(telemetry->errors().size(), 1u);
        const AuthTelemetryData tags = telemetry->errors()[0].tags;
        EXPECT_EQ(tags.value(QStringLiteral("auth_stage")), row.stage);
        EXPECT_EQ(tags.value(QStringLiteral("auth_error_code")), QStringLiteral("unsupported_operation_type"));
        EXPECT_EQ(tags.value(QStringLiteral("auth_error_type")), QStringLiteral("AuthenticationOperationError"));
        EXPECT_EQ(tags.value(QStringLiteral("is_cancellation")), QStringLiteral("false"));
        EXPECT_TRUE(telemetry->errors()[0].extras.isEmpty());
    }
}

TEST_F(StrategyTest, ExecutedBreadcrumbNamesStageMethodAndProvider)
{
    service->succeed(QStringLiteral("signInWithEmail"), ScriptedFirebaseAuthService::user(QStringLiteral("uid-1")));
    execute(signInSignUp(Type::signUpOnly), emailSignIn);
    const auto executed = crumb(QStringLiteral("SignInSignUp strategy executed"));
    ASSERT_TRUE(executed.has_value());
    EXPECT_EQ(executed->data,
              (AuthTelemetryData{{QStringLiteral("auth_stage"), QStringLiteral("sign_up")},
                                 {QStringLiteral("auth_method"), QStringLiteral("sign_in")},
                                 {QStringLiteral("auth_provider"), QStringLiteral("email")}}));
    EXPECT_FALSE(crumb(QStringLiteral("SignInSignUp strategy succeeded")).has_value());
}

// Sign-up follows a sign-in only after the service said there is no such user.
TEST_F(StrategyTest, SignInFallsBackToSignUpOnlyForNoSuchUser)
{
    struct Row
    {
        const char* name;
        std::function<void()> signInFails;
        bool signsUp;
    };
    const std::vector<Row> rows =
        {
            {"no such user", [this] { service->fail(QStringLiteral("signInWithEmail"), ServiceCase::userNotFound); },
             true},
            {"wrong password", [this] { service->fail(QStringLiteral("signInWithEmail"), ServiceCase::wrongPassword); },
             false},
            {"network failure", [this] { service->fail(QStringLiteral("signInWithEmail"), ServiceCase::networkError); },
             false},
            {"too many requests",
             [this] { service->fail(QStringLiteral("signInWithEmail"), ServiceCase::tooManyRequests); }, false},
            {"a failure of another kind",
             [this] {
        service->answer(QStringLiteral("signInWithEmail"),
                        []() -> FirebaseUserInfo { throw std::runtime_error("odd"); });
             },
             false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service->calls.clear();
        telemetry->clear();
        row.signInFails();
        const auto strategy = signInSignUp(Type::signInOrSignUp);
        if (row.signsUp) {
            service->succeed(QStringLiteral("signUp"),
                             ScriptedFirebaseAuthService::user(QStringLiteral("new-uid"), true));
            const AuthenticationResultData result = execute(strategy, emailSignIn);
            EXPECT_EQ(result.userId, QStringLiteral("new-uid"));
            EXPECT_TRUE(result.isNewUser);
            EXPECT_EQ(service->methods(),
                      (std::vector<QString>{QStringLiteral("signInWithEmail"), QStringLiteral("signUp")}));
            const auto fallback = crumb(QStringLiteral("SignIn fallback to signUp (userNotFound)"));
            ASSERT_TRUE(fallback.has_value());
            EXPECT_EQ(fallback->data,
                      (AuthTelemetryData{{QStringLiteral("auth_stage"), QStringLiteral("sign_in_or_sign_up")},
                                         {QStringLiteral("auth_method"), QStringLiteral("sign_in_or_sign_up")},
                                         {QStringLiteral("auth_provider"), QStringLiteral("email")}}));
            continue;
        }
        const std::exception_ptr failure = failureOf(strategy, emailSignIn);
        EXPECT_EQ(service->methods(), std::vector<QString>{QStringLiteral("signInWithEmail")}) << "no sign-up attempt";
        EXPECT_FALSE(crumb(QStringLiteral("SignIn fallback to signUp (userNotFound)")).has_value());
        EXPECT_THROW(std::rethrow_exception(failure), std::exception) << "the sign-in's own failure reaches the caller";
    }
}

TEST_F(StrategyTest, FailedSignUpAfterNoSuchUserIsTheCallersFailure)
{
    service->fail(QStringLiteral("signInWithEmail"), ServiceCase::userNotFound);
    service->fail(QStringLiteral("signUp"), ServiceCase::weakPassword);
    EXPECT_EQ(serviceCase(failureOf(signInSignUp(Type::signInOrSignUp), emailSignIn)), ServiceCase::weakPassword);
}

TEST_F(StrategyTest, CancelledEmailSignInEndsWithACancellationAndNoSignUp)
{
    service->hangUntilStopped(QStringLiteral("signInWithEmail"));
    auto running = start(signInSignUp(Type::signInOrSignUp), emailSignIn);
    fdn::testing::runUntilIdle(clock);
    running.cancel();
    EXPECT_THROW(fdn::testing::runTask(valueOf(running), clock), fdn::CancellationError);
    EXPECT_EQ(service->methods(), std::vector<QString>{QStringLiteral("signInWithEmail")});
    const auto cancelled = crumb(QStringLiteral("SignInSignUp cancelled (task)"));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->data,
              (AuthTelemetryData{{QStringLiteral("auth_stage"), QStringLiteral("sign_in_or_sign_up")},
                                 {QStringLiteral("is_cancellation"), QStringLiteral("true")}}));
}

TEST_F(StrategyTest, AppleRunsTheBrowserSignInAndSignsInWithItsCustomToken)
{
    service->succeed(QStringLiteral("signInWithCustomToken"),
                     ScriptedFirebaseAuthService::user(QStringLiteral("apple-uid"), true));
    auto running = start(signInSignUp(Type::signInOrSignUp),
                         AuthenticationType::external(ExternalAuthProviderType::apple, nullptr));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(browser->fetchCount, 1);
    browser->answer(QStringLiteral("custom-apple"));
    const AuthenticationResultData result = fdn::testing::runTask(valueOf(running), clock);
    EXPECT_EQ(result.userId, QStringLiteral("apple-uid"));
    EXPECT_TRUE(result.isNewUser);
    ASSERT_EQ(service->calls.size(), 1u);
    EXPECT_EQ(service->calls[0].detail, QStringLiteral("custom-apple"));
    const auto fallback = crumb(QStringLiteral("SignInSignUp falling back to web Apple sign-in"));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->data,
              (AuthTelemetryData{{QStringLiteral("auth_stage"), QStringLiteral("web_apple_sign_in")},
                                 {QStringLiteral("auth_method"), QStringLiteral("web_apple")},
                                 {QStringLiteral("auth_provider"), QStringLiteral("web_apple")}}));
    EXPECT_EQ(crumb(QStringLiteral("SignInSignUp strategy executed"))->data.value(QStringLiteral("auth_provider")),
              QStringLiteral("apple"));
}

TEST_F(StrategyTest, CancelEndsAWaitingBrowserSignInOnceAndOtherwiseDoesNothing)
{
    const auto strategy = signInSignUp(Type::signInOrSignUp);
    fdn::testing::runTask(strategy->cancel(), clock);
    EXPECT_EQ(browser->cancelCount, 0) << "nothing waits";

    auto running = start(strategy, AuthenticationType::external(ExternalAuthProviderType::apple, nullptr));
    fdn::testing::runUntilIdle(clock);
    fdn::testing::runTask(strategy->cancel(), clock);
    fdn::testing::runTask(strategy->cancel(), clock);
    EXPECT_EQ(browser->cancelCount, 1);
    EXPECT_THROW(fdn::testing::runTask(valueOf(running), clock), AutoSignInTokenProviderError);
    EXPECT_TRUE(service->calls.empty());
    EXPECT_FALSE(crumb(QStringLiteral("SignInSignUp cancelled (task)")).has_value())
        << "the browser's failure passes unchanged";
}

TEST_F(StrategyTest, GoogleSignsInWithTheProvidersCredential)
{
    QObject window;
    service->succeed(QStringLiteral("signInWithCredential"),
                     ScriptedFirebaseAuthService::user(QStringLiteral("google-uid")));
    const AuthenticationResultData result = execute(
        signInSignUp(Type::signInOnly), AuthenticationType::external(ExternalAuthProviderType::google, &window));
    EXPECT_EQ(result.userId, QStringLiteral("google-uid"));
    ASSERT_EQ(googleRequests.size(), 1u);
    EXPECT_EQ(googleRequests[0].first, QStringLiteral("google-client"));
    EXPECT_EQ(googleRequests[0].second, &window);
    ASSERT_EQ(service->calls.size(), 1u);
    EXPECT_EQ(service->calls[0].detail, QStringLiteral("google.com"));
    EXPECT_EQ(crumb(QStringLiteral("SignInSignUp strategy executed"))->data,
              (AuthTelemetryData{{QStringLiteral("auth_stage"), QStringLiteral("sign_in")},
                                 {QStringLiteral("auth_method"), QStringLiteral("external_provider")},
                                 {QStringLiteral("auth_provider"), QStringLiteral("google")}}));
}

TEST_F(StrategyTest, SingleOperationStrategiesReportSuccessAndCancellation)
{
    service->succeed(QStringLiteral("signInWithCustomToken"),
                     ScriptedFirebaseAuthService::user(QStringLiteral("uid-1")));
    execute(std::make_shared<TokenSignInOperationStrategy>(service, telemetry),
            AuthenticationType::tokenSignin(QStringLiteral("t")));
    const AuthTelemetryData tokenBase{{QStringLiteral("auth_stage"), QStringLiteral("token_sign_in")},
                                      {QStringLiteral("auth_method"), QStringLiteral("token_sign_in")},
                                      {QStringLiteral("auth_provider"), QStringLiteral("token")}};
    EXPECT_EQ(crumb(QStringLiteral("Token sign-in strategy executed"))->data, tokenBase);
    EXPECT_EQ(crumb(QStringLiteral("Token sign-in strategy succeeded"))->data, tokenBase);

    service->hangUntilStopped(QStringLiteral("signInWithEmail"));
    auto running = start(std::make_shared<ReauthenticateOperationStrategy>(service, telemetry),
                         AuthenticationType::reAuthenticate(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
    fdn::testing::runUntilIdle(clock);
    running.cancel();
    EXPECT_THROW(fdn::testing::runTask(valueOf(running), clock), fdn::CancellationError);
    const auto cancelled = crumb(QStringLiteral("Reauthenticate strategy cancelled (task)"));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->data.value(QStringLiteral("is_cancellation")), QStringLiteral("true"));
    EXPECT_EQ(cancelled->data.value(QStringLiteral("auth_provider")), QStringLiteral("email"));
}

} // namespace
} // namespace AuthenticationModule
