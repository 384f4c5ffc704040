#pragma once

// Failures of the identity service's client: one numeric code per reason, and the name of the
// reason as the service (or the client) gave it. Neither ever holds a token, an address or a
// URL.

#include <QString>

#include <exception>
#include <string>

namespace Platform {

namespace IdentityErrorCode {
inline constexpr int invalidCustomToken = 17000;
inline constexpr int customTokenMismatch = 17002;
inline constexpr int invalidCredential = 17004;
inline constexpr int userDisabled = 17005;
inline constexpr int operationNotAllowed = 17006;
inline constexpr int emailAlreadyInUse = 17007;
inline constexpr int invalidEmail = 17008;
inline constexpr int wrongPassword = 17009;
inline constexpr int tooManyRequests = 17010;
inline constexpr int userNotFound = 17011;
inline constexpr int accountExistsWithDifferentCredential = 17012;
inline constexpr int requiresRecentLogin = 17014;
inline constexpr int providerAlreadyLinked = 17015;
inline constexpr int noSuchProvider = 17016;
inline constexpr int invalidUserToken = 17017;
inline constexpr int networkError = 17020;
inline constexpr int userTokenExpired = 17021;
inline constexpr int invalidAPIKey = 17023;
inline constexpr int userMismatch = 17024;
inline constexpr int credentialAlreadyInUse = 17025;
inline constexpr int weakPassword = 17026;
inline constexpr int appNotAuthorized = 17028;
inline constexpr int expiredActionCode = 17029;
inline constexpr int invalidActionCode = 17030;
inline constexpr int invalidMessagePayload = 17031;
inline constexpr int invalidSender = 17032;
inline constexpr int invalidRecipientEmail = 17033;
inline constexpr int missingEmail = 17034;
inline constexpr int missingPassword = 17035;
inline constexpr int quotaExceeded = 17052;
inline constexpr int nullUser = 17067;
inline constexpr int keychainError = 17995;
inline constexpr int internalError = 17999;
} // namespace IdentityErrorCode

// Names of the failures the client finds itself (the service's own names pass unchanged).
namespace IdentityErrorName {
inline const QString networkError = QStringLiteral("NETWORK_ERROR");
inline const QString timedOut = QStringLiteral("TIMED_OUT");
inline const QString serverError = QStringLiteral("SERVER_ERROR");
inline const QString malformedResponse = QStringLiteral("MALFORMED_RESPONSE");
inline const QString responseTooLarge = QStringLiteral("RESPONSE_TOO_LARGE");
inline const QString tooManyRequests = QStringLiteral("TOO_MANY_REQUESTS");
inline const QString invalidRequest = QStringLiteral("INVALID_REQUEST");
inline const QString notConfigured = QStringLiteral("APP_NOT_CONFIGURED");
inline const QString signedOut = QStringLiteral("USER_SIGNED_OUT");
inline const QString secretStoreUnavailable = QStringLiteral("SECRET_STORE_UNAVAILABLE");
inline const QString sessionSecretMissing = QStringLiteral("SESSION_SECRET_MISSING");
inline const QString invalidAccessGroup = QStringLiteral("INVALID_ACCESS_GROUP");
inline const QString unknown = QStringLiteral("UNKNOWN");
} // namespace IdentityErrorName

class IdentityError : public std::exception
{
public:
    // The domain every error of this client reports.
    static const QString domain;
    // The key under which error reports find name().
    static const QString nameKey;

    IdentityError(int code, QString name, int httpStatus = 0);

    int code() const { return m_code; }
    // Upper-case reason such as "EMAIL_NOT_FOUND"; only [A-Z0-9_] characters.
    const QString& name() const { return m_name; }
    // The HTTP status of the answer that carried the failure; 0 when there was none.
    int httpStatus() const { return m_httpStatus; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_name;
    int m_httpStatus;
    std::string m_what;
};

// The reason name at the start of a service's error message ("WEAK_PASSWORD : Password should
// be at least 6 characters" gives WEAK_PASSWORD): the leading upper-case letters, digits and
// underscores, so no free text of the message (which may quote the user's input) is kept.
// UNKNOWN when that is no reason name (reason names hold an underscore).
QString identityErrorName(QStringView serviceMessage);

// The code of a reason name of the service; internalError for names it does not know.
int identityErrorCode(QStringView name);

} // namespace Platform
