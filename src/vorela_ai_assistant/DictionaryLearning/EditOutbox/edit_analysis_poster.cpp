#include "DictionaryLearning/EditOutbox/edit_analysis_poster.h"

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

    EditAnalysisDiffRequest request{job.originalTranscript, job.editedTranscript, job.serverSessionId, job.captureId,
                                    true};
    std::variant<EditAnalysisDiffResponse, EditAnalysisDiffError> answer = EditAnalysisDiffError{};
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
        EditAnalysisPostResult::Kind::accepted, std::get<EditAnalysisDiffResponse>(std::move(answer)), {}};
}

} // namespace vorela
