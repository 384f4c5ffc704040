#pragma once
// Quitting and starting the application again, for permissions only a new process sees. The
// start-up layer registers the one that does it before anything resolves the entry.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AppRelaunching
{
public:
    virtual ~AppRelaunching() = default;
    // False when the helper could not be started: the application then keeps running.
    virtual bool relaunch() = 0;
};

inline const fdn::Key<AppRelaunching> appRelauncherKey{
    QStringLiteral("appRelauncher"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
