#pragma once

// Loopback stand-in of the web sign-in host and the authentication API, on one port (point both
// addresses at it):
// - "GET /authenticate" is the web sign-in page. The user signs in there at once and the page
//   sends the browser (a 302) to our link
//   "vorela://authentication?type=authentication&idToken=<authorization token>&userId=<uid>&state=<state>",
//   the state being the one the page was opened with.
// - "POST /v1/custom-tokens" takes an authorization token the page issued ("Authorization:
//   Bearer …", once) and {"projectId": …}, and answers {"token": <custom token>}.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QHash>
#include <QStringList>

#include <deque>
#include <functional>

namespace Platform::ServiceFakes {

class WebSignInServiceFake final : public LoopbackService
{
public:
    struct RawAnswer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    explicit WebSignInServiceFake(QString projectId = QStringLiteral("vorela-test"), const LoopbackPorts& ports = {});
    ~WebSignInServiceFake() override;

    // ".../authenticate"
    QUrl signInPageUrl() const;
    // "http://127.0.0.1:<port>": scheme and host, no path.
    QString authServiceUrl() const;

    // The account the user signs in with on the page.
    void setUserId(QString uid);
    // Issues the custom tokens (the identity stand-in's, for a sign-in that goes on to it).
    void setCustomTokenIssuer(std::function<QString(const QString& uid)> issuer);
    // The next exchange gets this answer, whatever it holds.
    void answerNextExchange(RawAnswer answer);

    QStringList issuedAuthorizationTokens() const { return m_issuedAuthorizationTokens; }
    QStringList issuedCustomTokens() const { return m_customTokens; }
    // Why the last refused exchange was refused; empty when none was.
    QString lastRefusal() const { return m_lastRefusal; }

private:
    RawAnswer exchange(const QHttpServerRequest& request);
    RawAnswer refuse(int status, const QString& why);

    QString m_projectId;
    QString m_uid = QStringLiteral("apple-user-1");
    std::function<QString(const QString&)> m_issuer;
    std::deque<RawAnswer> m_scripted;
    QHash<QString, QString> m_authorizationTokens; // token → uid, removed once exchanged
    QStringList m_issuedAuthorizationTokens;
    QStringList m_customTokens;
    QString m_lastRefusal;
};

} // namespace Platform::ServiceFakes
