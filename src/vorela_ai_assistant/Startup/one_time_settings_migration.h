#pragma once

// The older application's settings move into the signed-in user's preferences once, after
// launch, when the user's database has had time to open.

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/user_defaults.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vorela {

class UserPreferencesInteractor;

// Waits for two activations of the preferences (3 seconds apart, on `clock`), runs the
// migration over `defaults` (the application's own settings) and logs the play shortcut before,
// after and a second after it. A failed migration is logged and stays undone for the next launch.
// Never throws. Main thread.
QCoro::Task<void> runOneTimeSettingsMigration(std::shared_ptr<UserPreferencesInteractor> interactor,
                                              std::shared_ptr<fdn::UserDefaults> defaults, fdn::Logger logger,
                                              fdn::Clock& clock = fdn::defaultClock());

} // namespace vorela
