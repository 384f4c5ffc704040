// The transcript-diff client against its loopback stand-in: what leaves the machine, and how every
// answer of the service becomes a response or one error case.
#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"

#include "OnlineServiceStandIns/transcript_diff_service_fake.h"

#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Platform::ServiceFakes::TranscriptDiffServiceFake;
using Kind = AnalyzeTranscriptDiffClient::ClientError::Kind;
using namespace std::chrono_literals;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task), {.realTime = std::chrono::seconds(20)});
}

AnalyzeTranscriptDiffRequest request(std::optional<QString> sessionId = std::nullopt,
                                     std::optional<QString> captureId = std::nullopt)
{
    return AnalyzeTranscriptDiffRequest{QStringLiteral("meet me at kuber netties"),
                                        QStringLiteral("meet me at Kubernetes"), std::move(sessionId),
                                        std::move(captureId), true};
}

std::optional<Kind> failureOf(QCoro::Task<AnalyzeTranscriptDiffResponse> task)
{
    try {
        run(std::move(task));
    } catch (const AnalyzeTranscriptDiffClient::ClientError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class AnalyzeTranscriptDiffClientTest : public ::testing::Test
{
protected:
    AnalyzeTranscriptDiffClient client(QUrl base = QUrl(), QString version = QStringLiteral("2.4.1 (812)"),
                                       std::chrono::milliseconds timeout = 60s)
    {
        if (base.isEmpty())
            base = service.baseUrl();
        auto provider = [this]() -> QCoro::Task<QString> {
            ++tokenFetches;
            if (!signedIn)
                throw std::runtime_error("nobody is signed in");
            co_return QStringLiteral("provider-token");
        };
        return AnalyzeTranscriptDiffClient(base, std::move(version), provider, {}, timeout);
    }

    TranscriptDiffServiceFake service;
    bool signedIn = true;
    int tokenFetches = 0;
};

TEST_F(AnalyzeTranscriptDiffClientTest, SendsTheTwoTextsInTheServicesJsonWithOnlyItsThreeHeaders)
{
    service.setSuggestions(
        {TranscriptDiffServiceFake::suggestion(QStringLiteral("kuber netties"), QStringLiteral("Kubernetes"), 0.9)});
    const AnalyzeTranscriptDiffResponse response = run(
        client().analyzeTranscriptDiff(request(QStringLiteral("srv-1"), QStringLiteral("cap-1")), QStringLiteral("t")));
    ASSERT_EQ(response.suggestions.size(), 1);
    EXPECT_EQ(response.suggestions.first().mapping, QStringLiteral("Kubernetes"));
    EXPECT_EQ(response.suggestions.first().editType, EditType::nameCorrection);
    EXPECT_EQ(response.processingTimeMs, 12u);

    ASSERT_EQ(service.requests().size(), 1u);
    const auto sent = service.requests().front();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.path, QStringLiteral("/analyze-transcript-diff"));
    EXPECT_EQ(sent.body,
              QByteArray(R"({"original_transcript":"meet me at kuber netties",)"
                         R"("edited_transcript":"meet me at Kubernetes","session_id":"srv-1",)"
                         R"("capture_id":"cap-1","log_analytics":true})"));
    EXPECT_EQ(sent.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(sent.headers.value("x-vorela-client-version"), QByteArray("2.4.1 (812)"));
    EXPECT_EQ(sent.headers.value("authorization"), QByteArray("Bearer t"));
    EXPECT_FALSE(sent.headers.contains("x-client-name"));
    EXPECT_EQ(service.captureIds(), QStringList{QStringLiteral("cap-1")});
    EXPECT_EQ(tokenFetches, 0);
}

TEST_F(AnalyzeTranscriptDiffClientTest, TheTokenComesFromTheCallerOrElseTheProviderAndNothingLeavesWithoutOne)
{
    // An empty caller token is still the caller's: the provider is not asked.
    run(client(QUrl(), QString()).analyzeTranscriptDiff(request(), QString()));
    run(client().analyzeTranscriptDiff(request(), std::nullopt));
    ASSERT_EQ(service.requests().size(), 2u);
    // The server trims the blank that ends the field; what the client wrote is checked below.
    EXPECT_EQ(service.requests()[0].headers.value("authorization"), QByteArray("Bearer"));
    EXPECT_FALSE(service.requests()[0].headers.contains("x-vorela-client-version"));
    EXPECT_EQ(service.requests()[0].body,
              QByteArray(R"({"original_transcript":"meet me at kuber netties",)"
                         R"("edited_transcript":"meet me at Kubernetes","log_analytics":true})"));
    EXPECT_EQ(service.requests()[1].headers.value("authorization"), QByteArray("Bearer provider-token"));
    EXPECT_EQ(tokenFetches, 1);

    signedIn = false;
    EXPECT_EQ(failureOf(client().analyzeTranscriptDiff(request(), std::nullopt)), Kind::tokenFetchFailed);
    EXPECT_EQ(service.requests().size(), 2u);

    auto written = std::make_shared<fdn::HttpHeaders>();
    auto transport = [written](fdn::HttpRequest sent) -> QCoro::Task<fdn::HttpResponse> {
        *written = sent.headers;
        fdn::HttpResponse response;
        response.status = 200;
        response.body = R"({"suggestions":[],"total_edits":0,"suggested_mappings":0,"processing_time_ms":0})";
        co_return response;
    };
    AnalyzeTranscriptDiffClient recorded(service.baseUrl(), QString(), {}, transport);
    run(recorded.analyzeTranscriptDiff(request(), QString()));
    EXPECT_EQ(*written, (fdn::HttpHeaders{{"Content-Type", "application/json"}, {"Authorization", "Bearer "}}));
}

TEST_F(AnalyzeTranscriptDiffClientTest, AddressesResolveAtTheHostsRootAndATokenGoesOnlyToASafeOne)
{
    QUrl prefixed = service.baseUrl();
    prefixed.setPath(QStringLiteral("/proxy/v1/"));
    run(client(prefixed).analyzeTranscriptDiff(request(), QStringLiteral("t")));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().front().path, QStringLiteral("/analyze-transcript-diff"));

    // Plain http to another machine would carry the ID token in the clear.
    for (const char* unsafe : {"http://analysis.example.com/", "ftp://127.0.0.1/", "not a url"}) {
        EXPECT_EQ(failureOf(client(QUrl(QString::fromLatin1(unsafe))).analyzeTranscriptDiff(request(), std::nullopt)),
                  Kind::invalidURL)
            << unsafe;
    }
    EXPECT_EQ(tokenFetches, 0);
}

TEST_F(AnalyzeTranscriptDiffClientTest, EachFailingAnswerIsItsOwnCase)
{
    struct Case
    {
        const char* name;
        std::function<void(TranscriptDiffServiceFake&)> arrange;
        Kind expected;
        int status = 0;
    };
    const std::vector<Case> cases = {
        {"401", [](auto& s) { s.setStatus(401); }, Kind::statusCode, 401},
        {"403", [](auto& s) { s.setStatus(403); }, Kind::statusCode, 403},
        {"404", [](auto& s) { s.setStatus(404); }, Kind::statusCode, 404},
        {"500", [](auto& s) { s.setStatus(500); }, Kind::statusCode, 500},
        {"204 without a body", [](auto& s) { s.setStatus(204); }, Kind::invalidResponse},
        {"garbage", [](auto& s) { s.setMode(TranscriptDiffServiceFake::Mode::garbage); }, Kind::invalidResponse},
        {"hang", [](auto& s) { s.setMode(TranscriptDiffServiceFake::Mode::hang); }, Kind::networkError},
    };
    for (const Case& c : cases) {
        TranscriptDiffServiceFake fresh;
        c.arrange(fresh);
        const AnalyzeTranscriptDiffClient each = client(fresh.baseUrl(), QStringLiteral("1"), 300ms);
        try {
            run(each.analyzeTranscriptDiff(request(), QStringLiteral("t")));
            ADD_FAILURE() << c.name << ": answered";
        } catch (const AnalyzeTranscriptDiffClient::ClientError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.name;
            if (c.expected == Kind::statusCode) {
                EXPECT_EQ(error.statusCode(), c.status) << c.name;
                EXPECT_EQ(error.endpoint(), QStringLiteral("/analyze-transcript-diff")) << c.name;
            }
        }
    }
}

TEST_F(AnalyzeTranscriptDiffClientTest, ADelayedAnswerStillArrives)
{
    service.setDelay(150ms);
    service.setSuggestions({TranscriptDiffServiceFake::suggestion(QStringLiteral("a"), QStringLiteral("b"), 0.5)});
    EXPECT_EQ(run(client().analyzeTranscriptDiff(request(), QStringLiteral("t"))).suggestions.size(), 1);
}

TEST(AnalyzeTranscriptDiffResponseTest, DecodesTheServicesAnswerAndRefusesAnythingElse)
{
    const auto body = [](const char* suggestion,
                         const char* rest = R"("total_edits":1,"suggested_mappings":1,)"
                                            R"("processing_time_ms":7)") -> QByteArray {
        return QByteArray(R"({"suggestions":[)") + suggestion + "]," + rest + "}";
    };
    const char* plain = R"({"phrase":"p","mapping":"m","confidence":0.3,"edit_type":"grammar_fix","reasoning":[]})";
    struct Case
    {
        const char* name;
        QByteArray body;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"plain", body(plain), true},
        {"null label",
         body(R"({"phrase":"p","mapping":"m","confidence":1,"edit_type":"x","entity_label":null,"reasoning":["r"]})"),
         true},
        {"camel case", body(plain, R"("totalEdits":1,"suggestedMappings":1,"processingTimeMs":7)"), true},
        {"no total_edits", body(plain, R"("suggested_mappings":1,"processing_time_ms":7)"), false},
        {"negative time", body(plain, R"("total_edits":1,"suggested_mappings":1,"processing_time_ms":-1)"), false},
        {"fractional time", body(plain, R"("total_edits":1,"suggested_mappings":1,"processing_time_ms":1.5)"), false},
        {"no reasoning", body(R"({"phrase":"p","mapping":"m","confidence":1,"edit_type":"grammar_fix"})"), false},
        {"numeric mapping",
         body(R"({"phrase":"p","mapping":3,"confidence":1,"edit_type":"grammar_fix","reasoning":[]})"), false},
        // The first integers past the types' ranges: doubles both, and no value of the field.
        {"total_edits of 2^63",
         body(plain,
              R"("total_edits":9223372036854775808,"suggested_mappings":1,)"
              R"("processing_time_ms":7)"),
         false},
        {"processing time of 2^64",
         body(plain,
              R"("total_edits":1,"suggested_mappings":1,)"
              R"("processing_time_ms":18446744073709551616)"),
         false},
        {"least total_edits",
         body(plain,
              R"("total_edits":-9223372036854775808,"suggested_mappings":1,)"
              R"("processing_time_ms":7)"),
         true},
        {"not json", QByteArray("suggestions"), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalyzeTranscriptDiffResponse::decode(c.body).has_value(), c.decodes) << c.name;

    const auto decoded = AnalyzeTranscriptDiffResponse::decode(body(plain));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(
        decoded->suggestions.first(),
        (MappingSuggestion{QStringLiteral("p"), QStringLiteral("m"), 0.3, EditType::grammarFix, std::nullopt, {}}));
    EXPECT_EQ(decoded->processingTimeMs, 7u);
    // Kinds compare exactly: another case or a new kind is "unknown".
    for (const char* kind : {"Name_Correction", "spelling_fix", "unknown"}) {
        const QByteArray suggestion = QByteArray(R"({"phrase":"p","mapping":"m","confidence":1,"edit_type":")") + kind
            + R"(","reasoning":[]})";
        const QByteArray text = body(suggestion.constData());
        EXPECT_EQ(AnalyzeTranscriptDiffResponse::decode(text)->suggestions.first().editType, EditType::unknown) << kind;
    }
}

