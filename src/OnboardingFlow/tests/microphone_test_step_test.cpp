// The microphone test's model on a scripted microphone: the device choice (restored, automatic,
// explicit) as devices come and go, levels and detection, the silence warning, the missing
// permission, continue with what it stores and reports, and the stop a new start waits for.
#include "OnboardingFlow/Screens/microphone_test_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_setup_services.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using Model = OnboardingMicrophoneTestNodeViewModel;
using Source = MicrophoneSelectionSource;

OnboardingAudioDevice device(const char* id, bool isDefault = false, bool internal = false)
{
    return {QString::fromLatin1(id), QStringLiteral("Mic ") + QString::fromLatin1(id), isDefault, internal};
}

const OnboardingAudioDevice internalMic = device("internal", false, true);
const OnboardingAudioDevice headset = device("headset", true);
const OnboardingAudioDevice usb = device("usb");

class MicrophoneTestTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<Model> make(bool completedBefore = false)
    {
        return std::make_unique<Model>(
            [this](NodeFinishResult result) { finishes.push_back(result); },
            OnboardingAnalyticsContext{analytics, QStringLiteral("mic"), QStringLiteral("microphone_test"), {}},
            service, completedBefore, nullptr, nullptr, &clock);
    }
    std::unique_ptr<Model> started(bool completedBefore = false)
    {
        auto model = make(completedBefore);
        model->start();
        fdn::testing::runUntilIdle(clock);
        return model;
    }
    void feed(float level)
    {
        service->levels.yield(level);
        fdn::testing::runUntilIdle(clock);
    }
    void wait(std::chrono::milliseconds time)
    {
        clock.advance(time);
        fdn::testing::runUntilIdle(clock);
    }
    QString deviceProperty(std::size_t event) const
    {
        return analytics->events.at(event).properties.value(QStringLiteral("device_uid"));
    }
    static QString hashed(const char* uid)
    {
        return AudioRecordingKit::AudioDeviceManager::uidHash(QString::fromLatin1(uid));
    }

    std::shared_ptr<ScriptedMicrophoneService> service = std::make_shared<ScriptedMicrophoneService>();
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::vector<NodeFinishResult> finishes;
};

TEST(MicrophoneChoice, TheAutomaticChoiceAvoidsTheBuiltInMicrophoneBehindAClosedLid)
{
    const OnboardingAudioDevice internalDefault = device("internal", true, true);
    const OnboardingAudioDevice external = device("external");
    const OnboardingAudioDevice otherDefault = device("default", true);
    struct Case
    {
        const char* name;
        QList<OnboardingAudioDevice> devices;
        bool clamshell;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"none", {}, false, std::nullopt},
        {"lid open: built-in over the default", {otherDefault, internalMic}, false, QStringLiteral("internal")},
        {"lid open, no built-in: the default", {external, otherDefault}, false, QStringLiteral("default")},
        {"lid open, neither: the first", {external, usb}, false, QStringLiteral("external")},
        {"lid closed: an external default", {internalDefault, external, otherDefault}, true, QStringLiteral("default")},
        {"lid closed: any external", {internalDefault, external}, true, QStringLiteral("external")},
        {"lid closed, built-in only", {internalDefault}, true, QStringLiteral("internal")},
        {"lid closed, two built-ins: the default one",
         {device("a", false, true), device("b", true, true)},
         true,
         QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preferredMicrophoneID(c.devices, c.clamshell), c.chosen);
    }
    EXPECT_EQ(fallbackMicrophoneID({usb, headset, device("second", true)}), QStringLiteral("headset"));
    EXPECT_EQ(fallbackMicrophoneID({usb, internalMic}), QStringLiteral("usb"));
    EXPECT_EQ(fallbackMicrophoneID({}), std::nullopt);
}

