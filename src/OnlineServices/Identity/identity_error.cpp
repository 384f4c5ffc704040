#include "OnlineServices/Identity/identity_error.h"

#include <QHash>

namespace Platform {

const QString IdentityError::domain = QStringLiteral("IdentityServiceErrorDomain");
const QString IdentityError::nameKey = QStringLiteral("error_name");

IdentityError::IdentityError(int code, QString name, int httpStatus)
    : m_code(code)
    , m_name(std::move(name))
    , m_httpStatus(httpStatus)
    , m_what(QStringLiteral("identity service error %1 (%2)").arg(code).arg(m_name).toStdString())
{
}

QString identityErrorName(QStringView serviceMessage)
{
    const QStringView text = serviceMessage.trimmed();
    qsizetype end = 0;
    while (end < text.size()) {
        const QChar c = text[end];
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            break;
        ++end;
    }
    // Reason names always hold an underscore; an English sentence ("API key not valid") is none.
    const QStringView name = text.left(end);
    if (!name.contains(u'_') || (end < text.size() && text[end] != u' ' && text[end] != u':'))
        return IdentityErrorName::unknown;
    return name.toString();
}

int identityErrorCode(QStringView name)
{
    using namespace IdentityErrorCode;
    static const QHash<QString, int> codes{
        {QStringLiteral("INVALID_CUSTOM_TOKEN"), invalidCustomToken},
        {QStringLiteral("CREDENTIAL_MISMATCH"), customTokenMismatch},
        {QStringLiteral("INVALID_IDP_RESPONSE"), invalidCredential},
        {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), invalidCredential},
        {QStringLiteral("USER_DISABLED"), userDisabled},
        {QStringLiteral("OPERATION_NOT_ALLOWED"), operationNotAllowed},
        {QStringLiteral("PASSWORD_LOGIN_DISABLED"), operationNotAllowed},
        {QStringLiteral("ADMIN_ONLY_OPERATION"), operationNotAllowed},
        {QStringLiteral("EMAIL_EXISTS"), emailAlreadyInUse},
        {QStringLiteral("INVALID_EMAIL"), invalidEmail},
        {QStringLiteral("INVALID_PASSWORD"), wrongPassword},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), tooManyRequests},
        {QStringLiteral("RESET_PASSWORD_EXCEED_LIMIT"), tooManyRequests},
        {QStringLiteral("EMAIL_NOT_FOUND"), userNotFound},
        {QStringLiteral("USER_NOT_FOUND"), userNotFound},
        {QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN"), requiresRecentLogin},
        {QStringLiteral("INVALID_ID_TOKEN"), invalidUserToken},
        {QStringLiteral("INVALID_REFRESH_TOKEN"), invalidUserToken},
        {QStringLiteral("TOKEN_EXPIRED"), userTokenExpired},
        {QStringLiteral("API_KEY_INVALID"), invalidAPIKey},
        {QStringLiteral("INVALID_API_KEY"), invalidAPIKey},
        {QStringLiteral("USER_MISMATCH"), userMismatch},
        {QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"), credentialAlreadyInUse},
        {QStringLiteral("WEAK_PASSWORD"), weakPassword},
        {QStringLiteral("EXPIRED_OOB_CODE"), expiredActionCode},
        {QStringLiteral("INVALID_OOB_CODE"), invalidActionCode},
        {QStringLiteral("INVALID_MESSAGE_PAYLOAD"), invalidMessagePayload},
        {QStringLiteral("INVALID_SENDER"), invalidSender},
        {QStringLiteral("INVALID_RECIPIENT_EMAIL"), invalidRecipientEmail},
        {QStringLiteral("MISSING_EMAIL"), missingEmail},
        {QStringLiteral("MISSING_PASSWORD"), missingPassword},
        {QStringLiteral("QUOTA_EXCEEDED"), quotaExceeded},
    };
    return codes.value(name.toString(), internalError);
}

} // namespace Platform
