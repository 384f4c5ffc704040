#include "Settings/settings_reset_recovery.h"

#include "Settings/one_time_actions.h"
#include "Settings/stored_data_notices.h"

#include "Foundation/notification_center.h"
#include "Foundation/user_defaults.h"

#include <algorithm>

namespace vorela {

bool standardSettingsWereReset(const fdn::UserDefaults& standard)
{
    const QString& suite = standard.suiteName();
    const QList<fdn::UserDefaults::SetAsideFile> files = fdn::UserDefaults::setAsideFiles();
    return std::any_of(files.begin(), files.end(),
                       [&suite](const fdn::UserDefaults::SetAsideFile& file) { return file.suiteName == suite; });
}

void announceSettingsReset(StoredDataNotices& notices)
{
    QStringList kept;
    for (const fdn::UserDefaults::SetAsideFile& file : fdn::UserDefaults::setAsideFiles())
        kept.append(file.keptAt);
    if (!kept.isEmpty())
        notices.add(StoredDataNotices::settingsReset(kept));
}

bool didFinishOnboardingOrRecovered(bool signedIn, fdn::UserDefaults& standard, fdn::NotificationCenter& center)
{
    if (OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, standard))
        return true;
    if (!signedIn || !standardSettingsWereReset(standard))
        return false;
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, standard, center);
    return true;
}

} // namespace vorela