TEST_F(MicrophoneTestTest, StartRestoresASavedMicrophoneOnlyWhileItIsThere)
{
    struct Case
    {
        const char* name;
        QList<OnboardingAudioDevice> devices;
        std::optional<QString> saved;
        std::optional<QString> chosen;
        Source source;
    };
    const Case cases[] = {
        {"saved and present", {internalMic, usb}, QStringLiteral("usb"), QStringLiteral("usb"), Source::saved},
        {"saved and gone", {internalMic, usb}, QStringLiteral("gone"), QStringLiteral("internal"), Source::automatic},
        {"nothing saved", {headset, internalMic}, std::nullopt, QStringLiteral("internal"), Source::automatic},
        // No devices at all: the saved id goes to the service unchanged, which picks its own.
        {"no devices", {}, QStringLiteral("usb"), QStringLiteral("usb"), Source::saved},
        {"no devices, nothing saved", {}, std::nullopt, std::nullopt, Source::automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<ScriptedMicrophoneService>();
        service->devices = c.devices;
        service->savedUID = c.saved;
        auto model = started();
        EXPECT_EQ(model->selectedDeviceUID(), c.chosen);
        EXPECT_EQ(model->selectionSource(), c.source);
        EXPECT_EQ(service->selected, QStringList{c.chosen.value_or(QString())});
        EXPECT_EQ(service->calls, (QStringList{QStringLiteral("select"), QStringLiteral("start")}));
    }
}

TEST_F(MicrophoneTestTest, OneLevelAboveTheThresholdIsSpeechAndOddLevelsAreNot)
{
    service->devices = {internalMic};
    auto model = started();
    QSignalSpy levels(model.get(), &Model::audioLevelChanged);
    for (const float level :
         {0.015F, -1.0F, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 0.0F}) {
        feed(level);
        EXPECT_FALSE(model->didDetectAudio()) << level;
    }
    // A NaN is a change every time it comes; an equal level is not.
    feed(std::numeric_limits<float>::quiet_NaN());
    feed(std::numeric_limits<float>::quiet_NaN());
    feed(0.0F);
    feed(0.0F);
    EXPECT_EQ(levels.count(), 8);
    feed(0.0151F);
    EXPECT_TRUE(model->didDetectAudio());
    EXPECT_TRUE(model->canContinue());
    EXPECT_FLOAT_EQ(model->audioLevel(), 0.0151F);
    EXPECT_DOUBLE_EQ(model->levelMeter()->averagePower(), double(0.0151F));
    // Detection holds through silence until the next start or stop.
    feed(0.0F);
    EXPECT_TRUE(model->didDetectAudio());
    model->stop();
    EXPECT_FALSE(model->didDetectAudio());
    EXPECT_EQ(model->levelMeter()->averagePower(), 0.0);
}

TEST_F(MicrophoneTestTest, TenSilentSecondsWarnAndSpeechClearsTheWarning)
{
    service->devices = {internalMic};
    auto model = started();
    wait(std::chrono::milliseconds(9900));
    EXPECT_FALSE(model->showNoAudioWarning());
    wait(std::chrono::milliseconds(100));
    EXPECT_TRUE(model->showNoAudioWarning());
    feed(0.5F);
    EXPECT_FALSE(model->showNoAudioWarning());
    EXPECT_TRUE(model->didDetectAudio());

    // Positive infinity is louder than the threshold; it must not reach the meter's arithmetic
    // as anything but a full scale.
    auto second = started();
    feed(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(second->didDetectAudio());
    wait(std::chrono::seconds(11));
    EXPECT_FALSE(second->showNoAudioWarning());
}

TEST_F(MicrophoneTestTest, MissingAccessShowsTheOverlayInsteadOfTheWarning)
{
    service->devices = {internalMic};
    service->authorized = false;
    auto model = started();
    // Metering starts all the same.
    EXPECT_TRUE(service->calls.contains(QStringLiteral("start")));
    EXPECT_TRUE(model->showMicPermissionError());
    wait(std::chrono::seconds(11));
    EXPECT_FALSE(model->showNoAudioWarning());

    // Dismissed while still missing: the timer's end brings the overlay back.
    model->dismissPermissionError();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->showMicPermissionError());
    wait(std::chrono::seconds(10));
    EXPECT_TRUE(model->showMicPermissionError());
    EXPECT_FALSE(model->showNoAudioWarning());

    // Granted meanwhile and the window back in focus: cleared, metering restarted.
    service->authorized = true;
    service->calls.clear();
    model->checkMicrophonePermission();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->showMicPermissionError());
    EXPECT_EQ(service->calls,
              (QStringList{QStringLiteral("stop"), QStringLiteral("stopped"), QStringLiteral("select"),
                           QStringLiteral("start")}));
    model->checkMicrophonePermission();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->calls.size(), 4);

    model->grantPermission();
    EXPECT_EQ(service->settingsOpened, 1);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("button_name")),
              QStringLiteral("grant_mic_permission"));
}

