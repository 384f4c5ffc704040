#include "Settings/settings_reset_recovery.h"

#include "Settings/one_time_actions.h"
#include "Settings/stored_data_notices.h"
#include "Settings/user_defaults_store.h"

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

bool didFinishOnboardingOrRecovered(const std::optional<QString>& signedInUserId, fdn::UserDefaults& standard,
                                    fdn::NotificationCenter& center)
{
    if (OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, standard))
        return true;
    if (!signedInUserId || !standardSettingsWereReset(standard))
        return false;
    // The user's own file outlives the application's, and says whether their onboarding ended.
    const std::optional<QString> suite = UserDefaultsStore::suiteName(*signedInUserId);
    const std::shared_ptr<fdn::UserDefaults> own = suite ? fdn::UserDefaults::suite(*suite) : nullptr;
    if (!own || !own->boolValue(QStringLiteral("onboarding.fullFlowCompleted")))
        return false;
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, standard, center);
    return true;
}

} // namespace vorela
