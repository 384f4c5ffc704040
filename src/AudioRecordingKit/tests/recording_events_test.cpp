#include "AudioRecordingKit/recording_events.h"

#include <gtest/gtest.h>

#include <limits>

namespace AudioRecordingKit {
namespace {

TEST(RecordingStateTest, ExportingComparesItsProgress)
{
    EXPECT_EQ(RecordingState::exporting(0.5f), RecordingState::exporting(0.5f));
    EXPECT_NE(RecordingState::exporting(0.5f), RecordingState::exporting(1.0f));
    EXPECT_NE(RecordingState::exporting(0.0f), RecordingState::idle());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(RecordingState::exporting(nan), RecordingState::exporting(nan));
}

TEST(RecordingStateTest, ConveniencesAndTheDuckingPolicy)
{
    const struct
    {
        RecordingState state;
        bool canStart, canStop, canPause, canResume, stopsDucking;
    } cases[] = {
        {RecordingState::idle(), true, false, false, false, true},
        {RecordingState::starting(), false, false, false, false, false},
        {RecordingState::recording(), false, true, true, false, false},
        {RecordingState::paused(), false, true, false, true, true},
        {RecordingState::stopping(), false, false, false, false, true},
        {RecordingState::exporting(0.2f), false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(caseName(c.state).toStdString());
        EXPECT_EQ(c.state.canStart(), c.canStart);
        EXPECT_EQ(c.state.canStop(), c.canStop);
        EXPECT_EQ(c.state.isActive(), c.canStop);
        EXPECT_EQ(c.state.canPause(), c.canPause);
        EXPECT_EQ(c.state.canResume(), c.canResume);
        EXPECT_EQ(AudioDuckingPolicy::shouldStopDucking(c.state), c.stopsDucking);
    }
}

TEST(InterruptionReasonTest, DescriptionsAndEquality)
{
    EXPECT_EQ(InterruptionReason::unknown(QString()).description(), QStringLiteral("Unknown interruption: "));
    EXPECT_EQ(InterruptionReason::unknown(QStringLiteral("x")).description(),
              QStringLiteral("Unknown interruption: x"));
    EXPECT_EQ(InterruptionReason::audioHardwareNotRunning().description(),
              QStringLiteral("Audio hardware I/O stopped (system routing change)"));
    EXPECT_EQ(InterruptionReason::unknown(QStringLiteral("a")), InterruptionReason::unknown(QStringLiteral("a")));
    EXPECT_NE(InterruptionReason::unknown(QStringLiteral("a")), InterruptionReason::unknown(QStringLiteral("b")));
    EXPECT_NE(InterruptionReason::systemSleep(), InterruptionReason::permissionRevoked());
}

TEST(AudioRecordingErrorTest, MessagesCarryTheirPayloads)
{
    const struct
    {
        AudioRecordingError error;
        const char* message;
    } cases[] = {
        {AudioRecordingError::deviceSelectionFailed(73, -10851),
         "Failed to select device 73. OSStatus: -10851 (kAudioUnitErr_InvalidPropertyValue)"},
        {AudioRecordingError::audioUnitStartFailed(0), "AudioUnit start failed. OSStatus: 0 (noErr)"},
        {AudioRecordingError::audioUnitStopFailed(12345), "AudioUnit stop failed. OSStatus: 12345 (unknown)"},
        {AudioRecordingError::devicePropertyQueryFailed(QStringLiteral("kAudioHardwarePropertyDevices"), 2003332927),
         "Failed to query device property 'kAudioHardwarePropertyDevices'. OSStatus: 2003332927 "
         "(kAudioHardwareUnknownPropertyError)"},
        {AudioRecordingError::deviceNotFound(4294967295u),
         "Audio device not found (ID: 4294967295). The device may have been disconnected."},
        {AudioRecordingError::exportEncodingFailed(QStringLiteral("wav"), QStringLiteral("x")),
         "WAV encoding failed: x"},
        {AudioRecordingError::sampleRateConversionFailed(44100.7, 16000, QStringLiteral("bad")),
         "Sample rate conversion from 44100Hz to 16000Hz failed: bad"},
        {AudioRecordingError::bufferAllocationFailed(4096), "Buffer allocation failed. Requested 4096 bytes."},
        {AudioRecordingError::deviceDisconnected(QStringLiteral("Desk")),
         "Device 'Desk' was disconnected during recording."},
        {AudioRecordingError::notRecording(), "Not currently recording. Call startRecording() first."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.message));
        EXPECT_EQ(c.error.errorDescription(), c.error.description());
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

TEST(AudioRecordingErrorTest, ARateNoWholeNumberHoldsIsPrintedAsItIs)
{
    const auto error = AudioRecordingError::sampleRateConversionFailed(
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), QStringLiteral("r"));
    EXPECT_EQ(error.description(), QStringLiteral("Sample rate conversion from infHz to nanHz failed: r"));
}

TEST(AudioRecordingErrorTest, EqualityIsCaseAndPayload)
{
    EXPECT_EQ(AudioRecordingError::deviceNotFound(3), AudioRecordingError::deviceNotFound(3));
    EXPECT_NE(AudioRecordingError::deviceNotFound(3), AudioRecordingError::deviceNotFound(4));
    EXPECT_NE(AudioRecordingError::deviceNotFound(3), AudioRecordingError::deviceHasNoInput(3));
    EXPECT_EQ(AudioRecordingError::noAudioData(), AudioRecordingError::noAudioData());
}

TEST(DeviceChangeEventTest, CarriesItsPayload)
{
    AudioInputDevice device;
    device.id = 9;
    const auto connected = DeviceChangeEvent::deviceConnected(device);
    EXPECT_EQ(connected.eventCase(), DeviceChangeEvent::Case::deviceConnected);
    ASSERT_TRUE(connected.device());
    EXPECT_EQ(connected.device()->id, 9u);
    EXPECT_EQ(caseName(DeviceChangeEvent::dataSourceChanged(12)), QStringLiteral("dataSourceChanged(12)"));
    const auto interrupted = DeviceChangeEvent::recordingInterrupted(InterruptionReason::systemSleep());
    EXPECT_EQ(interrupted.reason(), InterruptionReason::systemSleep());
}

} // namespace
} // namespace AudioRecordingKit
