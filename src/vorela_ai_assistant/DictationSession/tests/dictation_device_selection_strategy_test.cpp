#include "DictationSession/dictation_device_selection_strategy.h"

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/tests/recording_log_fake.h"
#include "AudioRecordingKit/tests/test_devices.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using AudioRecordingKit::AudioRecordingLogCategory;
using AudioRecordingKit::AudioRecordingLogMetadata;
using AudioRecordingKit::DeviceSelectionOutcome;
using Type = AudioInputDeviceType;

AudioInputDevice device(std::uint32_t id, Type type, bool isDefault = false)
{
    return AudioRecordingKit::testing::testDevice(id, type, isDefault);
}

std::optional<std::uint32_t> idOf(const std::optional<AudioInputDevice>& d)
{
    return d ? std::optional<std::uint32_t>(d->id) : std::nullopt;
}

using Log = AudioRecordingKit::testing::RecordingLog;

TEST(DictationRecorderSelectionTest, DeviceMatchingUID)
{
    AudioInputDevice withoutUid = device(7, Type::usb);
    withoutUid.uid.reset();
    const std::vector<AudioInputDevice> devices = {device(1, Type::builtIn), withoutUid, device(4, Type::usb)};
    const struct
    {
        const char* name;
        std::optional<QString> uid;
        std::vector<AudioInputDevice> in;
        std::optional<std::uint32_t> found;
    } cases[] = {
        {"absent", std::nullopt, devices, std::nullopt},
        {"empty", QString(), devices, std::nullopt},
        {"no devices", QStringLiteral("uid-1"), {}, std::nullopt},
        {"by uid", QStringLiteral("uid-4"), devices, 4},
        {"case matters", QStringLiteral("UID-4"), devices, std::nullopt},
        {"the id of a device without a uid", QStringLiteral("7"), devices, 7},
        {"the id does not stand in for a uid", QStringLiteral("4"), devices, std::nullopt},
        {"missing", QStringLiteral("uid-9"), devices, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idOf(DictationRecorderSelection::deviceMatchingUID(c.uid, c.in)), c.found);
    }
    EXPECT_EQ(idOf(DictationRecorderSelection::firstDefaultDevice(
                  {device(1, Type::builtIn), device(2, Type::usb, true), device(3, Type::usb, true)})),
              2u);
    EXPECT_EQ(idOf(DictationRecorderSelection::firstDefaultDevice({device(1, Type::builtIn)})), std::nullopt);
}

TEST(DictationRecorderSelectionTest, AutomaticFallback)
{
    AudioInputDevice builtInJack = device(3, Type::builtIn);
    builtInJack.activeDataSourceName = QStringLiteral("External Microphone");
    const struct
    {
        const char* name;
        std::vector<AudioInputDevice> devices;
        bool clamshell;
        std::optional<std::uint32_t> chosen;
    } cases[] = {
        {"nothing", {}, false, std::nullopt},
        {"lid open: the built-in microphone", {device(4, Type::usb, true), device(1, Type::builtIn)}, false, 1},
        {"lid closed: the external default", {device(1, Type::builtIn), device(4, Type::usb, true)}, true, 4},
        {"lid closed: an external one, default or not",
         {device(1, Type::builtIn, true), device(5, Type::wired), device(4, Type::usb)},
         true,
         4},
        {"lid closed: the built-in default as the last resort", {device(1, Type::builtIn, true)}, true, 1},
        {"lid closed: a built-in jack counts as external", {device(1, Type::builtIn, true), builtInJack}, true, 3},
        {"lid open: without a built-in one, the default",
         {device(5, Type::wired), device(4, Type::usb, true)},
         false,
         4},
        {"lid open: else the first in picker order", {device(5, Type::wired), device(4, Type::usb)}, false, 4},
        {"indirect inputs are passed over",
         {device(9, Type::aggregate, true), device(8, Type::virtualDevice), device(6, Type::bluetoothA2DP)},
         false,
         6},
        {"only indirect inputs: one is still chosen",
         {device(9, Type::aggregate), device(8, Type::continuityCapture, true)},
         false,
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idOf(DictationRecorderSelection::automaticFallbackDevice(c.devices, c.clamshell)), c.chosen);
    }
}

