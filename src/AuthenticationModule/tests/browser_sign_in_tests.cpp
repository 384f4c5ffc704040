// Browser sign-in against the loopback stand-ins of the web sign-in page and the authentication
// API, with a stand-in browser that follows the page to our link.

#include "AuthenticationModule/authentication_deep_link.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "Platform/Browser/fake_web_browser.h"
#include "OnlineServiceStandIns/loopback_browser.h"
#include "OnlineServiceStandIns/silent_service.h"
#include "OnlineServiceStandIns/web_sign_in_service_fake.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using Case = AutoSignInTokenProviderError::Case;
using Answer = Platform::ServiceFakes::WebSignInServiceFake::RawAnswer;

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

QString stateOf(const QUrl& page)
{
    return QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

QString linkFor(const QString& token, const QString& state)
{
    return QStringLiteral("vorela://authentication?type=authentication&idToken=%1&userId=apple-user-1&state=%2")
        .arg(token, state);
}

class BrowserSignInTest : public fdn::testing::FakeClockTest
{
protected:
    // Network waits are real; the clock moves only when a test moves it.
    const fdn::testing::Guard realTime{std::chrono::seconds(10), false, &clock};
    void SetUp() override
    {
        opener->onOpen = [this](const QUrl& page) { user.visit(page); };
        user.openLink = [this](const QUrl& link) {
            linksTaken.push_back(handleAuthenticationDeepLink(link.toString(QUrl::FullyEncoded), *subject));
        };
        parameters.appleSignInURL = web.signInPageUrl().toString();
        parameters.authServiceURL = web.authServiceUrl();
        parameters.projectID = QStringLiteral("vorela-test");
        makeProvider();
    }

    void makeProvider()
    {
        provider = std::make_shared<AutoSignInTokenProviderIntegration>(parameters, subject, opener, telemetry, limits,
                                                                        clock);
    }

    fdn::TaskHandle<QString> start()
    {
        return fdn::spawn([p = provider]() { return p->fetchCustomToken(); });
    }

    QString run(fdn::TaskHandle<QString> handle) { return fdn::testing::runTask(valueOf(std::move(handle)), realTime); }

    // The case a run fails with; fails the test when it succeeds.
    Case failureOf(fdn::TaskHandle<QString> handle)
    {
        try {
            const QString token = run(std::move(handle));
            ADD_FAILURE() << "the run succeeded";
        } catch (const AutoSignInTokenProviderError& error) {
            return error.errorCase();
        }
        return Case::networkError;
    }

    std::vector<QString> messages() const { return telemetry->messages(); }

    Platform::ServiceFakes::WebSignInServiceFake web;
    Platform::ServiceFakes::LoopbackBrowser user;
    std::shared_ptr<Platform::FakeWebBrowser> opener = std::make_shared<Platform::FakeWebBrowser>();
    std::shared_ptr<AuthorisationTokenSubject> subject = std::make_shared<AuthorisationTokenSubject>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
    AuthenticationModuleParameters parameters;
    AutoSignInTokenProviderLimits limits;
    std::shared_ptr<AutoSignInTokenProviderIntegration> provider;
    std::vector<bool> linksTaken;
};

TEST_F(BrowserSignInTest, PageLinkAndExchangeGiveTheCustomToken)
{
    parameters.appleSignInURL = QStringLiteral("  ") + web.signInPageUrl().toString() + QStringLiteral("\n");
    parameters.authServiceURL = QStringLiteral("\t") + web.authServiceUrl() + QStringLiteral(" ");
    makeProvider();
    const QString customToken = run(start());
    ASSERT_EQ(web.issuedCustomTokens().size(), 1);
    EXPECT_EQ(customToken, web.issuedCustomTokens()[0]);
    EXPECT_EQ(linksTaken, std::vector<bool>{true});

    ASSERT_EQ(opener->opened.size(), 1u);
    const QUrl page = opener->opened[0];
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), web.signInPageUrl());
    EXPECT_EQ(stateOf(page).size(), 43);

    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& exchange = requests[1];
    EXPECT_EQ(exchange.method, QByteArray("POST"));
    EXPECT_EQ(exchange.path, QStringLiteral("/v1/custom-tokens"));
    EXPECT_EQ(exchange.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_TRUE(exchange.headers.value("authorization").startsWith("Bearer auth-"));
    EXPECT_EQ(QJsonDocument::fromJson(exchange.body).object(),
              (QJsonObject{{QStringLiteral("projectId"), QStringLiteral("vorela-test")}}));
    EXPECT_TRUE(web.lastRefusal().isEmpty()) << web.lastRefusal().toStdString();

    EXPECT_EQ(messages(),
              (std::vector<QString>{QStringLiteral("Web Apple sign-in started"),
                                    QStringLiteral("Web Apple sign-in awaiting authorization token"),
                                    QStringLiteral("Web Apple sign-in received authorization token"),
                                    QStringLiteral("Web Apple custom token exchange succeeded")}));
    for (const auto& crumb : telemetry->breadcrumbs())
        EXPECT_EQ(crumb.category, QStringLiteral("auth.provider.web_apple"));
    EXPECT_TRUE(telemetry->errors().empty());
}

