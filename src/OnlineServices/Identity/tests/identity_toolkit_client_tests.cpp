// The REST client against the loopback stand-in: what goes on the wire, and every kind of
// failure mapped to its code, malformed answers included.

#include "OnlineServices/Identity/identity_toolkit_client.h"

#include "OnlineServiceStandIns/identity_service_fake.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using fdn::testing::runTask;
using ServiceFakes::IdentityServiceFake;
using RawAnswer = IdentityServiceFake::RawAnswer;

const QString kApiKey = QStringLiteral("test-api-key-5f2c");

IdentityOptions optionsFor(const QUrl& base)
{
    return IdentityOptions{base, base, kApiKey, QStringLiteral("vorela-test")};
}

class IdentityToolkitClientTest : public ::testing::Test
{
protected:
    IdentityServiceFake service{QStringLiteral("vorela-test"), kApiKey};
    IdentityToolkitClient client{optionsFor(service.baseUrl())};
};

TEST_F(IdentityToolkitClientTest, PasswordSignInSendsTheKeyInTheQueryAndTheSecretsInTheBody)
{
    const QString uid = service.addUser(QStringLiteral("ada@example.com"), QStringLiteral("s3cret-pw"));
    const IdentitySignInAnswer answer = runTask(
        client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("s3cret-pw")));
    EXPECT_EQ(answer.localId, uid);
    EXPECT_EQ(answer.tokens.expiresInSeconds, 3600);
    EXPECT_EQ(answer.tokens.idToken, service.issuedIdTokens().last());
    EXPECT_EQ(answer.tokens.refreshToken, service.issuedRefreshTokens().last());
    EXPECT_EQ(answer.isNewUser, false);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/accounts:signInWithPassword"));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("key")), kApiKey);
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret-pw"));
    EXPECT_TRUE(body.value(QStringLiteral("returnSecureToken")).toBool());
}

TEST_F(IdentityToolkitClientTest, EveryMethodReachesItsEndpoint)
{
    service.addUser(QStringLiteral("ada@example.com"), QStringLiteral("s3cret-pw"), QStringLiteral("Ada"));
    const IdentitySignInAnswer signedUp = runTask(
        client.signUp(QStringLiteral("new@example.com"), QStringLiteral("another-pw")));
    EXPECT_EQ(signedUp.isNewUser, true);

    const IdentitySignInAnswer custom = runTask(
        client.signInWithCustomToken(service.createCustomToken(QStringLiteral("web-7"))));
    EXPECT_TRUE(custom.localId.isEmpty()); // the method does not say who: lookup does
    EXPECT_EQ(custom.isNewUser, true);
    EXPECT_EQ(runTask(client.lookup(custom.tokens.idToken)).uid, QStringLiteral("web-7"));

    const QString providerToken = service.createProviderToken(QStringLiteral("google.com"),
                                                              QStringLiteral("ada@example.com"));
    const IdentitySignInAnswer google = runTask(client.signInWithIdp(
        IdentityCredential{QStringLiteral("google.com"), providerToken, QStringLiteral("access"), QString()}));
    const IdentityProfile profile = runTask(client.lookup(google.tokens.idToken));
    EXPECT_EQ(profile.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(profile.displayName, QStringLiteral("Ada"));
    EXPECT_FALSE(profile.isAnonymous);

    runTask(client.sendPasswordResetEmail(QStringLiteral("ada@example.com")));
    EXPECT_EQ(service.passwordResetsSentTo(), QStringList{QStringLiteral("ada@example.com")});

    const IdentityRefreshAnswer refreshed = runTask(client.refresh(google.tokens.refreshToken));
    EXPECT_EQ(refreshed.userId, google.localId);
    EXPECT_EQ(refreshed.tokens.idToken, service.issuedIdTokens().last());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 7u);
    const ServiceFakes::RecordedRequest& refresh = requests.back();
    EXPECT_EQ(refresh.path, QStringLiteral("/v1/token"));
    EXPECT_EQ(refresh.query.queryItemValue(QStringLiteral("key")), kApiKey);
    EXPECT_EQ(refresh.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromLatin1(refresh.body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded), google.tokens.refreshToken);
}

TEST(IdentityToolkitClientKeyTest, SendsNoKeyWhenNoneIsConfigured)
{
    IdentityServiceFake service;
    IdentityToolkitClient client(IdentityOptions{service.baseUrl(), service.baseUrl(), QString(), QStringLiteral("p")});
    service.addUser(QStringLiteral("ada@example.com"), QStringLiteral("s3cret-pw"));
    runTask(client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("s3cret-pw")));
    EXPECT_FALSE(service.requests().at(0).query.hasQueryItem(QStringLiteral("key")));
}

struct FailureCase
{
    const char* name;
    RawAnswer answer;
    int code;
    QString errorName;
};

