#pragma once
// Scripted stand-ins for the read-aloud steps' contracts (their shortcut service is
// `ScriptedShortcutService`): an observability sink that keeps every observation, a
// reading service and a screenshot service that log their calls and report what the test says.

#include "OnboardingFlow/no_op_services.h"
#include "OnboardingFlow/onboarding_services.h"
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace OnboardingFlow::testing {

// A shortcut service with the stand-in's read-aloud and screenshot settings (taps).
inline std::shared_ptr<ScriptedShortcutService> makeReadAloudShortcutService(fdn::Clock& clock)
{
    auto service = std::make_shared<ScriptedShortcutService>();
    service->clock = &clock;
    NoOpShortcutService defaults;
    service->listeningSetting = defaults.defaultListeningShortcut();
    service->screenshotSetting = defaults.defaultScreenshotShortcut();
    return service;
}

// An event of `setting`'s combination (or of `keyCode`), begun at `originMs`.
inline ShortcutsKit::ShortcutEvent shortcutEvent(const ShortcutsKit::ShortcutSetting& setting,
                                                 ShortcutsKit::ShortcutAction action, qint64 originMs = 1000,
                                                 std::optional<int> keyCode = std::nullopt, QString id = {})
{
    const int code = keyCode.value_or(setting.keyCombo->keyCode());
    const int modifiers = setting.keyCombo->modifiers();
    if (id.isEmpty())
        id = QStringLiteral("key_%1_mod_%2").arg(code).arg(modifiers);
    ShortcutsKit::ShortcutEventMetadata metadata;
    metadata.keyCode = code;
    metadata.modifiers = modifiers;
    return ShortcutsKit::ShortcutEvent(
        QUuid::createUuid(), ShortcutsKit::ShortcutIdentifier{id, code, modifiers, false}, action,
        ShortcutsKit::ShortcutDeliverySource::eventTap, QDateTime::fromMSecsSinceEpoch(originMs + 5),
        QDateTime::fromMSecsSinceEpoch(originMs), std::nullopt, metadata);
}

class RecordingShortcutObservability final : public OnboardingShortcutObservability
{
public:
    struct Entry
    {
        bool isEvent = false;
        OnboardingShortcutObservation observation;
    };
    void recordPhase(const OnboardingShortcutObservation& observation) override
    {
        entries.push_back({false, observation});
    }
    void recordEvent(const OnboardingShortcutObservation& observation) override
    {
        entries.push_back({true, observation});
    }

    // The phase names in order, events as "event:<phase>".
    QStringList phases() const
    {
        QStringList out;
        for (const Entry& entry : entries)
            out << (entry.isEvent ? QStringLiteral("event:") : QString()) + entry.observation.phase;
        return out;
    }
    // The latest entry of `phase` (events as "event:<phase>"); none when there is none.
    std::optional<OnboardingShortcutObservation> last(const QString& phase) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if ((it->isEvent ? QStringLiteral("event:") : QString()) + it->observation.phase == phase)
                return it->observation;
        }
        return std::nullopt;
    }

    std::vector<Entry> entries;
};

class ScriptedReadingService final : public OnboardingReadingService
{
public:
    void speak(const QString& text, const QString& voiceID) override
    {
        calls << QStringLiteral("speak:%1|%2").arg(text, voiceID);
    }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void stop() override { calls << QStringLiteral("stop"); }
    // The newest subscriber alone receives states, as the contract says.
    fdn::AsyncStream<SpeechState> speechStates() override
    {
        if (m_subscriber)
            m_subscriber->finish();
        auto pair = fdn::makeStream<SpeechState>();
        m_subscriber = pair.continuation;
        ++subscriptions;
        return std::move(pair.stream);
    }
    QCoro::Task<void> preload(QList<PreloadItem>) override { co_return; }

    void send(SpeechState state)
    {
        if (m_subscriber)
            m_subscriber->yield(std::move(state));
    }
    static SpeechState playing(std::int64_t location, std::int64_t length)
    {
        return {SpeechState::Playing{IntRange{location, length}, std::nullopt, std::nullopt, std::nullopt}};
    }
    static SpeechState spokenWord(std::int64_t index, const QString& word)
    {
        return {SpeechState::Playing{std::nullopt, std::nullopt, index, word}};
    }

    QStringList calls;
    int subscriptions = 0;

private:
    std::optional<fdn::StreamContinuation<SpeechState>> m_subscriber;
};

// Each run waits for the test's answer; the two callbacks of the latest run stay at hand.
class ScriptedScreenshotService final : public OnboardingScreenshotService
{
public:
    QCoro::Task<OnboardingScreenshotResult> captureAndRead(std::function<void()> onReadingStarted,
                                                           std::function<void()> onReadingFinished) override
    {
        ++runs;
        calls << QStringLiteral("captureAndRead");
        readingStarted = std::move(onReadingStarted);
        readingFinished = std::move(onReadingFinished);
        // The waiting frame keeps only the stream: when the service goes, its continuations go and
        // the run ends as cancelled instead of waiting for good.
        auto pair = fdn::makeStream<OnboardingScreenshotResult>();
        m_answers.push_back(std::move(pair.continuation));
        auto answers = std::move(pair.stream);
        const std::optional<OnboardingScreenshotResult> result = co_await answers.next();
        co_return result.value_or(OnboardingScreenshotResult::cancelled);
    }
    void stop() override { calls << QStringLiteral("stop"); }

    // Answers every run still waiting.
    void answer(OnboardingScreenshotResult result)
    {
        for (const auto& waiting : m_answers)
            waiting.yield(result);
        m_answers.clear();
    }

    int runs = 0;
    QStringList calls;
    std::function<void()> readingStarted;
    std::function<void()> readingFinished;

private:
    std::vector<fdn::StreamContinuation<OnboardingScreenshotResult>> m_answers;
};

} // namespace OnboardingFlow::testing
