#pragma once
// Recording stand-ins of the four services the listening page reaches the application through:
// every call is kept by name with its argument, the shortcut saves answer as scripted, and the
// settings service writes nothing into the state unless a test asks it to echo.

#include "TextToSpeechFlow/text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include "ShortcutsKit/testing/key_labels.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace TextToSpeechFlow::testing {

using ShortcutsKit::ShortcutSetting;

class FakeSettingsService final : public TextToSpeechSettingsServiceType
{
public:
    // "name" or "name(argument)", in call order.
    QStringList calls;
    int count = 0;
    std::shared_ptr<TextToSpeechSettingsState> bound;
    // Runs when bind is called, before it returns.
    std::function<void()> onBind;

    QCoro::Task<void> bind(std::shared_ptr<TextToSpeechSettingsState> state) override
    {
        calls << QStringLiteral("bind");
        bound = std::move(state);
        if (onBind)
            onBind();
        co_return;
    }
    QCoro::Task<void> setDoubleTapOptionEnabled(bool v) override { return record("setDoubleTapOptionEnabled", v); }
    QCoro::Task<void> selectVoice(QString id) override
    {
        calls << QStringLiteral("selectVoice(%1)").arg(id);
        co_return;
    }
    QCoro::Task<void> setSpeed(float speed) override
    {
        calls << QStringLiteral("setSpeed(%1)").arg(double(speed));
        co_return;
    }
    void voicePickerOpened() override { calls << QStringLiteral("voicePickerOpened"); }
    void pauseActivePlayback() override { calls << QStringLiteral("pauseActivePlayback"); }
    void speedPickerOpened() override { calls << QStringLiteral("speedPickerOpened"); }
    void trackSubtitlesModeChanged(const QString& status) override
    {
        calls << QStringLiteral("trackSubtitlesModeChanged(%1)").arg(status);
    }
    void trackSettingChanged(ListeningSettingName setting, const QString& previous, const QString& current) override
    {
        calls << QStringLiteral("trackSettingChanged(%1,%2,%3)").arg(fdn::rawValue(setting), previous, current);
    }
    QCoro::Task<void> setEngine(TTSEngine engine) override
    {
        calls << QStringLiteral("setEngine(%1)").arg(analyticsValue(engine));
        co_return;
    }
    QCoro::Task<void> setShowMiniPlayer(bool v) override { return record("setShowMiniPlayer", v); }
    QCoro::Task<void> setShowSubtitles(bool v) override { return record("setShowSubtitles", v); }
    QCoro::Task<void> setHideMiniPlayer(bool v) override { return record("setHideMiniPlayer", v); }
    QCoro::Task<void> setAutoHideDelay(int seconds) override
    {
        calls << QStringLiteral("setAutoHideDelay(%1)").arg(seconds);
        co_return;
    }
    QCoro::Task<void> setShowPlayPauseInMenuBar(bool v) override { return record("setShowPlayPauseInMenuBar", v); }
    QCoro::Task<void> setShowSpeedInMenuBar(bool v) override { return record("setShowSpeedInMenuBar", v); }
    QCoro::Task<void> setShowSpeedAsWPM(bool v) override { return record("setShowSpeedAsWPM", v); }
    QCoro::Task<void> setEnqueueSelectedText(bool v) override { return record("setEnqueueSelectedText", v); }
    QCoro::Task<void> setSaveListeningHistoryEnabled(bool v) override
    {
        return record("setSaveListeningHistoryEnabled", v);
    }
    QCoro::Task<int> historyCount() override
    {
        calls << QStringLiteral("historyCount");
        co_return count;
    }
    QCoro::Task<void> clearAllHistory() override
    {
        calls << QStringLiteral("clearAllHistory");
        count = 0;
        co_return;
    }

private:
    QCoro::Task<void> record(const char* name, bool value)
    {
        calls << QStringLiteral("%1(%2)").arg(QLatin1String(name),
                                              value ? QStringLiteral("true") : QStringLiteral("false"));
        co_return;
    }
};

enum class Answer { accept, advise, refuse };

class FakeShortcutService final : public TextToSpeechShortcutServiceType
{
public:
    struct Update
    {
        TextToSpeechField field;
        ShortcutSetting setting;
    };

    std::deque<Answer> answers;
    std::vector<Update> updates;
    std::vector<bool> recordingFlags;
    int resets = 0;
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> labels = ShortcutsKit::testing::usKeyLabels();

    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels() const override { return labels; }

#define VORELA_FAKE_TTS_UPDATE(name, field)                                                                            \
    QCoro::Task<std::optional<TextToSpeechAdvisory>> name(ShortcutSetting setting) override                            \
    {                                                                                                                  \
        return answer(field, std::move(setting));                                                                      \
    }
    VORELA_FAKE_TTS_UPDATE(updatePlayShortcut, TextToSpeechField::play)
    VORELA_FAKE_TTS_UPDATE(updatePauseShortcut, TextToSpeechField::pause)
    VORELA_FAKE_TTS_UPDATE(updateScreenshotShortcut, TextToSpeechField::screenshot)
    VORELA_FAKE_TTS_UPDATE(updateDecreaseSpeedShortcut, TextToSpeechField::decreaseSpeed)
    VORELA_FAKE_TTS_UPDATE(updateIncreaseSpeedShortcut, TextToSpeechField::increaseSpeed)
    VORELA_FAKE_TTS_UPDATE(updateBackwardShortcut, TextToSpeechField::backward)
    VORELA_FAKE_TTS_UPDATE(updateForwardShortcut, TextToSpeechField::forward)
#undef VORELA_FAKE_TTS_UPDATE

    QCoro::Task<void> resetShortcutsToDefaults() override
    {
        ++resets;
        co_return;
    }
    void setRecordingActive(bool active) override
    {
        recordingFlags.push_back(active);
    }

private:
    QCoro::Task<std::optional<TextToSpeechAdvisory>> answer(TextToSpeechField field, ShortcutSetting setting)
    {
        updates.push_back({field, setting});
        const Answer answer = answers.empty() ? Answer::accept : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (answer == Answer::refuse)
            throw TextToSpeechConflict(
                field, AppUI::ShortcutConflictKind{AppUI::ShortcutConflictKind::ReservedBySystem{}}, setting.keyCombo);
        if (answer == Answer::advise)
            co_return TextToSpeechAdvisory(field, setting.keyCombo);
        co_return std::nullopt;
    }
};

class FakeStatsService final : public TextToSpeechStatsServiceType
{
public:
    std::shared_ptr<TextToSpeechStatsState> bound;
    std::function<void()> onBind;
    void bind(std::shared_ptr<TextToSpeechStatsState> state) override
    {
        bound = std::move(state);
        if (onBind)
            onBind();
    }
};

class FakeAnalytics final : public TextToSpeechAnalyticsService
{
public:
    using TextToSpeechAnalyticsService::track;
    struct Event
    {
        TextToSpeechAnalyticsEvent event;
        AnalyticsProperties properties;
    };
    void track(TextToSpeechAnalyticsEvent event, const AnalyticsProperties& properties) override
    {
        events.push_back({event, properties});
    }
    std::vector<Event> events;
};

} // namespace TextToSpeechFlow::testing
