// The microphone test's adapter over a scripted recorder, lid monitor and the signed-in user's
// dictation settings.
#include "Onboarding/Adapters/app_onboarding_microphone_service.h"

#include "AudioRecordingKit/tests/scripted_audio_recorder.h"
#include "AudioRecordingKit/tests/test_devices.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using AudioRecordingKit::DeviceChangeEvent;
using AudioRecordingKit::testing::testDevice;
using fdn::testing::runTask;
using OnboardingFlow::DeviceChange;
using OnboardingFlow::OnboardingAudioDevice;

template<typename T>
QCoro::Task<std::optional<T>> nextOf(fdn::AsyncStream<T>& stream)
{
    co_return co_await stream.next();
}

// Everything the stream holds once its producer has finished it.
template<typename T>
std::vector<T> drained(fdn::AsyncStream<T>& stream)
{
    std::vector<T> values;
    while (const std::optional<T> value = runTask(nextOf(stream)))
        values.push_back(*value);
    return values;
}

class AppOnboardingMicrophoneServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recorder->keepsLevelStreams = true;
        AppOnboardingMicrophoneService::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.clamshellMonitor = clamshell;
        dependencies.currentUserObserver = [observer = users.observer] { return observer; };
        dependencies.logger = fdn::Logger(QStringLiteral("microphone-test"),
                                          std::make_shared<fdn::testing::CapturingLogHandler>(logLines));
        adapter = AppOnboardingMicrophoneService::create(std::move(dependencies));
    }

    QStringList warningsAndErrors() const { return logLines->lines(); }

    std::shared_ptr<AudioRecordingKit::testing::ScriptedAudioRecorder> recorder =
        std::make_shared<AudioRecordingKit::testing::ScriptedAudioRecorder>();
    std::shared_ptr<FakeClamshellDisplayMonitor> clamshell = std::make_shared<FakeClamshellDisplayMonitor>();
    settings_testing::ObserverContainer users;
    std::shared_ptr<fdn::testing::CapturedLogLines> logLines = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<AppOnboardingMicrophoneService> adapter;
};

TEST_F(AppOnboardingMicrophoneServiceTest, ListsDirectInputsBuiltInFirstWhateverTheRecorderOrder)
{
    AudioInputDevice bluetooth = testDevice(3, AudioInputDeviceType::bluetoothHFP);
    AudioInputDevice phone = testDevice(4, AudioInputDeviceType::unknown);
    phone.name = QStringLiteral("Anna's iPhone Microphone");
    AudioInputDevice builtIn = testDevice(1, AudioInputDeviceType::builtIn, true);
    builtIn.activeDataSourceName = QStringLiteral("Internal Microphone");
    AudioInputDevice lineIn = testDevice(5, AudioInputDeviceType::builtIn);
    lineIn.activeDataSourceName = QStringLiteral("Line In");
    AudioInputDevice usb = testDevice(2, AudioInputDeviceType::usb);
    usb.uid.reset();
    AudioInputDevice aggregate = testDevice(6, AudioInputDeviceType::aggregate);
    recorder->devices = {bluetooth, phone, usb, builtIn, aggregate, lineIn};

    const QList<OnboardingAudioDevice> listed = runTask(adapter->availableDevices());

    const QList<OnboardingAudioDevice> expected{
        {QStringLiteral("uid-1"), QStringLiteral("Internal Microphone"), true, true},
        {QStringLiteral("uid-5"), QStringLiteral("Line In"), false, false},
        {QStringLiteral("2"), usb.name, false, false},
        {QStringLiteral("uid-3"), bluetooth.name, false, false},
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(AppOnboardingMicrophoneServiceTest, SelectsTheExactMatchOrFallsBackToTheDefaultWithWarnings)
{
    const QString noMatchWarning = QStringLiteral("No exact match for saved microphone uid: ");
    const QString noDeviceWarning = QStringLiteral("No device found for uid: ");
    struct Case
    {
        const char* name;
        QString requested;
        bool hasDefault;
        std::vector<std::uint32_t> selected;
        QStringList warningsStart;
    };
    AudioInputDevice noUid = testDevice(7, AudioInputDeviceType::usb);
    noUid.uid.reset();
    const std::vector<Case> cases{
        {"exact uid", QStringLiteral("uid-2"), true, {2}, {}},
        {"numeric id of a device without uid", QStringLiteral("7"), true, {7}, {}},
        {"none: the default, quietly", QString(), true, {1}, {}},
        {"empty: the default, warned", QStringLiteral(""), true, {1}, {noMatchWarning}},
        {"unknown: the default, warned", QStringLiteral("uid-9"), true, {1}, {noMatchWarning}},
        {"unknown without a default", QStringLiteral("uid-9"), false, {}, {noMatchWarning, noDeviceWarning}},
        {"none without a default", QString(), false, {}, {noDeviceWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->devices = {testDevice(1, AudioInputDeviceType::builtIn, c.hasDefault),
                             testDevice(2, AudioInputDeviceType::usb), noUid};
        recorder->selectedIds.clear();
        {
            std::lock_guard lock(logLines->mutex);
            logLines->texts.clear();
        }
        runTask(adapter->selectDevice(c.requested));
        EXPECT_EQ(recorder->selectedIds, c.selected);
        const QStringList lines = warningsAndErrors();
        ASSERT_EQ(lines.size(), c.warningsStart.size()) << lines.join(u'\n').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].contains(c.warningsStart[i])) << lines[i].toStdString();
    }
    EXPECT_TRUE(runTask(adapter->savedDeviceUID()) == std::nullopt) << "selecting stores nothing";
}

TEST_F(AppOnboardingMicrophoneServiceTest, AFailedSwitchIsLoggedAndSwallowed)
{
    recorder->devices = {testDevice(1, AudioInputDeviceType::builtIn, true)};
    recorder->refusedIds = {1};
    runTask(adapter->selectDevice(QStringLiteral("uid-1")));
    const QStringList lines = warningsAndErrors();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("selectDevice failed: "))) << lines[0].toStdString();
}

