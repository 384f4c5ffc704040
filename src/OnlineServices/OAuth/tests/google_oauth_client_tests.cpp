#include "OnlineServices/OAuth/google_oauth_client.h"

#include "Platform/Browser/fake_web_browser.h"
#include "OnlineServiceStandIns/google_oauth_service_fake.h"
#include "OnlineServiceStandIns/loopback_browser.h"
#include "OnlineServiceStandIns/silent_service.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using Platform::GoogleOAuthClient;
using Platform::GoogleSignInError;
using Platform::GoogleSignInResult;
namespace Code = Platform::GoogleSignInErrorCode;
using Answer = Platform::ServiceFakes::GoogleOAuthServiceFake::RawAnswer;

namespace {

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    co_return co_await handle.value();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

class GoogleOAuthClientTest : public fdn::testing::FakeClockTest
{
protected:
    // Network waits are real; the clock only moves when a test moves it.
    const fdn::testing::Guard realTime{std::chrono::seconds(10), false, &clock};
    void SetUp() override
    {
        browser->onOpen = [this](const QUrl& url) { user.visit(url); };
        makeClient();
    }

    void makeClient()
    {
        client = std::make_unique<GoogleOAuthClient>(settings, browser, clock);
        client->setConfiguration({google.clientId()});
    }

    GoogleSignInResult signIn() { return fdn::testing::runTask(client->signIn(), realTime); }

    // The code of the failure a sign-in ends with; 0 when it succeeded.
    int failureOf(fdn::TaskHandle<GoogleSignInResult> signIn, QString* reason = nullptr)
    {
        try {
            fdn::testing::runTask(valueOf(std::move(signIn)), realTime);
        } catch (const GoogleSignInError& error) {
            if (reason)
                *reason = error.reason();
            EXPECT_EQ(GoogleSignInError::domain, QStringLiteral("com.vorela.GoogleSignIn"));
            return error.code();
        }
        return 0;
    }
    int failureOfSignIn(QString* reason = nullptr) { return failureOf(startSignIn(), reason); }

    fdn::TaskHandle<GoogleSignInResult> startSignIn()
    {
        return fdn::spawn([this]() { return client->signIn(); });
    }

