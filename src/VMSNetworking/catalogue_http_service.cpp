#include "VMSNetworking/catalogue_http_service.h"

#include <QStringDecoder>
#include <QUrlQuery>

#include <chrono>

namespace VMSNetworking {

// Found by argument-dependent lookup from the decoder.
FDN_JSON_FIELDS(HTTPService::ErrorMessageResponse::Details, statusCode, error, message)
FDN_JSON_FIELDS(HTTPService::ErrorMessageResponse, detail)

namespace {

constexpr std::chrono::seconds kRequestTimeout{60};

} // namespace

QString HTTPService::Endpoint::path() const
{
    switch (m_kind) {
    case Kind::publicVoices:
        return QStringLiteral("public-voices");
    case Kind::publicVoicesByScopes:
        return QStringLiteral("public-voices/get-by-scopes");
    case Kind::publicVoicesBySlugs:
        return QStringLiteral("public-voices/get-by-slugs");
    case Kind::personalVoices:
        return QStringLiteral("personal-voices");
    case Kind::personalVoice:
        return QStringLiteral("personal-voices/") + m_id;
    }
    return {};
}

QByteArray HTTPService::Endpoint::encodedPath() const
{
    if (m_kind == Kind::personalVoice)
        return QByteArrayLiteral("personal-voices/") + QUrl::toPercentEncoding(m_id);
    return path().toUtf8();
}

bool HTTPService::Endpoint::requiresAuthorization() const
{
    return m_kind == Kind::personalVoices || m_kind == Kind::personalVoice;
}

QByteArray HTTPService::rawValue(Method method)
{
    switch (method) {
    case Method::get:
        return "GET";
    case Method::post:
        return "POST";
    case Method::patch:
        return "PATCH";
    case Method::put:
        return "PUT";
    case Method::del:
        return "DELETE";
    }
    return "GET";
}

QByteArray HTTPService::ContentType::headerValue() const
{
    switch (m_kind) {
    case Kind::text:
        return "text/plain;charset=UTF-8";
    case Kind::json:
        return "application/json";
    case Kind::multipart:
        return QByteArrayLiteral("multipart/form-data; boundary=") + m_boundary.toUtf8();
    }
    return "application/json";
}

HTTPService::RequestError::RequestError(Case c, int statusCode, std::optional<QString> description)
    : std::runtime_error("catalogue request failed")
    , m_case(c)
    , m_statusCode(statusCode)
    , m_description(std::move(description))
{
}

HTTPService::RequestError HTTPService::RequestError::requestFailed(int statusCode, std::optional<QString> description)
{
    return RequestError(Case::requestFailed, statusCode, std::move(description));
}

std::optional<QString> HTTPService::RequestError::localizedDescription() const
{
    switch (m_case) {
    case Case::requestFailed:
        return m_description;
    case Case::invalidResponse:
        return QStringLiteral("Something went wrong with the server response. Please try again.");
    case Case::authorizationRequired:
        return QStringLiteral("Please sign in to continue.");
    }
    return std::nullopt;
}

HTTPService::HTTPService(QUrl baseURL, fdn::HttpClient* session, std::shared_ptr<TokenProviding> tokenProvider)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_tokenProvider(std::move(tokenProvider))
{
}

QUrl HTTPService::url(const Endpoint& endpoint, const Query& query) const
{
    QUrl result = m_baseURL;
    QByteArray path = m_baseURL.path(QUrl::FullyEncoded).toUtf8();
    if (!path.endsWith('/'))
        path += '/';
    path += endpoint.encodedPath();
    // Tolerant mode keeps the percent-encoded id as it is, "%2F" included.
    result.setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto& [name, value] : query)
            items.addQueryItem(name, value);
        result.setQuery(items);
    }
    return result;
}

QCoro::Task<HTTPService::Headers> HTTPService::standardHeaders(Endpoint endpoint, ContentType contentType) const
{
    Headers headers;
    headers.append({QByteArrayLiteral("x-caller"), QByteArrayLiteral("mac")});
    headers.append({QByteArrayLiteral("Content-Type"), contentType.headerValue()});
    if (!endpoint.requiresAuthorization())
        co_return headers;
    if (!m_tokenProvider)
        throw RequestError::authorizationRequired();
    const QString token = co_await m_tokenProvider->fetchToken();
    // Not null even for an empty token: the network layer drops a header whose value is null.
    QByteArray value = token.toUtf8();
    if (value.isNull())
        value = QByteArray("");
    headers.append({QByteArrayLiteral("Authorization"), value});
    co_return headers;
}

HTTPService::RequestError HTTPService::errorFor(int httpStatus, const QByteArray& body)
{
    try {
        const auto message = fdn::JsonDecoder().decode<ErrorMessageResponse>(body);
        return RequestError::requestFailed(message.detail.statusCode, message.detail.message);
    } catch (const fdn::DecodingError&) {
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return RequestError::requestFailed(httpStatus, std::nullopt);
    return RequestError::requestFailed(httpStatus, std::move(text));
}

QCoro::Task<QByteArray> HTTPService::requestData(Endpoint endpoint, Method method, ContentType contentType, Query query,
                                                 Headers headers, std::optional<QByteArray> body) const
{
    // The ID token never crosses a network in the clear: plain http only to this machine.
    if (!fdn::isSecureOrLoopback(m_baseURL))
        throw fdn::HttpError(fdn::HttpError::Kind::invalidRequest,
                             QStringLiteral("The catalogue service address must use https"));
    fdn::HttpRequest request;
    request.url = url(endpoint, query);
    request.method = rawValue(method);
    request.timeout = kRequestTimeout;
    const Headers standard = co_await standardHeaders(endpoint, contentType);
    for (const auto& header : standard)
        request.headers.append(header);
    // A caller's header replaces the standard one of the same name.
    for (const auto& header : headers) {
        request.headers.removeIf(
            [&](const auto& existing) { return existing.first.compare(header.first, Qt::CaseInsensitive) == 0; });
        request.headers.append(header);
    }
    if (body)
        request.body = *body;
    const fdn::HttpResponse response = co_await m_session->send(std::move(request));
    if (response.status <= 0)
        throw RequestError::invalidResponse();
    if (!response.isSuccess())
        throw errorFor(response.status, response.body);
    co_return response.body;
}

} // namespace VMSNetworking
