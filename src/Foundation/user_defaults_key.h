// The store of the application's own settings in a service container. `main` hands its
// container the process's one; a container given none has a missing entry, so a test that
// composes something reading settings gives it a store of its own.
#pragma once

#include "Foundation/container.h"
#include "Foundation/user_defaults.h"

namespace fdn {

inline const Key<UserDefaults> standardDefaultsKey{
    QStringLiteral("standardDefaults"), Lifetime::shared, ThreadRule::any, {}};

} // namespace fdn