TEST_F(AppOnboardingMicrophoneServiceTest, SavesTheChoiceInTheUsersDictationSettings)
{
    EXPECT_EQ(runTask(adapter->savedDeviceUID()), std::nullopt);
    runTask(adapter->saveDeviceUID(QStringLiteral("uid-2")));
    EXPECT_EQ(users.observer->interactor->dictation()->microphoneDeviceUID->value(), QStringLiteral("uid-2"));
    EXPECT_EQ(runTask(adapter->savedDeviceUID()), std::optional<QString>(QStringLiteral("uid-2")));
    runTask(adapter->saveDeviceUID(QString()));
    EXPECT_EQ(users.observer->interactor->dictation()->microphoneDeviceUID->value(), QString());
    EXPECT_EQ(runTask(adapter->savedDeviceUID()), std::nullopt);
}

TEST_F(AppOnboardingMicrophoneServiceTest, ForwardsLevelsWhileMonitoringAndEndsOnSilence)
{
    fdn::AsyncStream<float> levels = adapter->audioLevels();
    recorder->failsStartMonitoring = true;
    runTask(adapter->startLevelMonitoring());
    EXPECT_EQ(recorder->startMonitoringCount, 1);
    recorder->sendLevel(0.25F);
    EXPECT_EQ(runTask(nextOf(levels)), std::optional<float>(0.25F)) << "a failed start still forwards";

    // A stream read while monitoring runs takes over; the first one ends.
    fdn::AsyncStream<float> later = adapter->audioLevels();
    EXPECT_TRUE(drained(levels).empty());
    recorder->sendLevel(0.5F);
    EXPECT_EQ(runTask(nextOf(later)), std::optional<float>(0.5F));

    runTask(adapter->stopLevelMonitoring());
    EXPECT_EQ(recorder->stopMonitoringCount, 1);
    recorder->sendLevel(0.75F);
    fdn::AsyncStream<float> replaced = adapter->audioLevels();
    EXPECT_EQ(drained(later), std::vector<float>{0.0F}) << "one silence, nothing after the stop";

    runTask(adapter->stopLevelMonitoring());
    adapter->audioLevels();
    EXPECT_EQ(drained(replaced), std::vector<float>{0.0F}) << "also when nothing was monitored";
}

TEST_F(AppOnboardingMicrophoneServiceTest, EveryDeviceEventTicksTheLatestStream)
{
    fdn::AsyncStream<DeviceChange> first = adapter->deviceChanges();
    runTask([]() -> QCoro::Task<void> { co_return; }());
    recorder->sendDeviceChange(DeviceChangeEvent::deviceConnected(testDevice(2, AudioInputDeviceType::usb)));
    EXPECT_EQ(runTask(nextOf(first)), std::optional<DeviceChange>(DeviceChange{}));

    fdn::AsyncStream<DeviceChange> second = adapter->deviceChanges();
    EXPECT_TRUE(drained(first).empty());
    runTask([]() -> QCoro::Task<void> { co_return; }());
    recorder->sendDeviceChange(DeviceChangeEvent::audioServiceRestarted());
    recorder->sendDeviceChange(DeviceChangeEvent::recordingResumed());
    EXPECT_EQ(runTask(nextOf(second)), std::optional<DeviceChange>(DeviceChange{}));
    EXPECT_EQ(runTask(nextOf(second)), std::optional<DeviceChange>(DeviceChange{}));
}

TEST_F(AppOnboardingMicrophoneServiceTest, ClamshellModeFollowsTheLidAndDisplays)
{
    struct Case
    {
        const char* name;
        ClamshellDisplayTopology topology;
        bool expected;
    };
    const std::vector<Case> cases{
        {"no external display", {false, false, true, true, std::nullopt}, false},
        {"lid closed, sleep unknown", {false, true, true, true, std::nullopt}, true},
        {"lid closed, closing sleeps", {false, true, true, true, true}, false},
        {"lid open", {true, true, true, false, std::nullopt}, false},
        {"lid unknown, hardware, built-in display off", {false, true, true, std::nullopt, std::nullopt}, true},
        {"lid unknown, built-in display on", {true, true, true, std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clamshell->setTopology(c.topology);
        EXPECT_EQ(runTask(adapter->isClamshellModeActive()), c.expected);
    }
}

} // namespace
} // namespace vorela
