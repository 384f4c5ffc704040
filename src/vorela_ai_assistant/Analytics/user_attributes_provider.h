#pragma once

// Who the remote flags evaluate for: the user's id, whether they are signed in, their e-mail,
// and a signal each time the id or the e-mail changed. Main thread only.

#include "AuthenticationModule/current_user_interactor.h"

#include "Foundation/stream.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

// A value-less signal: the user attributes changed.
using UserAttributesChange = std::monostate;

class UserAttributesProvider
{
public:
    virtual ~UserAttributesProvider() = default;

    virtual std::optional<QString> userId() const = 0;
    // A user is signed in and that user is not anonymous.
    virtual bool isLoggedIn() const = 0;
    virtual std::optional<QString> email() const = 0;
    // A new stream on every call, one value each time the user id or the e-mail changed; it
    // never ends on its own unless the provider has nothing to follow. Destroying it stops the
    // observation.
    virtual fdn::AsyncStream<UserAttributesChange> attributesDidChange() = 0;
};

// Before anyone is known: no id, signed out, no e-mail; its change stream ends at once.
class AnonymousUserAttributesProvider final : public UserAttributesProvider
{
public:
    std::optional<QString> userId() const override { return std::nullopt; }
    bool isLoggedIn() const override { return false; }
    std::optional<QString> email() const override { return std::nullopt; }
    fdn::AsyncStream<UserAttributesChange> attributesDidChange() override;
};

// Follows the signed-in user of the authentication module; every read asks it anew.
class AuthUserAttributesProvider final : public UserAttributesProvider
{
public:
    using AuthResolver = std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()>;

    // `authResolver` runs once, at the first read, and its answer is kept.
    explicit AuthUserAttributesProvider(AuthResolver authResolver);

    std::optional<QString> userId() const override;
    bool isLoggedIn() const override;
    std::optional<QString> email() const override;
    fdn::AsyncStream<UserAttributesChange> attributesDidChange() override;

private:
    const std::shared_ptr<AuthenticationModule::CurrentUserInteractor>& auth() const;

    AuthResolver m_authResolver;
    mutable std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_auth;
};

} // namespace vorela
