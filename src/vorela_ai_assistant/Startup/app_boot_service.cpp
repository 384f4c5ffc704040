#include "Startup/app_boot_service.h"

#include "AuthenticationModule/current_user_interactor.h"

#include "Foundation/actor.h"

namespace vorela {

std::shared_ptr<AppBootServiceIntegration> AppBootServiceIntegration::create(CurrentUserResolver currentUser)
{
    auto service = std::make_shared<AppBootServiceIntegration>(Passkey{}, std::move(currentUser));
    std::weak_ptr<AppBootServiceIntegration> weakService = service;
    auto load = [weakService]() -> QCoro::Task<void> {
        auto owner = weakService.lock();
        if (!owner)
            co_return;
        auto users = owner->m_resolveCurrentUser()->currentUserSubject().stream();
        owner.reset();
        // The value itself is not used: its arrival is the boot.
        [[maybe_unused]] auto first = co_await users.next();
        users.cancel();
        auto self = weakService.lock();
        if (!self)
            co_return;
        self->m_bootState = AppBootState::ready;
        if (self->m_bootStateContinuation)
            self->m_bootStateContinuation->yield(AppBootState::ready);
    };
    service->m_loadTask = fdn::spawn(fdn::mainExecutor(), std::move(load));
    return service;
}

AppBootServiceIntegration::AppBootServiceIntegration(Passkey, CurrentUserResolver currentUser)
    : m_resolveCurrentUser(std::move(currentUser))
{
    fdn::MainActor::assertIsolated();
}

AppBootServiceIntegration::~AppBootServiceIntegration()
{
    if (m_bootStateContinuation)
        m_bootStateContinuation->finish();
}

fdn::AsyncStream<AppBootState> AppBootServiceIntegration::bootStates()
{
    auto [stream, continuation] = fdn::makeStream<AppBootState>();
    if (m_bootStateContinuation)
        m_bootStateContinuation->finish();
    m_bootStateContinuation = std::move(continuation);
    return std::move(stream);
}

} // namespace vorela
