#include "Shortcuts/shortcuts_mediator.h"

namespace vorela {

ShortcutsMediator::ShortcutsMediator(std::vector<std::shared_ptr<ShortcutRegistrant>> registrants)
    : m_registrants(std::move(registrants))
{
}

QCoro::Task<std::vector<ShortcutRegistration>> ShortcutsMediator::currentRegistrations()
{
    std::vector<ShortcutRegistration> registrations;
    for (const auto& registrant : m_registrants) {
        for (ShortcutFeature feature : allShortcutFeatures()) {
            if (auto setting = co_await registrant->currentSetting(feature))
                registrations.emplace_back(feature, std::move(*setting));
        }
    }
    co_return registrations;
}

} // namespace vorela
