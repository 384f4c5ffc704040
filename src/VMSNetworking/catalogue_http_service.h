#pragma once

// The HTTP layer of the voice catalogue client: one request per call, standard headers, the
// signed-in user's token on personal endpoints, typed errors for failed answers.

#include "Foundation/http.h"
#include "Foundation/json.h"
#include "VMSNetworking/token_providing.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace VMSNetworking {

class HTTPService
{
public:
    class Endpoint
    {
    public:
        static Endpoint publicVoices() { return Endpoint(Kind::publicVoices, {}); }
        static Endpoint publicVoicesByScopes() { return Endpoint(Kind::publicVoicesByScopes, {}); }
        static Endpoint publicVoicesBySlugs() { return Endpoint(Kind::publicVoicesBySlugs, {}); }
        static Endpoint personalVoices() { return Endpoint(Kind::personalVoices, {}); }
        static Endpoint personalVoice(QString id) { return Endpoint(Kind::personalVoice, std::move(id)); }

        // Readable form; the id of a personal voice as given.
        QString path() const;
        // The path as sent: the id is one percent-encoded segment, so "/" or "?" in it stay inside it.
        QByteArray encodedPath() const;
        bool requiresAuthorization() const;

    private:
        enum class Kind { publicVoices, publicVoicesByScopes, publicVoicesBySlugs, personalVoices, personalVoice };
        Endpoint(Kind kind, QString id) : m_kind(kind), m_id(std::move(id)) {}
        Kind m_kind;
        QString m_id;
    };

    enum class Method { get, post, patch, put, del };
    static QByteArray rawValue(Method method);

    class ContentType
    {
    public:
        static ContentType text() { return ContentType(Kind::text, {}); }
        static ContentType json() { return ContentType(Kind::json, {}); }
        static ContentType multipart(QString boundary) { return ContentType(Kind::multipart, std::move(boundary)); }
        QByteArray headerValue() const;

    private:
        enum class Kind { text, json, multipart };
        ContentType(Kind kind, QString boundary) : m_kind(kind), m_boundary(std::move(boundary)) {}
        Kind m_kind;
        QString m_boundary;
    };

    class RequestError : public std::runtime_error
    {
    public:
        enum class Case { requestFailed, invalidResponse, authorizationRequired };
        static RequestError requestFailed(int statusCode, std::optional<QString> description);
        static RequestError invalidResponse() { return RequestError(Case::invalidResponse, 0, std::nullopt); }
        static RequestError authorizationRequired()
        {
            return RequestError(Case::authorizationRequired, 0, std::nullopt);
        }

        Case errorCase() const { return m_case; }
        int statusCode() const { return m_statusCode; }
        const std::optional<QString>& description() const { return m_description; }
        // The user-facing text; none for a failed request without a description.
        std::optional<QString> localizedDescription() const;

        friend bool operator==(const RequestError& a, const RequestError& b)
        {
            return a.m_case == b.m_case && a.m_statusCode == b.m_statusCode && a.m_description == b.m_description;
        }

    private:
        RequestError(Case c, int statusCode, std::optional<QString> description);
        Case m_case;
        int m_statusCode;
        std::optional<QString> m_description;
    };

    struct ErrorMessageResponse
    {
        struct Details
        {
            int statusCode = 0;
            QString error;
            QString message;
        };
        Details detail;
    };

    using Query = QList<QPair<QString, QString>>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // `session` is not owned and must outlive the service.
    HTTPService(QUrl baseURL, fdn::HttpClient* session, std::shared_ptr<TokenProviding> tokenProvider);

    const QUrl& baseURL() const { return m_baseURL; }

    // The body of a 2xx answer. Throws RequestError, the token provider's error or fdn::HttpError
    // (invalidRequest, before anything else, for a base URL that is neither https nor loopback).
    QCoro::Task<QByteArray> requestData(Endpoint endpoint, Method method, ContentType contentType, Query query = {},
                                        Headers headers = {}, std::optional<QByteArray> body = std::nullopt) const;

    // A 2xx answer decoded as T; a body that does not decode throws fdn::DecodingError.
    template<typename T>
    QCoro::Task<T> request(Endpoint endpoint, Method method, ContentType contentType, Query query = {},
                           Headers headers = {}, std::optional<QByteArray> body = std::nullopt) const
    {
        auto data = co_await requestData(std::move(endpoint), method, std::move(contentType), std::move(query),
                                         std::move(headers), std::move(body));
        co_return decodeAnswer<T>(data);
    }

    QCoro::Task<Headers> standardHeaders(Endpoint endpoint, ContentType contentType) const;

    // The URL a request goes to: the endpoint's path below the base URL, then the query items in order.
    QUrl url(const Endpoint& endpoint, const Query& query) const;

    // Reads an error answer: the service's own error body, else the HTTP status and the body as text.
    static RequestError errorFor(int httpStatus, const QByteArray& body);

private:
    template<typename T>
    static T decodeAnswer(const QByteArray& data)
    {
        return fdn::JsonDecoder().decode<T>(data);
    }

    QUrl m_baseURL;
    fdn::HttpClient* m_session;
    std::shared_ptr<TokenProviding> m_tokenProvider;
};

} // namespace VMSNetworking
