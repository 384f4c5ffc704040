#include "OnlineServiceStandIns/google_oauth_service_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace Platform::ServiceFakes {

namespace {

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomText(const char* prefix)
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QLatin1String(prefix) + QString::fromLatin1(base64Url(bytes));
}

QHttpServerResponse respond(const GoogleOAuthServiceFake::RawAnswer& answer)
{
    return QHttpServerResponse(answer.contentType, answer.body,
                               static_cast<QHttpServerResponse::StatusCode>(answer.status));
}

QByteArray errorPage(const QString& why)
{
    return "<html><body><h1>400. That's an error.</h1><p>" + why.toHtmlEscaped().toUtf8() + "</p></body></html>";
}

} // namespace

GoogleOAuthServiceFake::GoogleOAuthServiceFake(QString clientId, QString clientSecret, const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_clientId(std::move(clientId))
    , m_clientSecret(std::move(clientSecret))
{
    server().route(QStringLiteral("/o/oauth2/v2/auth"), QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request) {
        record(request);
        const QUrlQuery query(request.url());
        const auto value = [&query](const char* name) {
            return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
        };
        const QUrl redirect(value("redirect_uri"));
        QString why;
        if (value("client_id") != m_clientId)
            why = QStringLiteral("unknown client");
        else if (value("response_type") != QLatin1String("code"))
            why = QStringLiteral("unsupported response type");
        else if (value("code_challenge_method") != QLatin1String("S256") || value("code_challenge").size() != 43)
            why = QStringLiteral("a S256 code challenge is required");
        else if (!value("scope").split(QLatin1Char(' ')).contains(QStringLiteral("openid")))
            why = QStringLiteral("the openid scope is required");
        else if (redirect.scheme() != QLatin1String("http") || redirect.host() != QLatin1String("127.0.0.1")
                 || redirect.port() <= 0)
            why = QStringLiteral("redirect_uri must be a loopback address");
        else if (value("state").isEmpty())
            why = QStringLiteral("state is required");
        if (!why.isEmpty()) {
            m_lastRefusal = why;
            return QHttpServerResponse("text/html", errorPage(why), QHttpServerResponse::StatusCode::BadRequest);
        }
        QUrlQuery back;
        const QString state = m_returnedState.value_or(value("state"));
        if (m_declines) {
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            const QString code = randomText("4/0A");
            m_codes.insert(code, Grant{value("redirect_uri"), value("code_challenge"), false});
            back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        }
        back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        QUrl target = redirect;
        target.setQuery(back);
        QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
        response.setHeader("Location", target.toEncoded());
        return response;
    });
    server().route(QStringLiteral("/token"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request) {
        record(request);
        if (!m_scripted.empty()) {
            RawAnswer answer = std::move(m_scripted.front());
            m_scripted.pop_front();
            return respond(answer);
        }
        return respond(token(request.body()));
    });
}

GoogleOAuthServiceFake::~GoogleOAuthServiceFake() = default;

QUrl GoogleOAuthServiceFake::authorizationEndpoint() const
{
    return baseUrl().resolved(QUrl(QStringLiteral("o/oauth2/v2/auth")));
}

QUrl GoogleOAuthServiceFake::tokenEndpoint() const
{
    return baseUrl().resolved(QUrl(QStringLiteral("token")));
}

void GoogleOAuthServiceFake::setAccount(QString email, QString name, QString pictureUrl)
{
    m_email = std::move(email);
    m_name = std::move(name);
    m_picture = std::move(pictureUrl);
}

void GoogleOAuthServiceFake::setUserDeclines(bool declines)
{
    m_declines = declines;
}

void GoogleOAuthServiceFake::setReturnedState(std::optional<QString> state)
{
    m_returnedState = std::move(state);
}

void GoogleOAuthServiceFake::setIdTokenIssuer(std::function<QString(const QString&)> issuer)
{
    m_issuer = std::move(issuer);
}

void GoogleOAuthServiceFake::answerNextTokenRequest(RawAnswer answer)
{
    m_scripted.push_back(std::move(answer));
}

GoogleOAuthServiceFake::RawAnswer GoogleOAuthServiceFake::refuse(const QString& error, const QString& why)
{
    m_lastRefusal = why;
    const QJsonObject body{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), why}};
    return RawAnswer{400, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

QString GoogleOAuthServiceFake::idTokenFor() const
{
    if (m_issuer)
        return m_issuer(m_email);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("aud"), m_clientId},
                       {QStringLiteral("sub"), QString::number(qHash(m_email))},
                       {QStringLiteral("email"), m_email},
                       {QStringLiteral("email_verified"), true},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + 3600}};
    if (!m_name.isEmpty())
        claims.insert(QStringLiteral("name"), m_name);
    if (!m_picture.isEmpty())
        claims.insert(QStringLiteral("picture"), m_picture);
    const QByteArray header = base64Url(R"({"alg":"RS256","kid":"loopback","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + base64Url(randomText("sig-").toLatin1()));
}

GoogleOAuthServiceFake::RawAnswer GoogleOAuthServiceFake::token(const QByteArray& formBody)
{
    const AuthorizationCodeForm form = readAuthorizationCodeForm(formBody);
    if (form.grantType != QLatin1String("authorization_code"))
        return refuse(QStringLiteral("unsupported_grant_type"), QStringLiteral("grant_type"));
    if (form.clientId != m_clientId || (!m_clientSecret.isEmpty() && form.clientSecret != m_clientSecret))
        return refuse(QStringLiteral("invalid_client"), QStringLiteral("client"));
    const auto grant = m_codes.find(form.code);
    if (grant == m_codes.end() || grant->used)
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("code unknown or used"));
    grant->used = true;
    if (form.redirectUri != grant->redirectUri)
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri differs"));
    const QByteArray digest = QCryptographicHash::hash(form.codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    if (form.codeVerifier.size() < 43 || base64Url(digest) != grant->challenge.toLatin1())
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("code_verifier does not match the challenge"));

    const QString idToken = idTokenFor();
    const QString accessToken = randomText("ya29.");
    m_idTokens << idToken;
    m_accessTokens << accessToken;
    const QJsonObject body{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("expires_in"), 3599},
        {QStringLiteral("scope"),
         QStringLiteral(
             "openid https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/userinfo.profile")},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("id_token"), idToken}};
    return RawAnswer{200, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

} // namespace Platform::ServiceFakes
