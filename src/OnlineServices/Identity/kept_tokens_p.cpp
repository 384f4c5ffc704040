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
                            const QDateTime& expiresAt, const std::optional<IdentityProfile>& profile)
{
    QJsonObject object{{QStringLiteral("uid"), uid},
                       {QStringLiteral("refreshToken"), refreshToken},
                       {QStringLiteral("idToken"), idToken},
                       {QStringLiteral("idTokenExpiresAt"), expiresAt.toMSecsSinceEpoch()}};
    if (profile && profile->uid == uid) {
        QJsonObject fields{{QStringLiteral("isAnonymous"), profile->isAnonymous}};
        if (profile->email)
            fields.insert(QStringLiteral("email"), *profile->email);
        if (profile->displayName)
            fields.insert(QStringLiteral("displayName"), *profile->displayName);
        if (profile->photoURL)
            fields.insert(QStringLiteral("photoURL"), profile->photoURL->toString(QUrl::FullyEncoded));
        object.insert(QStringLiteral("profile"), fields);
    }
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
    if (const QJsonValue kept = object.value(QStringLiteral("profile")); kept.isObject()) {
        const QJsonObject fields = kept.toObject();
        IdentityProfile profile;
        profile.uid = uid;
        profile.email = nonEmptyText(fields, QStringLiteral("email"));
        profile.displayName = nonEmptyText(fields, QStringLiteral("displayName"));
        if (const auto photo = nonEmptyText(fields, QStringLiteral("photoURL")))
            profile.photoURL = QUrl(*photo);
        profile.isAnonymous = fields.value(QStringLiteral("isAnonymous")).toBool();
        tokens.profile = std::move(profile);
    }
    return tokens;
}

} // namespace Platform
