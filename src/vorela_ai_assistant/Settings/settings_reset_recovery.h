#pragma once

// After a settings file was found unreadable and set aside (it then starts empty): what can be
// recovered is kept, and the user is told what was reset and where the old file is.

#include <QString>

#include <optional>

namespace fdn {
class NotificationCenter;
class UserDefaults;
} // namespace fdn

namespace vorela {

// Whether this run set the file of `standard` (the application's own settings) aside.
bool standardSettingsWereReset(const fdn::UserDefaults& standard);

class StoredDataNotices;

// One notice (Home and a desktop notification) for the settings files set aside this run.
void announceSettingsReset(StoredDataNotices& notices);

// "didFinishWithOnboarding", or, when the standard settings were reset but a kept sign-in came
// back and that user's own settings say they finished onboarding, true and stored again: only the
// file saying so was lost; the flag's change is posted on `center`.
bool didFinishOnboardingOrRecovered(const std::optional<QString>& signedInUserId, fdn::UserDefaults& standard,
                                    fdn::NotificationCenter& center);

} // namespace vorela
