#include "Settings/user_settings_domain.h"

namespace vorela {

QCoro::Task<void> UserSettingsGroup::sync(SettingsMap snapshot)
{
    for (const auto& setting : m_allSettings)
        co_await setting->sync(snapshot);
}

QCoro::Task<void> UserSettingsGroup::attachPersistence(SettingsPersistOperation persist)
{
    for (const auto& setting : m_allSettings)
        co_await setting->attachPersistence(persist);
}

QCoro::Task<void> UserSettingsGroup::detachPersistence()
{
    for (const auto& setting : m_allSettings)
        co_await setting->detachPersistence();
}

} // namespace vorela
