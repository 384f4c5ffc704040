#pragma once

// The one contract through which the application learns who is signed in.

#include "AuthenticationModule/user.h"
#include "OnlineServices/Identity/identity_types.h"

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
    // Whether the signed-in user's keyring can be read now: while it cannot (locked, or none
    // answers) the user stays signed in and their session waits for it. On the main thread; none:
    // always readable.
    virtual fdn::CurrentValue<Platform::KeyringAccess>* keyringAccess() { return nullptr; }
    // Asks the keyring to unlock: the desktop shows its own prompt.
    virtual void requestKeyringUnlock() {}
};

} // namespace AuthenticationModule
