#pragma once

// The current-user interactor over the identity-service adapter: a mirror of the adapter's
// subject in which every published state becomes a fresh User, or none.

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/firebase_auth_service.h"

#include <memory>
#include <vector>

namespace AuthenticationModule {

// A user's token requests, answered by the adapter for the identity client's user object.
class FirebaseUserTokenSource final : public UserTokenSource
{
public:
    FirebaseUserTokenSource(Platform::IdentityUserPtr firebaseUser,
                            std::shared_ptr<FirebaseAuthService> firebaseAuthService);
    QCoro::Task<QString> idToken(bool forceRefresh) override;

private:
    Platform::IdentityUserPtr m_firebaseUser;
    std::shared_ptr<FirebaseAuthService> m_firebaseAuthService;
};

// A new User of the adapter's published value.
UserPtr makeUser(const FirebaseUserInfo& info, std::shared_ptr<FirebaseAuthService> firebaseAuthService);

class CurrentUserInteractorIntegration final : public CurrentUserInteractor
{
public:
    // `telemetry` null: reports are dropped.
    explicit CurrentUserInteractorIntegration(std::shared_ptr<FirebaseAuthService> authService,
                                              std::shared_ptr<AuthTelemetry> telemetry = nullptr);

    fdn::CurrentValueSubject<UserPtr>& currentUserSubject() override { return m_currentUserSubject; }
    UserPtr currentUser() const override { return m_currentUserSubject.value(); }
    void signOut() override;
    void whenUserKnown(std::function<void()> known) override { m_authService->whenUserKnown(std::move(known)); }
    fdn::CurrentValue<Platform::KeyringAccess>* keyringAccess() override { return m_authService->keyringAccess(); }
    void requestKeyringUnlock() override { m_authService->requestKeyringUnlock(); }

private:
    fdn::CurrentValueSubject<UserPtr> m_currentUserSubject;
    std::shared_ptr<FirebaseAuthService> m_authService;
    std::vector<fdn::Subscription> m_subscriptions;
    std::shared_ptr<AuthTelemetry> m_telemetry;
};

} // namespace AuthenticationModule
