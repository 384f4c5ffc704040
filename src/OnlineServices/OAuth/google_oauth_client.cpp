#include "OnlineServices/OAuth/google_oauth_client.h"

#include "OnlineServices/OAuth/loopback_redirect_receiver.h"
#include "OnlineServices/OAuth/pkce.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/errors.h"
#include "Foundation/http.h"
#include "Foundation/log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/crypto.h>

namespace Platform {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.GoogleOAuth"));
    return instance;
}

// The reason name a service gave, kept to the characters such names are made of.
QString safeReason(const QJsonValue& value, const QString& fallback)
{
    if (!value.isString())
        return fallback;
    QString reason;
    for (const QChar c : value.toString()) {
        if (reason.size() == 64)
            break;
        if (c.isLetterOrNumber() && c.unicode() < 128)
            reason += c;
        else if (c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            reason += c;
    }
    return reason.isEmpty() ? fallback : reason;
}

QUrl authorizationUrl(const GoogleOAuthSettings& settings, const QString& clientId, const QUrl& redirectUri,
                      const Pkce& pkce, const QByteArray& state)
{
    QUrl url = settings.authorizationEndpoint;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri.toString());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), settings.scopes.join(QLatin1Char(' ')));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(state));
    // Every value is URL-safe except the redirect address and the scope's spaces.
    QUrlQuery encoded;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        encoded.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(encoded);
    return url;
}

fdn::HttpRequest tokenRequest(const GoogleOAuthSettings& settings, const QString& clientId, const QString& code,
                              const QByteArray& verifier, const QUrl& redirectUri)
{
    QUrlQuery form;
    const auto add = [&form](const QString& name, const QString& value) {
        form.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    add(QStringLiteral("code"), code);
    add(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
    add(QStringLiteral("client_id"), clientId);
    if (!settings.clientSecret.isEmpty())
        add(QStringLiteral("client_secret"), settings.clientSecret);
    add(QStringLiteral("redirect_uri"), redirectUri.toString());

    fdn::HttpRequest request;
    request.url = settings.tokenEndpoint;
    request.method = "POST";
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    request.body = form.query(QUrl::FullyEncoded).toLatin1();
    request.timeout = settings.requestTimeout;
    return request;
}

// The name and picture in the ID token's claims. The token itself is verified by the identity
// service it is handed to; only these display values are read here.
std::optional<GoogleProfile> profileFrom(const QString& idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    const QJsonDocument claims = QJsonDocument::fromJson(*payload);
    const QJsonValue name = claims.object().value(QStringLiteral("name"));
    if (!claims.isObject() || !name.isString())
        return std::nullopt;
    GoogleProfile profile;
    profile.name = name.toString();
    const QUrl picture(claims.object().value(QStringLiteral("picture")).toString(), QUrl::StrictMode);
    if (picture.isValid() && picture.scheme() == QLatin1String("https"))
        profile.pictureUrl = picture;
    return profile;
}

} // namespace

QString codeFrom(const QUrlQuery& answer, const QByteArray& state)
{
    const QByteArray returned = answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1();
    if (returned.size() != state.size()
        || CRYPTO_memcmp(returned.constData(), state.constData(), size_t(state.size())) != 0) {
        logger().warning("Google sign-in: the browser's answer belongs to another request; refused");
        throw GoogleSignInError(GoogleSignInErrorCode::stateMismatch, QStringLiteral("STATE_MISMATCH"));
    }
    if (answer.hasQueryItem(QStringLiteral("error"))) {
        const QString reason = safeReason(answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded),
                                          QStringLiteral("UNKNOWN"));
        logger().info(QStringLiteral("Google sign-in: the browser answered ") + reason);
        if (reason == QLatin1String("access_denied"))
            throw GoogleSignInError(GoogleSignInErrorCode::cancelled, reason);
        throw GoogleSignInError(GoogleSignInErrorCode::unknown, reason);
    }
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw GoogleSignInError(GoogleSignInErrorCode::unknown, QStringLiteral("MISSING_CODE"));
    return code;
}

