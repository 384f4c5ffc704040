#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/http_service.h"

#include "cloud_test_support.h"

#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Foundation/loopback_peers.h"

#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Fake = Platform::ServiceFakes::SpeechServiceFake;
using testing::failsWith;
using testing::failureOf;
using testing::FakeTokenProvider;

class HTTPServiceTest : public ::testing::Test
{
protected:
    QNetworkAccessManager network;
    Fake fake;
    std::shared_ptr<FakeTokenProvider> tokens = std::make_shared<FakeTokenProvider>(QStringLiteral("Bearer t"));
};

TEST_F(HTTPServiceTest, SendsTheEndpointPathTheTokenAndOneQueryItemPerParameter)
{
    HTTPService http(fake.baseUrl(), &network, tokens);
    fake.answerNext(Fake::Endpoint::sign, {200, "application/json", "{}"});
    fake.answerNext(Fake::Endpoint::sign, {200, "application/json", "{}"});
    fdn::testing::runTask(
        http.performRequest(HTTPService::Endpoint::authSign, HTTPService::Method::get, HTTPService::ContentType::json));
    fdn::testing::runTask(http.performRequest(
        HTTPService::Endpoint::authSign, HTTPService::Method::get, HTTPService::ContentType::json,
        {{QStringLiteral("id_token"), QStringLiteral("a+b/c=")}, {QStringLiteral("x"), QStringLiteral("1")}}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/auth/sign"));
    EXPECT_TRUE(requests[0].query.isEmpty());
    EXPECT_EQ(requests[0].headers.value("authorization"), QByteArray("Bearer t"));
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(requests[1].query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(requests[1].query.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded),
              QStringLiteral("a+b/c="));
}

TEST_F(HTTPServiceTest, ExtraHeadersComeLastAndReplaceOnesOfTheSameName)
{
    HTTPService http(fake.baseUrl(), &network, tokens);
    fake.answerNext(Fake::Endpoint::synthesis, {200, "application/json", "{}"});
    fdn::testing::runTask(
        http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post, HTTPService::ContentType::json,
                            {}, {{"content-type", "text/plain"}, {"X-Extra", "1"}}, QByteArrayLiteral("body")));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/v3/synthesis/get"));
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("text/plain"));
    EXPECT_EQ(requests[0].headers.value("x-extra"), QByteArray("1"));
    EXPECT_EQ(requests[0].body, QByteArray("body"));
}

TEST_F(HTTPServiceTest, WithoutATokenProviderNothingIsSent)
{
    HTTPService http(fake.baseUrl(), &network, nullptr);
    const auto error = failureOf(http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post,
                                                     HTTPService::ContentType::json));
    EXPECT_TRUE(failsWith<HTTPService::RequestError>(error, [](const HTTPService::RequestError& e) {
        EXPECT_EQ(e.errorCase(), HTTPService::RequestError::Case::authorizationRequired);
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Authentication required."));
    }));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HTTPServiceTest, TheTokenProvidersErrorPassesUnchanged)
{
    tokens->fail = true;
    HTTPService http(fake.baseUrl(), &network, tokens);
    const auto error = failureOf(
        http.performRequest(HTTPService::Endpoint::authSign, HTTPService::Method::get, HTTPService::ContentType::json));
    EXPECT_TRUE(failsWith<testing::TokenFailure>(error));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HTTPServiceTest, PlainHttpToAnotherMachineIsRefusedBeforeTheTokenIsAskedFor)
{
    HTTPService http(QUrl(QStringLiteral("http://speech.example.com/")), &network, tokens);
    const auto error = failureOf(http.performRequest(HTTPService::Endpoint::authSign, HTTPService::Method::get,
                                                     HTTPService::ContentType::json,
                                                     {{QStringLiteral("id_token"), QStringLiteral("secret")}}));
    EXPECT_TRUE(failsWith<fdn::HttpError>(error, [](const fdn::HttpError& e) {
        EXPECT_EQ(e.kind(), fdn::HttpError::Kind::invalidRequest);
        EXPECT_EQ(QString::fromStdString(e.what()).indexOf(QStringLiteral("secret")), -1);
    }));
    EXPECT_EQ(tokens->calls, 0);
}

TEST_F(HTTPServiceTest, FailedAnswersCarryTheirStatusAndTheirBodyWhenItIsText)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString description;
    };
    const QList<Case> cases{
        {401, QByteArray("\xff\xfe\x80", 3), QStringLiteral("Request failed (401): Unknown")},
        {500, QByteArray("boom"), QStringLiteral("Request failed (500): boom")},
        {404, QByteArray(), QStringLiteral("Request failed (404): ")},
    };
    HTTPService http(fake.baseUrl(), &network, tokens);
    for (const Case& c : cases) {
        fake.answerNext(Fake::Endpoint::synthesis, {c.status, "text/plain", c.body});
        const auto error = failureOf(http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post,
                                                         HTTPService::ContentType::json));
        EXPECT_TRUE(failsWith<HTTPService::RequestError>(error, [&](const HTTPService::RequestError& e) {
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.errorDescription(), c.description);
        })) << c.status;
    }
}

