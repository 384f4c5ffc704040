#include "Platform/Identity/identity_toolkit_client.h"

#include "Foundation/errors.h"
#include "Foundation/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace Platform {

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kForm = QByteArrayLiteral("application/x-www-form-urlencoded");

[[noreturn]] void malformed(int status)
{
    throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::malformedResponse, status);
}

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

// The reason an error body gives: its message's reason name, else a reason of its details.
QString errorBodyName(const QJsonValue& error)
{
    if (error.isString())
        return identityErrorName(error.toString());
    const QJsonObject object = error.toObject();
    QString name = identityErrorName(object.value(QStringLiteral("message")).toString());
    if (name != IdentityErrorName::unknown)
        return name;
    for (const QJsonValue& detail : object.value(QStringLiteral("details")).toArray()) {
        const QString reason = identityErrorName(detail.toObject().value(QStringLiteral("reason")).toString());
        if (reason != IdentityErrorName::unknown)
            return reason;
    }
    return IdentityErrorName::unknown;
}

QJsonObject readAnswer(const fdn::HttpResponse& response, qsizetype maxBytes)
{
    const int status = response.status;
    if (response.body.size() > maxBytes)
        throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::responseTooLarge, status);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && document.isObject();
    // An error body wins whatever the status says, a 200 included.
    if (isObject && document.object().contains(QStringLiteral("error"))) {
        const QString name = errorBodyName(document.object().value(QStringLiteral("error")));
        int code = identityErrorCode(name);
        if (code == IdentityErrorCode::internalError && status == 429)
            code = IdentityErrorCode::tooManyRequests;
        throw IdentityError(
            code, name == IdentityErrorName::unknown && status >= 500 ? IdentityErrorName::serverError : name, status);
    }
    if (status >= 500)
        throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::serverError, status);
    if (status == 429)
        throw IdentityError(IdentityErrorCode::tooManyRequests, IdentityErrorName::tooManyRequests, status);
    if (!response.isSuccess() || !isObject)
        malformed(status);
    return document.object();
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        malformed(200);
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        malformed(200);
    if (value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        malformed(200);
    return value.toBool();
}

// Seconds as the protocol writes them: a decimal text ("3600"); a plain number is taken too.
qint64 positiveSeconds(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    qint64 seconds = 0;
    if (value.isString()) {
        bool ok = false;
        seconds = value.toString().toLongLong(&ok);
        if (!ok)
            malformed(200);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != static_cast<double>(static_cast<qint64>(number)))
            malformed(200);
        seconds = static_cast<qint64>(number);
    } else {
        malformed(200);
    }
    if (seconds <= 0)
        malformed(200);
    return seconds;
}

IdentitySignInAnswer parseSignIn(const QJsonObject& object, bool needsLocalId)
{
    IdentitySignInAnswer answer;
    answer.tokens.idToken = requiredString(object, QStringLiteral("idToken"));
    answer.tokens.refreshToken = requiredString(object, QStringLiteral("refreshToken"));
    answer.tokens.expiresInSeconds = positiveSeconds(object, QStringLiteral("expiresIn"));
    answer.localId = needsLocalId ? requiredString(object, QStringLiteral("localId"))
                                  : optionalString(object, QStringLiteral("localId")).value_or(QString());
    answer.isNewUser = optionalBool(object, QStringLiteral("isNewUser"));
    return answer;
}

IdentityProfile parseLookup(const QJsonObject& object)
{
    const QJsonValue users = object.value(QStringLiteral("users"));
    if (!users.isArray() || users.toArray().isEmpty() || !users.toArray().first().isObject())
        malformed(200);
    const QJsonObject user = users.toArray().first().toObject();
    IdentityProfile profile;
    profile.uid = requiredString(user, QStringLiteral("localId"));
    profile.email = optionalString(user, QStringLiteral("email"));
    profile.displayName = optionalString(user, QStringLiteral("displayName"));
    if (const auto photo = optionalString(user, QStringLiteral("photoUrl"))) {
        const QUrl url(*photo, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            profile.photoURL = url;
    }
    return profile;
}

IdentityRefreshAnswer parseRefresh(const QJsonObject& object)
{
    IdentityRefreshAnswer answer;
    answer.tokens.idToken = requiredString(object, QStringLiteral("id_token"));
    answer.tokens.refreshToken = requiredString(object, QStringLiteral("refresh_token"));
    answer.tokens.expiresInSeconds = positiveSeconds(object, QStringLiteral("expires_in"));
    answer.userId = requiredString(object, QStringLiteral("user_id"));
    return answer;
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
    co_return readAnswer(response, m_limits.maxResponseBytes);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithPassword(QString email, QString password,
                                                                            std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithPassword")), kJson,
                                             passwordBody(email, password), stop);
    co_return parseSignIn(answer, true);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signUp(QString email, QString password, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signUp")), kJson, passwordBody(email, password),
                                             stop);
    IdentitySignInAnswer parsed = parseSignIn(answer, true);
    // Sign-up always creates the account, whether or not the answer says so.
    parsed.isNewUser = true;
    co_return parsed;
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithCustomToken(QString token, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithCustomToken")), kJson,
                                             customTokenBody(token), stop);
    co_return parseSignIn(answer, false);
}

QCoro::Task<IdentitySignInAnswer> IdentityToolkitClient::signInWithIdp(IdentityCredential credential,
                                                                       std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("signInWithIdp")), kJson, idpBody(credential),
                                             stop);
    co_return parseSignIn(answer, true);
}

QCoro::Task<IdentityProfile> IdentityToolkitClient::lookup(QString idToken, std::stop_token stop)
{
    const QJsonObject answer = co_await post(toolkitUrl(QStringLiteral("lookup")), kJson, lookupBody(idToken), stop);
    co_return parseLookup(answer);
}

QCoro::Task<void> IdentityToolkitClient::sendPasswordResetEmail(QString email, std::stop_token stop)
{
    co_await post(toolkitUrl(QStringLiteral("sendOobCode")), kJson, passwordResetBody(email), stop);
}

QCoro::Task<IdentityRefreshAnswer> IdentityToolkitClient::refresh(QString refreshToken, std::stop_token stop)
{
    const QJsonObject answer = co_await post(tokenUrl(), kForm, refreshBody(refreshToken), stop);
    co_return parseRefresh(answer);
}

} // namespace Platform
