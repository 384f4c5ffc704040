#pragma once
// A settings group: owns one setting per user setting of its area and drives them all at once.

#include "Settings/setting.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace vorela {

class UserSettingsDomainType
{
public:
    virtual ~UserSettingsDomainType() = default;
    virtual QCoro::Task<void> sync(SettingsMap snapshot) = 0;
    virtual QCoro::Task<void> attachPersistence(SettingsPersistOperation persist) = 0;
    virtual QCoro::Task<void> detachPersistence() = 0;
};

// Walks `allSettings` in list order, each setting finishing before the next begins. The group
// keeps no state besides its settings, so it needs no executor of its own.
class UserSettingsGroup : public UserSettingsDomainType
{
public:
    const std::vector<std::shared_ptr<AnySettingStream>>& allSettings() const { return m_allSettings; }

    QCoro::Task<void> sync(SettingsMap snapshot) override;
    QCoro::Task<void> attachPersistence(SettingsPersistOperation persist) override;
    QCoro::Task<void> detachPersistence() override;

protected:
    explicit UserSettingsGroup(std::vector<std::shared_ptr<AnySettingStream>> allSettings)
        : m_allSettings(std::move(allSettings))
    {
    }

private:
    const std::vector<std::shared_ptr<AnySettingStream>> m_allSettings;
};

} // namespace vorela
