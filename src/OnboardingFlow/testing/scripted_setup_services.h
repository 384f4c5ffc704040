#pragma once
// Scripted language and microphone services for the set-up screens' tests: answers set by the
// test, every call recorded, streams the test feeds, and gates that hold a call until released.

#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace OnboardingFlow::testing {

class ScriptedLanguageService final : public OnboardingLanguageService
{
public:
    // Each load takes the next answer; once they run out, the last one again.
    std::deque<std::optional<OnboardingLanguageSelection>> loadAnswers{OnboardingLanguageSelection::storedCodes({})};
    // Set: loads wait for it.
    std::optional<fdn::OneShot<bool>> loadGate;
    bool saveAnswer = true;
    std::optional<fdn::OneShot<bool>> saveGate;
    int loads = 0;
    QList<QStringList> saves;

    QCoro::Task<std::optional<OnboardingLanguageSelection>> loadLanguages() override
    {
        ++loads;
        std::optional<OnboardingLanguageSelection> answer = loadAnswers.front();
        if (loadAnswers.size() > 1)
            loadAnswers.pop_front();
        if (loadGate)
            co_await loadGate->wait();
        co_return answer;
    }
    QCoro::Task<bool> saveLanguages(QStringList codes) override
    {
        saves << codes;
        if (saveGate)
            co_await saveGate->wait();
        co_return saveAnswer;
    }
};

class ScriptedMicrophoneService final : public OnboardingMicrophoneService
{
public:
    QList<OnboardingAudioDevice> devices;
    std::optional<QString> savedUID;
    bool clamshell = false;
    bool authorized = true;
    // Set: stopLevelMonitoring waits for it.
    std::optional<fdn::OneShot<bool>> stopGate;

    QStringList selected;
    QStringList savedUIDs;
    QStringList calls; // "start", "stop", "select", "save" in order
    int settingsOpened = 0;

    // The streams handed out last; each new one finishes the one before.
    fdn::StreamContinuation<float> levels = fdn::makeStream<float>().continuation;
    fdn::StreamContinuation<DeviceChange> changes = fdn::makeStream<DeviceChange>().continuation;

    fdn::AsyncStream<float> audioLevels() override
    {
        levels.finish();
        auto [stream, continuation] = fdn::makeStream<float>();
        levels = continuation;
        return std::move(stream);
    }
    fdn::AsyncStream<DeviceChange> deviceChanges() override
    {
        changes.finish();
        auto [stream, continuation] = fdn::makeStream<DeviceChange>();
        changes = continuation;
        return std::move(stream);
    }
    // Copies: g++ 12 moves a data member named in co_return.
    QCoro::Task<QList<OnboardingAudioDevice>> availableDevices() override { co_return QList(devices); }
    QCoro::Task<void> selectDevice(QString deviceID) override
    {
        calls << QStringLiteral("select");
        selected << deviceID;
        co_return;
    }
    QCoro::Task<std::optional<QString>> savedDeviceUID() override { co_return std::optional<QString>(savedUID); }
    QCoro::Task<void> saveDeviceUID(QString deviceID) override
    {
        calls << QStringLiteral("save");
        savedUIDs << deviceID;
        co_return;
    }
    QCoro::Task<bool> isClamshellModeActive() override { co_return clamshell; }
    QCoro::Task<void> startLevelMonitoring() override
    {
        calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<void> stopLevelMonitoring() override
    {
        calls << QStringLiteral("stop");
        if (stopGate)
            co_await stopGate->wait();
        calls << QStringLiteral("stopped");
    }
    bool isMicrophoneAuthorized() override { return authorized; }
    void openMicrophoneSettings() override { ++settingsOpened; }

    // A sound server restart: every device gone, then back.
    void tickDevices(QList<OnboardingAudioDevice> now)
    {
        devices = std::move(now);
        changes.yield(DeviceChange{});
    }
};

} // namespace OnboardingFlow::testing
