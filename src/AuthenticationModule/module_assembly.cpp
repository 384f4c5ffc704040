#include "AuthenticationModule/module_assembly.h"

#include "AuthenticationModule/authentication_operation_strategy.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"
#include "AuthenticationModule/current_user_interactor_integration.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/firebase_configurator.h"

#include "Platform/Browser/system_web_browser.h"
#include "OnlineServices/Identity/identity_app.h"
#include "OnlineServices/OAuth/google_oauth_client.h"

namespace AuthenticationModule {

namespace {

template<typename T>
fdn::Provider<T> givenOr(std::shared_ptr<T> given, fdn::Provider<T> make)
{
    if (given)
        return [given = std::move(given)] { return given; };
    return make;
}

fdn::Provider<AuthTelemetry> orDropped(fdn::Provider<AuthTelemetry> telemetry)
{
    if (telemetry)
        return telemetry;
    return [] { return std::shared_ptr<AuthTelemetry>(std::make_shared<NoopAuthTelemetry>()); };
}

} // namespace

Assembly::Assembly(Dependencies dependencies)
    : m_telemetry(orDropped(std::move(dependencies.telemetry)))
    , m_identityApp(std::make_shared<Platform::IdentityApp>())
    , m_configurator(std::make_shared<FirebaseConfigurator>(m_identityApp, std::move(dependencies.identityEnvironment)))
    , m_tokenSubject(std::make_shared<AuthorisationTokenSubject>())
    , m_webBrowser(givenOr<Platform::WebBrowser>(
          std::move(dependencies.webBrowser),
          [] { return std::shared_ptr<Platform::WebBrowser>(std::make_shared<Platform::SystemWebBrowser>()); }))
    , m_googleSignIn(givenOr<Platform::GoogleSignIn>(
          std::move(dependencies.googleSignIn),
          [this] {
    return std::shared_ptr<Platform::GoogleSignIn>(std::make_shared<Platform::GoogleOAuthClient>(
        Platform::GoogleOAuthSettings::fromBuildConfiguration(), webBrowser()));
          }))
, m_authService([this] {
    return std::shared_ptr<FirebaseAuthService>(
        std::make_shared<FirebaseAuthServiceIntegration>(m_identityApp->auth(), authTelemetry()));
})
, m_currentUser(givenOr<CurrentUserInteractor>(
      std::move(dependencies.currentUserInteractor),
      [this] {
    return std::shared_ptr<CurrentUserInteractor>(
        std::make_shared<CurrentUserInteractorIntegration>(firebaseAuthService(), authTelemetry()));
      }))
, m_autoSignIn([this] {
    return std::shared_ptr<AutoSignInTokenProvider>(std::make_shared<AutoSignInTokenProviderIntegration>(
        parameters(), m_tokenSubject, webBrowser(), authTelemetry()));
})
, m_strategies([this] {
    SignInSignUpDependencies signIn;
    signIn.parameters = [this] { return parameters(); };
    signIn.autoSignInTokenProvider = [this] { return autoSignInTokenProvider(); };
    signIn.makeGoogleProvider = [this](const QString& clientId, QObject* window) {
        return makeGoogleProvider(clientId, window, googleSignIn(), authTelemetry());
    };
    return std::shared_ptr<AuthenticationOperationStrategyFactory>(
        std::make_shared<AuthenticationOperationStrategyFactoryIntegration>(firebaseAuthService(), authTelemetry(),
                                                                            std::move(signIn)));
})
{
}

Assembly::~Assembly() = default;

std::shared_ptr<AuthTelemetry> Assembly::authTelemetry()
{
    return m_telemetry.get();
}

AuthenticationModuleParameters Assembly::parameters() const
{
    const std::lock_guard lock(m_parametersMutex);
    return m_parameters;
}

void Assembly::useParameters(AuthenticationModuleParameters parameters)
{
    const std::lock_guard lock(m_parametersMutex);
    m_parameters = std::move(parameters);
}

std::shared_ptr<Platform::IdentityApp> Assembly::identityApp()
{
    return m_identityApp;
}

std::shared_ptr<FirebaseConfigurator> Assembly::firebaseConfigurator()
{
    return m_configurator;
}

std::shared_ptr<FirebaseAuthService> Assembly::firebaseAuthService()
{
    return m_authService.get();
}

std::shared_ptr<ResetPasswordService> Assembly::resetPasswordService()
{
    return firebaseAuthService();
}

std::shared_ptr<CurrentUserInteractor> Assembly::currentUserInteractor()
{
    return m_currentUser.get();
}

std::shared_ptr<AuthorisationTokenSubject> Assembly::authorisationTokenSubject()
{
    return m_tokenSubject;
}

std::shared_ptr<AutoSignInTokenProvider> Assembly::autoSignInTokenProvider()
{
    return m_autoSignIn.get();
}

std::shared_ptr<AuthenticationOperationStrategyFactory> Assembly::authenticationOperationStrategyFactory()
{
    return m_strategies.get();
}

std::shared_ptr<Platform::WebBrowser> Assembly::webBrowser()
{
    return m_webBrowser.get();
}

std::shared_ptr<Platform::GoogleSignIn> Assembly::googleSignIn()
{
    return m_googleSignIn.get();
}

} // namespace AuthenticationModule
