#include "VMSNetworking/catalogue_token_provider.h"

#include "VMSNetworking/catalogue_http_service.h"

namespace VMSNetworking {

UserIDTokenProvider::UserIDTokenProvider(AuthenticationModule::CurrentUserInteractor* currentUser)
    : m_currentUser(currentUser)
{
}

QCoro::Task<QString> UserIDTokenProvider::fetchToken()
{
    const AuthenticationModule::UserPtr user = m_currentUser->currentUser();
    if (!user)
        throw HTTPService::RequestError::authorizationRequired();
    const QString token = co_await user->getIdToken();
    co_return token;
}

} // namespace VMSNetworking
