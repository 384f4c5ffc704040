#pragma once

// The identity client of its owner (the authentication module's assembly), configured once at
// start-up. Before that (or when the configuration failed) the client is one that fails every
// operation. The process's one lives as long as the process: its client holds network requests
// and tasks that must not outlive the application object at exit.

#include "OnlineServices/Identity/identity_auth.h"
#include "OnlineServices/Identity/rest_identity_auth.h"

#include <memory>
#include <mutex>

namespace Platform {

class IdentityApp
{
public:
    IdentityApp();
    IdentityApp(const IdentityApp&) = delete;
    IdentityApp& operator=(const IdentityApp&) = delete;

    // Makes the client over the REST protocol, with the Secret Service keeping the session and
    // the standard user defaults its public fields. On the main thread.
    void configure(const IdentityOptions& options);
    // The same with the given secret store, defaults, clock and limits.
    void configure(const IdentityOptions& options, RestIdentityAuthEnvironment environment);
    bool isConfigured() const;
    // The configured client, or the failing one when there is none.
    std::shared_ptr<IdentityAuth> auth() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<IdentityAuth> m_configured;
    const std::shared_ptr<IdentityAuth> m_unconfigured;
};

// The client of an identity service that was never configured: nobody is signed in and every
// operation fails with internalError (APP_NOT_CONFIGURED).
class UnconfiguredIdentityAuth final : public IdentityAuth
{
public:
    IdentityUserPtr currentUser() const override { return nullptr; }
    QCoro::Task<IdentitySignInResult> signIn(IdentityCredential credential, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> signInWithCustomToken(QString token, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> signIn(QString email, QString password, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> createUser(QString email, QString password, std::stop_token stop = {}) override;
    void signOut() override {}
    QCoro::Task<void> sendPasswordReset(QString email, std::stop_token stop = {}) override;
    QCoro::Task<QString> idToken(IdentityUserPtr user, bool forceRefresh, std::stop_token stop = {}) override;
    void useAccessGroup(const QString& group) override;
    fdn::Subject<IdentitySessionEnd>& sessionEnded() override { return m_sessionEnded; }

private:
    fdn::Subject<IdentitySessionEnd> m_sessionEnded;
};

} // namespace Platform
