#pragma once
// A shortcut service a test drives: fixed current and default settings, apply answers scripted
// one by one (stored, or refused with a conflict), events yielded into every open stream, a
// recorder whose combinations and cancellations the test hands in, and a log of the calls. The
// read-aloud and screenshot settings start as `current`; they arrive after `settingDelay` on the
// default clock.

#include "OnboardingFlow/onboarding_services.h"

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <memory>
#include <vector>

namespace OnboardingFlow::testing {

class ScriptedShortcutRecording final : public OnboardingShortcutRecording
{
public:
    void startRecording(bool allowsModifierOnly) override
    {
        if (m_recording)
            return;
        m_recording = true;
        ++starts;
        lastAllowsModifierOnly = allowsModifierOnly;
        if (onRecordingActiveChanged)
            onRecordingActiveChanged(true);
    }
    void stopRecording() override
    {
        if (!m_recording)
            return;
        end();
        if (onCancelled)
            onCancelled();
    }
    bool isRecording() const override { return m_recording; }

    // The user typed `combo`: the recording ends with it.
    void complete(ShortcutsKit::KeyComboPtr combo)
    {
        if (!m_recording)
            return;
        end();
        if (onCombo)
            onCombo(std::move(combo));
    }

    int starts = 0;
    bool lastAllowsModifierOnly = false;

private:
    void end()
    {
        m_recording = false;
        if (onRecordingActiveChanged)
            onRecordingActiveChanged(false);
    }
    bool m_recording = false;
};

class ScriptedShortcutService final : public OnboardingShortcutService
{
public:
    // One scripted answer of an apply: none stores it, a feature's name refuses it as taken.
    using Answer = std::optional<QString>;
    static constexpr int fnKeyCode = 63;
    // Set: no press can reach the steps, and this is what the user does instead.
    std::optional<QString> unheard;
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> labels = ShortcutsKit::testing::usKeyLabels();
    // Set: which keys set the shortcuts off in the session played.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;

    ScriptedShortcutService()
    {
        using ShortcutsKit::KeyCombo;
        using ShortcutsKit::ShortcutActivationType;
        current = {ShortcutActivationType::hold, KeyCombo::make(49, 0x800), false, {ShortcutActivationType::hold}};
        fallback = {ShortcutActivationType::tap, KeyCombo::make(7, 0x800), false, {ShortcutActivationType::tap}};
        listeningSetting = current;
        screenshotSetting = current;
    }

    ShortcutsKit::KeyCodeTransformer& keyLabels() override { return *labels; }
    ShortcutsKit::SessionShortcutKeys sessionKeys() override { return {labels, keyboard}; }
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentDictationShortcut() override { co_return copyOfCurrent(); }
    ShortcutsKit::ShortcutSetting defaultDictationShortcut() override { return fallback; }
    QCoro::Task<std::optional<DictationShortcutAdvisory>> applyDictationShortcut(
        ShortcutsKit::ShortcutSetting setting) override
    {
        co_return applyAs<DictationShortcutField>(setting);
    }
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentListeningShortcut() override
    {
        const ShortcutsKit::ShortcutSetting setting = listeningSetting;
        if (settingDelay > fdn::Duration::zero())
            co_await clock->sleep(settingDelay);
        co_return setting;
    }
    ShortcutsKit::ShortcutSetting defaultListeningShortcut() override { return fallback; }
    QCoro::Task<std::optional<ListeningShortcutAdvisory>> applyListeningShortcut(
        ShortcutsKit::ShortcutSetting setting) override
    {
        co_return applyAs<ListeningShortcutField>(setting);
    }
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentScreenshotShortcut() override
    {
        const ShortcutsKit::ShortcutSetting setting = screenshotSetting;
        if (settingDelay > fdn::Duration::zero())
            co_await clock->sleep(settingDelay);
        co_return setting;
    }
    ShortcutsKit::ShortcutSetting defaultScreenshotShortcut() override { return fallback; }
    QCoro::Task<std::optional<ScreenshotShortcutAdvisory>> applyScreenshotShortcut(
        ShortcutsKit::ShortcutSetting setting) override
    {
        co_return applyAs<ScreenshotShortcutField>(setting);
    }

    fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() override
    {
        auto pair = fdn::makeStream<ShortcutsKit::ShortcutEvent>();
        continuations.push_back(pair.continuation);
        return std::move(pair.stream);
    }
    void startListening() override
    {
        ++starts;
        calls << QStringLiteral("startListening");
    }
    void stopListening() override
    {
        ++stopsListening;
        calls << QStringLiteral("stopListening");
    }
    std::optional<QString> whyShortcutsGoUnheard() override { return unheard; }
    void setRecordingActive(bool active) override
    {
        calls << (active ? QStringLiteral("recordingActive") : QStringLiteral("recordingInactive"));
    }
    std::unique_ptr<OnboardingShortcutRecording> makeRecording() override
    {
        auto made = std::make_unique<ScriptedShortcutRecording>();
        recording = made.get();
        return made;
    }

    // Into every stream handed out.
    void send(const QString& id, int keyCode, int modifiers, ShortcutsKit::ShortcutAction action)
    {
        for (const auto& continuation : continuations)
            continuation.yield(ShortcutsKit::ShortcutEvent(
                QUuid::createUuid(), ShortcutsKit::ShortcutIdentifier{id, keyCode, modifiers, false}, action,
                ShortcutsKit::ShortcutDeliverySource::eventTap, QDateTime::currentDateTimeUtc(), std::nullopt,
                std::nullopt, {}));
    }
    void send(const ShortcutsKit::ShortcutEvent& event)
    {
        for (const auto& continuation : continuations)
            continuation.yield(event);
    }
    // A dictation event stamped with `clock`'s wall time.
    void send(int keyCode, int modifiers, ShortcutsKit::ShortcutAction action)
    {
        send(ShortcutsKit::ShortcutEvent(
            QUuid::createUuid(),
            ShortcutsKit::ShortcutIdentifier{QStringLiteral("dictation"), keyCode, modifiers, false}, action,
            ShortcutsKit::ShortcutDeliverySource::eventTap, clock->wallNow(), std::nullopt, std::nullopt, {}));
    }
    void sendDictation(ShortcutsKit::ShortcutAction action) { send(fnKeyCode, 0, action); }

    ShortcutsKit::ShortcutSetting current;
    ShortcutsKit::ShortcutSetting fallback;
    ShortcutsKit::ShortcutSetting listeningSetting;
    ShortcutsKit::ShortcutSetting screenshotSetting;
    fdn::Duration settingDelay = fdn::Duration::zero();
    // The test's FakeClock wherever the delay or the stamps matter.
    fdn::Clock* clock = &fdn::defaultClock();
    std::deque<Answer> answers;
    std::vector<ShortcutsKit::ShortcutSetting> applied;
    std::vector<fdn::StreamContinuation<ShortcutsKit::ShortcutEvent>> continuations;
    ScriptedShortcutRecording* recording = nullptr;
    QStringList calls;
    int starts = 0;
    int stopsListening = 0;

private:
    // A copy made here: the coroutine's return moves what it is given.
    ShortcutsKit::ShortcutSetting copyOfCurrent() const { return current; }

    template<typename Field>
    std::optional<AppUI::ShortcutAdvisory<Field>> applyAs(const ShortcutsKit::ShortcutSetting& setting)
    {
        applied.push_back(setting);
        Answer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer)
            throw AppUI::ShortcutConflict<Field>(
                Field{}, AppUI::ShortcutConflictKind{AppUI::ShortcutConflictKind::UsedByFeature{*answer}},
                setting.keyCombo);
        return std::nullopt;
    }
};

} // namespace OnboardingFlow::testing