RawAnswer serviceError(const char* message, int status = 400)
{
    const QJsonObject body{
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), QLatin1String(message)}}}};
    return RawAnswer{status, "application/json", QJsonDocument(body).toJson()};
}

RawAnswer ok(const QByteArray& body, const QByteArray& type = "application/json")
{
    return RawAnswer{200, type, body};
}

const QByteArray kGoodSignIn =
    R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"3600","localId":"u1","isNewUser":false})";

TEST_F(IdentityToolkitClientTest, MapsEveryFailureOfAPasswordSignIn)
{
    using namespace IdentityErrorCode;
    const std::vector<FailureCase> cases{
        {"no such user", serviceError("EMAIL_NOT_FOUND"), userNotFound, QStringLiteral("EMAIL_NOT_FOUND")},
        {"wrong password", serviceError("INVALID_PASSWORD"), wrongPassword, QStringLiteral("INVALID_PASSWORD")},
        {"protected accounts", serviceError("INVALID_LOGIN_CREDENTIALS"), invalidCredential,
         QStringLiteral("INVALID_LOGIN_CREDENTIALS")},
        {"disabled", serviceError("USER_DISABLED"), userDisabled, QStringLiteral("USER_DISABLED")},
        {"throttled",
         serviceError("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled"),
         tooManyRequests, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")},
        // Free text after the name can quote the user's input: it is dropped.
        {"message quoting the address", serviceError("EMAIL_NOT_FOUND : no account for ada@example.com"), userNotFound,
         QStringLiteral("EMAIL_NOT_FOUND")},
        {"weak password", serviceError("WEAK_PASSWORD : Password should be at least 6 characters"), weakPassword,
         QStringLiteral("WEAK_PASSWORD")},
        {"taken", serviceError("EMAIL_EXISTS"), emailAlreadyInUse, QStringLiteral("EMAIL_EXISTS")},
        {"expired", serviceError("TOKEN_EXPIRED"), userTokenExpired, QStringLiteral("TOKEN_EXPIRED")},
        {"revoked", serviceError("INVALID_REFRESH_TOKEN"), invalidUserToken, QStringLiteral("INVALID_REFRESH_TOKEN")},
        {"quota", serviceError("QUOTA_EXCEEDED"), quotaExceeded, QStringLiteral("QUOTA_EXCEEDED")},
        {"a name the client does not know", serviceError("BRAND_NEW_REASON"), internalError,
         QStringLiteral("BRAND_NEW_REASON")},
        {"bad key",
         RawAnswer{
             400, "application/json",
             R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}})"},
         invalidAPIKey, QStringLiteral("API_KEY_INVALID")},
        {"error in a 200", ok(R"({"error":{"message":"EMAIL_NOT_FOUND"}})"), userNotFound,
         QStringLiteral("EMAIL_NOT_FOUND")},
        {"server error page", RawAnswer{503, "text/html", "<html><body>Service Unavailable</body></html>"},
         internalError, IdentityErrorName::serverError},
        {"server error without a name", serviceError("Internal error encountered.", 500), internalError,
         IdentityErrorName::serverError},
        {"bare 429", RawAnswer{429, "text/plain", ""}, tooManyRequests, IdentityErrorName::tooManyRequests},
        {"404 page", RawAnswer{404, "text/html", "<html>Not Found</html>"}, internalError,
         IdentityErrorName::malformedResponse},
        {"truncated JSON", ok(R"({"idToken":"a.b.c","refreshTo)"), internalError, IdentityErrorName::malformedResponse},
        {"HTML with 200", ok("<html><body>Sign in</body></html>", "text/html"), internalError,
         IdentityErrorName::malformedResponse},
        {"empty body", ok(""), internalError, IdentityErrorName::malformedResponse},
        {"an array", ok("[1,2,3]"), internalError, IdentityErrorName::malformedResponse},
        {"token of the wrong type", ok(R"({"idToken":12,"refreshToken":"r","expiresIn":"3600","localId":"u1"})"),
         internalError, IdentityErrorName::malformedResponse},
        {"empty token", ok(R"({"idToken":"","refreshToken":"r","expiresIn":"3600","localId":"u1"})"), internalError,
         IdentityErrorName::malformedResponse},
        {"no refresh token", ok(R"({"idToken":"a.b.c","expiresIn":"3600","localId":"u1"})"), internalError,
         IdentityErrorName::malformedResponse},
        {"lifetime not a number", ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"soon","localId":"u1"})"),
         internalError, IdentityErrorName::malformedResponse},
        {"negative lifetime", ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"-5","localId":"u1"})"),
         internalError, IdentityErrorName::malformedResponse},
        {"no user id", ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"3600"})"), internalError,
         IdentityErrorName::malformedResponse},
        {"lifetime beyond any integer",
         ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":1e300,"localId":"u1"})"), internalError,
         IdentityErrorName::malformedResponse},
        {"new-user flag of the wrong type",
         ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"3600","localId":"u1","isNewUser":"yes"})"),
         internalError, IdentityErrorName::malformedResponse},
        {"larger than any answer", ok(QByteArray(300 * 1024, ' ') + kGoodSignIn), internalError,
         IdentityErrorName::responseTooLarge},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        service.answerNext(c.answer);
        try {
            runTask(client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
            ADD_FAILURE() << "signed in";
        } catch (const IdentityError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.name(), c.errorName);
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(kApiKey));
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("example.com")));
        }
    }
    // A well-formed answer with a number for the lifetime is taken.
    service.answerNext(ok(R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":3600,"localId":"u1"})"));
    EXPECT_EQ(runTask(client.signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("pw")))
                  .tokens.expiresInSeconds,
              3600);
}