    // The loopback port the authorization request named.
    quint16 redirectPort() const
    {
        const QUrl request = browser->opened.at(0);
        return static_cast<quint16>(
            QUrl(QUrlQuery(request).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
    }

    Platform::ServiceFakes::GoogleOAuthServiceFake google;
    Platform::ServiceFakes::LoopbackBrowser user;
    std::shared_ptr<Platform::FakeWebBrowser> browser = std::make_shared<Platform::FakeWebBrowser>();
    Platform::GoogleOAuthSettings settings = [this] {
        Platform::GoogleOAuthSettings s;
        s.authorizationEndpoint = google.authorizationEndpoint();
        s.tokenEndpoint = google.tokenEndpoint();
        return s;
    }();
    std::unique_ptr<GoogleOAuthClient> client;
};

TEST_F(GoogleOAuthClientTest, SignInReturnsTheAccountsTokensAndProfile)
{
    const GoogleSignInResult result = signIn();
    ASSERT_TRUE(result.idToken.has_value());
    EXPECT_EQ(*result.idToken, google.issuedIdTokens().value(0));
    EXPECT_EQ(result.accessToken, google.issuedAccessTokens().value(0));
    ASSERT_TRUE(result.profile.has_value());
    EXPECT_EQ(result.profile->name, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(result.profile->imageUrl(120), QUrl(QStringLiteral("https://lh3.googleusercontent.com/a/ada=s120-c")));
    EXPECT_TRUE(google.lastRefusal().isEmpty()) << google.lastRefusal().toStdString();

    ASSERT_EQ(browser->opened.size(), 1u);
    const QUrlQuery authorization(browser->opened[0]);
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("state")).size(), 43);
    EXPECT_EQ(authorization.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("openid email profile"));
    const QUrl redirect(authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(accepts(redirectPort())) << "the loopback redirect closed after its one answer";

    // The token request proves the verifier (the stand-in checks it against the challenge).
    const auto requests = google.requests();
    ASSERT_EQ(requests.size(), 2u);
    const QUrlQuery form(QString::fromLatin1(requests[1].body));
    EXPECT_EQ(requests[1].path, QStringLiteral("/token"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code_verifier")).size(), 43);
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("client_secret")));
}

TEST_F(GoogleOAuthClientTest, ProfileFollowsWhatTheAccountShares)
{
    google.setAccount(QStringLiteral("bob@example.com"), QStringLiteral("Bob"), QString());
    GoogleSignInResult result = signIn();
    ASSERT_TRUE(result.profile.has_value());
    EXPECT_EQ(result.profile->name, QStringLiteral("Bob"));
    EXPECT_EQ(result.profile->imageUrl(120), std::nullopt);

    google.setAccount(QStringLiteral("carol@example.com"), QString(), QString());
    result = signIn();
    EXPECT_TRUE(result.idToken.has_value());
    EXPECT_FALSE(result.profile.has_value());
}

TEST_F(GoogleOAuthClientTest, ClientSecretIsSentWhenConfigured)
{
    Platform::ServiceFakes::GoogleOAuthServiceFake withSecret(QStringLiteral("desktop-client"),
                                                              QStringLiteral("not-so-secret"));
    settings.authorizationEndpoint = withSecret.authorizationEndpoint();
    settings.tokenEndpoint = withSecret.tokenEndpoint();
    settings.clientSecret = QStringLiteral("not-so-secret");
    makeClient();
    client->setConfiguration({QStringLiteral("desktop-client")});
    EXPECT_TRUE(signIn().idToken.has_value());
    EXPECT_TRUE(withSecret.lastRefusal().isEmpty()) << withSecret.lastRefusal().toStdString();
}

TEST_F(GoogleOAuthClientTest, BrowserAnswersThatEndTheSignIn)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        int code;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"the user declines", [this] { google.setUserDeclines(true); }, Code::cancelled,
         QStringLiteral("access_denied")},
        {"the answer carries another state", [this] { google.setReturnedState(QStringLiteral("forged")); },
         Code::stateMismatch, QStringLiteral("STATE_MISMATCH")},
        {"the answer carries no state", [this] { google.setReturnedState(QString()); }, Code::stateMismatch,
         QStringLiteral("STATE_MISMATCH")},
        {"the desktop opens no browser", [this] { browser->answer = false; }, Code::browserUnavailable,
         QStringLiteral("BROWSER_UNAVAILABLE")},
        {"no client id", [this] { client->setConfiguration({}); }, Code::notConfigured,
         QStringLiteral("NOT_CONFIGURED")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        google.setUserDeclines(false);
        google.setReturnedState(std::nullopt);
        browser->answer = true;
        client->setConfiguration({google.clientId()});
        c.arrange();
        QString reason;
        EXPECT_EQ(failureOfSignIn(&reason), c.code);
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_TRUE(google.issuedIdTokens().isEmpty());
}

TEST_F(GoogleOAuthClientTest, EndpointsMustBeHttpsOrThisMachine)
{
    for (const char* address : {"http://accounts.example.com/token", "ftp://127.0.0.1/token", "not a url"}) {
        SCOPED_TRACE(address);
        settings.tokenEndpoint = QUrl(QString::fromLatin1(address));
        makeClient();
        EXPECT_EQ(failureOfSignIn(), Code::notConfigured);
    }
    EXPECT_TRUE(browser->opened.empty());
}

TEST_F(GoogleOAuthClientTest, NoBrowserAnswerInTimeEndsTheSignInAndClosesTheRedirect)
{
    browser->onOpen = nullptr; // the user walks away
    auto pending = startSignIn();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_TRUE(accepts(redirectPort()));
    clock.advance(std::chrono::seconds(59));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(pending.isFinished());
    clock.advance(std::chrono::seconds(1));
    QString reason;
    EXPECT_EQ(failureOf(pending, &reason), Code::timedOut);
    EXPECT_EQ(reason, QStringLiteral("TIMED_OUT"));
    EXPECT_FALSE(accepts(redirectPort()));
}

TEST_F(GoogleOAuthClientTest, DisconnectEndsAPendingSignIn)
{
    browser->onOpen = nullptr;
    auto pending = startSignIn();
    fdn::testing::runUntilIdle(clock);
    client->disconnect();
    EXPECT_EQ(failureOf(pending), Code::disconnected);
    EXPECT_FALSE(accepts(redirectPort()));
}

TEST_F(GoogleOAuthClientTest, DisconnectEndsASignInWaitingForTheTokenEndpoint)
{
    Platform::ServiceFakes::SilentService silent;
    settings.tokenEndpoint = silent.baseUrl().resolved(QUrl(QStringLiteral("token")));
    makeClient();
    auto pending = startSignIn();
    fdn::testing::detail::pumpUntil([&] { return silent.connectionCount() > 0; }, realTime);
    client->disconnect();
    EXPECT_EQ(failureOf(pending), Code::disconnected);
}

TEST_F(GoogleOAuthClientTest, TokenEndpointFailuresAndMalformedAnswers)
{
    struct Case
    {
        const char* name;
        Answer answer;
        int code;
        QString reason;
    };
    const QByteArray fine = R"({"access_token":"ya29.x","id_token":"a.b.c","token_type":"Bearer"})";
    const std::vector<Case> cases = {
        {"refused code",
         {400, "application/json", R"({"error":"invalid_grant","error_description":"Bad Request"})"},
         Code::tokenRequestFailed,
         QStringLiteral("invalid_grant")},
        {"server error page",
         {500, "text/html", "<html><body>Server Error</body></html>"},
         Code::tokenRequestFailed,
         QStringLiteral("HTTP_500")},
        {"error name with odd characters",
         {401, "application/json", R"({"error":"bad client <script>"})"},
         Code::tokenRequestFailed,
         QStringLiteral("badclientscript")},
        {"truncated JSON",
         {200, "application/json", fine.left(30)},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"HTML page with 200",
         {200, "text/html", "<html>Sign in</html>"},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"JSON that is no object",
         {200, "application/json", "[1,2]"},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"error body with 200",
         {200, "application/json", R"({"error":"invalid_grant"})"},
         Code::tokenRequestFailed,
         QStringLiteral("invalid_grant")},
        {"access token of the wrong type",
         {200, "application/json", R"({"access_token":42,"id_token":"a.b.c"})"},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"no access token",
         {200, "application/json", R"({"id_token":"a.b.c"})"},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"ID token of the wrong type",
         {200, "application/json", R"({"access_token":"ya29.x","id_token":{"t":1}})"},
         Code::unknown,
         QStringLiteral("MALFORMED_RESPONSE")},
        {"oversized answer",
         {200, "application/json", "{\"access_token\":\"" + QByteArray(70000, 'x') + "\"}"},
         Code::unknown,
         QStringLiteral("RESPONSE_TOO_LARGE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        google.answerNextTokenRequest(c.answer);
        QString reason;
        EXPECT_EQ(failureOfSignIn(&reason), c.code);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(GoogleOAuthClientTest, AnswerWithoutIdTokenIsNoFailureOfTheClient)
{
    google.answerNextTokenRequest({200, "application/json", R"({"access_token":"ya29.x","token_type":"Bearer"})"});
    const GoogleSignInResult result = signIn();
    EXPECT_FALSE(result.idToken.has_value());
    EXPECT_EQ(result.accessToken, QStringLiteral("ya29.x"));
}

TEST_F(GoogleOAuthClientTest, TokenEndpointThatCannotBeReachedInTime)
{
    Platform::ServiceFakes::SilentService silent;
    settings.tokenEndpoint = silent.baseUrl().resolved(QUrl(QStringLiteral("token")));
    settings.requestTimeout = std::chrono::milliseconds(200);
    makeClient();
    QString reason;
    EXPECT_EQ(failureOfSignIn(&reason), Code::network);
    EXPECT_EQ(reason, QStringLiteral("TIMED_OUT"));

    settings.tokenEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/token"));
    makeClient();
    EXPECT_EQ(failureOfSignIn(&reason), Code::network);
    EXPECT_EQ(reason, QStringLiteral("NETWORK_ERROR"));
}

} // namespace
