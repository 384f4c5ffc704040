#include "AudioRecordingKit/intelligent_device_selection.h"

#include "recording_log_fake.h"
#include "test_devices.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

using Type = AudioInputDeviceType;

AudioInputDevice device(std::uint32_t id, Type type, QString name, bool isDefault = false,
                        std::optional<QString> dataSource = std::nullopt)
{
    AudioInputDevice d = testing::testDevice(id, type, isDefault);
    d.name = std::move(name);
    d.activeDataSourceName = std::move(dataSource);
    return d;
}

std::vector<std::uint32_t> ids(const std::vector<AudioInputDevice>& devices)
{
    std::vector<std::uint32_t> out;
    for (const AudioInputDevice& d : devices)
        out.push_back(d.id);
    return out;
}

TEST(IntelligentDeviceSelectionTest, RanksByKindAndReason)
{
    const auto builtIn = device(1, Type::builtIn, QStringLiteral("Built-in Audio"), true,
                                QStringLiteral("Internal Microphone"));
    const auto builtInJack = device(2, Type::builtIn, QStringLiteral("Built-in Audio"), false,
                                    QStringLiteral("External Microphone"));
    const auto lineIn = device(3, Type::builtIn, QStringLiteral("Built-in Audio"), false, QStringLiteral("LINE IN"));
    const auto usb = device(4, Type::usb, QStringLiteral("USB Mic"));
    const auto usb2 = device(5, Type::usb, QStringLiteral("USB Mic 2"));
    const auto wired = device(6, Type::wired, QStringLiteral("HDMI"));
    const auto hfp = device(7, Type::bluetoothHFP, QStringLiteral("Headset"));
    const auto a2dp = device(8, Type::bluetoothA2DP, QStringLiteral("Speaker"));
    const auto aggregate = device(9, Type::aggregate, QStringLiteral("Aggregate"));
    const auto virt = device(10, Type::virtualDevice, QStringLiteral("Loopback"));
    const auto unknown = device(11, Type::unknown, QStringLiteral("Mystery"));
    const auto phone = device(12, Type::usb, QStringLiteral("Anna's iPhone Microphone"), true);
    const auto tablet = device(13, Type::continuityCapture, QStringLiteral("Camera"));

    const struct
    {
        const char* name;
        std::vector<AudioInputDevice> devices;
        std::optional<std::uint32_t> chosen;
        const char* reason;
    } cases[] = {
        {"empty", {}, std::nullopt, "systemDefault"},
        {"continuity only", {phone, tablet}, std::nullopt, "systemDefault"},
        {"internal source loses to usb", {builtIn, usb}, 4, "usb"},
        {"external source wins", {usb, builtInJack}, 2, "builtInExternal"},
        {"line in counts as external", {usb, lineIn}, 3, "builtInExternal"},
        {"hands-free before usb and wired", {wired, usb, hfp}, 7, "bluetoothHFP"},
        {"usb before wired", {wired, usb}, 4, "usb"},
        {"wired before unknown", {unknown, wired}, 6, "wired"},
        {"unknown before built-in", {builtIn, unknown}, 11, "unknownExternal"},
        {"a phone is never chosen", {phone, builtIn}, 1, "sortedFirst"},
        {"built-in first of the rest", {aggregate, a2dp, builtIn}, 1, "sortedFirst"},
        {"a2dp before virtual", {virt, a2dp}, 8, "sortedFirst"},
        {"first of two usb", {usb2, usb}, 5, "usb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<testing::RecordingLog>();
        const std::optional<AudioInputDevice> chosen = IntelligentDeviceSelection(log).selectDevice(c.devices);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->id, *c.chosen);
        }
        const std::vector<testing::RecordingLog::Line> lines = log->lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].category, AudioRecordingLogCategory::selection);
        EXPECT_EQ(lines[0].message.toStdString(), "candidates");
        EXPECT_EQ(lines[0].metadata.at(QStringLiteral("total")), QString::number(qsizetype(c.devices.size())));
        EXPECT_EQ(lines[1].message.toStdString(), "selected");
        EXPECT_EQ(lines[1].metadata.at(QStringLiteral("reason")).toStdString(), c.reason);
        EXPECT_EQ(lines[1].metadata.at(QStringLiteral("deviceId")),
                  chosen ? QString::number(chosen->id) : QStringLiteral("none"));
    }
}

TEST(IntelligentDeviceSelectionTest, CountsCandidatesAndKeepsBluetoothAliasesOutOfTheLog)
{
    auto headset = device(7, Type::bluetoothHFP, QStringLiteral("Anna's Headset"));
    auto log = std::make_shared<testing::RecordingLog>();
    const auto chosen = IntelligentDeviceSelection(log).selectDevice(
        {device(12, Type::usb, QStringLiteral("My iPad")), headset, device(1, Type::builtIn, QStringLiteral("Mic"))});
    ASSERT_TRUE(chosen);
    const std::vector<testing::RecordingLog::Line> lines = log->lines();
    EXPECT_EQ(lines[0].metadata.at(QStringLiteral("total")).toStdString(), "3");
    EXPECT_EQ(lines[0].metadata.at(QStringLiteral("afterContinuityFilter")).toStdString(), "2");
    EXPECT_EQ(lines[1].metadata.at(QStringLiteral("name")).toStdString(), "bluetoothHFP");
}

TEST(IntelligentDeviceSelectionTest, SelectsSilentlyWithoutALogger)
{
    EXPECT_EQ(IntelligentDeviceSelection().selectDevice({device(4, Type::usb, QStringLiteral("USB"))})->id, 4u);
}

TEST(SortedForPickerTest, StableByPriority)
{
    const std::vector<AudioInputDevice> devices = {
        device(1, Type::unknown, QStringLiteral("a")),       device(2, Type::continuityCapture, QStringLiteral("b")),
        device(3, Type::virtualDevice, QStringLiteral("c")), device(4, Type::usb, QStringLiteral("d")),
        device(5, Type::aggregate, QStringLiteral("e")),     device(6, Type::bluetoothA2DP, QStringLiteral("f")),
        device(7, Type::bluetoothHFP, QStringLiteral("g")),  device(8, Type::wired, QStringLiteral("h")),
        device(9, Type::usb, QStringLiteral("i")),           device(10, Type::builtIn, QStringLiteral("j")),
    };
    EXPECT_EQ(ids(sortedForPicker(devices)), (std::vector<std::uint32_t>{10, 4, 9, 8, 7, 6, 5, 3, 2, 1}));
}

} // namespace
} // namespace AudioRecordingKit