// Which links a waiting browser sign-in takes: only its own, once.
TEST_F(BrowserSignInTest, OnlyTheLinkOfTheWaitingSignInIsTakenAndOnlyOnce)
{
    QUrl pageLink;
    user.openLink = [&pageLink](const QUrl& link) { pageLink = link; };
    EXPECT_FALSE(handleAuthenticationDeepLink(linkFor(QStringLiteral("auth-x"), QStringLiteral("s")), *subject))
        << "no browser sign-in is waiting";

    auto running = start();
    fdn::testing::detail::pumpUntil([&] { return !pageLink.isEmpty(); }, realTime);
    const QString state = stateOf(opener->opened.at(0));
    const QString token = QUrlQuery(pageLink).queryItemValue(QStringLiteral("idToken"), QUrl::FullyDecoded);
    ASSERT_FALSE(token.isEmpty());

    struct Refused
    {
        const char* name;
        QString link;
    };
    const std::vector<Refused> refused = {
        // A random state can itself start with "A": change its first character, whatever it is.
        {"another sign-in's state",
         linkFor(token,
                 (state.startsWith(QLatin1Char('A')) ? QStringLiteral("B") : QStringLiteral("A")) + state.mid(1))},
        {"no state", QStringLiteral("vorela://authentication?type=authentication&idToken=%1&userId=u").arg(token)},
        {"malformed link", QStringLiteral("vorela://auth entication?%%%type=authentication")},
        {"another type",
         QStringLiteral("vorela://x?type=Authentication&idToken=%1&userId=u&state=%2").arg(token, state)},
        {"token absent", QStringLiteral("vorela://x?type=authentication&userId=u&state=%1").arg(state)},
        {"token without value", QStringLiteral("vorela://x?type=authentication&idToken&userId=u&state=%1").arg(state)},
        {"empty token", linkFor(QString(), state)},
        {"user id absent", QStringLiteral("vorela://x?type=authentication&idToken=%1&state=%2").arg(token, state)},
    };
    for (const Refused& link : refused) {
        SCOPED_TRACE(link.name);
        EXPECT_FALSE(handleAuthenticationDeepLink(link.link, *subject));
    }
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(running.isFinished()) << "refused links leave the sign-in waiting";

    EXPECT_TRUE(handleAuthenticationDeepLink(pageLink.toString(QUrl::FullyEncoded), *subject));
    EXPECT_FALSE(handleAuthenticationDeepLink(pageLink.toString(QUrl::FullyEncoded), *subject)) << "second use";
    const QString customToken = run(running);
    EXPECT_EQ(customToken, web.issuedCustomTokens().value(0));
    EXPECT_FALSE(handleAuthenticationDeepLink(pageLink.toString(QUrl::FullyEncoded), *subject)) << "after the sign-in";
    EXPECT_EQ(web.issuedCustomTokens().size(), 1);
}

TEST_F(BrowserSignInTest, LinkParametersAreReadAsTheDeepLinkChainReadsThem)
{
    const auto action = AuthenticationDeepLinkAction::fromUrl(QUrl(
        QStringLiteral("https://any.host/any/path?idToken=A&type=authentication&userId=U&idToken=B%2BC%20D&state=S")));
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->token, QStringLiteral("B+C D"));
    EXPECT_EQ(action->userId, QStringLiteral("U"));
    EXPECT_EQ(action->state, QStringLiteral("S"));
}

TEST_F(BrowserSignInTest, NewRunEndsTheWaitingOneAndOpensThePageAgain)
{
    opener->onOpen = nullptr;
    auto first = start();
    fdn::testing::runUntilIdle(clock);
    opener->onOpen = [this](const QUrl& page) { user.visit(page); };
    auto second = start();
    EXPECT_EQ(failureOf(first), Case::cancelled);
    const QString customToken = run(second);
    EXPECT_EQ(customToken, web.issuedCustomTokens().value(0));
    EXPECT_EQ(opener->opened.size(), 2u);
    EXPECT_NE(stateOf(opener->opened[0]), stateOf(opener->opened[1]));
    const std::vector<QString> recorded = messages();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), QStringLiteral("Web Apple sign-in cancelled (task)")), 1);
    EXPECT_TRUE(telemetry->errors().empty());
}

