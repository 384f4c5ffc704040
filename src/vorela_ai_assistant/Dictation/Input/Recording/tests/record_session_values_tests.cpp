#include "Dictation/Input/Recording/record_session_values.h"

#include "AudioRecordingKit/recording_events.h"
#include "Foundation/l10n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorela {
namespace {

using Error = RecordSessionError;
using State = RecordSessionState;

// An error type of its own whose text matches a std::runtime_error's.
class OtherError : public std::exception
{
public:
    const char* what() const noexcept override { return "device vanished"; }
};

class RecordSessionValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::l10n::resetForTesting();
        fdn::l10n::registerStrings(
            QStringLiteral("Vorela"),
            {
                {QStringLiteral("dictation.error.recordingStartFailed"), QStringLiteral("START[%@]")},
                {QStringLiteral("dictation.error.invalidState"), QStringLiteral("STATE[%@]")},
                {QStringLiteral("dictation.error.recordingInterrupted"), QStringLiteral("INTERRUPTED[%@]")},
                {QStringLiteral("dictation.error.permissionDenied"), QStringLiteral("PERMISSION")},
                {QStringLiteral("dictation.error.noDevicesAvailable"), QStringLiteral("NODEVICE")},
                {QStringLiteral("dictation.error.vadInitializationFailed"), QStringLiteral("VAD")},
            });
    }
    void TearDown() override { fdn::l10n::resetForTesting(); }
};

struct DescriptionCase
{
    const char* name;
    Error error;
    QString description;
};

