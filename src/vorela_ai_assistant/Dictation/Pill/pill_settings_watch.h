#pragma once
// Follows the signed-in user's pill settings while the pill is observed: the pill mode, the
// stored origin ("dictation.pillOrigin") and the two dictation shortcuts the instruction names.
// Each hook hears the current value first, then every change, until stopped. Main thread.

#include "DictationFlow/dictation_setting_value_types.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <vector>

namespace vorela {

class DictationUserSettings;

class PillSettingsWatch
{
public:
    struct Hooks
    {
        std::function<void(DictationFlow::DictationPillMode)> pillMode;
        std::function<void(const std::vector<double>&)> pillOrigin;
        std::function<void()> shortcutsChanged;
    };

    explicit PillSettingsWatch(Hooks hooks) : m_hooks(std::move(hooks)) {}

    void startModeAndOrigin(const std::shared_ptr<DictationUserSettings>& settings);
    void startShortcuts(const std::shared_ptr<DictationUserSettings>& settings);
    void stop();

private:
    Hooks m_hooks;
    // Held by the follows only while a hook runs: none outlives the watch.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    fdn::TaskSlot m_pillModeTask;
    fdn::TaskSlot m_pillOriginTask;
    fdn::TaskSlot m_holdShortcutTask;
    fdn::TaskSlot m_handsFreeShortcutTask;
};

} // namespace vorela