TEST_F(MicrophoneTestTest, DevicesComingAndGoingMoveTheChoiceAndRestartOnlyOnAChange)
{
    service->devices = {headset, usb};
    auto model = started();
    model->handleDeviceSelection(QStringLiteral("usb"));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(model->selectionSource(), Source::explicitChoice);

    struct Step
    {
        const char* name;
        QList<OnboardingAudioDevice> devices;
        std::optional<QString> chosen;
        Source source;
        bool restarted;
    };
    const Step steps[] = {
        {"another device arrives", {headset, usb, device("new")}, QStringLiteral("usb"), Source::explicitChoice, false},
        {"the chosen device vanishes", {headset, device("new")}, QStringLiteral("headset"), Source::automatic, true},
        // The sound server restarts: first no device at all, the choice is kept...
        {"server gone", {}, QStringLiteral("headset"), Source::automatic, false},
        // ...then the devices are back, a built-in microphone among them, which an automatic
        // choice prefers.
        {"server back", {headset, internalMic}, QStringLiteral("internal"), Source::automatic, true},
        {"nothing changed", {headset, internalMic}, QStringLiteral("internal"), Source::automatic, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        service->calls.clear();
        service->tickDevices(step.devices);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->devices(), step.devices);
        EXPECT_EQ(model->selectedDeviceUID(), step.chosen);
        EXPECT_EQ(model->selectionSource(), step.source);
        EXPECT_EQ(service->calls.contains(QStringLiteral("start")), step.restarted);
        if (step.restarted) {
            EXPECT_EQ(service->selected.last(), *step.chosen);
        }
    }
    // Levels keep arriving through the restarts.
    feed(0.3F);
    EXPECT_TRUE(model->didDetectAudio());
}

TEST_F(MicrophoneTestTest, ChoosingInTheMenuResolvesReportsHashedAndRestartsOnAChange)
{
    service->devices = {internalMic, headset};
    auto model = started();
    service->calls.clear();

    model->handleDeviceSelection(QStringLiteral("internal"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->selectionSource(), Source::automatic);
    EXPECT_TRUE(service->calls.isEmpty());

    model->handleDeviceSelection(QStringLiteral("headset"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->selectedDeviceUID(), QStringLiteral("headset"));
    EXPECT_EQ(model->selectionSource(), Source::explicitChoice);
    EXPECT_EQ(service->selected.last(), QStringLiteral("headset"));

    // A device that vanished from under the open menu: the first default device, automatic.
    service->devices = {headset};
    model->handleDeviceSelection(QStringLiteral("gone"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->selectedDeviceUID(), QStringLiteral("headset"));
    EXPECT_EQ(model->selectionSource(), Source::automatic);

    ASSERT_EQ(analytics->events.size(), 3);
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(analytics->events[index].properties.value(QStringLiteral("button_name")),
                  QStringLiteral("device_selected"));
    }
    EXPECT_EQ(deviceProperty(0), hashed("internal"));
    EXPECT_EQ(deviceProperty(1), hashed("headset"));
    EXPECT_EQ(deviceProperty(2), hashed("headset"));
    EXPECT_NE(deviceProperty(1), QStringLiteral("headset"));
    EXPECT_EQ(service->calls.count(QStringLiteral("start")), 1);

    // With no devices left the fallback is none.
    auto empty = std::make_shared<ScriptedMicrophoneService>();
    service = empty;
    auto lonely = started();
    lonely->handleDeviceSelection(QStringLiteral("x"));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("device_uid")), QStringLiteral("default"));
}

