#pragma once

// The catalogue's token provider for the signed-in user: the user's current ID token, unchanged.

#include "AuthenticationModule/current_user_interactor.h"
#include "VMSNetworking/token_providing.h"

namespace VMSNetworking {

class UserIDTokenProvider final : public TokenProviding
{
public:
    // `currentUser` is not owned and must outlive the provider.
    explicit UserIDTokenProvider(AuthenticationModule::CurrentUserInteractor* currentUser);

    // Throws HTTPService::RequestError::authorizationRequired when nobody is signed in; errors of
    // the identity service pass through.
    QCoro::Task<QString> fetchToken() override;

private:
    AuthenticationModule::CurrentUserInteractor* m_currentUser;
};

} // namespace VMSNetworking
