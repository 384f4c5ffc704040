#pragma once

// The four values the application gives the module assembly at start-up.

#include <QString>

namespace AuthenticationModule {

struct AuthenticationModuleParameters
{
    // OAuth client id of Google sign-in.
    QString googleClientId;
    // The web page that starts the browser sign-in with Apple.
    QString appleSignInURL;
    // Base URL of the authentication API.
    QString authServiceURL;
    // Identity-service project sent to the authentication API.
    QString projectID;
};

} // namespace AuthenticationModule
