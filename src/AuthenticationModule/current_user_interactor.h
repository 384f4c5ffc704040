#pragma once

// The one contract through which the application learns who is signed in.

#include "AuthenticationModule/user.h"
#include "Foundation/value.h"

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
};

} // namespace AuthenticationModule
