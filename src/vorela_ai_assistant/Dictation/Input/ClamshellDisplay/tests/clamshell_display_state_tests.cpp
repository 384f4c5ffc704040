// The clamshell-mode rule over every way the lid's state may be known, the microphone warning
// rule, and the monitor double's promise: the current state at once, each change once, repeats
// never.
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

TEST(ClamshellDisplayTopology, ClamshellModeNeedsAnOutsideDisplayAndThenFollowsWhatIsKnownOfTheLid)
{
    const std::optional<bool> unknown;
    const struct
    {
        const char* name;
        ClamshellDisplayTopology topology;
        bool expected;
    } cases[] = {
        {"the first reading", {}, false},
        {"no outside display, lid closed", {false, false, true, true, false}, false},
        {"closed lid that does not sleep", {false, true, true, true, false}, true},
        {"closed lid that sleeps", {false, true, true, true, true}, false},
        {"closed lid, sleep unknown", {true, true, true, true, unknown}, true},
        {"open lid, no built-in display", {false, true, true, false, false}, false},
        {"lid state unknown, lid present, built-in display off", {false, true, true, unknown, unknown}, true},
        {"lid state unknown, lid present, built-in display on", {true, true, true, unknown, unknown}, false},
        {"lid state unknown, no lid", {false, true, false, unknown, unknown}, false},
        {"nothing known of a lid, built-in display off", {false, true, unknown, unknown, unknown}, true},
        {"nothing known of a lid, built-in display on", {true, true, unknown, unknown, unknown}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.topology.isClamshellModeActive(), c.expected) << c.name;
}

TEST(FakeClamshellDisplayMonitor, ASubscriberGetsTheCurrentStateAtOnceAndThenOnlyChanges)
{
    const ClamshellDisplayTopology open{true, false, true, false, false};
    const ClamshellDisplayTopology docked{false, true, true, true, false};
    FakeClamshellDisplayMonitor monitor(open);
    auto updates = monitor.topologyUpdates();
    monitor.setTopology(open);
    monitor.setTopology(docked);
    monitor.setTopology(docked);
    monitor.setTopology(open);
    EXPECT_EQ(fdn::testing::runTask(fdn::testing::take(updates, 3)),
              (std::vector<ClamshellDisplayTopology>{open, docked, open}));
    EXPECT_EQ(monitor.topology(), open);
}

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationMicrophoneWarning;

AudioInputDevice device(AudioInputDeviceType type, std::optional<QString> dataSource = std::nullopt)
{
    AudioInputDevice device;
    device.id = 7;
    device.name = QStringLiteral("Microphone");
    device.deviceType = type;
    device.activeDataSourceName = std::move(dataSource);
    return device;
}

TEST(EvaluateMicrophoneWarning, FollowsTheDeviceItsCaptureStateAndClamshellMode)
{
    const ClamshellDisplayTopology clamshell{false, true, true, true, false};
    const ClamshellDisplayTopology openLaptop{true, false, true, false, true};
    ASSERT_TRUE(clamshell.isClamshellModeActive());
    const auto builtIn = device(AudioInputDeviceType::builtIn);
    const auto usb = device(AudioInputDeviceType::usb);
    using State = AudioInputDeviceCaptureState;
    const std::optional<DictationMicrophoneWarning> none;
    const auto muted = DictationMicrophoneWarning::mutedInputDevice;
    const auto underLid = DictationMicrophoneWarning::clamshellModeBuiltInMicrophone;
    const struct
    {
        const char* name;
        std::optional<AudioInputDevice> device;
        ClamshellDisplayTopology topology;
        std::optional<State> state;
        std::optional<DictationMicrophoneWarning> expected;
    } cases[] = {
        {"no device", std::nullopt, clamshell, State{true, 0.0F}, DictationMicrophoneWarning::noInputDeviceAvailable},
        {"muted", builtIn, openLaptop, State{true, 0.5F}, muted},
        {"muted in clamshell mode", builtIn, clamshell, State{true, 0.5F}, muted},
        {"volume exactly 0.001", usb, openLaptop, State{false, 0.001F}, muted},
        {"volume zero, mute unknown", usb, openLaptop, State{std::nullopt, 0.0F}, muted},
        {"volume 0.0011, no outside display", builtIn, openLaptop, State{false, 0.0011F}, none},
        {"built-in under the lid", builtIn, clamshell, State{false, 0.5F}, underLid},
        {"built-in under the lid, nothing read", builtIn, clamshell, std::nullopt, underLid},
        {"built-in under the lid, volume unknown", builtIn, clamshell, State{false, std::nullopt}, underLid},
        {"a USB microphone in clamshell mode", usb, clamshell, State{false, 0.5F}, none},
        {"external jack in any case", device(AudioInputDeviceType::builtIn, QStringLiteral("EXTERNAL Microphone")),
         clamshell, std::nullopt, none},
        {"line in", device(AudioInputDeviceType::builtIn, QStringLiteral("Line In")), clamshell, std::nullopt, none},
        {"internal data source", device(AudioInputDeviceType::builtIn, QStringLiteral("Internal Microphone")),
         clamshell, std::nullopt, underLid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateMicrophoneWarning(c.device, c.topology, c.state), c.expected) << c.name;
}

} // namespace
} // namespace vorela
