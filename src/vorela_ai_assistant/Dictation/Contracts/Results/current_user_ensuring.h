#pragma once
// Work done for one user stops when that user is no longer the one signed in: the check raises
// fdn::CancellationError then. Two absent ids count as the same user (nobody signed in). Main
// thread.

#include "Settings/current_user_observing_service.h"

#include "Foundation/errors.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorela {

class CurrentUserEnsuring
{
public:
    virtual ~CurrentUserEnsuring() = default;
    virtual void ensureCurrentUser(const std::optional<QString>& userId) const = 0;
};

// The uid of the signed-in user, or none.
inline std::optional<QString> signedInUserId(const CurrentUserObservingService& auth)
{
    if (const AuthenticationModule::UserPtr user = auth.currentUser())
        return user->uid();
    return std::nullopt;
}

// Asks the current-user service afresh at every check.
class SignedInUserCheck final : public CurrentUserEnsuring
{
public:
    explicit SignedInUserCheck(std::shared_ptr<CurrentUserObservingService> auth) : m_auth(std::move(auth)) {}

    void ensureCurrentUser(const std::optional<QString>& userId) const override
    {
        if (signedInUserId(*m_auth) != userId)
            throw fdn::CancellationError();
    }

private:
    std::shared_ptr<CurrentUserObservingService> m_auth;
};

} // namespace vorela