TEST(AnalyzeTranscriptDiffResponseTest, ItsEncodedFormDecodesToTheSameAnswer)
{
    AnalyzeTranscriptDiffResponse response;
    response.totalEdits = 4;
    response.suggestedMappings = 6;
    response.processingTimeMs = 1234;
    const EditType kinds[] = {EditType::nameCorrection, EditType::entityCorrection,  EditType::jargonCorrection,
                              EditType::grammarFix,     EditType::capitalizationFix, EditType::unknown};
    for (EditType kind : kinds)
        response.suggestions.append(
            {QStringLiteral("ph \"1\""),
             QString::fromUtf8("Vor\xc3\xa9la"),
             0.25,
             kind,
             kind == EditType::entityCorrection ? std::optional(QStringLiteral("PERSON")) : std::nullopt,
             {QStringLiteral("one"), QStringLiteral("two")}});
    EXPECT_EQ(AnalyzeTranscriptDiffResponse::decode(response.encodedJson()), response);
    EXPECT_EQ(AnalyzeTranscriptDiffResponse::decode(AnalyzeTranscriptDiffResponse{}.encodedJson()),
              AnalyzeTranscriptDiffResponse{});
}

TEST(AnalyzeTranscriptDiffClientConfigurationTest, OnlyAnHttpsOrLoopbackBaseAddressIsAccepted)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://voice.vorela.example/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://localhost/", true},
        {"https://voice.vorela.example/proxy/", true},
        {"http://voice.vorela.example/", false},
        {"ftp://127.0.0.1/", false},
        {"voice.vorela.example", false},
        {"", false},
        {"https://", false},
        {"http://[::1", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(AnalyzeTranscriptDiffClient::checkedBaseURL(QString::fromLatin1(text)).has_value(), accepted) << text;
}

TEST(AnalyzeTranscriptDiffClientVersionTest, JoinsTheVersionAndBuildOrKeepsTheOnePresent)
{
    EXPECT_EQ(AnalyzeTranscriptDiffClient::versionText(QStringLiteral(" 2.4.1\n"), QStringLiteral("812 ")),
              QStringLiteral("2.4.1 (812)"));
    EXPECT_EQ(AnalyzeTranscriptDiffClient::versionText(QStringLiteral("2.4.1"), QStringLiteral(" ")),
              QStringLiteral("2.4.1"));
    EXPECT_EQ(AnalyzeTranscriptDiffClient::versionText(QString(), QStringLiteral("812")), QStringLiteral("812"));
    EXPECT_EQ(AnalyzeTranscriptDiffClient::versionText(QString(), QString()), QString());
}

} // namespace
} // namespace vorela