TEST_F(HTTPServiceTest, ALongErrorBodyIsKeptWholeInARequestAndCutInAStream)
{
    const QByteArray body(20000, 'e');
    HTTPService http(fake.baseUrl(), &network, tokens);
    fake.answerNext(Fake::Endpoint::synthesis, {500, "text/plain", body});
    const auto whole = failureOf(http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post,
                                                     HTTPService::ContentType::json));
    EXPECT_TRUE(failsWith<HTTPService::RequestError>(
        whole, [&](const HTTPService::RequestError& e) { EXPECT_EQ(e.description()->size(), 20000); }));

    fake.answerNext(Fake::Endpoint::stream, {500, "text/plain", body});
    auto stream = fdn::testing::runTask(http.performStreamingRequest(
        HTTPService::Endpoint::stream, HTTPService::Method::post, HTTPService::ContentType::json));
    const auto drained = fdn::testing::runTask(testing::drain(std::move(stream)));
    EXPECT_TRUE(drained.values.isEmpty());
    EXPECT_TRUE(failsWith<HTTPService::RequestError>(drained.error, [&](const HTTPService::RequestError& e) {
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_EQ(e.description()->size(), HTTPService::streamedErrorBodyLimit);
    }));
}

TEST_F(HTTPServiceTest, AStreamedBodyArrivesInPiecesOf256Bytes)
{
    QByteArray body;
    for (int i = 0; i < 1000; ++i)
        body += char(i % 251);
    fake.streamNext(body);
    fake.streamNext(QByteArray());
    fake.setStreamPieces(100, std::chrono::milliseconds(1));
    HTTPService http(fake.baseUrl(), &network, tokens);

    auto stream = fdn::testing::runTask(http.performStreamingRequest(
        HTTPService::Endpoint::stream, HTTPService::Method::post, HTTPService::ContentType::json));
    const auto drained = fdn::testing::runTask(testing::drain(std::move(stream)));
    EXPECT_FALSE(drained.error);
    QList<qsizetype> sizes;
    QByteArray joined;
    for (const QByteArray& piece : drained.values) {
        sizes.append(piece.size());
        joined += piece;
    }
    EXPECT_EQ(sizes, (QList<qsizetype>{256, 256, 256, 232}));
    EXPECT_EQ(joined, body);

    auto empty = fdn::testing::runTask(http.performStreamingRequest(
        HTTPService::Endpoint::stream, HTTPService::Method::post, HTTPService::ContentType::json));
    const auto nothing = fdn::testing::runTask(testing::drain(std::move(empty)));
    EXPECT_FALSE(nothing.error);
    EXPECT_TRUE(nothing.values.isEmpty());
}

TEST_F(HTTPServiceTest, TransportErrorsNameNoQuery)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    HTTPService http(base, &network, tokens);
    const HTTPService::Parameters secret{{QStringLiteral("id_token"), QStringLiteral("very-secret-id-token")}};

    const auto whole = failureOf(http.performRequest(HTTPService::Endpoint::authSign, HTTPService::Method::get,
                                                     HTTPService::ContentType::json, secret));
    EXPECT_TRUE(failsWith<fdn::HttpError>(whole, [](const fdn::HttpError& e) {
        EXPECT_EQ(e.kind(), fdn::HttpError::Kind::network);
        EXPECT_EQ(QString::fromStdString(e.what()).indexOf(QStringLiteral("very-secret")), -1) << e.what();
    }));

    auto stream = fdn::testing::runTask(http.performStreamingRequest(
        HTTPService::Endpoint::authSign, HTTPService::Method::get, HTTPService::ContentType::json, secret));
    const auto drained = fdn::testing::runTask(testing::drain(std::move(stream)));
    EXPECT_TRUE(failsWith<fdn::HttpError>(drained.error, [](const fdn::HttpError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()).indexOf(QStringLiteral("very-secret")), -1) << e.what();
    }));
}

TEST_F(HTTPServiceTest, NeitherWayOfSendingReachesAListenerTheCheckRefuses)
{
    fdn::setLoopbackListenerCheck([](const std::vector<QHostAddress>&, quint16) { return false; });
    const auto uninstall = qScopeGuard([] { fdn::setLoopbackListenerCheck({}); });
    fake.streamNext(QByteArray(300, 'a'));
    HTTPService http(fake.baseUrl(), &network, tokens);

    const auto whole = failureOf(http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post,
                                                     HTTPService::ContentType::json, {}, {}, QByteArrayLiteral("{}")));
    EXPECT_TRUE(failsWith<fdn::HttpError>(
        whole, [](const fdn::HttpError& e) { EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError); }));
    auto stream = fdn::testing::runTask(http.performStreamingRequest(
        HTTPService::Endpoint::stream, HTTPService::Method::post, HTTPService::ContentType::json));
    const auto drained = fdn::testing::runTask(testing::drain(std::move(stream)));
    EXPECT_TRUE(failsWith<fdn::HttpError>(drained.error, [](const fdn::HttpError& e) {
        EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError);
    }));
    EXPECT_TRUE(drained.values.isEmpty());
    // The engines over the client are told so before a reading tries them.
    const AudioAPI api(fake.baseUrl(), &network, tokens);
    EXPECT_TRUE(failsWith<fdn::HttpError>(api.refusal(), [](const fdn::HttpError& e) {
        EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError);
    }));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(fake.requests().empty());
    fdn::setLoopbackListenerCheck([](const std::vector<QHostAddress>&, quint16) { return true; });
    EXPECT_FALSE(api.refusal());
}

TEST(Utf8Text, GivesNothingForInvalidBytes)
{
    EXPECT_EQ(utf8Text(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_FALSE(utf8Text(QByteArray("\xc3", 1)).has_value());
}

} // namespace
} // namespace vorela::speech
