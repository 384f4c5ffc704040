#pragma once

// The one contract through which the application learns who is signed in.

#include "AuthenticationModule/user.h"
#include "Foundation/value.h"

#include <functional>

namespace AuthenticationModule {

class CurrentUserInteractor
{
public:
    virtual ~CurrentUserInteractor() = default;

    // The same subject on every call: a new subscriber gets the present user (or none) first.
    virtual fdn::CurrentValueSubject<UserPtr>& currentUserSubject() = 0;
    // The subject's present value; safe from any thread.
    virtual UserPtr currentUser() const = 0;
    // Never fails; the subject turns to none once the identity service has published it.
    virtual void signOut() = 0;
    // Calls `known` on the main thread once the subject holds this run's user: at once, unless a
    // session kept from the last run is still being taken up again (for a few seconds at most).
    virtual void whenUserKnown(std::function<void()> known) { known(); }
};

} // namespace AuthenticationModule
