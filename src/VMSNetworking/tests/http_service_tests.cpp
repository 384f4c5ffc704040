#include "VMSNetworking/catalogue_http_service.h"
#include "VMSNetworking/catalogue_token_provider.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Foundation/testing/run.h"
#include "catalogue_service_fake.h"

#include <gtest/gtest.h>

#include <stdexcept>

using fdn::testing::runTask;
using VMSNetworking::HTTPService;
using VMSNetworking::TokenProviding;
using VMSNetworking::testing::CatalogueReply;
using VMSNetworking::testing::CatalogueServiceFake;

namespace {

struct Probe
{
    QString name;
};
FDN_JSON_FIELDS(Probe, name)

class ScriptedTokenProvider final : public TokenProviding
{
public:
    QString token = QStringLiteral("id-token.part.sig");
    bool fails = false;
    int calls = 0;

    QCoro::Task<QString> fetchToken() override
    {
        ++calls;
        if (fails)
            throw std::runtime_error("token refresh refused");
        // A copy: g++ 12 moves a member named in co_return out of the object.
        const QString copy = token;
        co_return copy;
    }
};

class HttpServiceTest : public ::testing::Test
{
protected:
    HTTPService makeService(std::shared_ptr<TokenProviding> provider) const
    {
        return HTTPService(fake.baseUrl(), &client, std::move(provider));
    }

    QList<Probe> getList(const HTTPService& service)
    {
        return runTask(service.request<QList<Probe>>(HTTPService::Endpoint::publicVoices(), HTTPService::Method::get,
                                                     HTTPService::ContentType::json()));
    }

    CatalogueServiceFake fake;
    mutable fdn::HttpClient client;
    std::shared_ptr<ScriptedTokenProvider> tokens = std::make_shared<ScriptedTokenProvider>();
};

TEST_F(HttpServiceTest, StandardHeadersCarryTheRawTokenOnlyToPersonalEndpoints)
{
    struct Case
    {
        HTTPService::Endpoint endpoint;
        HTTPService::Method method;
        QByteArray method_;
        QString rawPath;
        bool authorized;
    };
    const std::vector<Case> cases = {
        {HTTPService::Endpoint::publicVoices(), HTTPService::Method::get, "GET", "/public-voices", false},
        {HTTPService::Endpoint::publicVoicesByScopes(), HTTPService::Method::post, "POST",
         "/public-voices/get-by-scopes", false},
        {HTTPService::Endpoint::publicVoicesBySlugs(), HTTPService::Method::post, "POST", "/public-voices/get-by-slugs",
         false},
        {HTTPService::Endpoint::personalVoices(), HTTPService::Method::get, "GET", "/personal-voices", true},
        // The id stays one path segment, whatever it holds.
        {HTTPService::Endpoint::personalVoice(QStringLiteral("a/b c?d#e%")), HTTPService::Method::del, "DELETE",
         "/personal-voices/a%2Fb%20c%3Fd%23e%25", true},
        {HTTPService::Endpoint::personalVoice(QStringLiteral("v1")), HTTPService::Method::patch, "PATCH",
         "/personal-voices/v1", true},
    };
    const HTTPService service = makeService(tokens);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.rawPath.toStdString());
        runTask(service.requestData(c.endpoint, c.method, HTTPService::ContentType::json()));
        const auto recorded = fake.requests().at(i);
        EXPECT_EQ(fake.rawPaths().at(i), c.rawPath);
        EXPECT_EQ(recorded.method, c.method_);
        EXPECT_EQ(recorded.headers.value("x-caller"), "mac");
        // Sent even without a body.
        EXPECT_EQ(recorded.headers.value("content-type"), "application/json");
        EXPECT_EQ(recorded.headers.contains("authorization"), c.authorized);
        if (c.authorized) {
            EXPECT_EQ(recorded.headers.value("authorization"), "id-token.part.sig");
        }
    }
    EXPECT_EQ(tokens->calls, 3);
}

TEST_F(HttpServiceTest, ContentTypesAndQueryItemsGoOutAsGiven)
{
    HTTPService service(fake.baseUrl().resolved(QUrl(QStringLiteral("api/v2"))), &client, nullptr);
    runTask(service.requestData(HTTPService::Endpoint::publicVoices(), HTTPService::Method::get,
                                HTTPService::ContentType::text(),
                                {{QStringLiteral("scope"), QStringLiteral("reader-app")}}));
    runTask(service.requestData(HTTPService::Endpoint::publicVoicesBySlugs(), HTTPService::Method::post,
                                HTTPService::ContentType::multipart(QStringLiteral("B-1")), {}, {},
                                QByteArray("payload")));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/api/v2/public-voices"));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("scope")), QStringLiteral("reader-app"));
    EXPECT_EQ(requests[0].headers.value("content-type"), "text/plain;charset=UTF-8");
    EXPECT_EQ(requests[1].headers.value("content-type"), "multipart/form-data; boundary=B-1");
    EXPECT_EQ(requests[1].body, "payload");
}

