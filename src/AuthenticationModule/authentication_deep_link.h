#pragma once

// The links that hand a browser sign-in back to the program: "type" = "authentication" with the
// authorization token in "idToken", the account in "userId", and the state of the sign-in that
// opened the page in "state". The token goes to the waiting browser sign-in; the user id is not
// passed on.

#include "AuthenticationModule/auto_sign_in_token_provider.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace AuthenticationModule {

struct AuthenticationDeepLinkAction
{
    QString token;
    QString userId;
    QString state; // empty when the link carried none

    // The action of a link, or nullopt when it is not an authentication link. Its parameters are
    // the query items with a value, percent-decoded, a later item replacing an earlier one; the
    // scheme, host and path are not examined.
    static std::optional<AuthenticationDeepLinkAction> fromUrl(const QUrl& url);
};

// A link's query parameters: the items with a value, percent-decoded, a later item replacing an
// earlier one of the same name. Empty when the link is not valid or has no query.
QMap<QString, QString> deepLinkParameters(const QUrl& url);

// Hands the token of an authentication link to the browser sign-in that waits for it; true when
// it was taken. Any other link, and a token nobody waits for, is logged (never with its token or
// its address) and dropped.
bool handleAuthenticationDeepLink(const QString& link, AuthorisationTokenSubject& subject);
// The same for a link already read.
bool handleAuthenticationDeepLink(const AuthenticationDeepLinkAction& action, AuthorisationTokenSubject& subject);

} // namespace AuthenticationModule
