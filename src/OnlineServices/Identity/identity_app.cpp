#include "OnlineServices/Identity/identity_app.h"

#include "Platform/Secrets/libsecret_secret_store.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

namespace Platform {

namespace {

[[noreturn]] void notConfigured()
{
    throw IdentityError(IdentityErrorCode::internalError, IdentityErrorName::notConfigured);
}

} // namespace

IdentityApp::IdentityApp() : m_unconfigured(std::make_shared<UnconfiguredIdentityAuth>()) {}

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
    std::lock_guard lock(m_mutex);
    m_configured = std::move(auth);
}

bool IdentityApp::isConfigured() const
{
    std::lock_guard lock(m_mutex);
    return m_configured != nullptr;
}

std::shared_ptr<IdentityAuth> IdentityApp::auth() const
{
    std::lock_guard lock(m_mutex);
    return m_configured ? m_configured : m_unconfigured;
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
