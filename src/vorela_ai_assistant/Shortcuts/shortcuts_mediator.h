#pragma once
// Asks the shortcut registrants, in order, for the shortcuts they hold.

#include "Shortcuts/shortcut_feature.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>
#include <vector>

namespace vorela {

using ShortcutRegistration = std::pair<ShortcutFeature, ShortcutsKit::ShortcutSetting>;

class ShortcutsMediator
{
public:
    explicit ShortcutsMediator(std::vector<std::shared_ptr<ShortcutRegistrant>> registrants);

    const std::vector<std::shared_ptr<ShortcutRegistrant>>& registrants() const { return m_registrants; }
    // Ordered by registrant, then by feature.
    QCoro::Task<std::vector<ShortcutRegistration>> currentRegistrations();

private:
    const std::vector<std::shared_ptr<ShortcutRegistrant>> m_registrants;
};

} // namespace vorela
