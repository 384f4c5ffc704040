// The three roads of a sign-in against the loopback stand-ins, through the module assembly and
// the strategies: the browser sign-in whose link comes back through the desktop's entry point
// (a second process handing it to the running one), Google sign-in, and e-mail sign-in or
// sign-up. Not one token, code, verifier or state in any log line or telemetry.

#include "AuthenticationModule/authentication_deep_link.h"
#include "AuthenticationModule/authentication_operation_strategy.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/module_assembly.h"
#include "identity_stand_in_test.h"

#include "Platform/DeepLinks/single_instance.h"
#include "OnlineServiceStandIns/google_oauth_service_fake.h"
#include "OnlineServiceStandIns/loopback_browser.h"
#include "OnlineServiceStandIns/web_sign_in_service_fake.h"

#include "Foundation/bundle.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using namespace std::chrono_literals;

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

class SignInRoadTest : public IdentityStandInTest
{
protected:
    const fdn::testing::Guard realTime{10s, false, &clock};
    SignInRoadTest()
    {
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_CLIENT_ID"), google.clientId());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GOOGLE_OAUTH_AUTHORIZATION_URL"),
                                              google.authorizationEndpoint().toString());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GOOGLE_OAUTH_TOKEN_URL"),
                                              google.tokenEndpoint().toString());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("WEB_SIGN_IN_HOST_URL"), web.authServiceUrl());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("AUTH_SERVICE_HOST_URL"), web.authServiceUrl());
        configure();

        // What the application gives at start-up (the sign-in host and the API share the
        // stand-in here).
        AuthenticationModuleParameters parameters;
        parameters.googleClientId = google.clientId();
        parameters.appleSignInURL = webSignInPageURLFromBuildConfiguration();
        parameters.authServiceURL = authServiceURLFromBuildConfiguration();
        parameters.projectID = QStringLiteral("vorela-test");
        authentication->useParameters(std::move(parameters));
        browser->onOpen = [this](const QUrl& page) { user.visit(page); };
        web.setCustomTokenIssuer([this](const QString& uid) { return identity.createCustomToken(uid); });
        google.setIdTokenIssuer(
            [this](const QString& email) { return identity.createProviderToken(QStringLiteral("google.com"), email); });
    }
    // The module lets go of the stand-ins below before they go.
    ~SignInRoadTest() override
    {
        fdn::testing::runUntilIdle(clock);
        authentication.reset();
    }

    AuthenticationResultData run(AuthenticationOperationStrategyType type, AuthenticationType operation)
    {
        const auto strategy = authentication->authenticationOperationStrategyFactory()->makeStrategy(type);
        auto running = fdn::spawn([strategy, operation]() { return strategy->execute(operation); });
        AuthenticationResultData result = fdn::testing::runTask(valueOf(running), realTime);
        fdn::testing::runUntilIdle(clock);
        return result;
    }

    // Every text that left the module, and `more`.
    QStringList everythingReported(const QStringList& more) const
    {
        return more + IdentityStandInTest::everythingReported();
    }
    using IdentityStandInTest::everythingReported;

    static void expectNoneOf(const QStringList& secrets, const QStringList& reported)
    {
        for (const QString& secret : secrets) {
            ASSERT_GE(secret.size(), 12) << "too short to look for";
            // A long piece gives a token away as well as the whole.
            const QString piece = secret.right(std::min<qsizetype>(secret.size(), 24));
            for (const QString& text : reported)
                EXPECT_FALSE(text.contains(piece)) << "reported: " << text.toStdString();
        }
    }

    Platform::ServiceFakes::WebSignInServiceFake web{QStringLiteral("vorela-test")};
    Platform::ServiceFakes::GoogleOAuthServiceFake google;
    Platform::ServiceFakes::LoopbackBrowser user;
};

