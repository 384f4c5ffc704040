#pragma once
// The first link of the shortcut handler chain: the settings shortcut, taken only while this
// application is frontmost, so that it never reaches the other handlers from our own windows.

#include "Shortcuts/main_shell_coordinator.h"
#include "Shortcuts/shortcut_handler.h"

#include "ShortcutsKit/key_combo.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

// Main thread.
class ApplicationShortcutHandler final : public ShortcutHandler
{
public:
    // Services are resolved from `container` on first use.
    ApplicationShortcutHandler(ShortcutsKit::KeyComboPtr settingsCombo, fdn::ServiceContainer& container);

    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;

    const ShortcutsKit::KeyComboPtr& settingsCombo() const { return m_settingsCombo; }

private:
    ShortcutDispatchResolution handleNow(const ShortcutContext& context);

    fdn::LazyInjected<MainShellCoordinator> m_coordinator;
    fdn::LazyInjected<AppObservability> m_observability;
    ShortcutsKit::KeyComboPtr m_settingsCombo;
};

} // namespace vorela
