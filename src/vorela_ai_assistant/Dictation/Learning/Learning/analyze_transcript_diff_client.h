#pragma once
// The client of the transcript-diff analysis service: one JSON POST of a dictated text as it was
// inserted and as the user corrected it, answered with suggested word mappings. It keeps no state,
// retries nothing and logs nothing; its callers do both.

#include "Foundation/http.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace vorela {

struct AnalyzeTranscriptDiffRequest
{
    QString originalTranscript;
    QString editedTranscript;
    std::optional<QString> sessionId{};
    std::optional<QString> captureId{};
    bool logAnalytics = true;

    // Keys in declaration order, snake case; absent optionals left out.
    QByteArray encodedJson() const;
};

enum class EditType { nameCorrection, entityCorrection, jargonCorrection, grammarFix, capitalizationFix, unknown };

struct MappingSuggestion
{
    QString phrase;
    QString mapping;
    double confidence = 0;
    EditType editType = EditType::unknown;
    std::optional<QString> entityLabel{};
    QStringList reasoning;

    friend bool operator==(const MappingSuggestion&, const MappingSuggestion&) = default;
};

struct AnalyzeTranscriptDiffResponse
{
    QList<MappingSuggestion> suggestions;
    std::int64_t totalEdits = 0;
    std::int64_t suggestedMappings = 0;
    std::uint64_t processingTimeMs = 0;

    // Nullopt when the body is not the service's answer: not JSON, a required key missing, a value
    // of the wrong type or out of range. Keys are matched after conversion from snake case.
    static std::optional<AnalyzeTranscriptDiffResponse> decode(const QByteArray& body);
    // The service's own form, snake-case keys: what decode reads back.
    QByteArray encodedJson() const;

    friend bool operator==(const AnalyzeTranscriptDiffResponse&, const AnalyzeTranscriptDiffResponse&) = default;
};

class AnalyzeTranscriptDiffClient
{
public:
    class ClientError : public std::exception
    {
    public:
        enum class Kind {
            networkError,
            tokenFetchFailed,
            encodingFailed,
            statusCode,
            invalidURL,
            invalidResponse,
            unauthorized
        };

        static ClientError network(const fdn::HttpError& error);
        static ClientError tokenFetchFailed(QString description);
        static ClientError encodingFailed(QString description);
        static ClientError status(int code, QString endpoint);
        static ClientError invalidURL();
        static ClientError invalidResponse();

        Kind kind() const { return m_kind; }
        // For networkError: what the transfer reported.
        std::optional<fdn::HttpError::Kind> networkKind() const { return m_networkKind; }
        // For tokenFetchFailed and encodingFailed.
        const QString& description() const { return m_description; }
        int statusCode() const { return m_statusCode; }
        const QString& endpoint() const { return m_endpoint; }
        const char* what() const noexcept override;

    private:
        explicit ClientError(Kind kind) : m_kind(kind) {}

        Kind m_kind;
        std::optional<fdn::HttpError::Kind> m_networkKind;
        QString m_description;
        int m_statusCode = 0;
        QString m_endpoint;
    };

    struct SendResult
    {
        QByteArray body;
        fdn::HttpResponse response;
    };

    // Answers the signed-in user's ID token; throws when nobody is signed in.
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    // Transfers one request in the caller's thread; throws fdn::HttpError.
    using Transport = std::function<QCoro::Task<fdn::HttpResponse>(fdn::HttpRequest)>;

    static constexpr const char* kEndpoint = "/analyze-transcript-diff";

    // `transport` defaults to a new fdn::HttpClient per call, so any thread may call.
    AnalyzeTranscriptDiffClient(QUrl baseURL, QString clientVersion, TokenProvider tokenProvider,
                                Transport transport = {},
                                std::chrono::milliseconds requestTimeout = std::chrono::seconds(60));

    const QUrl& baseURL() const { return m_baseURL; }
    const QString& clientVersion() const { return m_clientVersion; }

    // The ID token goes only to an https address or one on this machine: any other resolved
    // address is an invalidURL and nothing is sent.
    QCoro::Task<SendResult> send(QString path, QByteArray method, fdn::HttpHeaders additionalHeaders,
                                 AnalyzeTranscriptDiffRequest request, std::optional<QString> token) const;
    QCoro::Task<AnalyzeTranscriptDiffResponse> analyzeTranscriptDiff(AnalyzeTranscriptDiffRequest request,
                                                                     std::optional<QString> token) const;

    // The configured base address, or none when it does not parse as an absolute http(s) URL or
    // would carry ID tokens in the clear to another machine: either stops the start.
    static std::optional<QUrl> checkedBaseURL(const QString& configured);

    // "2.4.1 (812)", either part alone when the other is empty, or the empty text.
    static QString versionText(const QString& shortVersion, const QString& build);

private:
    QUrl m_baseURL;
    QString m_clientVersion;
    TokenProvider m_tokenProvider;
    Transport m_transport;
    std::chrono::milliseconds m_requestTimeout;
};

} // namespace vorela
