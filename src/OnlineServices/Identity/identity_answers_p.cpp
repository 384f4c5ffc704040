#include "OnlineServices/Identity/identity_answers_p.h"

#include "Foundation/http.h"
#include "Foundation/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Platform {

namespace {

[[noreturn]] void malformed(int status)
{
    throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::malformedResponse, status);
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

} // namespace

QJsonObject readIdentityAnswer(const fdn::HttpResponse& response, qsizetype maxBytes)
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

namespace {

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
        const auto whole = fdn::truncatedInt64(number);
        if (!whole || number != static_cast<double>(*whole))
            malformed(200);
        seconds = *whole;
    } else {
        malformed(200);
    }
    if (seconds <= 0)
        malformed(200);
    return seconds;
}

} // namespace

IdentitySignInAnswer parseSignInAnswer(const QJsonObject& object, bool needsLocalId)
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

IdentityProfile parseLookupAnswer(const QJsonObject& object)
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

IdentityRefreshAnswer parseRefreshAnswer(const QJsonObject& object)
{
    IdentityRefreshAnswer answer;
    answer.tokens.idToken = requiredString(object, QStringLiteral("id_token"));
    answer.tokens.refreshToken = requiredString(object, QStringLiteral("refresh_token"));
    answer.tokens.expiresInSeconds = positiveSeconds(object, QStringLiteral("expires_in"));
    answer.userId = requiredString(object, QStringLiteral("user_id"));
    return answer;
}

} // namespace Platform