TEST_F(RecordSessionValuesTest, DescriptionsComeFromTheStringTableWithTheCaseArgument)
{
    const auto hardware = AudioRecordingKit::AudioRecordingError::audioUnitStartFailed(-10875);
    const std::vector<DescriptionCase> cases{
        {"rate truncated", Error::hardwareRateUnsupported(44100.9),
         QStringLiteral("START[unsupported sample rate 44100Hz]")},
        {"hardware status", Error::audioHardwareFailure(-50),
         QStringLiteral("START[audio hardware failure (OSStatus -50)]")},
        {"underlying description", Error::recordingStartFailed(std::make_exception_ptr(hardware)),
         QStringLiteral("START[") + hardware.description() + u']'},
        {"busy", Error::deviceBusy(), QStringLiteral("START[device is busy]")},
        {"invalid state", Error::invalidState(QStringLiteral("stop while idle")),
         QStringLiteral("STATE[stop while idle]")},
        {"interrupted", Error::interruptedWithNoRecovery(QStringLiteral("the system went to sleep")),
         QStringLiteral("INTERRUPTED[the system went to sleep]")},
        {"denied", Error::permissionDenied(), QStringLiteral("PERMISSION")},
        {"restricted", Error::permissionRestricted(), QStringLiteral("PERMISSION")},
        {"no devices", Error::noDevicesAvailable(), QStringLiteral("NODEVICE")},
        {"detector", Error::vadInitializationFailed(), QStringLiteral("VAD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), c.description);
    }
}

TEST_F(RecordSessionValuesTest, ArgumentEdgesOfTheRate)
{
    EXPECT_EQ(descriptionArgument(Error::hardwareRateUnsupported(16000)),
              QStringLiteral("unsupported sample rate 16000Hz"));
    EXPECT_EQ(descriptionArgument(Error::hardwareRateUnsupported(-0.5)), QStringLiteral("unsupported sample rate 0Hz"));
    EXPECT_EQ(descriptionArgument(Error::hardwareRateUnsupported(std::numeric_limits<double>::quiet_NaN())),
              QStringLiteral("unsupported sample rate nanHz"));
    EXPECT_EQ(descriptionArgument(Error::hardwareRateUnsupported(std::numeric_limits<double>::infinity())),
              QStringLiteral("unsupported sample rate infHz"));
    EXPECT_EQ(descriptionArgument(Error::permissionRestricted()), std::nullopt);
}

TEST_F(RecordSessionValuesTest, WithoutTheTableTheBuiltInTextsCarryTheArgument)
{
    fdn::l10n::resetForTesting();
    const Error rate = Error::hardwareRateUnsupported(48000);
    EXPECT_TRUE(rate.description().contains(QStringLiteral("unsupported sample rate 48000Hz")))
        << rate.description().toStdString();
    EXPECT_FALSE(rate.description().contains(QStringLiteral("%@")));
    EXPECT_FALSE(rate.description().contains(QStringLiteral("dictation.error")));
    EXPECT_EQ(Error::permissionDenied().description(), Error::permissionRestricted().description());
    EXPECT_FALSE(Error::noDevicesAvailable().description().isEmpty());
    // what() is the description, so a wrapping error shows it.
    EXPECT_EQ(QString::fromUtf8(rate.what()), rate.description());
    const Error wrapped = Error::recordingStartFailed(std::make_exception_ptr(Error::deviceBusy()));
    EXPECT_TRUE(wrapped.description().contains(Error::deviceBusy().description()))
        << wrapped.description().toStdString();
}

TEST_F(RecordSessionValuesTest, EqualityComparesTheCaseAndItsPayload)
{
    EXPECT_NE(Error::permissionDenied(), Error::permissionRestricted());
    EXPECT_EQ(Error::permissionDenied(), Error::permissionDenied());
    // Different error types, same text.
    EXPECT_EQ(Error::recordingStartFailed(std::make_exception_ptr(std::runtime_error("device vanished"))),
              Error::recordingStartFailed(std::make_exception_ptr(OtherError())));
    EXPECT_NE(Error::recordingStartFailed(std::make_exception_ptr(std::runtime_error("device vanished"))),
              Error::recordingStartFailed(std::make_exception_ptr(std::runtime_error("device busy"))));
    EXPECT_EQ(Error::hardwareRateUnsupported(44100), Error::hardwareRateUnsupported(44100.0));
    EXPECT_NE(Error::hardwareRateUnsupported(44100), Error::hardwareRateUnsupported(44100.9));
    EXPECT_NE(Error::audioHardwareFailure(-50), Error::audioHardwareFailure(-51));
    EXPECT_NE(Error::invalidState(QStringLiteral("a")), Error::invalidState(QStringLiteral("b")));
    EXPECT_NE(Error::invalidState(QStringLiteral("a")), Error::interruptedWithNoRecovery(QStringLiteral("a")));
    // The description is localised, not compared: a table change leaves equal errors equal.
    const Error before = Error::deviceBusy();
    fdn::l10n::resetForTesting();
    EXPECT_EQ(before, Error::deviceBusy());
}

struct PredicateCase
{
    State state;
    bool isIdle;
    bool isRecording;
    bool canStop;
    bool canCancel;
};

TEST_F(RecordSessionValuesTest, PredicatesOfEveryState)
{
    const std::vector<PredicateCase> cases{
        {State::error(Error::deviceBusy()), false, false, false, false},
        {State::error(Error::permissionDenied()), false, false, false, false},
        {State::idle(), true, false, false, false},
        {State::starting(), false, false, false, true},
        {State::recording(), false, true, true, true},
        {State::stopping(), false, false, false, true},
        {State::microphoneDisconnected(), false, false, true, true},
        {State::noMicSignal(), false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.textForm().toStdString());
        EXPECT_EQ(c.state.isIdle(), c.isIdle);
        EXPECT_EQ(c.state.isRecording(), c.isRecording);
        EXPECT_EQ(c.state.canStop(), c.canStop);
        EXPECT_EQ(c.state.canCancel(), c.canCancel);
    }
}

TEST_F(RecordSessionValuesTest, StatesCompareByCaseAndErrorAndReadAsTheirCase)
{
    EXPECT_EQ(State::idle(), State::idle());
    EXPECT_NE(State::idle(), State::starting());
    EXPECT_EQ(State::error(Error::audioHardwareFailure(-50)), State::error(Error::audioHardwareFailure(-50)));
    EXPECT_NE(State::error(Error::audioHardwareFailure(-50)), State::error(Error::audioHardwareFailure(1)));
    EXPECT_NE(State::error(Error::permissionDenied()), State::idle());

    EXPECT_EQ(State::idle().textForm(), QStringLiteral("idle"));
    EXPECT_EQ(State::microphoneDisconnected().textForm(), QStringLiteral("microphoneDisconnected"));
    EXPECT_EQ(State::error(Error::permissionDenied()).textForm(), QStringLiteral("error(permissionDenied)"));
    EXPECT_EQ(State::error(Error::hardwareRateUnsupported(44100)).textForm(),
              QStringLiteral("error(hardwareRateUnsupported(sampleRate: 44100.0))"));
    EXPECT_EQ(State::error(Error::invalidState(QStringLiteral("say \"hi\""))).textForm(),
              QStringLiteral("error(invalidState(\"say \\\"hi\\\"\"))"));
}

} // namespace
} // namespace vorela
