#include "Settings/settings_reset_recovery.h"

#include "Settings/one_time_actions.h"
#include "Settings/stored_data_notices.h"

#include "Foundation/notification_center.h"
#include "Foundation/user_defaults.h"

#include <algorithm>

namespace vorela {

bool standardSettingsWereReset()
{
    const QString standard = fdn::UserDefaults::standard().suiteName();
    const QList<fdn::UserDefaults::SetAsideFile> files = fdn::UserDefaults::setAsideFiles();
    return std::any_of(files.begin(), files.end(),
                       [&standard](const fdn::UserDefaults::SetAsideFile& file) { return file.suiteName == standard; });
}

void announceSettingsReset(StoredDataNotices& notices)
{
    QStringList kept;
    for (const fdn::UserDefaults::SetAsideFile& file : fdn::UserDefaults::setAsideFiles())
        kept.append(file.keptAt);
    if (!kept.isEmpty())
        notices.add(StoredDataNotices::settingsReset(kept));
}

bool didFinishOnboardingOrRecovered(bool signedIn, fdn::NotificationCenter& center)
{
    if (OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding))
        return true;
    if (!signedIn || !standardSettingsWereReset())
        return false;
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, center);
    return true;
}

} // namespace vorela
