#pragma once
// The first link of the shortcut handler chain: the settings shortcut, taken only while this
// application is frontmost, so that it never reaches the other handlers from our own windows.

#include "MainShellContracts/main_shell_coordinator.h"
#include "Shortcuts/shortcut_handler.h"

#include "ShortcutsKit/key_combo.h"
#include "Telemetry/Service/observability.h"

#include <functional>
#include <memory>

namespace vorela {

// Main thread.
class ApplicationShortcutHandler final : public ShortcutHandler
{
public:
    // Asked for at each use: the shell's coordinator comes with the shell, after the handler.
    struct Dependencies
    {
        std::function<std::shared_ptr<MainShellCoordinator>()> coordinator;
        std::function<std::shared_ptr<AppObservability>()> observability;
    };

    ApplicationShortcutHandler(ShortcutsKit::KeyComboPtr settingsCombo, Dependencies dependencies);

    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;

    const ShortcutsKit::KeyComboPtr& settingsCombo() const { return m_settingsCombo; }

private:
    ShortcutDispatchResolution handleNow(const ShortcutContext& context);

    Dependencies m_services;
    ShortcutsKit::KeyComboPtr m_settingsCombo;
};

} // namespace vorela
