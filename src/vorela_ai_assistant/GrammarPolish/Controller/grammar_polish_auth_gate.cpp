#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"

#include "Settings/current_user_observing_service.h"

#include "AuthenticationModule/user.h"
#include "Foundation/task.h"

namespace vorela::grammarpolish {

namespace {

std::optional<QString> idOf(const AuthenticationModule::UserPtr& user)
{
    if (!user || user->isAnonymous())
        return std::nullopt;
    return user->uid();
}

} // namespace

GrammarPolishAuthGate::GrammarPolishAuthGate(Resolver authResolver) : m_authResolver(std::move(authResolver)) {}

std::optional<QString> GrammarPolishAuthGate::currentUserId()
{
    const std::shared_ptr<CurrentUserObservingService> service = m_authResolver();
    return service ? idOf(service->currentUser()) : std::nullopt;
}

fdn::AsyncStream<std::optional<QString>> GrammarPolishAuthGate::userIdStream()
{
    auto [stream, continuation] = fdn::makeStream<std::optional<QString>>(fdn::Buffering::unbounded());
    const std::shared_ptr<CurrentUserObservingService> service = m_authResolver();
    if (!service) {
        continuation.finish();
        return std::move(stream);
    }
    fdn::TaskHandle<void> forward = fdn::spawn(
        fdn::mainExecutor(),
        [users = service->currentUserStream(), continuation](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto user = co_await users.next(token))
                continuation.yield(idOf(*user));
            continuation.finish();
        });
    continuation.onTermination([forward](fdn::Termination) { forward.cancel(); });
    return std::move(stream);
}

} // namespace vorela::grammarpolish
