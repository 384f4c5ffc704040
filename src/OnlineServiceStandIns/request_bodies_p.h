#pragma once

// How the stand-ins read the bodies of the requests they answer themselves: internal to the
// stand-ins, shared with their fuzz targets.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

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

} // namespace Platform::ServiceFakes