TEST_F(BrowserSignInTest, LinkArrivingWhileThePageOpensIsUsed)
{
    web.answerNextExchange({200, "application/json", R"({"token":"custom-early"})"});
    opener->onOpen = [this](const QUrl& page) {
        EXPECT_TRUE(subject->send(AutoSignInTokenSignal::token(QStringLiteral("auth-early"), stateOf(page))));
    };
    EXPECT_EQ(run(start()), QStringLiteral("custom-early"));
}

TEST_F(BrowserSignInTest, CancelledSignalEndsTheRunQuietly)
{
    opener->onOpen = [this](const QUrl&) { subject->send(AutoSignInTokenSignal::cancelled()); };
    EXPECT_EQ(failureOf(start()), Case::cancelled);
    EXPECT_EQ(messages().back(), QStringLiteral("Web Apple sign-in awaiting authorization token"));
    EXPECT_TRUE(telemetry->errors().empty());
}

TEST_F(BrowserSignInTest, NoLinkWithinTwoMinutesEndsWithTimeOut)
{
    opener->onOpen = nullptr;
    auto running = start();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(119));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(running.isFinished());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(failureOf(running), Case::timeout);
    ASSERT_EQ(telemetry->errors().size(), 1u);
    const auto error = telemetry->errors()[0];
    EXPECT_EQ(error.tags,
              (AuthTelemetryData{{QStringLiteral("auth_provider"), QStringLiteral("web_apple")},
                                 {QStringLiteral("auth_stage"), QStringLiteral("web_apple_sign_in")},
                                 {QStringLiteral("auth_error_code"), QStringLiteral("timeout")},
                                 {QStringLiteral("auth_error_type"), QStringLiteral("AutoSignInTokenProviderError")},
                                 {QStringLiteral("is_cancellation"), QStringLiteral("false")}}));
    EXPECT_TRUE(error.extras.isEmpty());
    EXPECT_FALSE(handleAuthenticationDeepLink(linkFor(QStringLiteral("late"), stateOf(opener->opened[0])), *subject));
}

TEST_F(BrowserSignInTest, TimeAsleepCountsTowardsTheTimeOut)
{
    opener->onOpen = nullptr;
    auto running = start();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(30));
    clock.simulateSystemSleep(std::chrono::seconds(90));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(failureOf(running), Case::timeout);
}

TEST_F(BrowserSignInTest, PageThatCannotBeOpened)
{
    struct Setup
    {
        const char* name;
        QString pageUrl;
        bool browserOpens;
        Case expected;
    };
    const std::vector<Setup> setups = {
        {"white space only", QStringLiteral(" \n\t "), true, Case::invalidURL},
        {"not an address", QStringLiteral("http://exa mple.com/authenticate"), true, Case::invalidURL},
        {"plain http to another host", QStringLiteral("http://sign-in.example.com/authenticate"), true,
         Case::invalidURL},
        {"the browser refuses", web.signInPageUrl().toString(), false, Case::idTokenRetrievingFailed},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        telemetry->clear();
        opener->opened.clear();
        opener->answer = setup.browserOpens;
        parameters.appleSignInURL = setup.pageUrl;
        makeProvider();
        EXPECT_EQ(failureOf(start()), setup.expected);
        EXPECT_EQ(opener->opened.size(), setup.browserOpens ? 0u : 1u);
        ASSERT_EQ(telemetry->errors().size(), 1u);
        EXPECT_EQ(telemetry->errors()[0].tags.value(QStringLiteral("auth_stage")), QStringLiteral("web_apple_sign_in"));
    }
}

