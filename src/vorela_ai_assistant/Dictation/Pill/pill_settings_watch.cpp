#include "Dictation/Pill/pill_settings_watch.h"

#include "Settings/dictation_user_settings.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

namespace {

template<typename T, typename Hook>
void follow(fdn::TaskSlot& slot, std::weak_ptr<int> alive, SettingPtr<T> setting, Hook hook)
{
    slot.replace(fdn::mainExecutor(), [alive, setting, hook](std::stop_token token) -> QCoro::Task<void> {
        auto values = setting->stream();
        auto apply = [hook](const T& value) { hook(value); };
        co_await fdn::forEachWhileAlive(alive, std::move(values), token, apply);
    });
}

} // namespace

void PillSettingsWatch::startModeAndOrigin(const std::shared_ptr<DictationUserSettings>& settings)
{
    follow(m_pillModeTask, m_alive, settings->pillMode, m_hooks.pillMode);
    follow(m_pillOriginTask, m_alive, settings->pillOrigin, m_hooks.pillOrigin);
}

void PillSettingsWatch::startShortcuts(const std::shared_ptr<DictationUserSettings>& settings)
{
    const auto changed = [hook = m_hooks.shortcutsChanged](const ShortcutSetting&) { hook(); };
    follow(m_holdShortcutTask, m_alive, settings->holdToDictateShortcut, changed);
    follow(m_handsFreeShortcutTask, m_alive, settings->handsFreeShortcut, changed);
}

void PillSettingsWatch::stop()
{
    for (fdn::TaskSlot* slot : {&m_pillModeTask, &m_pillOriginTask, &m_holdShortcutTask, &m_handsFreeShortcutTask})
        slot->cancel();
}

} // namespace vorela