TEST_F(HttpServiceTest, PersonalRequestWithoutATokenIsNeverSent)
{
    const HTTPService anonymous = makeService(nullptr);
    try {
        runTask(anonymous.requestData(HTTPService::Endpoint::personalVoices(), HTTPService::Method::get,
                                      HTTPService::ContentType::json()));
        FAIL() << "expected authorizationRequired";
    } catch (const HTTPService::RequestError& error) {
        EXPECT_EQ(error, HTTPService::RequestError::authorizationRequired());
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Please sign in to continue."));
    }
    tokens->fails = true;
    const HTTPService refused = makeService(tokens);
    EXPECT_THROW(runTask(refused.requestData(HTTPService::Endpoint::personalVoice(QStringLiteral("x")),
                                             HTTPService::Method::del, HTTPService::ContentType::json())),
                 std::runtime_error);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HttpServiceTest, EmptyTokenIsSentAsAnEmptyHeader)
{
    tokens->token.clear();
    const HTTPService service = makeService(tokens);
    runTask(service.requestData(HTTPService::Endpoint::personalVoices(), HTTPService::Method::get,
                                HTTPService::ContentType::json()));
    const auto recorded = fake.requests().at(0);
    EXPECT_TRUE(recorded.headers.contains("authorization"));
    EXPECT_EQ(recorded.headers.value("authorization"), QByteArray());
}

TEST_F(HttpServiceTest, FailedAnswersBecomeTypedErrors)
{
    struct Case
    {
        const char* what;
        CatalogueReply reply;
        int statusCode;
        std::optional<QString> description;
    };
    const std::vector<Case> cases = {
        {"service error body wins over the HTTP status",
         {400, R"({"detail":{"statusCode":422,"error":"Unprocessable","message":"Name is taken"}})"},
         422,
         QStringLiteral("Name is taken")},
        {"plain text", {500, "upstream down", "text/plain"}, 500, QStringLiteral("upstream down")},
        {"empty not found", {404, "", "text/plain"}, 404, QString()},
        {"error body lacking a key is read as text",
         {500, R"({"detail":{"statusCode":422,"error":"x"}})"},
         500,
         QStringLiteral(R"({"detail":{"statusCode":422,"error":"x"}})")},
        {"not UTF-8", {500, QByteArray("\xff\xfe\xc3", 3), "text/plain"}, 500, std::nullopt},
        {"first status past success", {300, "moved", "text/plain"}, 300, QStringLiteral("moved")},
    };
    const HTTPService service = makeService(tokens);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.enqueue(c.reply);
        try {
            getList(service);
            ADD_FAILURE() << "expected requestFailed";
        } catch (const HTTPService::RequestError& error) {
            EXPECT_EQ(error, HTTPService::RequestError::requestFailed(c.statusCode, c.description));
            EXPECT_EQ(error.localizedDescription(), c.description);
        }
    }
}

TEST_F(HttpServiceTest, SuccessfulAnswersDecodeOrFailWithTheDecodingError)
{
    const HTTPService service = makeService(tokens);
    fake.enqueue({299, R"([{"name":"Aster","extra":1}])"});
    const auto list = getList(service);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, QStringLiteral("Aster"));

    const std::vector<std::pair<const char*, QByteArray>> hostile = {
        {"empty", QByteArray()},
        {"short", QByteArray(R"([{"name":"As)")},
        {"bad JSON", QByteArray("<html>oops</html>")},
        {"wrong shape", QByteArray(R"({"name":"Aster"})")},
        {"10 MB", QByteArray(10 * 1024 * 1024, 'x')},
    };
    for (const auto& [what, body] : hostile) {
        SCOPED_TRACE(what);
        fake.enqueue({200, body});
        EXPECT_THROW(getList(service), fdn::DecodingError);
    }
}

TEST_F(HttpServiceTest, TransportErrorsPassThroughUnchanged)
{
    QUrl closed;
    {
        CatalogueServiceFake gone;
        closed = gone.baseUrl();
    }
    const HTTPService service(closed, &client, tokens);
    try {
        runTask(service.requestData(HTTPService::Endpoint::personalVoices(), HTTPService::Method::get,
                                    HTTPService::ContentType::json()));
        FAIL() << "expected a transport error";
    } catch (const fdn::HttpError& error) {
        EXPECT_EQ(error.kind(), fdn::HttpError::Kind::network);
        // The token never reaches an error text.
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(tokens->token));
    }
}

TEST_F(HttpServiceTest, PlainHttpAwayFromThisMachineIsRefusedBeforeTheToken)
{
    const HTTPService service(QUrl(QStringLiteral("http://catalogue.example.test/")), &client, tokens);
    try {
        runTask(service.requestData(HTTPService::Endpoint::personalVoices(), HTTPService::Method::get,
                                    HTTPService::ContentType::json()));
        FAIL() << "expected invalidRequest";
    } catch (const fdn::HttpError& error) {
        EXPECT_EQ(error.kind(), fdn::HttpError::Kind::invalidRequest);
    }
    EXPECT_EQ(tokens->calls, 0);
}

TEST(UserIdTokenProviderTest, AsksTheSignedInUserAndFailsWhenNobodyIs)
{
    auto source = std::make_shared<AuthenticationModule::FakeUserTokenSource>();
    source->token = QStringLiteral("raw.id.token");
    AuthenticationModule::FakeCurrentUserInteractor currentUser;
    VMSNetworking::UserIDTokenProvider provider(&currentUser);
    try {
        runTask(provider.fetchToken());
        FAIL() << "expected authorizationRequired";
    } catch (const HTTPService::RequestError& error) {
        EXPECT_EQ(error, HTTPService::RequestError::authorizationRequired());
    }
    currentUser.signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("uid-1"), std::nullopt, std::nullopt,
                                                                    std::nullopt, false, false, source));
    EXPECT_EQ(runTask(provider.fetchToken()), QStringLiteral("raw.id.token"));
    EXPECT_EQ(source->refreshCount, 0);
}

} // namespace
