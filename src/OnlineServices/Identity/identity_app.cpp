#include "OnlineServices/Identity/identity_app.h"

#include "Platform/Secrets/libsecret_secret_store.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

#include <mutex>

namespace Platform {

namespace {

std::mutex& appMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never torn down: the client holds network requests and tasks that must not outlive the
// application object at exit.
std::shared_ptr<IdentityAuth>& configured()
{
    static auto* const auth = new std::shared_ptr<IdentityAuth>();
    return *auth;
}

[[noreturn]] void notConfigured()
{
    throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::notConfigured);
}

} // namespace

void IdentityApp::configure(const IdentityOptions& options)
{
    RestIdentityAuthEnvironment environment;
    environment.secrets = std::make_shared<LibsecretSecretStore>(fdn::Bundle::identifier() + QStringLiteral(".Secret"));
    environment.defaults = fdn::UserDefaults::suite(fdn::Bundle::identifier());
    configure(options, std::move(environment));
}

void IdentityApp::configure(const IdentityOptions& options, RestIdentityAuthEnvironment environment)
{
    if (!fdn::isMainThread())
        qFatal("IdentityApp::configure off the main thread");
    auto auth = RestIdentityAuth::create(options, std::move(environment));
    std::lock_guard lock(appMutex());
    configured() = std::move(auth);
}

bool IdentityApp::isConfigured()
{
    std::lock_guard lock(appMutex());
    return configured() != nullptr;
}

std::shared_ptr<IdentityAuth> IdentityApp::auth()
{
    static const auto* const unconfigured = new std::shared_ptr<IdentityAuth>(
        std::make_shared<UnconfiguredIdentityAuth>());
    std::lock_guard lock(appMutex());
    if (configured())
        return configured();
    return *unconfigured;
}

void IdentityApp::resetForTesting()
{
    std::shared_ptr<IdentityAuth> old;
    std::lock_guard lock(appMutex());
    old.swap(configured());
}

QCoro::Task<IdentitySignInResult> UnconfiguredIdentityAuth::signIn(IdentityCredential, std::stop_token)
{
    notConfigured();
    co_return IdentitySignInResult();
}

QCoro::Task<IdentitySignInResult> UnconfiguredIdentityAuth::signInWithCustomToken(QString, std::stop_token)
{
    notConfigured();
    co_return IdentitySignInResult();
}

QCoro::Task<IdentitySignInResult> UnconfiguredIdentityAuth::signIn(QString, QString, std::stop_token)
{
    notConfigured();
    co_return IdentitySignInResult();
}

QCoro::Task<IdentitySignInResult> UnconfiguredIdentityAuth::createUser(QString, QString, std::stop_token)
{
    notConfigured();
    co_return IdentitySignInResult();
}

QCoro::Task<void> UnconfiguredIdentityAuth::sendPasswordReset(QString, std::stop_token)
{
    notConfigured();
    co_return;
}

QCoro::Task<QString> UnconfiguredIdentityAuth::idToken(IdentityUserPtr, bool, std::stop_token)
{
    notConfigured();
    co_return QString();
}

void UnconfiguredIdentityAuth::useAccessGroup(const QString&)
{
    notConfigured();
}

} // namespace Platform
