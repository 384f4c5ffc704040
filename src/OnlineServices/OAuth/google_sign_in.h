#pragma once

// Google sign-in as the authentication module uses it: one shared client, configured with the
// OAuth client id, that signs a Google account in and can be told to give up (disconnect).

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <string>

namespace Platform {

// The failures of a Google sign-in. -5 is the code callers know as "the user cancelled".
namespace GoogleSignInErrorCode {
inline constexpr int unknown = -1; // an answer we cannot use
inline constexpr int cancelled = -5; // the user declined in the browser
inline constexpr int timedOut = -6; // no answer from the browser in time
inline constexpr int disconnected = -7; // disconnect() ended the sign-in
inline constexpr int stateMismatch = -8; // the answer belongs to another request
inline constexpr int browserUnavailable = -9; // the desktop refused to open the page
inline constexpr int tokenRequestFailed = -10; // the token endpoint refused the code
inline constexpr int network = -11; // the token endpoint could not be reached in time
inline constexpr int notConfigured = -12; // no client id or an unusable endpoint
} // namespace GoogleSignInErrorCode

class GoogleSignInError : public std::exception
{
public:
    static const QString domain; // "com.vorela.GoogleSignIn"

    // `reason`: a short name such as "invalid_grant"; never a token, code or address.
    GoogleSignInError(int code, QString reason);
    int code() const { return m_code; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_reason;
    std::string m_what;
};

struct GoogleProfile
{
    QString name;
    std::optional<QUrl> pictureUrl;

    // The picture for a square of `dimension` pixels; nullopt without a picture.
    std::optional<QUrl> imageUrl(int dimension) const;
};

// Holds the account's tokens: never log it.
struct GoogleSignInResult
{
    std::optional<QString> idToken; // absent when the answer carried none
    QString accessToken;
    std::optional<GoogleProfile> profile;
};

struct GoogleSignInConfiguration
{
    QString clientId;
};

class GoogleSignIn
{
public:
    virtual ~GoogleSignIn() = default;
    // Replaces the whole configuration.
    virtual void setConfiguration(GoogleSignInConfiguration configuration) = 0;
    // One sign-in, on the main thread. Throws GoogleSignInError.
    virtual QCoro::Task<GoogleSignInResult> signIn() = 0;
    // Ends every pending sign-in with `disconnected`; on the main thread.
    virtual void disconnect() = 0;
};

} // namespace Platform