TEST(DictationRecorderSelectionTest, ResolveAndEquality)
{
    const std::vector<AudioInputDevice> devices = {device(1, Type::builtIn), device(4, Type::usb)};
    const auto fallback = device(1, Type::builtIn);
    const DictationRecorderSelection saved = DictationRecorderSelection::resolve(QStringLiteral("uid-4"), devices,
                                                                                 fallback);
    EXPECT_EQ(saved,
              (DictationRecorderSelection{
                  devices[1], {DictationRecorderSelectionMode::Explicit{QStringLiteral("uid-4")}}, std::nullopt}));
    const DictationRecorderSelection missing = DictationRecorderSelection::resolve(QStringLiteral("uid-9"), devices,
                                                                                   fallback);
    EXPECT_EQ(missing, (DictationRecorderSelection{fallback, {}, QStringLiteral("uid-9")}));
    EXPECT_EQ(DictationRecorderSelection::resolve(std::nullopt, devices, std::nullopt),
              (DictationRecorderSelection{std::nullopt, {}, std::nullopt}));

    EXPECT_NE(DictationRecorderSelectionMode{DictationRecorderSelectionMode::Explicit{QStringLiteral("a")}},
              DictationRecorderSelectionMode{DictationRecorderSelectionMode::Explicit{QStringLiteral("b")}});
    EXPECT_NE(DictationRecorderSelectionMode{DictationRecorderSelectionMode::Explicit{QString()}},
              DictationRecorderSelectionMode{});
    AudioInputDevice renamed = devices[1];
    renamed.name = QStringLiteral("renamed");
    EXPECT_EQ((DictationRecorderSelection{renamed, {}, std::nullopt}),
              (DictationRecorderSelection{devices[1], {}, std::nullopt}))
        << "devices compare by id";
}

class DictationDeviceSelectionStrategyTest : public ::testing::Test
{
protected:
    DictationDeviceSelectionStrategy strategy()
    {
        DictationDeviceSelectionStrategy s;
        s.microphoneDeviceUID = [this]() -> QCoro::Task<QString> {
            ++settingReads;
            QString value = savedUID;
            co_return value;
        };
        s.overrideActive = [this] { return overrideOn; };
        s.isClamshellMode = [this]() -> QCoro::Task<bool> {
            bool closed = lidClosed;
            co_return closed;
        };
        s.logger = log;
        return s;
    }
    DeviceSelectionOutcome select(const std::vector<AudioInputDevice>& devices)
    {
        DictationDeviceSelectionStrategy s = strategy();
        return fdn::testing::runTask(s.selectDevice(devices));
    }

    QString savedUID;
    bool overrideOn = false;
    bool lidClosed = false;
    int settingReads = 0;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::vector<AudioInputDevice> devices = {device(1, Type::builtIn), device(4, Type::usb, true)};
};

TEST_F(DictationDeviceSelectionStrategyTest, NoSavedDeviceIsAutomaticWithoutALogLine)
{
    const DeviceSelectionOutcome outcome = select(devices);
    EXPECT_EQ(idOf(outcome.device), 1u);
    EXPECT_TRUE(outcome.followsDeviceChanges);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(DictationDeviceSelectionStrategyTest, ASavedDeviceThatIsPresentIsKeptEvenAgainstTheDefault)
{
    devices = {device(1, Type::builtIn, true), device(4, Type::usb)};
    savedUID = QStringLiteral("uid-4");
    const DeviceSelectionOutcome outcome = select(devices);
    EXPECT_EQ(idOf(outcome.device), 4u);
    EXPECT_FALSE(outcome.followsDeviceChanges);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(DictationDeviceSelectionStrategyTest, AMissingSavedDeviceFallsBackAndSaysSo)
{
    savedUID = QStringLiteral("uid-9");
    lidClosed = true;
    const DeviceSelectionOutcome outcome = select(devices);
    EXPECT_EQ(idOf(outcome.device), 4u) << "lid closed: the external default";
    EXPECT_TRUE(outcome.followsDeviceChanges);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].category, AudioRecordingLogCategory::selection);
    EXPECT_EQ(log->lines()[0].message.toStdString(), "saved device not found; using automatic fallback");
    EXPECT_EQ(log->lines()[0].metadata,
              (AudioRecordingLogMetadata{
                  {QStringLiteral("uid"), AudioRecordingKit::AudioDeviceManager::uidHash(QStringLiteral("uid-9"))},
                  {QStringLiteral("available"), QStringLiteral("2")}}));
}

TEST_F(DictationDeviceSelectionStrategyTest, TheSettingAndTheLidAreReadAtEachSelection)
{
    EXPECT_EQ(idOf(select(devices).device), 1u);
    lidClosed = true;
    EXPECT_EQ(idOf(select(devices).device), 4u);
    savedUID = QStringLiteral("uid-1");
    EXPECT_EQ(idOf(select(devices).device), 1u);
    EXPECT_EQ(settingReads, 3);
}

TEST_F(DictationDeviceSelectionStrategyTest, AnOverrideMakesNoChoice)
{
    overrideOn = true;
    savedUID = QStringLiteral("uid-9");
    const DeviceSelectionOutcome outcome = select(devices);
    EXPECT_FALSE(outcome.device);
    EXPECT_TRUE(outcome.followsDeviceChanges);
    EXPECT_EQ(settingReads, 0);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(DictationDeviceSelectionStrategyTest, NoDeviceAtAll)
{
    savedUID = QStringLiteral("uid-1");
    const DeviceSelectionOutcome outcome = select({});
    EXPECT_FALSE(outcome.device);
    EXPECT_TRUE(outcome.followsDeviceChanges);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].metadata.at(QStringLiteral("available")).toStdString(), "0");
}

} // namespace
} // namespace vorela
