#include "OnlineServices/Identity/identity_toolkit_client.h"

#include "OnlineServices/Identity/identity_answers_p.h"

#include "Foundation/errors.h"
#include "Foundation/http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace Platform {

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kForm = QByteArrayLiteral("application/x-www-form-urlencoded");

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray passwordBody(const QString& email, const QString& password)
{
    return jsonBody(QJsonObject{{QStringLiteral("email"), email},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("returnSecureToken"), true}});
}

QByteArray customTokenBody(const QString& token)
{
    return jsonBody(QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("returnSecureToken"), true}});
}

QByteArray idpBody(const IdentityCredential& credential)
{
    // The provider's answer, form-encoded inside the JSON body, as the protocol wants it.
    QByteArray post = "providerId=" + QUrl::toPercentEncoding(credential.providerId);
    if (!credential.idToken.isEmpty())
        post += "&id_token=" + QUrl::toPercentEncoding(credential.idToken);
    if (!credential.accessToken.isEmpty())
        post += "&access_token=" + QUrl::toPercentEncoding(credential.accessToken);
    if (!credential.rawNonce.isEmpty())
        post += "&nonce=" + QUrl::toPercentEncoding(credential.rawNonce);
    return jsonBody(QJsonObject{{QStringLiteral("postBody"), QString::fromLatin1(post)},
                                {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                                {QStringLiteral("returnIdpCredential"), true},
                                {QStringLiteral("returnSecureToken"), true}});
}

QByteArray lookupBody(const QString& idToken)
{
    return jsonBody(QJsonObject{{QStringLiteral("idToken"), idToken}});
}

QByteArray passwordResetBody(const QString& email)
{
    return jsonBody(QJsonObject{{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
                                {QStringLiteral("email"), email}});
}

QByteArray refreshBody(const QString& refreshToken)
{
    return "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
}

fdn::HttpRequest makeRequest(QUrl url, const QByteArray& contentType, QByteArray body,
                             std::chrono::milliseconds timeout)
{
    fdn::HttpRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.headers = {{"Content-Type", contentType}};
    request.body = std::move(body);
    request.timeout = timeout;
    return request;
}

// The transport's message names the URL, which holds the API key: only the kind survives.
IdentityError transportFailure(const fdn::HttpError& error)
{
    switch (error.kind()) {
    case fdn::HttpError::Kind::timedOut:
        return IdentityError(IdentityErrorCode::networkError, IdentityErrorName::timedOut);
    case fdn::HttpError::Kind::network:
        return IdentityError(IdentityErrorCode::networkError, IdentityErrorName::networkError);
    case fdn::HttpError::Kind::invalidRequest:
        break;
    }
    return IdentityError(IdentityErrorCode::internalError, IdentityErrorName::invalidRequest);
}

QUrl methodUrl(const QUrl& base, const QString& path, const QString& apiKey)
{
    QUrl url = base;
    QString basePath = base.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    if (!apiKey.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(apiKey)));
        url.setQuery(query);
    }
    return url;
}

} // namespace

IdentityToolkitClient::IdentityToolkitClient(IdentityOptions options, IdentityClientLimits limits)
    : m_options(std::move(options))
    , m_limits(limits)
    , m_http(std::make_unique<fdn::HttpClient>())
{
}

IdentityToolkitClient::~IdentityToolkitClient() = default;

QUrl IdentityToolkitClient::toolkitUrl(const QString& method) const
{
    return methodUrl(m_options.identityToolkitUrl, QStringLiteral("v1/accounts:") + method, m_options.apiKey);
}

QUrl IdentityToolkitClient::tokenUrl() const
{
    return methodUrl(m_options.secureTokenUrl, QStringLiteral("v1/token"), m_options.apiKey);
}

QCoro::Task<QJsonObject> IdentityToolkitClient::post(QUrl url, QByteArray contentType, QByteArray body,
                                                     std::stop_token stop)
{
    fdn::HttpRequest request = makeRequest(std::move(url), contentType, std::move(body), m_limits.requestTimeout);
    fdn::HttpResponse response;
    try {
        response = co_await m_http->send(std::move(request), stop);
    } catch (const fdn::HttpError& error) {
        throw transportFailure(error);
    }
    co_return readIdentityAnswer(response, m_limits.maxResponseBytes);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithPassword(QString email, QString password,
                                                                            std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithPassword")), kJson,
                                             passwordBody(email, password), stop);
    co_return parseSignInAnswer(answer, true);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signUp(QString email, QString password, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signUp")), kJson, passwordBody(email, password),
                                             stop);
    IdentitySignInAnswer parsed = parseSignInAnswer(answer, true);
    // Sign-up always creates the account, whether or not the answer says so.
    parsed.isNewUser = true;
    co_return parsed;
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithCustomToken(QString token, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithCustomToken")), kJson,
                                             customTokenBody(token), stop);
    co_return parseSignInAnswer(answer, false);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithIdp(IdentityCredential credential,
                                                                       std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithIdp")), kJson, idpBody(credential),
                                             stop);
    co_return parseSignInAnswer(answer, true);
}

QCoro::Task<IdentityProfile> IdentityToolkitClient::lookup(QString idToken, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("lookup")), kJson, lookupBody(idToken), stop);
    co_return parseLookupAnswer(answer);
}

QCoro::Task<void> IdentityToolkitClient::sendPasswordResetEmail(QString email, std::stop_token stop)
{
    co_await post(toolkitUrl(QStringLiteral("sendOobCode")), kJson, passwordResetBody(email), stop);
}

QCoro::Task<IdentityRefreshAnswer> IdentityToolkitClient::refresh(QString refreshToken, std::stop_token stop)
{
    const QJsonObject answer = co_await post(tokenUrl(), kForm, refreshBody(refreshToken), stop);
    co_return parseRefreshAnswer(answer);
}

} // namespace Platform
