#include "OnlineServiceStandIns/web_sign_in_service_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace Platform::ServiceFakes {

namespace {

QString randomText(const char* prefix)
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QLatin1String(prefix)
        + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

WebSignInServiceFake::WebSignInServiceFake(QString projectId, const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_projectId(std::move(projectId))
{
    server().route(QStringLiteral("/authenticate"), QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request) {
        record(request);
        const QString token = randomText("auth-");
        m_authorizationTokens.insert(token, m_uid);
        m_issuedAuthorizationTokens << token;
        QUrlQuery link;
        const auto add = [&link](const QString& name, const QString& value) {
            link.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        };
        add(QStringLiteral("type"), QStringLiteral("authentication"));
        add(QStringLiteral("idToken"), token);
        add(QStringLiteral("userId"), m_uid);
        const QString state = QUrlQuery(request.url()).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (!state.isEmpty())
            add(QStringLiteral("state"), state);
        QUrl target(QStringLiteral("vorela://authentication"));
        target.setQuery(link);
        QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
        response.setHeader("Location", target.toEncoded());
        return response;
    });
    server().route(QStringLiteral("/v1/custom-tokens"), [this](const QHttpServerRequest& request) {
        record(request);
        RawAnswer answer;
        if (!m_scripted.empty()) {
            answer = std::move(m_scripted.front());
            m_scripted.pop_front();
        } else {
            answer = exchange(request);
        }
        return QHttpServerResponse(answer.contentType, answer.body,
                                   static_cast<QHttpServerResponse::StatusCode>(answer.status));
    });
}

WebSignInServiceFake::~WebSignInServiceFake() = default;

QUrl WebSignInServiceFake::signInPageUrl() const
{
    return baseUrl().resolved(QUrl(QStringLiteral("authenticate")));
}

QString WebSignInServiceFake::authServiceUrl() const
{
    QString url = baseUrl().toString();
    url.chop(1);
    return url;
}

void WebSignInServiceFake::setUserId(QString uid)
{
    m_uid = std::move(uid);
}

void WebSignInServiceFake::setCustomTokenIssuer(std::function<QString(const QString&)> issuer)
{
    m_issuer = std::move(issuer);
}

void WebSignInServiceFake::answerNextExchange(RawAnswer answer)
{
    m_scripted.push_back(std::move(answer));
}

WebSignInServiceFake::RawAnswer WebSignInServiceFake::refuse(int status, const QString& why)
{
    m_lastRefusal = why;
    const QJsonObject body{{QStringLiteral("error"), why}};
    return RawAnswer{status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

WebSignInServiceFake::RawAnswer WebSignInServiceFake::exchange(const QHttpServerRequest& request)
{
    if (request.method() != QHttpServerRequest::Method::Post)
        return refuse(405, QStringLiteral("method"));
    QByteArray authorization;
    QByteArray contentType;
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            authorization = value;
        else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            contentType = value;
    }
    if (!contentType.startsWith("application/json"))
        return refuse(415, QStringLiteral("content type"));
    if (!authorization.startsWith("Bearer "))
        return refuse(401, QStringLiteral("no bearer token"));
    const QString token = QString::fromLatin1(authorization.mid(7));
    if (!m_authorizationTokens.contains(token))
        return refuse(401, QStringLiteral("authorization token unknown or used"));
    if (!isProjectExchange(request.body(), m_projectId))
        return refuse(400, QStringLiteral("body must be {\"projectId\": the project}"));
    const QString uid = m_authorizationTokens.take(token);
    const QString custom = m_issuer ? m_issuer(uid) : randomText("custom-");
    m_customTokens << custom;
    const QJsonObject answer{{QStringLiteral("token"), custom}};
    return RawAnswer{200, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

} // namespace Platform::ServiceFakes
