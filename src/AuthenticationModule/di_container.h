#pragma once

// The authentication module's own keyed container, apart from the application's: every service
// of the module is found through it. Singleton entries are made on first resolve and kept for
// the process; unique entries are made anew on every resolve. Registering a recipe for a key
// (the application does so for "authTelemetry" and "parameters" at start-up) replaces the
// default recipe.
//
//     auto interactor = DIContainer::currentUserInteractor();

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_module_parameters.h"

#include "Foundation/container.h"

#include <memory>

namespace Platform {
class GoogleSignIn;
class WebBrowser;
} // namespace Platform

namespace AuthenticationModule {

class AuthenticationOperationStrategyFactory;
class AuthorisationTokenSubject;
class AutoSignInTokenProvider;
class CurrentUserInteractor;
class FirebaseAuthService;
class ResetPasswordService;

class DIContainer
{
public:
    // The process-wide instance, made on first use.
    static fdn::ServiceContainer& shared();

    // Keys: the entries' property names, each with its default recipe and lifetime.
    static const fdn::Key<AuthTelemetry>& authTelemetryKey();
    static const fdn::Key<AuthenticationModuleParameters>& parametersKey();
    static const fdn::Key<FirebaseAuthService>& firebaseAuthServiceKey();
    static const fdn::Key<ResetPasswordService>& resetPasswordServiceKey();
    static const fdn::Key<CurrentUserInteractor>& currentUserInteractorKey();
    static const fdn::Key<AuthorisationTokenSubject>& authorisationTokenSubjectKey();
    static const fdn::Key<AutoSignInTokenProvider>& autoSignInTokenProviderKey();
    static const fdn::Key<AuthenticationOperationStrategyFactory>& authenticationOperationStrategyFactoryKey();
    // The user's browser and the shared Google sign-in client (which opens its pages there).
    static const fdn::Key<Platform::WebBrowser>& webBrowserKey();
    static const fdn::Key<Platform::GoogleSignIn>& googleSignInKey();

    // Resolved from shared().
    static std::shared_ptr<AuthTelemetry> authTelemetry();
    static AuthenticationModuleParameters parameters();
    static std::shared_ptr<FirebaseAuthService> firebaseAuthService();
    static std::shared_ptr<ResetPasswordService> resetPasswordService();
    static std::shared_ptr<CurrentUserInteractor> currentUserInteractor();
    static std::shared_ptr<AuthorisationTokenSubject> authorisationTokenSubject();
    static std::shared_ptr<AutoSignInTokenProvider> autoSignInTokenProvider();
    static std::shared_ptr<AuthenticationOperationStrategyFactory> authenticationOperationStrategyFactory();
    static std::shared_ptr<Platform::WebBrowser> webBrowser();
    static std::shared_ptr<Platform::GoogleSignIn> googleSignIn();

    // The application's registrations, made before anything resolves these keys.
    static void registerAuthTelemetry(fdn::Recipe<AuthTelemetry> recipe);
    static void registerParameters(fdn::Recipe<AuthenticationModuleParameters> recipe);
};

} // namespace AuthenticationModule
