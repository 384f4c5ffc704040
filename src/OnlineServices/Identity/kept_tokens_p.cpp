#include "OnlineServices/Identity/kept_tokens_p.h"

#include "Foundation/numbers.h"

#include <QJsonDocument>

namespace Platform {

std::optional<QString> nonEmptyText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QByteArray encodeKeptTokens(const QString& uid, const QString& idToken, const QString& refreshToken,
                            const QDateTime& expiresAt)
{
    QJsonObject object{{QStringLiteral("uid"), uid},
                       {QStringLiteral("refreshToken"), refreshToken},
                       {QStringLiteral("idToken"), idToken},
                       {QStringLiteral("idTokenExpiresAt"), expiresAt.toMSecsSinceEpoch()}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> keptTokensUid(const std::optional<QByteArray>& secret)
{
    if (!secret)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*secret);
    return document.isObject() ? nonEmptyText(document.object(), QStringLiteral("uid")) : std::nullopt;
}

std::optional<KeptTokens> decodeKeptTokens(const std::optional<QByteArray>& secret, const QString& uid)
{
    if (!secret)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*secret);
    const QJsonObject object = document.object();
    const auto refreshToken = nonEmptyText(object, QStringLiteral("refreshToken"));
    if (!document.isObject() || object.value(QStringLiteral("uid")).toString() != uid || !refreshToken)
        return std::nullopt;
    KeptTokens tokens;
    tokens.refreshToken = *refreshToken;
    tokens.idToken = nonEmptyText(object, QStringLiteral("idToken")).value_or(QString());
    const QJsonValue expiresAt = object.value(QStringLiteral("idTokenExpiresAt"));
    // An instant no qint64 holds leaves the expiry unknown, so the token is refreshed.
    if (const auto expiry = expiresAt.isDouble() ? fdn::truncatedInt64(expiresAt.toDouble()) : std::nullopt)
        tokens.expiresAt = QDateTime::fromMSecsSinceEpoch(*expiry, Qt::UTC);
    return tokens;
}

} // namespace Platform