TEST_F(BrowserSignInTest, ExchangeAnswersAndFailures)
{
    struct Exchange
    {
        const char* name;
        Answer answer;
        std::optional<Case> failure; // nullopt: succeeds with "custom-1"
        QString statusCrumb; // the "http_status_code" breadcrumb, if any
    };
    const std::vector<Exchange> exchanges = {
        {"201 with a token", {201, "application/json", R"({"token":"custom-1","expiresIn":3600})"}, std::nullopt, {}},
        {"401", {401, "application/json", R"({"error":"unauthorized"})"}, Case::invalidResponse, QStringLiteral("401")},
        {"server error page",
         {502, "text/html", "<html>Bad Gateway</html>"},
         Case::invalidResponse,
         QStringLiteral("502")},
        {"200 without token", {200, "application/json", R"({"customToken":"x"})"}, Case::networkError, {}},
        {"truncated JSON", {200, "application/json", R"({"token":"cust)"}, Case::networkError, {}},
        {"HTML page with 200", {200, "text/html", "<html><body>Sign in</body></html>"}, Case::networkError, {}},
        {"token of the wrong type", {200, "application/json", R"({"token":42})"}, Case::networkError, {}},
        {"empty token", {200, "application/json", R"({"token":""})"}, Case::networkError, {}},
        {"error body with 200", {200, "application/json", R"({"error":"invalid project"})"}, Case::networkError, {}},
        {"oversized answer",
         {200, "application/json", "{\"token\":\"" + QByteArray(70000, 'x') + "\"}"},
         Case::networkError,
         {}},
    };
    for (const Exchange& exchange : exchanges) {
        SCOPED_TRACE(exchange.name);
        telemetry->clear();
        web.answerNextExchange(exchange.answer);
        auto running = start();
        if (!exchange.failure) {
            EXPECT_EQ(run(running), QStringLiteral("custom-1"));
            EXPECT_TRUE(telemetry->errors().empty());
            continue;
        }
        EXPECT_EQ(failureOf(running), *exchange.failure);
        ASSERT_EQ(telemetry->errors().size(), 1u);
        EXPECT_EQ(telemetry->errors()[0].tags.value(QStringLiteral("auth_stage")),
                  QStringLiteral("custom_token_exchange"));
        QString status;
        for (const auto& crumb : telemetry->breadcrumbs())
            if (crumb.message == QLatin1String("Web Apple custom token endpoint returned non-2xx"))
                status = crumb.data.value(QStringLiteral("http_status_code"));
        EXPECT_EQ(status, exchange.statusCrumb);
    }
}

TEST_F(BrowserSignInTest, ExchangeAddressThatCannotBeUsed)
{
    for (const char* address : {"", "   ", "http://auth.example.com", "ftp://127.0.0.1"}) {
        SCOPED_TRACE(address);
        telemetry->clear();
        parameters.authServiceURL = QString::fromLatin1(address);
        makeProvider();
        EXPECT_EQ(failureOf(start()), Case::invalidURL);
        ASSERT_EQ(telemetry->errors().size(), 1u);
        EXPECT_EQ(telemetry->errors()[0].tags.value(QStringLiteral("auth_stage")),
                  QStringLiteral("custom_token_exchange"));
    }
}

TEST_F(BrowserSignInTest, SilentExchangeEndsWithinItsBound)
{
    Platform::ServiceFakes::SilentService silent;
    QString base = silent.baseUrl().toString();
    base.chop(1);
    parameters.authServiceURL = base;
    limits.requestTimeout = std::chrono::milliseconds(200);
    makeProvider();
    EXPECT_EQ(failureOf(start()), Case::networkError);
}

TEST_F(BrowserSignInTest, CancelWhileWaitingOrExchangingAndWhileIdle)
{
    fdn::testing::runTask(provider->cancel(), realTime); // idle: nothing happens
    EXPECT_TRUE(messages().empty());

    opener->onOpen = nullptr;
    auto waiting = start();
    fdn::testing::runUntilIdle(clock);
    fdn::testing::runTask(provider->cancel(), realTime);
    EXPECT_EQ(failureOf(waiting), Case::cancelled);
    EXPECT_EQ(messages().back(), QStringLiteral("Web Apple sign-in cancelled (task)"));
    EXPECT_TRUE(telemetry->errors().empty());

    Platform::ServiceFakes::SilentService silent;
    QString base = silent.baseUrl().toString();
    base.chop(1);
    parameters.authServiceURL = base;
    makeProvider();
    opener->onOpen = [this](const QUrl& page) { user.visit(page); };
    auto exchanging = start();
    fdn::testing::detail::pumpUntil([&] { return silent.connectionCount() > 0; }, realTime);
    fdn::testing::runTask(provider->cancel(), realTime);
    EXPECT_EQ(failureOf(exchanging), Case::cancelled);
    ASSERT_EQ(telemetry->errors().size(), 1u);
    EXPECT_EQ(telemetry->errors()[0].tags.value(QStringLiteral("auth_stage")), QStringLiteral("custom_token_exchange"));
    EXPECT_EQ(telemetry->errors()[0].tags.value(QStringLiteral("is_cancellation")), QStringLiteral("true"));
}

TEST_F(BrowserSignInTest, SignalsAreEqualByCaseTokenAndState)
{
    EXPECT_EQ(AutoSignInTokenSignal::cancelled(), AutoSignInTokenSignal::cancelled());
    EXPECT_EQ(AutoSignInTokenSignal::token(QStringLiteral("t"), QStringLiteral("s")),
              AutoSignInTokenSignal::token(QStringLiteral("t"), QStringLiteral("s")));
    EXPECT_FALSE(AutoSignInTokenSignal::token(QStringLiteral("t"), QStringLiteral("s"))
                 == AutoSignInTokenSignal::cancelled());
    EXPECT_FALSE(AutoSignInTokenSignal::token(QStringLiteral("t"), QStringLiteral("s"))
                 == AutoSignInTokenSignal::token(QStringLiteral("u"), QStringLiteral("s")));
}

} // namespace
} // namespace AuthenticationModule
