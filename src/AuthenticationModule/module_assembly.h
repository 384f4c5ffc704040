#pragma once

// The authentication module's parts, made once and owned here, each handed what it uses. The
// identity client and its configurator are made with the assembly; every part that works over
// the client is made at its first use, so after the application has configured it. The
// application's root makes the one it keeps for the process; a test makes its own, giving its
// doubles through `Dependencies`.
//
//     auto interactor = assembly.currentUserInteractor();

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_module_parameters.h"

#include "OnlineServices/Identity/rest_identity_auth.h"

#include "Foundation/lazy_value.h"

#include <memory>
#include <mutex>
#include <optional>

namespace Platform {
class GoogleSignIn;
class IdentityApp;
class WebBrowser;
} // namespace Platform

namespace AuthenticationModule {

class AuthenticationOperationStrategyFactory;
class AuthorisationTokenSubject;
class AutoSignInTokenProvider;
class CurrentUserInteractor;
class FirebaseAuthService;
class FirebaseConfigurator;
class ResetPasswordService;

class Assembly
{
public:
    struct Dependencies
    {
        // Asked once, at its first use (the configuration's report, or the first part made over
        // the identity client); none: reports are dropped.
        fdn::Provider<AuthTelemetry> telemetry;
        // Where the identity client keeps its session once configured; none: the Secret Service
        // and the standard defaults.
        std::optional<Platform::RestIdentityAuthEnvironment> identityEnvironment;
        // None: the user's browser.
        std::shared_ptr<Platform::WebBrowser> webBrowser;
        // None: the Google sign-in client of the build's settings, opening its pages in the browser.
        std::shared_ptr<Platform::GoogleSignIn> googleSignIn;
        // None: the module's own, over its identity client.
        std::shared_ptr<CurrentUserInteractor> currentUserInteractor;
    };

    explicit Assembly(Dependencies dependencies = {});
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    std::shared_ptr<AuthTelemetry> authTelemetry();
    // The application's, as last given; empty ones until then.
    AuthenticationModuleParameters parameters() const;
    // The identity client every part works over, and its configurator: the assembly's own, so a
    // second assembly starts unconfigured.
    std::shared_ptr<Platform::IdentityApp> identityApp();
    std::shared_ptr<FirebaseConfigurator> firebaseConfigurator();
    std::shared_ptr<FirebaseAuthService> firebaseAuthService();
    std::shared_ptr<ResetPasswordService> resetPasswordService();
    std::shared_ptr<CurrentUserInteractor> currentUserInteractor();
    std::shared_ptr<AuthorisationTokenSubject> authorisationTokenSubject();
    std::shared_ptr<AutoSignInTokenProvider> autoSignInTokenProvider();
    std::shared_ptr<AuthenticationOperationStrategyFactory> authenticationOperationStrategyFactory();
    // The user's browser and the shared Google sign-in client (which opens its pages there).
    std::shared_ptr<Platform::WebBrowser> webBrowser();
    std::shared_ptr<Platform::GoogleSignIn> googleSignIn();

    // The application gives its parameters at start-up, when the strategy factory may already
    // have been made: each strategy reads them as they are when it is made. Any thread.
    void useParameters(AuthenticationModuleParameters parameters);

private:
    mutable std::mutex m_parametersMutex;
    AuthenticationModuleParameters m_parameters;
    fdn::LazyValue<AuthTelemetry> m_telemetry;
    const std::shared_ptr<Platform::IdentityApp> m_identityApp;
    const std::shared_ptr<FirebaseConfigurator> m_configurator;
    const std::shared_ptr<AuthorisationTokenSubject> m_tokenSubject;
    fdn::LazyValue<Platform::WebBrowser> m_webBrowser;
    fdn::LazyValue<Platform::GoogleSignIn> m_googleSignIn;
    fdn::LazyValue<FirebaseAuthService> m_authService;
    fdn::LazyValue<CurrentUserInteractor> m_currentUser;
    fdn::LazyValue<AutoSignInTokenProvider> m_autoSignIn;
    fdn::LazyValue<AuthenticationOperationStrategyFactory> m_strategies;
};

} // namespace AuthenticationModule
