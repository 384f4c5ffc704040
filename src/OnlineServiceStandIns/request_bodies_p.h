#pragma once

// How the stand-ins read the bodies of the requests they answer themselves: internal to the
// stand-ins, shared with their fuzz targets.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace Platform::ServiceFakes {

// A JSON body's object; empty when the body is not one.
inline QJsonObject requestObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// An analytics batch the collector takes: its "batch" is an array.
inline bool isAnalyticsBatch(const QJsonObject& body)
{
    return body.value(QStringLiteral("batch")).isArray();
}

// The identity stand-in's refresh form.
struct RefreshForm
{
    bool refreshGrant = false;
    QString refreshToken;
};

inline RefreshForm readRefreshForm(const QByteArray& formBody)
{
    const QUrlQuery form(QString::fromLatin1(formBody));
    return RefreshForm{form.queryItemValue(QStringLiteral("grant_type")) == QLatin1String("refresh_token"),
                       form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded)};
}

// The Google sign-in stand-in's token form, each value fully decoded.
struct AuthorizationCodeForm
{
    QString grantType;
    QString clientId;
    QString clientSecret;
    QString code;
    QString redirectUri;
    QString codeVerifier;
};

inline AuthorizationCodeForm readAuthorizationCodeForm(const QByteArray& formBody)
{
    const QUrlQuery form(QString::fromLatin1(formBody));
    const auto value = [&form](const char* name) {
        return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    return AuthorizationCodeForm{value("grant_type"), value("client_id"),    value("client_secret"),
                                 value("code"),       value("redirect_uri"), value("code_verifier")};
}

// The capture a transcript-diff request or a capture report is about: its "capture_id" when
// that is a text.
inline std::optional<QString> captureIdOf(const QByteArray& body)
{
    const QJsonValue id = requestObject(body).value(QStringLiteral("capture_id"));
    if (!id.isString())
        return std::nullopt;
    return id.toString();
}

// The report-ingest stand-in's acceptance of a report: its "report_id" given back as it came.
inline QByteArray reportAcceptance(const QByteArray& reportBody)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("status"), QStringLiteral("accepted")},
                           {QStringLiteral("report_id"), requestObject(reportBody).value(QStringLiteral("report_id"))},
                           {QStringLiteral("slack_delivery"), QStringLiteral("queued")}})
        .toJson(QJsonDocument::Compact);
}

// The scopes the voice catalogue is asked for by "get-by-scopes": nothing when "scopes" is not an
// array; each entry as text (one that is not reads as empty).
inline std::optional<QStringList> requestedScopes(const QByteArray& body)
{
    const QJsonValue scopes = requestObject(body).value(QStringLiteral("scopes"));
    if (!scopes.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& scope : scopes.toArray())
        texts.append(scope.toString());
    return texts;
}

// Whether the web sign-in stand-in's token exchange body is exactly {"projectId": projectId}.
inline bool isProjectExchange(const QByteArray& body, const QString& projectId)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && document.isObject() && document.object().size() == 1
        && document.object().value(QStringLiteral("projectId")).toString() == projectId;
}

} // namespace Platform::ServiceFakes
