#pragma once
// The signed-in user's side of the application: who is signed in, the one preferences
// interactor kept bound to that user's settings, and that user's defaults suite.

#include "AuthenticationModule/user.h"

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

#include <memory>

namespace vorela {

class UserPreferencesInteractor;

class CurrentUserObservingService
{
public:
    virtual ~CurrentUserObservingService() = default;
    virtual AuthenticationModule::UserPtr currentUser() const = 0;
    // The same interactor for the life of the process.
    virtual std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const = 0;
    // The defaults suite of the signed-in user ("anonymous" when nobody is).
    virtual fdn::UserDefaults& userDefaults() const = 0;
};

// Registered by the composition root; resolving it before that stops the process.
inline const fdn::Key<CurrentUserObservingService> currentUserObserverKey{
    QStringLiteral("currentUserObserver"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
