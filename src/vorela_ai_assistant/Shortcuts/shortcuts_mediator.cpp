#include "Shortcuts/shortcuts_mediator.h"

#include "Shortcuts/forbidden_shortcuts.h"

#include "Foundation/executor.h"

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;

namespace {
QCoro::Task<std::vector<ShortcutRegistration>> gather(std::vector<std::shared_ptr<ShortcutRegistrant>> registrants)
{
    std::vector<ShortcutRegistration> registrations;
    for (const auto& registrant : registrants) {
        for (ShortcutFeature feature : allShortcutFeatures()) {
            if (auto setting = co_await registrant->currentSetting(feature))
                registrations.emplace_back(feature, std::move(*setting));
        }
    }
    co_return registrations;
}

const QString& handsFreeKey()
{
    static const QString key = settingKey(ShortcutFeature::handsFreeMode);
    return key;
}

const QString& holdToDictateKey()
{
    static const QString key = settingKey(ShortcutFeature::holdToDictate);
    return key;
}

// `a` contains `b`: b is modifier-only (or bare fn) and held within a.
bool contains(const KeyCombo& a, const KeyCombo& b)
{
    return b.isModifierOnlyCovered(a);
}
} // namespace

ShortcutsMediator::ShortcutsMediator(std::vector<std::shared_ptr<ShortcutRegistrant>> registrants)
    : m_registrants(std::move(registrants))
{
}

QCoro::Task<std::vector<ShortcutRegistration>> ShortcutsMediator::currentRegistrations()
{
    return gather(m_registrants);
}

std::optional<ShortcutCheckError> ShortcutsMediator::check(const KeyCombo& combo, const QString& key,
                                                           const std::vector<ShortcutRegistration>& registrations)
{
    if (isForbiddenShortcut(combo.keyCode(), combo.modifiers()))
        return ShortcutCheckError::reservedBySystem();
    for (const auto& [feature, setting] : registrations) {
        if (settingKey(feature) != key && setting.keyCombo && *setting.keyCombo == combo)
            return ShortcutCheckError::conflict(displayName(feature), setting.activationType);
    }
    for (const auto& [feature, setting] : registrations) {
        const QString registeredKey = settingKey(feature);
        if (registeredKey == key || !setting.keyCombo)
            continue;
        // Hands-free is never blocked by hold-to-dictate.
        if (key == handsFreeKey() && registeredKey == holdToDictateKey())
            continue;
        if (*setting.keyCombo == combo)
            continue;
        if (contains(combo, *setting.keyCombo))
            return ShortcutCheckError::precedenceBlocked(displayName(feature));
    }
    return std::nullopt;
}

bool ShortcutsMediator::advisory(const KeyCombo& combo, const QString& key,
                                 const std::vector<ShortcutRegistration>& registrations)
{
    if (!combo.isModifierOnly() && !combo.isFnKeyAlone())
        return false;
    for (const auto& [feature, setting] : registrations) {
        const QString registeredKey = settingKey(feature);
        if (registeredKey == key || !setting.keyCombo)
            continue;
        // Hold-to-dictate is never advised about the hands-free shortcut.
        if (key == holdToDictateKey() && registeredKey == handsFreeKey())
            continue;
        if (*setting.keyCombo == combo)
            continue;
        if (contains(*setting.keyCombo, combo))
            return true;
    }
    return false;
}

QCoro::Task<ShortcutSaveResult> ShortcutsMediator::save(KeyComboPtr combo, QString key, PersistAction persist)
{
    fdn::AnyTask previous = m_saveTail;
    // A missing combination is checked as the empty one.
    if (!combo)
        combo = KeyCombo::empty();
    auto work = [previous, registrants = m_registrants, combo, key,
                 persist = std::move(persist)]() -> QCoro::Task<ShortcutSaveResult> {
        if (previous.isValid())
            co_await previous.finished();
        const std::vector<ShortcutRegistration> registrations = co_await gather(registrants);
        std::optional<ShortcutCheckError> error = check(*combo, key, registrations);
        if (error)
            co_return ShortcutSaveResult::failure(std::move(*error));
        co_await persist();
        // Judged against the registrations from before the save.
        const bool showAdvisory = advisory(*combo, key, registrations);
        co_return ShortcutSaveResult::success(showAdvisory);
    };
    fdn::TaskHandle<ShortcutSaveResult> task = fdn::spawn(fdn::mainExecutor(), std::move(work));
    // The next save waits for this one's end, whatever it was.
    m_saveTail = task;
    ShortcutSaveResult result = co_await task.value();
    co_return result;
}

} // namespace vorela
