#pragma once
// The outbox's one way to the transcript-diff service: proves the signed-in account owns the
// job before the request and again after the answer, and folds every outcome into one of four
// results the drain acts on.

#include "DictionaryLearning/EditOutbox/edit_analysis_records.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

struct EditAnalysisSuggestion
{
    QString phrase;
    QString mapping;
    double confidence = 0;
    QString editType;
    std::optional<QString> entityLabel;
    QStringList reasoning;

    bool operator==(const EditAnalysisSuggestion&) const = default;
};

struct EditAnalysisDiffResponse
{
    std::vector<EditAnalysisSuggestion> suggestions;
    qint64 totalEdits = 0;
    qint64 suggestedMappings = 0;
    quint64 processingTimeMs = 0;

    bool operator==(const EditAnalysisDiffResponse&) const = default;
};

struct EditAnalysisDiffRequest
{
    QString originalTranscript;
    QString editedTranscript;
    std::optional<QString> sessionId;
    std::optional<QString> captureId;
    bool logAnalytics = true;
};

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
    virtual QCoro::Task<std::variant<EditAnalysisDiffResponse, EditAnalysisDiffError>> analyzeTranscriptDiff(
        EditAnalysisDiffRequest request, QString idToken) = 0;
};

struct EditAnalysisPostResult
{
    enum class Kind { accepted, retryLater, terminalFailure, deferredUserMismatch };
    Kind kind = Kind::retryLater;
    EditAnalysisDiffResponse response; // accepted only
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

// The result and reason a client error maps onto.
EditAnalysisPostResult postResultForClientError(const EditAnalysisDiffError& error);

} // namespace vorela
