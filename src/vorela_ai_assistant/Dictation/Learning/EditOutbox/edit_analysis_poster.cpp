#include "Dictation/Learning/EditOutbox/edit_analysis_poster.h"

namespace vorela {

namespace {

EditAnalysisPostResult retryLater(QString reason)
{
    return {EditAnalysisPostResult::Kind::retryLater, {}, std::move(reason)};
}

EditAnalysisPostResult terminalFailure(QString reason)
{
    return {EditAnalysisPostResult::Kind::terminalFailure, {}, std::move(reason)};
}

EditAnalysisPostResult mismatch()
{
    return {EditAnalysisPostResult::Kind::deferredUserMismatch, {}, {}};
}

// The owner hash of the signed-in account's token, or the retry reason why there is none.
QCoro::Task<std::variant<QString, EditAnalysisPostResult>> ownerHash(const IdTokenProvider& provider, QString* token,
                                                                     const QString& failureReason)
{
    QString fetched;
    bool fetchFailed = false;
    try {
        fetched = co_await provider();
    } catch (...) {
        fetchFailed = true;
    }
    if (fetchFailed)
        co_return retryLater(failureReason.isEmpty() ? QStringLiteral("token_fetch_failed") : failureReason);
    const auto subject = fetched.isEmpty() ? std::nullopt : idTokenSubject(fetched);
    const auto hash = subject ? sha256HexDigest(*subject) : std::nullopt;
    if (!hash)
        co_return retryLater(failureReason.isEmpty() ? QStringLiteral("token_subject_unavailable") : failureReason);
    if (token)
        *token = fetched;
    co_return *hash;
}

} // namespace

EditAnalysisPostResult postResultForClientError(const EditAnalysisDiffError& error)
{
    using Kind = EditAnalysisDiffError::Kind;
    switch (error.kind) {
    case Kind::networkError:
        return retryLater(QStringLiteral("network_") + QString::number(error.code));
    case Kind::tokenFetchFailed:
        return retryLater(QStringLiteral("token_fetch_failed"));
    case Kind::encodingFailed:
        return terminalFailure(QStringLiteral("encoding_failed"));
    case Kind::statusCode: {
        const int s = error.code;
        const QString reason = QStringLiteral("http_") + QString::number(s);
        const bool passing = s == 401 || s == 408 || s == 425 || s == 429 || s >= 500;
        return passing ? retryLater(reason) : terminalFailure(reason);
    }
    case Kind::invalidURL:
        return terminalFailure(QStringLiteral("invalid_url"));
    case Kind::invalidResponse:
        return retryLater(QStringLiteral("invalid_response"));
    case Kind::unauthorized:
        return retryLater(QStringLiteral("unauthorized"));
    }
    return retryLater(QStringLiteral("invalid_response"));
}

EditAnalysisPoster::EditAnalysisPoster(std::shared_ptr<EditAnalysisDiffClient> client, IdTokenProvider idTokenProvider)
    : m_client(std::move(client))
    , m_idTokenProvider(std::move(idTokenProvider))
{
}

QCoro::Task<EditAnalysisPostResult> EditAnalysisPoster::post(EditAnalysisJob job, std::optional<QString> ownerUserHash)
{
    QString token;
    auto before = co_await ownerHash(m_idTokenProvider, &token, {});
    if (auto* result = std::get_if<EditAnalysisPostResult>(&before))
        co_return *result;
    const QString hash = std::get<QString>(before);
    if (!ownerUserHash || *ownerUserHash != hash)
        co_return mismatch();

    AnalyzeTranscriptDiffRequest request{job.originalTranscript, job.editedTranscript, job.serverSessionId,
                                         job.captureId, true};
    std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError> answer = EditAnalysisDiffError{};
    try {
        answer = co_await m_client->analyzeTranscriptDiff(std::move(request), token);
    } catch (...) {
        // The client answers its failures; anything it throws is as unreadable as a bad body.
        answer = EditAnalysisDiffError{EditAnalysisDiffError::Kind::invalidResponse, 0};
    }
    if (auto* error = std::get_if<EditAnalysisDiffError>(&answer))
        co_return postResultForClientError(*error);

    auto after = co_await ownerHash(m_idTokenProvider, nullptr, QStringLiteral("owner_unverified_after_response"));
    if (auto* result = std::get_if<EditAnalysisPostResult>(&after))
        co_return *result;
    if (std::get<QString>(after) != hash)
        co_return mismatch();
    co_return EditAnalysisPostResult{
        EditAnalysisPostResult::Kind::accepted, std::get<AnalyzeTranscriptDiffResponse>(std::move(answer)), {}};
}

EditAnalysisDiffError editAnalysisDiffError(const AnalyzeTranscriptDiffClient::ClientError& error)
{
    using From = AnalyzeTranscriptDiffClient::ClientError::Kind;
    using To = EditAnalysisDiffError::Kind;
    switch (error.kind()) {
    case From::networkError:
        // The transfer's failure kind stands in for a URL error code: it only names the retry.
        return {To::networkError, error.networkKind() ? static_cast<int>(*error.networkKind()) : 0};
    case From::tokenFetchFailed:
        return {To::tokenFetchFailed, 0};
    case From::encodingFailed:
        return {To::encodingFailed, 0};
    case From::statusCode:
        return {To::statusCode, error.statusCode()};
    case From::invalidURL:
        return {To::invalidURL, 0};
    case From::invalidResponse:
        return {To::invalidResponse, 0};
    case From::unauthorized:
        return {To::unauthorized, 0};
    }
    return {To::invalidResponse, 0};
}

EditAnalysisServiceClient::EditAnalysisServiceClient(std::shared_ptr<const AnalyzeTranscriptDiffClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>>
EditAnalysisServiceClient::analyzeTranscriptDiff(AnalyzeTranscriptDiffRequest request, QString idToken)
{
    using Answer = std::variant<AnalyzeTranscriptDiffResponse, EditAnalysisDiffError>;
    std::optional<EditAnalysisDiffError> failure;
    AnalyzeTranscriptDiffResponse response;
    try {
        QCoro::Task<AnalyzeTranscriptDiffResponse> asking = m_client->analyzeTranscriptDiff(std::move(request),
                                                                                            std::move(idToken));
        response = co_await std::move(asking);
    } catch (const AnalyzeTranscriptDiffClient::ClientError& error) {
        failure = editAnalysisDiffError(error);
    }
    if (failure)
        co_return Answer(*failure);
    co_return Answer(std::move(response));
}

} // namespace vorela