TEST_F(MicrophoneTestTest, ContinueStoresOnlyAChosenOrRestoredDeviceAndReportsTestedOnce)
{
    service->devices = {internalMic, usb};
    auto model = started();
    model->handleContinue();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->savedUIDs, QStringList{QString()});
    EXPECT_EQ(analytics->names(),
              (QStringList{QStringLiteral("Onboarding Screen Result"), QStringLiteral("Microphone Tested")}));
    EXPECT_EQ(deviceProperty(0), QStringLiteral("default"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")), QStringLiteral("complete"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("is_onboarding")), QStringLiteral("true"));
    EXPECT_TRUE(model->hasPreviouslyCompleted());
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_FALSE(finishes[0].updatedPersonalization);

    model->handleDeviceSelection(QStringLiteral("usb"));
    model->handleContinue();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->savedUIDs.last(), QStringLiteral("usb"));
    EXPECT_EQ(analytics->names().count(QStringLiteral("Microphone Tested")), 1);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("device_uid")), hashed("usb"));
    EXPECT_EQ(finishes.size(), 2);

    // Back on the screen: the explicit choice stands, the saved one is not read.
    service->savedUID = QStringLiteral("internal");
    model->stop();
    model->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->selectedDeviceUID(), QStringLiteral("usb"));
    EXPECT_TRUE(model->canContinue());
    EXPECT_FALSE(model->didDetectAudio());
}

TEST_F(MicrophoneTestTest, ANewStartWaitsForThePreviousStopAndLeavingStopsEverything)
{
    service->devices = {internalMic};
    auto model = started();
    service->stopGate = fdn::OneShot<bool>();
    service->calls.clear();
    model->stop();
    model->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("stop")});
    service->stopGate->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->calls,
              (QStringList{QStringLiteral("stop"), QStringLiteral("stopped"), QStringLiteral("select"),
                           QStringLiteral("start")}));
    EXPECT_EQ(model->selectedDeviceUID(), QStringLiteral("internal"));

    // Leaving: no level, no warning and no restart reach the model afterwards.
    service->stopGate.reset();
    model->stop();
    fdn::testing::runUntilIdle(clock);
    feed(0.9F);
    wait(std::chrono::seconds(20));
    service->tickDevices({usb});
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->didDetectAudio());
    EXPECT_FALSE(model->showNoAudioWarning());
    EXPECT_EQ(model->selectedDeviceUID(), QStringLiteral("internal"));
}

TEST_F(MicrophoneTestTest, AModelGoneMidTestLeavesNothingRunning)
{
    service->devices = {internalMic};
    auto model = started();
    service->stopGate = fdn::OneShot<bool>();
    model->handleDeviceSelection(QStringLiteral("internal"));
    service->devices = {usb};
    service->tickDevices({usb});
    fdn::testing::runUntilIdle(clock);
    model.reset();
    service->stopGate->resolve(true);
    feed(0.9F);
    wait(std::chrono::seconds(20));
    EXPECT_TRUE(finishes.empty());
}

TEST_F(MicrophoneTestTest, TheBuilderPassesTheCompletedFlagAndFallsBackToTheNoOpService)
{
    OnboardingNodeViewBuilder::Services services;
    services.clock = &clock;
    services.analyticsService = analytics;
    OnboardingNodeViewBuilder builder(services);
    ScreenNode node;
    node.identifier = QStringLiteral("mic");
    node.screenType = ScreenNodeType::microphoneTest;
    auto view = builder.makeNodeView(
        node, [this](NodeFinishResult result) { finishes.push_back(result); }, {}, {}, true);
    EXPECT_EQ(view->viewType(), QStringLiteral("OnboardingMicrophoneTestNodeView"));
    auto* model = qobject_cast<Model*>(view->viewModel());
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->canContinue());
    model->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->devices().isEmpty());
    EXPECT_EQ(model->selectedDeviceName(), QStringLiteral("Default"));
    EXPECT_FALSE(model->showMicPermissionError());
    model->stop();
}

TEST_F(MicrophoneTestTest, TheMenuLabelNamesTheChosenThenTheFirstDefaultDevice)
{
    service->devices = {usb, device("d1", true), device("d2", true)};
    auto model = started();
    EXPECT_EQ(model->selectedDeviceName(), QStringLiteral("Mic d1"));
    model->handleDeviceSelection(QStringLiteral("usb"));
    EXPECT_EQ(model->selectedDeviceName(), QStringLiteral("Mic usb"));
    const QVariantList rows = model->deviceRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(rows[1].toMap().value(QStringLiteral("selected")).toBool());
}

} // namespace
