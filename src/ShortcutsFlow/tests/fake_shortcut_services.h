#pragma once
// A scripted shortcut service and a recording analytics service for the page's tests.

#include "ShortcutsFlow/shortcuts_flow_types.h"

#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/stream.h"

#include <deque>
#include <vector>

namespace ShortcutsFlow::testing {

using Field = ShortcutsField;
using ShortcutsKit::ShortcutSetting;

enum class Answer { accept, advise, refuse };

class FakeShortcutService final : public ShortcutsShortcutServiceType
{
public:
    struct Update
    {
        Field field;
        ShortcutSetting setting;
    };

    std::deque<Answer> answers;
    // While set, every update waits for a value on it before answering.
    std::optional<fdn::AsyncStream<int>> gate;
    std::vector<Update> updates;
    std::vector<Field> clears;
    int resets = 0;
    std::vector<bool> recordingFlags;
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> labels = ShortcutsKit::testing::usKeyLabels();

    // What sets the shortcuts off in the session; their own keys without one.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;

    ShortcutsKit::KeyCodeTransformer& keyLabels() override { return *labels; }
    ShortcutsKit::SessionShortcutKeys sessionKeys() override { return {labels, keyboard}; }

#define VORELA_FAKE_UPDATE(name, field)                                                                                \
    QCoro::Task<std::optional<ShortcutsAdvisory>> name(ShortcutSetting setting) override                               \
    {                                                                                                                  \
        return answer(field, std::move(setting));                                                                      \
    }
    VORELA_FAKE_UPDATE(updateHoldToDictateShortcut, Field::holdToDict)
    VORELA_FAKE_UPDATE(updateHandsFreeShortcut, Field::handsFree)
    VORELA_FAKE_UPDATE(updatePasteLastTranscriptShortcut, Field::pasteLastTranscript)
    VORELA_FAKE_UPDATE(updatePlayShortcut, Field::play)
    VORELA_FAKE_UPDATE(updatePauseShortcut, Field::pause)
    VORELA_FAKE_UPDATE(updateScreenshotShortcut, Field::screenshot)
    VORELA_FAKE_UPDATE(updateDecreaseSpeedShortcut, Field::decreaseSpeed)
    VORELA_FAKE_UPDATE(updateIncreaseSpeedShortcut, Field::increaseSpeed)
    VORELA_FAKE_UPDATE(updateBackwardShortcut, Field::backward)
    VORELA_FAKE_UPDATE(updateForwardShortcut, Field::forward)
#undef VORELA_FAKE_UPDATE

    QCoro::Task<void> clearShortcutSetting(Field field) override
    {
        clears.push_back(field);
        co_return;
    }
    QCoro::Task<void> resetAllShortcutSettings() override
    {
        ++resets;
        co_return;
    }
    void setRecordingActive(bool active) override
    {
        recordingFlags.push_back(active);
    }

private:
    QCoro::Task<std::optional<ShortcutsAdvisory>> answer(Field field, ShortcutSetting setting)
    {
        updates.push_back({field, setting});
        const Answer answer = answers.empty() ? Answer::accept : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (gate) {
            const std::optional<int> released = co_await gate->next();
            Q_UNUSED(released);
        }
        if (answer == Answer::refuse)
            throw ShortcutsConflict(field, AppUI::ShortcutConflictKind{AppUI::ShortcutConflictKind::ReservedBySystem{}},
                                    setting.keyCombo);
        if (answer == Answer::advise)
            co_return ShortcutsAdvisory(field, setting.keyCombo);
        co_return std::nullopt;
    }
};

class FakeAnalytics final : public ShortcutsAnalyticsService
{
public:
    void track(const QString& name, const QHash<QString, QString>& properties) override
    {
        events.push_back({name, properties});
    }
    std::vector<ShortcutsAnalyticsEvent> events;
};

} // namespace ShortcutsFlow::testing
