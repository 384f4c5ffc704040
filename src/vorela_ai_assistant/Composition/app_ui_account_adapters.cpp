#include "Composition/app_ui_adapters.h"
#include "Composition/bridged_stream.h"

#include "Settings/current_user_observing_service.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/authentication_module_entry.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/user.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"

namespace vorela {

std::optional<AppUI::UserAccountSnapshot> userAccountSnapshot(
    const std::shared_ptr<const AuthenticationModule::User>& user)
{
    if (!user)
        return std::nullopt;
    return AppUI::UserAccountSnapshot{user->displayName(), user->email(), user->photoURL(), !user->isAnonymous()};
}

UserAccountAdapter::UserAccountAdapter(std::shared_ptr<CurrentUserObservingService> service,
                                       UserReader authenticationModuleUser, PasswordReset passwordReset)
    : m_service(std::move(service))
    , m_authenticationModuleUser(std::move(authenticationModuleUser))
    , m_passwordReset(std::move(passwordReset))
{
}

std::shared_ptr<UserAccountAdapter> makeUserAccountAdapter(fdn::ServiceContainer& services)
{
    const std::shared_ptr<AuthenticationModule::Assembly> authentication = authenticationModule(services);
    return std::make_shared<UserAccountAdapter>(
        services.resolve(currentUserObserverKey),
        [authentication] { return authentication->currentUserInteractor()->currentUser(); },
        [authentication](QString email) -> QCoro::Task<void> {
            auto resetService = authentication->resetPasswordService();
            co_await resetService->resetPassword(std::move(email));
        });
}

bool UserAccountAdapter::isAuthenticated() const
{
    const auto user = m_authenticationModuleUser();
    return user && !user->isAnonymous();
}

std::optional<QString> UserAccountAdapter::displayName() const
{
    const auto user = m_service->currentUser();
    return user ? user->displayName() : std::nullopt;
}

std::optional<QString> UserAccountAdapter::email() const
{
    const auto user = m_service->currentUser();
    return user ? user->email() : std::nullopt;
}

std::optional<QUrl> UserAccountAdapter::photoURL() const
{
    const auto user = m_service->currentUser();
    return user ? user->photoURL() : std::nullopt;
}

fdn::AsyncStream<std::optional<AppUI::UserAccountSnapshot>> UserAccountAdapter::accountUpdates()
{
    return bridgedStream<std::optional<AppUI::UserAccountSnapshot>>(m_service->currentUserStream(),
                                                                    &userAccountSnapshot);
}

void UserAccountAdapter::signOut()
{
    m_service->signOut();
}

QCoro::Task<void> UserAccountAdapter::sendPasswordReset(const QString& email)
{
    auto work = [reset = m_passwordReset, address = email]() -> QCoro::Task<void> { co_await reset(address); };
    co_await fdn::MainActor::isolated(std::move(work));
}

} // namespace vorela
