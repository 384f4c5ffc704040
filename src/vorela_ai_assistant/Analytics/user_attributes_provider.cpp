#include "Analytics/user_attributes_provider.h"

#include "Foundation/actor.h"
#include "Foundation/task.h"

#include <stdexcept>

namespace vorela {
namespace {

using AuthenticationModule::CurrentUserInteractor;
using AuthenticationModule::UserPtr;

// What the flag attributes take from a user; two absent values count as equal.
struct Identity
{
    std::optional<QString> uid;
    std::optional<QString> email;

    static Identity of(const UserPtr& user)
    {
        if (!user)
            return {};
        return {user->uid(), user->email()};
    }
    friend bool operator==(const Identity&, const Identity&) = default;
};

} // namespace

fdn::AsyncStream<UserAttributesChange> AnonymousUserAttributesProvider::attributesDidChange()
{
    auto [stream, continuation] = fdn::makeStream<UserAttributesChange>();
    continuation.finish();
    return std::move(stream);
}

AuthUserAttributesProvider::AuthUserAttributesProvider(AuthResolver authResolver)
    : m_authResolver(std::move(authResolver))
{
}

const std::shared_ptr<CurrentUserInteractor>& AuthUserAttributesProvider::auth() const
{
    fdn::MainActor::assertIsolated();
    if (!m_auth) {
        m_auth = m_authResolver ? m_authResolver() : nullptr;
        if (!m_auth)
            throw std::logic_error("AuthUserAttributesProvider: the current-user service could not be resolved");
    }
    return m_auth;
}

std::optional<QString> AuthUserAttributesProvider::userId() const
{
    return Identity::of(auth()->currentUser()).uid;
}

bool AuthUserAttributesProvider::isLoggedIn() const
{
    const UserPtr user = auth()->currentUser();
    return user && !user->isAnonymous();
}

std::optional<QString> AuthUserAttributesProvider::email() const
{
    return Identity::of(auth()->currentUser()).email;
}

fdn::AsyncStream<UserAttributesChange> AuthUserAttributesProvider::attributesDidChange()
{
    const std::shared_ptr<CurrentUserInteractor> source = auth();
    auto [stream, continuation] = fdn::makeStream<UserAttributesChange>();
    Identity known = Identity::of(source->currentUser());
    auto users = source->currentUserSubject().stream();

    // The element itself is not looked at: the user is read again, as every read does.
    auto follow = [source, sink = continuation, known,
                   users = std::move(users)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto element = co_await users.next(token)) {
            const Identity now = Identity::of(source->currentUser());
            if (now == known)
                continue;
            known = now;
            sink.yield(UserAttributesChange{});
        }
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(follow));
    continuation.onTermination([task](fdn::Termination) { task.cancel(); });
    return std::move(stream);
}

} // namespace vorela
