#pragma once
// The outbox's one way to the transcript-diff service: proves the signed-in account owns the
// job before the request and again after the answer, and folds every outcome into one of four
// results the drain acts on.

#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"
#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

struct EditAnalysisDiffError
{
    enum class Kind {
        networkError,
        tokenFetchFailed,
        encodingFailed,
        statusCode,
        invalidURL,
        invalidResponse,
        unauthorized
    };
    Kind kind = Kind::invalidResponse;
    // The URL error's code for networkError, the HTTP status for statusCode.
    int code = 0;
};

// The transcript-diff client as the poster sees it: a POST of the request with the token as
// bearer, answering the decoded response or the client's error.
class EditAnalysisDiffClient
{
public:
    virtual ~EditAnalysisDiffClient() = default;
    virtual QCoro::Task<std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>> analyzeTranscriptDiff(
        AnalyzeTranscriptDiffRequest request, QString idToken) = 0;
};

struct EditAnalysisPostResult
{
    enum class Kind { accepted, retryLater, terminalFailure, deferredUserMismatch };
    Kind kind = Kind::retryLater;
    AnalyzeTranscriptDiffResponse response; // accepted only
    QString reason; // retryLater and terminalFailure only
};

class EditAnalysisPosting
{
public:
    virtual ~EditAnalysisPosting() = default;
    // Never throws.
    virtual QCoro::Task<EditAnalysisPostResult> post(EditAnalysisJob job, std::optional<QString> ownerUserHash) = 0;
};

// Throws when the token cannot be fetched.
using IdTokenProvider = std::function<QCoro::Task<QString>()>;

class EditAnalysisPoster final : public EditAnalysisPosting
{
public:
    EditAnalysisPoster(std::shared_ptr<EditAnalysisDiffClient> client, IdTokenProvider idTokenProvider);
    QCoro::Task<EditAnalysisPostResult> post(EditAnalysisJob job, std::optional<QString> ownerUserHash) override;

private:
    std::shared_ptr<EditAnalysisDiffClient> m_client;
    IdTokenProvider m_idTokenProvider;
};

// The application's transcript-diff client seen through the poster's interface: each error it
// throws comes back as the error answer the poster folds.
class EditAnalysisServiceClient final : public EditAnalysisDiffClient
{
public:
    explicit EditAnalysisServiceClient(std::shared_ptr<const AnalyzeTranscriptDiffClient> client);
    QCoro::Task<std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>> analyzeTranscriptDiff(
        AnalyzeTranscriptDiffRequest request, QString idToken) override;

private:
    std::shared_ptr<const AnalyzeTranscriptDiffClient> m_client;
};

EditAnalysisDiffError editAnalysisDiffError(const AnalyzeTranscriptDiffClient::ClientError& error);

// The result and reason a client error maps onto.
EditAnalysisPostResult postResultForClientError(const EditAnalysisDiffError& error);

} // namespace vorela
