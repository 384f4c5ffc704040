#pragma once

// Loopback stand-in of Google's OAuth 2.0 endpoints for installed applications: the
// authorization page ("o/oauth2/v2/auth"), where the user at once approves (or declines) and the
// browser is sent back to the loopback redirect, and the token endpoint ("token"), which checks
// the code, the client and the PKCE verifier (S256) and answers the account's tokens.
//
// ID tokens are JWT-shaped with the account's name and picture, unsigned unless an issuer is
// set (the identity stand-in's provider tokens, for a sign-in that goes on to it).

#include "OnlineServiceStandIns/loopback_service.h"

#include <QHash>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace Platform::ServiceFakes {

class GoogleOAuthServiceFake final : public LoopbackService
{
public:
    struct RawAnswer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    explicit GoogleOAuthServiceFake(QString clientId = QStringLiteral("vorela-test.apps.googleusercontent.com"),
                                    QString clientSecret = QString(), const LoopbackPorts& ports = {});
    ~GoogleOAuthServiceFake() override;

    QUrl authorizationEndpoint() const;
    QUrl tokenEndpoint() const;
    const QString& clientId() const { return m_clientId; }

    // The account the user picks on the authorization page; an empty name gives a token without
    // profile claims.
    void setAccount(QString email, QString name, QString pictureUrl = QString());
    // The user declines on the page: the browser comes back with error=access_denied.
    void setUserDeclines(bool declines);
    // The browser comes back with this state in place of the request's.
    void setReturnedState(std::optional<QString> state);
    void setIdTokenIssuer(std::function<QString(const QString& email)> issuer);
    // The next token request gets this answer, whatever it holds.
    void answerNextTokenRequest(RawAnswer answer);

    QStringList issuedIdTokens() const { return m_idTokens; }
    QStringList issuedAccessTokens() const { return m_accessTokens; }
    QStringList issuedCodes() const { return m_codes.keys(); }
    // Why the last refused authorization or token request was refused; empty when none was.
    QString lastRefusal() const { return m_lastRefusal; }

private:
    struct Grant
    {
        QString redirectUri;
        QString challenge;
        bool used = false;
    };

    RawAnswer token(const QByteArray& formBody);
    RawAnswer refuse(const QString& error, const QString& why);
    QString idTokenFor() const;

    QString m_clientId;
    QString m_clientSecret;
    QString m_email = QStringLiteral("ada@example.com");
    QString m_name = QStringLiteral("Ada Lovelace");
    QString m_picture = QStringLiteral("https://lh3.googleusercontent.com/a/ada=s96-c");
    bool m_declines = false;
    std::optional<QString> m_returnedState;
    std::function<QString(const QString&)> m_issuer;
    std::deque<RawAnswer> m_scripted;
    QHash<QString, Grant> m_codes;
    QStringList m_idTokens;
    QStringList m_accessTokens;
    QString m_lastRefusal;
};

} // namespace Platform::ServiceFakes
