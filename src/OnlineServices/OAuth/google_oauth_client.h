#pragma once

// Google sign-in over OAuth 2.0 for installed applications: the authorization page opens in the
// user's browser with a PKCE challenge (S256) and a one-time state; the browser comes back to a
// loopback redirect on 127.0.0.1; the code and the verifier are exchanged at the token endpoint
// for the account's ID token and access token. Nothing of the exchange is ever logged.

#include "Platform/Browser/web_browser.h"
#include "OnlineServices/OAuth/google_sign_in.h"

#include "Foundation/clock.h"

#include <QStringList>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

namespace Platform {

struct GoogleOAuthSettings
{
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    // The installed application's client secret, which the token endpoint asks of desktop
    // clients (it protects nothing); empty: not sent.
    QString clientSecret;
    QStringList scopes = {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    // The browser's answer must come within this.
    std::chrono::milliseconds redirectTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    qsizetype maxResponseBytes = 64 * 1024;

    // "GOOGLE_OAUTH_AUTHORIZATION_URL", "GOOGLE_OAUTH_TOKEN_URL" and the optional
    // "GOOGLE_OAUTH_CLIENT_SECRET".
    static GoogleOAuthSettings fromBuildConfiguration();
};

class GoogleOAuthClient final : public GoogleSignIn
{
public:
    GoogleOAuthClient(GoogleOAuthSettings settings, std::shared_ptr<WebBrowser> browser,
                      fdn::Clock& clock = fdn::defaultClock());
    ~GoogleOAuthClient() override;

    void setConfiguration(GoogleSignInConfiguration configuration) override;
    QCoro::Task<GoogleSignInResult> signIn() override;
    void disconnect() override;

private:
    struct Pending;

    GoogleOAuthSettings m_settings;
    std::shared_ptr<WebBrowser> m_browser;
    fdn::Clock& m_clock;
    GoogleSignInConfiguration m_configuration;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

// The code of the browser's answer (its redirect query), once the answer is known to be ours
// (`state` returned unchanged) and a success. Throws GoogleSignInError otherwise.
QString codeFrom(const QUrlQuery& answer, const QByteArray& state);
// The tokens of the token endpoint's answer. Throws GoogleSignInError for an error status, a body
// over `maxBytes`, a refusal or a malformed answer.
GoogleSignInResult readTokenAnswer(int status, const QByteArray& body, qsizetype maxBytes);

} // namespace Platform