TEST_F(SignInRoadTest, BrowserSignInCompletedByALinkTheDesktopOpens)
{
    // The running program: the single instance, whose hand-overs go to the deep-link handling.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    Platform::SingleInstance instance(Platform::SingleInstance::defaultSocketPath(fdn::Bundle::identifier()));
    ASSERT_EQ(instance.claim({}), Platform::SingleInstance::Outcome::primary);
    std::vector<bool> taken;
    auto handOvers = instance.handedOver().subscribe([this, &taken](const QStringList& arguments) {
        for (const QString& argument : arguments)
            taken.push_back(handleAuthenticationDeepLink(argument, *authentication->authorisationTokenSubject()));
    });
    // The desktop starts the program with the link the page sent the browser to.
    QStringList links;
    std::vector<std::unique_ptr<QProcess>> launched;
    user.openLink = [&](const QUrl& link) {
        links << link.toString(QUrl::FullyEncoded);
        launched.push_back(std::make_unique<QProcess>());
        launched.back()->setProcessChannelMode(QProcess::MergedChannels);
        launched.back()->start(QStringLiteral(DEEP_LINK_PROBE), {links.last()});
    };

    const AuthenticationResultData result = run(AuthenticationOperationStrategyType::signInOrSignUp,
                                                AuthenticationType::external(ExternalAuthProviderType::apple, nullptr));
    EXPECT_EQ(result.userId, QStringLiteral("apple-user-1"));
    EXPECT_EQ(taken, std::vector<bool>{true});
    ASSERT_TRUE(authentication->currentUserInteractor()->currentUser());
    EXPECT_EQ(authentication->currentUserInteractor()->currentUser()->uid(), QStringLiteral("apple-user-1"));

    // The same link again, now that nobody waits: dropped, and said so without the token.
    ASSERT_EQ(links.size(), 1);
    user.openLink(QUrl(links[0]));
    fdn::testing::detail::pumpUntil([&] { return taken.size() == 2; }, realTime);
    EXPECT_FALSE(taken[1]);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
    QString secondProcessOutput;
    for (const auto& process : launched) {
        fdn::testing::detail::pumpUntil([&] { return process->state() == QProcess::NotRunning; }, realTime);
        EXPECT_EQ(process->exitCode(), 0) << "the second process handed the link over";
        secondProcessOutput += QString::fromUtf8(process->readAll());
    }

    const QStringList reported = everythingReported({secondProcessOutput});
    EXPECT_TRUE(secondProcessOutput.contains(QStringLiteral("handed the arguments to the running instance")));
    EXPECT_FALSE(reported.filter(QStringLiteral("Sign-in link dropped: no browser sign-in is waiting")).isEmpty());
    EXPECT_FALSE(reported.filter(QStringLiteral("Web Apple custom token exchange succeeded")).isEmpty());
    QStringList secrets = web.issuedAuthorizationTokens() + web.issuedCustomTokens() + identity.issuedIdTokens()
        + identity.issuedRefreshTokens() + links;
    secrets << QUrlQuery(browser->opened.at(0)).queryItemValue(QStringLiteral("state"));
    expectNoneOf(secrets, reported);
}

TEST_F(SignInRoadTest, GoogleSignInThroughTheBrowserAndTheTokenEndpoint)
{
    google.setAccount(QStringLiteral("grace@example.com"), QStringLiteral("Grace Hopper"));
    QObject window;
    const AuthenticationResultData result = run(
        AuthenticationOperationStrategyType::signInOnly,
        AuthenticationType::external(ExternalAuthProviderType::google, &window));
    EXPECT_EQ(result.email, QStringLiteral("grace@example.com"));
    ASSERT_TRUE(authentication->currentUserInteractor()->currentUser());
    EXPECT_EQ(authentication->currentUserInteractor()->currentUser()->uid(), result.userId);
    EXPECT_TRUE(google.lastRefusal().isEmpty()) << google.lastRefusal().toStdString();

    const QStringList reported = everythingReported();
    EXPECT_FALSE(reported.filter(QStringLiteral("Google sign-in succeeded")).isEmpty());
    QStringList secrets = google.issuedIdTokens() + google.issuedAccessTokens() + google.issuedCodes()
        + identity.issuedIdTokens() + identity.issuedRefreshTokens();
    secrets << QUrlQuery(browser->opened.at(0)).queryItemValue(QStringLiteral("state"));
    const auto tokenRequest = google.requests().back();
    secrets << QUrlQuery(QString::fromLatin1(tokenRequest.body)).queryItemValue(QStringLiteral("code_verifier"));
    expectNoneOf(secrets, reported);
}

TEST_F(SignInRoadTest, EmailSignInBecomesASignUpOnlyForAnUnknownAddress)
{
    identity.addUser(QStringLiteral("ada@example.com"), QStringLiteral("pw-Correct-Horse-42"));
    const AuthenticationResultData created = run(
        AuthenticationOperationStrategyType::signInOrSignUp,
        AuthenticationType::signIn(QStringLiteral("new@example.com"), QStringLiteral("pw-New-Account-7")));
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.email, QStringLiteral("new@example.com"));

    const auto strategy = authentication->authenticationOperationStrategyFactory()->makeStrategy(
        AuthenticationOperationStrategyType::signInOrSignUp);
    const AuthenticationType wrongPassword = AuthenticationType::signIn(QStringLiteral("ada@example.com"),
                                                                        QStringLiteral("pw-wrong-guess"));
    auto failing = fdn::spawn([strategy, wrongPassword]() { return strategy->execute(wrongPassword); });
    try {
        fdn::testing::runTask(valueOf(failing), realTime);
        ADD_FAILURE() << "signed in with a wrong password";
    } catch (const FirebaseAuthServiceError& error) {
        EXPECT_EQ(error.errorCase(), FirebaseAuthServiceError::Case::wrongPassword);
    }
    int signUps = 0;
    for (const auto& request : identity.requests())
        signUps += request.path.endsWith(QStringLiteral("accounts:signUp")) ? 1 : 0;
    EXPECT_EQ(signUps, 1) << "only the unknown address was signed up";
}

} // namespace
} // namespace AuthenticationModule