GoogleSignInResult readTokenAnswer(int status, const QByteArray& body, qsizetype maxBytes)
{
    const GoogleSignInError malformed(GoogleSignInErrorCode::unknown, QStringLiteral("MALFORMED_RESPONSE"));
    if (body.size() > maxBytes)
        throw GoogleSignInError(GoogleSignInErrorCode::unknown, QStringLiteral("RESPONSE_TOO_LARGE"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject answer = document.object();
    if (status < 200 || status >= 300) {
        const QString reason = safeReason(answer.value(QStringLiteral("error")),
                                          QStringLiteral("HTTP_") + QString::number(status));
        logger().error(
            QStringLiteral("Google sign-in: the token endpoint answered HTTP %1 (%2)").arg(status).arg(reason));
        throw GoogleSignInError(GoogleSignInErrorCode::tokenRequestFailed, reason);
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        logger().error("Google sign-in: the token endpoint's answer is not a JSON object");
        throw malformed;
    }
    if (answer.contains(QStringLiteral("error"))) {
        const QString reason = safeReason(answer.value(QStringLiteral("error")), QStringLiteral("UNKNOWN"));
        logger().error(QStringLiteral("Google sign-in: the token endpoint refused the code (%1)").arg(reason));
        throw GoogleSignInError(GoogleSignInErrorCode::tokenRequestFailed, reason);
    }
    const QJsonValue accessToken = answer.value(QStringLiteral("access_token"));
    const QJsonValue idToken = answer.value(QStringLiteral("id_token"));
    if (!accessToken.isString() || accessToken.toString().isEmpty() || !(idToken.isUndefined() || idToken.isString())) {
        logger().error(
            "Google sign-in: the token endpoint's answer lacks the access token or has fields of the wrong type");
        throw malformed;
    }
    GoogleSignInResult result;
    result.accessToken = accessToken.toString();
    if (!idToken.toString().isEmpty()) {
        result.idToken = idToken.toString();
        result.profile = profileFrom(*result.idToken);
    }
    return result;
}

const QString GoogleSignInError::domain = QStringLiteral("com.vorela.GoogleSignIn");

GoogleSignInError::GoogleSignInError(int code, QString reason)
    : m_code(code)
    , m_reason(std::move(reason))
    , m_what(QString(QStringLiteral("GoogleSignInError ") + QString::number(code) + QLatin1Char(' ') + m_reason)
                 .toStdString())
{
}

std::optional<QUrl> GoogleProfile::imageUrl(int dimension) const
{
    if (!pictureUrl)
        return std::nullopt;
    // Google's picture addresses end in a size option such as "=s96-c".
    static const QRegularExpression sizeOption(QStringLiteral("=s\\d+(-c)?$"));
    QString text = pictureUrl->toString();
    const QRegularExpressionMatch match = sizeOption.match(text);
    if (!match.hasMatch())
        return pictureUrl;
    text.replace(match.capturedStart(), match.capturedLength(),
                 QStringLiteral("=s") + QString::number(dimension) + match.captured(1));
    return QUrl(text);
}

GoogleOAuthSettings GoogleOAuthSettings::fromBuildConfiguration()
{
    GoogleOAuthSettings settings;
    settings.authorizationEndpoint = QUrl(
        fdn::Bundle::configValue(QStringLiteral("GOOGLE_OAUTH_AUTHORIZATION_URL")).trimmed());
    settings.tokenEndpoint = QUrl(fdn::Bundle::configValue(QStringLiteral("GOOGLE_OAUTH_TOKEN_URL")).trimmed());
    settings.clientSecret =
        fdn::Bundle::optionalConfigValue(QStringLiteral("GOOGLE_OAUTH_CLIENT_SECRET")).value_or(QString());
    return settings;
}

struct GoogleOAuthClient::Pending
{
    std::stop_source stop;
    bool timedOut = false;
};

GoogleOAuthClient::GoogleOAuthClient(GoogleOAuthSettings settings, std::shared_ptr<WebBrowser> browser,
                                     fdn::Clock& clock)
    : m_settings(std::move(settings))
    , m_browser(std::move(browser))
    , m_clock(clock)
{
}

GoogleOAuthClient::~GoogleOAuthClient()
{
    disconnect();
}

void GoogleOAuthClient::setConfiguration(GoogleSignInConfiguration configuration)
{
    m_configuration = std::move(configuration);
}

void GoogleOAuthClient::disconnect()
{
    for (const auto& pending : std::exchange(m_pending, {}))
        pending->stop.request_stop();
}

QCoro::Task<GoogleSignInResult> GoogleOAuthClient::signIn()
{
    fdn::MainActor::assertIsolated();
    // Copied: nothing below touches the client once the first wait has begun.
    const GoogleOAuthSettings settings = m_settings;
    const QString clientId = m_configuration.clientId;
    const std::shared_ptr<WebBrowser> browser = m_browser;
    fdn::Clock& clock = m_clock;
    if (clientId.isEmpty() || !fdn::isSecureOrLoopback(settings.authorizationEndpoint)
        || !fdn::isSecureOrLoopback(settings.tokenEndpoint)) {
        logger().error("Google sign-in: no client id or an unusable endpoint");
        throw GoogleSignInError(GoogleSignInErrorCode::notConfigured, QStringLiteral("NOT_CONFIGURED"));
    }
    const auto pending = std::make_shared<Pending>();
    std::erase_if(m_pending, [](const auto& p) { return p->stop.stop_requested(); });
    m_pending.push_back(pending);

    const Pkce pkce = Pkce::make();
    const QByteArray state = randomUrlSafeToken(32);
    LoopbackRedirectReceiver receiver;
    if (!receiver.listen()) {
        logger().error("Google sign-in: cannot listen for the browser's answer on 127.0.0.1");
        throw GoogleSignInError(GoogleSignInErrorCode::unknown, QStringLiteral("LOOPBACK_UNAVAILABLE"));
    }
    const QUrl redirectUri = receiver.redirectUri();
    logger().info("Google sign-in: opening the authorization page in the browser");
    if (!browser->open(authorizationUrl(settings, clientId, redirectUri, pkce, state))) {
        logger().error("Google sign-in: the desktop did not open the browser");
        throw GoogleSignInError(GoogleSignInErrorCode::browserUnavailable, QStringLiteral("BROWSER_UNAVAILABLE"));
    }

    auto expire = [pending] {
        pending->timedOut = true;
        pending->stop.request_stop();
    };
    const fdn::TaskHandle<void> timer = clock.after(settings.redirectTimeout, std::move(expire));
    const std::optional<QUrlQuery> answer = co_await receiver.waitForRedirect(pending->stop.get_token());
    timer.cancel();
    receiver.close();
    if (!answer) {
        logger().error(pending->timedOut ? "Google sign-in: no answer from the browser in time"
                                         : "Google sign-in: ended by a disconnect");
        throw GoogleSignInError(pending->timedOut ? GoogleSignInErrorCode::timedOut
                                                  : GoogleSignInErrorCode::disconnected,
                                pending->timedOut ? QStringLiteral("TIMED_OUT") : QStringLiteral("DISCONNECTED"));
    }
    const QString code = codeFrom(*answer, state);

    fdn::HttpResponse response;
    try {
        fdn::HttpClient http;
        response = co_await http.send(tokenRequest(settings, clientId, code, pkce.verifier, redirectUri),
                                      pending->stop.get_token());
    } catch (const fdn::CancellationError&) {
        logger().error("Google sign-in: ended by a disconnect during the token request");
        throw GoogleSignInError(GoogleSignInErrorCode::disconnected, QStringLiteral("DISCONNECTED"));
    } catch (const fdn::HttpError& error) {
        const bool timedOut = error.kind() == fdn::HttpError::Kind::timedOut;
        logger().error(timedOut ? "Google sign-in: the token endpoint did not answer in time"
                                : "Google sign-in: the token endpoint could not be reached");
        throw GoogleSignInError(GoogleSignInErrorCode::network,
                                timedOut ? QStringLiteral("TIMED_OUT") : QStringLiteral("NETWORK_ERROR"));
    }
    GoogleSignInResult result = readTokenAnswer(response.status, response.body, settings.maxResponseBytes);
    logger().info("Google sign-in: the token endpoint answered");
    co_return result;
}

} // namespace Platform
