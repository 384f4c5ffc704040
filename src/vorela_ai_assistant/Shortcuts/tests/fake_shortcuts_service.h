#pragma once
// A shortcut service tests drive by hand: events sent through `eventSource`, every call recorded.

#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/stream.h"
#include "Foundation/value.h"

#include <map>
#include <vector>

namespace vorela::shortcuts_testing {

class FakeShortcutsService final : public ShortcutsKit::ShortcutsServiceProtocol
{
public:
    fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() override { return eventSource.subscribe(); }
    QCoro::Task<void> updateThresholds(ShortcutsKit::GestureThresholds) override { co_return; }
    void start() override
    {
        active = true;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    fdn::AsyncStream<bool> tapRetryUpdates() override { return retrying.stream(); }
    void setConsumeFnKey(bool consume) override { consumeFn = consume; }
    void setRecordingActive(bool value) override { recording = value; }
    void updateConsumedKeyCombos(const std::vector<std::pair<int, int>>&) override {}
    void updateConsumedShortcuts(const std::vector<ShortcutsKit::KeyComboPtr>& combos) override
    {
        consumed.clear();
        for (const auto& combo : combos)
            consumed.push_back(combo->keyCode());
        ++updates;
    }
    void describeShortcuts(const std::map<std::pair<int, int>, QString>& given) override { descriptions = given; }
    bool isSecureInputActive() const override { return secureInput; }
    ShortcutsKit::RawFnKeyStateCallback onRawFnKeyStateChanged() const override { return {}; }
    void setOnRawFnKeyStateChanged(ShortcutsKit::RawFnKeyStateCallback) override {}
    ShortcutsKit::HealthEventCallback onHealthEvent() const override { return health; }
    void setOnHealthEvent(ShortcutsKit::HealthEventCallback callback) override { health = std::move(callback); }
    ShortcutsKit::SecureInputEpisodeEndCallback onSecureInputEpisodeEnd() const override { return secureInputEnd; }
    void setOnSecureInputEpisodeEnd(ShortcutsKit::SecureInputEpisodeEndCallback callback) override
    {
        secureInputEnd = std::move(callback);
    }
    std::optional<QDateTime> secureInputActiveSince() const override { return std::nullopt; }
    void flushDiagnostics() override {}

    fdn::Broadcaster<ShortcutsKit::ShortcutEvent> eventSource;
    fdn::CurrentValue<bool> retrying{false};
    ShortcutsKit::HealthEventCallback health;
    ShortcutsKit::SecureInputEpisodeEndCallback secureInputEnd;
    bool active = false;
    bool consumeFn = false;
    bool recording = false;
    bool secureInput = false;
    int starts = 0;
    int updates = 0;
    std::vector<int> consumed;
    std::map<std::pair<int, int>, QString> descriptions;
};

} // namespace vorela::shortcuts_testing