TEST_F(IdentityToolkitClientTest, MalformedRefreshAndLookupAnswersAreErrors)
{
    const std::vector<std::pair<const char*, QByteArray>> refreshes{
        {"no user id", R"({"id_token":"a.b.c","refresh_token":"r","expires_in":"3600"})"},
        {"no ID token", R"({"refresh_token":"r","expires_in":"3600","user_id":"u1"})"},
        {"truncated", R"({"id_token":"a.b.c","refresh_)"},
    };
    for (const auto& [name, body] : refreshes) {
        SCOPED_TRACE(name);
        service.answerNext(ok(body));
        EXPECT_THROW(runTask(client.refresh(QStringLiteral("r"))), IdentityError);
    }
    const std::vector<std::pair<const char*, QByteArray>> lookups{
        {"no users", R"({"users":[]})"},
        {"users not a list", R"({"users":{"localId":"u1"}})"},
        {"no user id", R"({"users":[{"email":"a@example.com"}]})"},
        {"address of the wrong type", R"({"users":[{"localId":"u1","email":7}]})"},
    };
    for (const auto& [name, body] : lookups) {
        SCOPED_TRACE(name);
        service.answerNext(ok(body));
        try {
            runTask(client.lookup(QStringLiteral("a.b.c")));
            ADD_FAILURE() << "looked up";
        } catch (const IdentityError& error) {
            EXPECT_EQ(error.name(), IdentityErrorName::malformedResponse);
        }
    }
}

TEST(IdentityToolkitClientNetworkTest, UnreachableAndSilentServicesAreNetworkErrors)
{
    // Refused: a port that was just free.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    probe.close();
    IdentityToolkitClient unreachable(optionsFor(refused));
    try {
        runTask(unreachable.refresh(QStringLiteral("r")));
        ADD_FAILURE() << "answered";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::networkError);
        EXPECT_EQ(error.name(), IdentityErrorName::networkError);
        // The transport's own message names the URL, and with it the key.
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(kApiKey));
    }

    // Accepts the connection and never answers: the request's bound ends the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    IdentityClientLimits limits;
    limits.requestTimeout = std::chrono::milliseconds(150);
    IdentityToolkitClient waiting(optionsFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))),
                                  limits);
    try {
        runTask(waiting.refresh(QStringLiteral("r")));
        ADD_FAILURE() << "answered";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::networkError);
        EXPECT_EQ(error.name(), IdentityErrorName::timedOut);
    }
}

TEST_F(IdentityToolkitClientTest, AStoppedRequestIsCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(runTask(client.refresh(QStringLiteral("r"), stop.get_token())), fdn::CancellationError);
}

TEST(IdentityOptionsTest, TheKeyGoesOnlyToHttpsOrTheLoopbackHost)
{
    const auto usable = [](const char* url) {
        return !IdentityOptions{QUrl(QLatin1String(url)), QUrl(QLatin1String(url)), kApiKey, QStringLiteral("p")}
                    .problem();
    };
    EXPECT_TRUE(usable("https://identitytoolkit.example.net/"));
    EXPECT_TRUE(usable("http://127.0.0.1:8084/"));
    EXPECT_TRUE(usable("http://localhost:8084/"));
    EXPECT_TRUE(usable("http://[::1]:8084/"));
    EXPECT_FALSE(usable("http://identitytoolkit.example.net/"));
    EXPECT_FALSE(usable("ftp://127.0.0.1/"));
    EXPECT_FALSE(usable("not a url"));
    EXPECT_FALSE(usable("https://example.net/?key=inline"));
    EXPECT_TRUE(
        IdentityOptions({QUrl(QStringLiteral("https://a/")), QUrl(QStringLiteral("https://b/")), QString(), QString()})
            .problem());
}

} // namespace
} // namespace Platform
