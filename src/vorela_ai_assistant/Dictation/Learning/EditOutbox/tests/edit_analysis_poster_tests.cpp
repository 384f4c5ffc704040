#include "Dictation/Learning/EditOutbox/edit_analysis_poster.h"

#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using Kind = EditAnalysisPostResult::Kind;
using ErrorKind = EditAnalysisDiffError::Kind;

QString tokenFor(const QString& subject)
{
    const QByteArray payload = QByteArray(R"({"sub":")") + subject.toUtf8() + "\"}";
    return QStringLiteral("h.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".s");
}

struct Account
{
    // Empty optional: the token fetch throws.
    std::optional<QString> token = tokenFor(QStringLiteral("alice"));

    IdTokenProvider provider()
    {
        return [this]() -> QCoro::Task<QString> {
            if (!token)
                throw std::runtime_error("keyring locked");
            co_return QString(*token); // QCoro moves from an lvalue co_return
        };
    }
};

class FakeDiffClient final : public EditAnalysisDiffClient
{
public:
    QCoro::Task<std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>> analyzeTranscriptDiff(
        AnalyzeTranscriptDiffRequest request, QString idToken) override
    {
        requests.push_back(request);
        tokens.push_back(idToken);
        if (whileInFlight)
            whileInFlight();
        co_return std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>(answer);
    }

    std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError> answer = AnalyzeTranscriptDiffResponse{
        {}, 3, 1, 12};
    std::function<void()> whileInFlight;
    std::vector<AnalyzeTranscriptDiffRequest> requests;
    std::vector<QString> tokens;
};

EditAnalysisJob job()
{
    return {QStringLiteral("cap-1"), QStringLiteral("client"), QStringLiteral("server"),
            QStringLiteral("teh"),   QStringLiteral("the"),    QDateTime::currentDateTimeUtc()};
}

const auto aliceHash = sha256HexDigest(QStringLiteral("alice"));

TEST(EditAnalysisPoster, SendsTheJobAsTheOwnersRequestAndAcceptsTheAnswer)
{
    Account account;
    auto client = std::make_shared<FakeDiffClient>();
    EditAnalysisPoster poster(client, account.provider());
    const auto result = fdn::testing::runTask(poster.post(job(), aliceHash));
    EXPECT_EQ(result.kind, Kind::accepted);
    EXPECT_EQ(result.response.totalEdits, 3);
    ASSERT_EQ(client->requests.size(), 1u);
    const auto& request = client->requests[0];
    EXPECT_EQ(request.originalTranscript, QStringLiteral("teh"));
    EXPECT_EQ(request.editedTranscript, QStringLiteral("the"));
    EXPECT_EQ(request.sessionId, QStringLiteral("server"));
    EXPECT_EQ(request.captureId, QStringLiteral("cap-1"));
    EXPECT_TRUE(request.logAnalytics);
    EXPECT_EQ(client->tokens[0], *account.token);
}

TEST(EditAnalysisPoster, ProvesTheOwnerBeforeSendingAnything)
{
    const struct
    {
        const char* name;
        std::optional<QString> token;
        std::optional<QString> ownerHash;
        Kind kind;
        QString reason;
    } cases[] = {
        {"no owner hash", tokenFor(QStringLiteral("alice")), std::nullopt, Kind::deferredUserMismatch, {}},
        {"another owner", tokenFor(QStringLiteral("bob")), aliceHash, Kind::deferredUserMismatch, {}},
        {"token fetch fails", std::nullopt, std::nullopt, Kind::retryLater, QStringLiteral("token_fetch_failed")},
        {"empty token", QString(), aliceHash, Kind::retryLater, QStringLiteral("token_subject_unavailable")},
        {"two-part token", QStringLiteral("a.b"), aliceHash, Kind::retryLater,
         QStringLiteral("token_subject_unavailable")},
    };
    for (const auto& c : cases) {
        Account account{c.token};
        auto client = std::make_shared<FakeDiffClient>();
        EditAnalysisPoster poster(client, account.provider());
        const auto result = fdn::testing::runTask(poster.post(job(), c.ownerHash));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_TRUE(client->requests.empty()) << c.name;
    }
}

TEST(EditAnalysisPoster, AnAnswerIsHandedOnOnlyWhileTheSameAccountIsSignedIn)
{
    const struct
    {
        const char* name;
        std::optional<QString> tokenAfter;
        Kind kind;
        QString reason;
    } cases[] = {
        {"signed out", std::nullopt, Kind::retryLater, QStringLiteral("owner_unverified_after_response")},
        {"empty token", QString(), Kind::retryLater, QStringLiteral("owner_unverified_after_response")},
        {"another account", tokenFor(QStringLiteral("bob")), Kind::deferredUserMismatch, {}},
    };
    for (const auto& c : cases) {
        Account account;
        auto client = std::make_shared<FakeDiffClient>();
        client->whileInFlight = [&] { account.token = c.tokenAfter; };
        EditAnalysisPoster poster(client, account.provider());
        const auto result = fdn::testing::runTask(poster.post(job(), aliceHash));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
    }
}

TEST(EditAnalysisPoster, ClientErrorsMapOntoRetryOrGiveUp)
{
    const struct
    {
        EditAnalysisDiffError error;
        Kind kind;
        const char* reason;
    } cases[] = {
        {{ErrorKind::networkError, -1009}, Kind::retryLater, "network_-1009"},
        {{ErrorKind::tokenFetchFailed, 0}, Kind::retryLater, "token_fetch_failed"},
        {{ErrorKind::encodingFailed, 0}, Kind::terminalFailure, "encoding_failed"},
        {{ErrorKind::statusCode, 401}, Kind::retryLater, "http_401"},
        {{ErrorKind::statusCode, 408}, Kind::retryLater, "http_408"},
        {{ErrorKind::statusCode, 425}, Kind::retryLater, "http_425"},
        {{ErrorKind::statusCode, 429}, Kind::retryLater, "http_429"},
        {{ErrorKind::statusCode, 500}, Kind::retryLater, "http_500"},
        {{ErrorKind::statusCode, 503}, Kind::retryLater, "http_503"},
        {{ErrorKind::statusCode, 400}, Kind::terminalFailure, "http_400"},
        {{ErrorKind::statusCode, 404}, Kind::terminalFailure, "http_404"},
        {{ErrorKind::statusCode, 499}, Kind::terminalFailure, "http_499"},
        {{ErrorKind::invalidURL, 0}, Kind::terminalFailure, "invalid_url"},
        {{ErrorKind::invalidResponse, 0}, Kind::retryLater, "invalid_response"},
        {{ErrorKind::unauthorized, 0}, Kind::retryLater, "unauthorized"},
    };
    for (const auto& c : cases) {
        Account account;
        auto client = std::make_shared<FakeDiffClient>();
        client->answer = c.error;
        EditAnalysisPoster poster(client, account.provider());
        const auto result = fdn::testing::runTask(poster.post(job(), aliceHash));
        EXPECT_EQ(result.kind, c.kind) << c.reason;
        EXPECT_EQ(result.reason, QString::fromLatin1(c.reason));
    }
}

TEST(EditAnalysisServiceClient, TheApplicationsClientErrorsBecomeErrorAnswers)
{
    using ClientError = AnalyzeTranscriptDiffClient::ClientError;
    const struct
    {
        const char* name;
        ClientError thrown;
        EditAnalysisDiffError answered;
    } cases[] = {
        {"status", ClientError::status(503, QStringLiteral("/analyze-transcript-diff")), {ErrorKind::statusCode, 503}},
        {"timed out",
         ClientError::network(fdn::HttpError(fdn::HttpError::Kind::timedOut, QStringLiteral("t"))),
         {ErrorKind::networkError, static_cast<int>(fdn::HttpError::Kind::timedOut)}},
        {"token", ClientError::tokenFetchFailed(QStringLiteral("locked")), {ErrorKind::tokenFetchFailed, 0}},
        {"encoding", ClientError::encodingFailed(QStringLiteral("x")), {ErrorKind::encodingFailed, 0}},
        {"url", ClientError::invalidURL(), {ErrorKind::invalidURL, 0}},
        {"body", ClientError::invalidResponse(), {ErrorKind::invalidResponse, 0}},
    };
    for (const auto& c : cases) {
        const EditAnalysisDiffError error = editAnalysisDiffError(c.thrown);
        EXPECT_EQ(error.kind, c.answered.kind) << c.name;
        EXPECT_EQ(error.code, c.answered.code) << c.name;
    }
}

TEST(EditAnalysisServiceClient, AnswersTheServicesReplyOrItsFailureWithoutThrowing)
{
    Platform::ServiceFakes::TranscriptDiffServiceFake service;
    service.setSuggestions({Platform::ServiceFakes::TranscriptDiffServiceFake::suggestion(QStringLiteral("teh"),
                                                                                          QStringLiteral("the"), 0.8)});
    auto client = std::make_shared<AnalyzeTranscriptDiffClient>(
        service.baseUrl(), QStringLiteral("1.0 (1)"), []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); });
    EditAnalysisServiceClient adapter(client);
    const AnalyzeTranscriptDiffRequest request{QStringLiteral("teh"), QStringLiteral("the"), std::nullopt,
                                               QStringLiteral("cap-1")};

    const auto answer = fdn::testing::runTask(adapter.analyzeTranscriptDiff(request, QStringLiteral("token")),
                                              {std::chrono::seconds(20), false});
    ASSERT_TRUE(std::holds_alternative<AnalyzeTranscriptDiffResponse>(answer));
    const auto& response = std::get<AnalyzeTranscriptDiffResponse>(answer);
    ASSERT_EQ(response.suggestions.size(), 1);
    EXPECT_EQ(response.suggestions[0].mapping, QStringLiteral("the"));

    service.setMode(Platform::ServiceFakes::TranscriptDiffServiceFake::Mode::status);
    service.setStatus(503);
    const auto failed = fdn::testing::runTask(adapter.analyzeTranscriptDiff(request, QStringLiteral("token")),
                                              {std::chrono::seconds(20), false});
    ASSERT_TRUE(std::holds_alternative<EditAnalysisDiffError>(failed));
    EXPECT_EQ(std::get<EditAnalysisDiffError>(failed).kind, ErrorKind::statusCode);
    EXPECT_EQ(std::get<EditAnalysisDiffError>(failed).code, 503);
    EXPECT_EQ(service.captureIds(), (QStringList{QStringLiteral("cap-1"), QStringLiteral("cap-1")}));
}

} // namespace
} // namespace vorela
