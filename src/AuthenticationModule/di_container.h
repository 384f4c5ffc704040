#pragma once

// The authentication module's own keyed container, apart from the application's: every service
// of the module is found through it. Singleton entries are made on first resolve and kept as long
// as the container; unique entries are made anew on every resolve. Registering a recipe for a key
// (the application does so for "authTelemetry" and "parameters" at start-up) replaces the
// default recipe. The application's root makes the one it keeps for the process and hands it out
// through the application container (`applicationEntryKey()`); a test makes its own.
//
//     auto interactor = DIContainer::of(services)->currentUserInteractor();

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/authentication_module_parameters.h"

#include "Foundation/container.h"

#include <functional>
#include <memory>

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

class DIContainer
{
public:
    DIContainer();
    DIContainer(const DIContainer&) = delete;
    DIContainer& operator=(const DIContainer&) = delete;

    // Its entries, for tests that replace one or forget them.
    fdn::ServiceContainer& services() { return m_services; }

    // The application container's entry for the module's container. Where nothing was registered
    // (a test's application container) each application container gets one of its own.
    static const fdn::Key<DIContainer>& applicationEntryKey();
    // Resolved from `application`.
    static std::shared_ptr<DIContainer> of(fdn::ServiceContainer& application);

    // Keys: the entries' property names, each with its default recipe and lifetime.
    static const fdn::Key<AuthTelemetry>& authTelemetryKey();
    static const fdn::Key<AuthenticationModuleParameters>& parametersKey();
    // The identity client every entry works over, and its configurator: both the container's
    // own, so a second container starts unconfigured.
    static const fdn::Key<Platform::IdentityApp>& identityAppKey();
    static const fdn::Key<FirebaseConfigurator>& firebaseConfiguratorKey();
    static const fdn::Key<FirebaseAuthService>& firebaseAuthServiceKey();
    static const fdn::Key<ResetPasswordService>& resetPasswordServiceKey();
    static const fdn::Key<CurrentUserInteractor>& currentUserInteractorKey();
    static const fdn::Key<AuthorisationTokenSubject>& authorisationTokenSubjectKey();
    static const fdn::Key<AutoSignInTokenProvider>& autoSignInTokenProviderKey();
    static const fdn::Key<AuthenticationOperationStrategyFactory>& authenticationOperationStrategyFactoryKey();
    // The user's browser and the shared Google sign-in client (which opens its pages there).
    static const fdn::Key<Platform::WebBrowser>& webBrowserKey();
    static const fdn::Key<Platform::GoogleSignIn>& googleSignInKey();

    // Resolved from this container.
    std::shared_ptr<AuthTelemetry> authTelemetry();
    AuthenticationModuleParameters parameters();
    std::shared_ptr<Platform::IdentityApp> identityApp();
    std::shared_ptr<FirebaseConfigurator> firebaseConfigurator();
    std::shared_ptr<FirebaseAuthService> firebaseAuthService();
    std::shared_ptr<ResetPasswordService> resetPasswordService();
    std::shared_ptr<CurrentUserInteractor> currentUserInteractor();
    std::shared_ptr<AuthorisationTokenSubject> authorisationTokenSubject();
    std::shared_ptr<AutoSignInTokenProvider> autoSignInTokenProvider();
    std::shared_ptr<AuthenticationOperationStrategyFactory> authenticationOperationStrategyFactory();
    std::shared_ptr<Platform::WebBrowser> webBrowser();
    std::shared_ptr<Platform::GoogleSignIn> googleSignIn();

    // The application's registrations, made before anything resolves these keys: the telemetry
    // is made at its first resolve, the parameters at every resolve.
    void registerAuthTelemetry(std::function<std::shared_ptr<AuthTelemetry>()> make);
    void registerParameters(std::function<std::shared_ptr<AuthenticationModuleParameters>()> make);

private:
    fdn::ServiceContainer m_services;
};

} // namespace AuthenticationModule
