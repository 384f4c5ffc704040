#include "AuthenticationModule/di_container.h"

#include "AuthenticationModule/authentication_operation_strategy.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/current_user_interactor_integration.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/firebase_configurator.h"

#include "Platform/Browser/system_web_browser.h"
#include "OnlineServices/Identity/identity_app.h"
#include "OnlineServices/OAuth/google_oauth_client.h"

namespace AuthenticationModule {

DIContainer::DIContainer() : m_services(QStringLiteral("AuthenticationModule")) {}

const fdn::Key<DIContainer>& DIContainer::applicationEntryKey()
{
    static const fdn::Key<DIContainer> key{QStringLiteral("authenticationModuleContainer"), fdn::Lifetime::shared,
                                           fdn::ThreadRule::any,
                                           [](fdn::ServiceContainer&) { return std::make_shared<DIContainer>(); }};
    return key;
}

std::shared_ptr<DIContainer> DIContainer::of(fdn::ServiceContainer& application)
{
    return application.resolve(applicationEntryKey());
}

const fdn::Key<AuthTelemetry>& DIContainer::authTelemetryKey()
{
    static const fdn::Key<AuthTelemetry> key{
        QStringLiteral("authTelemetry"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer&) -> std::shared_ptr<AuthTelemetry> { return std::make_shared<NoopAuthTelemetry>(); }};
    return key;
}

const fdn::Key<AuthenticationModuleParameters>& DIContainer::parametersKey()
{
    static const fdn::Key<AuthenticationModuleParameters> key{
        QStringLiteral("parameters"), fdn::Lifetime::perResolution, fdn::ThreadRule::any,
        [](fdn::ServiceContainer&) { return std::make_shared<AuthenticationModuleParameters>(); }};
    return key;
}

const fdn::Key<Platform::IdentityApp>& DIContainer::identityAppKey()
{
    static const fdn::Key<Platform::IdentityApp> key{
        QStringLiteral("identityApp"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer&) { return std::make_shared<Platform::IdentityApp>(); }};
    return key;
}

const fdn::Key<FirebaseConfigurator>& DIContainer::firebaseConfiguratorKey()
{
    static const fdn::Key<FirebaseConfigurator> key{QStringLiteral("firebaseConfigurator"), fdn::Lifetime::shared,
                                                    fdn::ThreadRule::any,
                                                    [](fdn::ServiceContainer& container) {
        return std::make_shared<FirebaseConfigurator>(container.resolve(identityAppKey()));
                                                    }};
    return key;
}

const fdn::Key<FirebaseAuthService>& DIContainer::firebaseAuthServiceKey()
{
    static const fdn::Key<FirebaseAuthService> key{
        QStringLiteral("firebaseAuthService"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<FirebaseAuthService> {
            return std::make_shared<FirebaseAuthServiceIntegration>(container.resolve(identityAppKey())->auth(),
                                                                    container.resolve(authTelemetryKey()));
        }};
    return key;
}

const fdn::Key<ResetPasswordService>& DIContainer::resetPasswordServiceKey()
{
    static const fdn::Key<ResetPasswordService> key{
        QStringLiteral("resetPasswordService"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<ResetPasswordService> {
            return container.resolve(firebaseAuthServiceKey());
        }};
    return key;
}

const fdn::Key<CurrentUserInteractor>& DIContainer::currentUserInteractorKey()
{
    static const fdn::Key<CurrentUserInteractor> key{
        QStringLiteral("currentUserInteractor"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<CurrentUserInteractor> {
            return std::make_shared<CurrentUserInteractorIntegration>(container.resolve(firebaseAuthServiceKey()),
                                                                      container.resolve(authTelemetryKey()));
        }};
    return key;
}

const fdn::Key<AuthorisationTokenSubject>& DIContainer::authorisationTokenSubjectKey()
{
    static const fdn::Key<AuthorisationTokenSubject> key{
        QStringLiteral("authorisationTokenSubject"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer&) { return std::make_shared<AuthorisationTokenSubject>(); }};
    return key;
}

const fdn::Key<AutoSignInTokenProvider>& DIContainer::autoSignInTokenProviderKey()
{
    static const fdn::Key<AutoSignInTokenProvider> key{
        QStringLiteral("autoSignInTokenProvider"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<AutoSignInTokenProvider> {
            return std::make_shared<AutoSignInTokenProviderIntegration>(
                *container.resolve(parametersKey()), container.resolve(authorisationTokenSubjectKey()),
                container.resolve(webBrowserKey()), container.resolve(authTelemetryKey()));
        }};
    return key;
}

const fdn::Key<AuthenticationOperationStrategyFactory>& DIContainer::authenticationOperationStrategyFactoryKey()
{
    static const fdn::Key<AuthenticationOperationStrategyFactory> key{
        QStringLiteral("authenticationOperationStrategyFactory"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<AuthenticationOperationStrategyFactory> {
            // The parameters and the browser sign-in are looked up for each strategy: the application
            // registers its parameters at start-up, after the factory may have been made.
            SignInSignUpDependencies signIn;
            signIn.parameters = [&container] { return *container.resolve(parametersKey()); };
            signIn.autoSignInTokenProvider = [&container] { return container.resolve(autoSignInTokenProviderKey()); };
            signIn.makeGoogleProvider = [&container](const QString& clientId, QObject* window) {
                return makeGoogleProvider(clientId, window, container.resolve(googleSignInKey()),
                                          container.resolve(authTelemetryKey()));
            };
            return std::make_shared<AuthenticationOperationStrategyFactoryIntegration>(
                container.resolve(firebaseAuthServiceKey()), container.resolve(authTelemetryKey()), std::move(signIn));
        }};
    return key;
}

const fdn::Key<Platform::WebBrowser>& DIContainer::webBrowserKey()
{
    static const fdn::Key<Platform::WebBrowser> key{
        QStringLiteral("webBrowser"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer&) -> std::shared_ptr<Platform::WebBrowser> {
            return std::make_shared<Platform::SystemWebBrowser>();
        }};
    return key;
}

const fdn::Key<Platform::GoogleSignIn>& DIContainer::googleSignInKey()
{
    static const fdn::Key<Platform::GoogleSignIn> key{
        QStringLiteral("googleSignIn"), fdn::Lifetime::shared, fdn::ThreadRule::any,
        [](fdn::ServiceContainer& container) -> std::shared_ptr<Platform::GoogleSignIn> {
            return std::make_shared<Platform::GoogleOAuthClient>(
                Platform::GoogleOAuthSettings::fromBuildConfiguration(), container.resolve(webBrowserKey()));
        }};
    return key;
}

std::shared_ptr<AuthTelemetry> DIContainer::authTelemetry()
{
    return m_services.resolve(authTelemetryKey());
}

AuthenticationModuleParameters DIContainer::parameters()
{
    return *m_services.resolve(parametersKey());
}

std::shared_ptr<Platform::IdentityApp> DIContainer::identityApp()
{
    return m_services.resolve(identityAppKey());
}

std::shared_ptr<FirebaseConfigurator> DIContainer::firebaseConfigurator()
{
    return m_services.resolve(firebaseConfiguratorKey());
}

std::shared_ptr<FirebaseAuthService> DIContainer::firebaseAuthService()
{
    return m_services.resolve(firebaseAuthServiceKey());
}

std::shared_ptr<ResetPasswordService> DIContainer::resetPasswordService()
{
    return m_services.resolve(resetPasswordServiceKey());
}

std::shared_ptr<CurrentUserInteractor> DIContainer::currentUserInteractor()
{
    return m_services.resolve(currentUserInteractorKey());
}

std::shared_ptr<AuthorisationTokenSubject> DIContainer::authorisationTokenSubject()
{
    return m_services.resolve(authorisationTokenSubjectKey());
}

std::shared_ptr<AutoSignInTokenProvider> DIContainer::autoSignInTokenProvider()
{
    return m_services.resolve(autoSignInTokenProviderKey());
}

std::shared_ptr<AuthenticationOperationStrategyFactory> DIContainer::authenticationOperationStrategyFactory()
{
    return m_services.resolve(authenticationOperationStrategyFactoryKey());
}

std::shared_ptr<Platform::WebBrowser> DIContainer::webBrowser()
{
    return m_services.resolve(webBrowserKey());
}

std::shared_ptr<Platform::GoogleSignIn> DIContainer::googleSignIn()
{
    return m_services.resolve(googleSignInKey());
}

void DIContainer::registerAuthTelemetry(std::function<std::shared_ptr<AuthTelemetry>()> make)
{
    m_services.replace(authTelemetryKey(),
                       fdn::Recipe<AuthTelemetry>([make = std::move(make)](fdn::ServiceContainer&) { return make(); }));
}

void DIContainer::registerParameters(std::function<std::shared_ptr<AuthenticationModuleParameters>()> make)
{
    m_services.replace(parametersKey(),
                       fdn::Recipe<AuthenticationModuleParameters>(
                           [make = std::move(make)](fdn::ServiceContainer&) { return make(); }));
}

} // namespace AuthenticationModule
