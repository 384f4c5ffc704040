#include "AudioRecordingKit/audio_recording_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace AudioRecordingKit {
namespace {

TEST(AudioRecordingLogCategoryTest, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(fdn::fromRawValue<AudioRecordingLogCategory>(u"device"), AudioRecordingLogCategory::device);
    EXPECT_EQ(fdn::fromRawValue<AudioRecordingLogCategory>(u"selection"), AudioRecordingLogCategory::selection);
    EXPECT_FALSE(fdn::fromRawValue<AudioRecordingLogCategory>(u"Device"));
    EXPECT_EQ(fdn::rawValue(AudioRecordingLogCategory::error), QStringLiteral("error"));
}

TEST(AudioRecordingConfigurationTest, DefaultsAndEqualityIncludeTheDuckingConfiguration)
{
    const AudioRecordingConfiguration defaults;
    EXPECT_EQ(defaults, AudioRecordingConfiguration::defaultValue());
    EXPECT_EQ(defaults.sampleRate, 16000);
    EXPECT_EQ(defaults.levelUpdateInterval, 0.05);
    EXPECT_FALSE(defaults.autoSwitchOnDefaultChange);
    ASSERT_TRUE(defaults.duckingConfiguration);
    EXPECT_EQ(*defaults.duckingConfiguration, AudioDuckingConfiguration(0.5f, false, 0.3));

    AudioRecordingConfiguration withoutDucking;
    withoutDucking.duckingConfiguration.reset();
    EXPECT_NE(withoutDucking, defaults);
    AudioRecordingConfiguration alsoWithoutDucking;
    alsoWithoutDucking.duckingConfiguration.reset();
    EXPECT_EQ(withoutDucking, alsoWithoutDucking);
    alsoWithoutDucking.pauseOnInterruption = false;
    EXPECT_NE(withoutDucking, alsoWithoutDucking);
}

TEST(AudioDuckingConfigurationTest, TheLevelIsClampedAndNotANumberBecomesOne)
{
    const struct
    {
        float given;
        float kept;
    } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& c : cases) {
        const AudioDuckingConfiguration configuration(c.given, true, 2.0);
        EXPECT_EQ(configuration.duckLevel(), c.kept) << c.given;
        EXPECT_TRUE(configuration.muteInsteadOfDuck());
        EXPECT_EQ(configuration.fadeDuration(), 2.0);
    }
}

TEST(AudioRecordingResultTest, DescriptionRoundsTheDurationAndShowsTheSizeAsFilesAreShown)
{
    AudioRecordingResult result;
    result.duration = 2.96;
    EXPECT_EQ(result.description(), QStringLiteral("AudioRecordingResult(wav, 3.0s, Zero KB)"));
    result.data = QByteArray(96044, '\0');
    EXPECT_EQ(result.description(), QStringLiteral("AudioRecordingResult(wav, 3.0s, 96 KB)"));
}

TEST(FileByteCountTextTest, UnitsAndDecimals)
{
    const struct
    {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "Zero KB"},          {1, "1 byte"},          {532, "532 bytes"},  {1000, "1 KB"},
                 {1499, "1 KB"},          {999600, "1 MB"},       {1500000, "1.5 MB"}, {2000000, "2 MB"},
                 {2250000000, "2.25 GB"}, {3000000000000, "3 TB"}};
    for (const auto& c : cases)
        EXPECT_EQ(fileByteCountText(c.bytes), QLatin1String(c.text)) << c.bytes;
}

TEST(AudioInputDeviceTest, PredicatesFollowTypeNameAndDataSource)
{
    const auto device = [](AudioInputDeviceType type, QString name, std::optional<QString> source = {},
                           std::optional<QString> manufacturer = {}) {
        AudioInputDevice d;
        d.id = 7;
        d.name = std::move(name);
        d.deviceType = type;
        d.activeDataSourceName = std::move(source);
        d.manufacturer = std::move(manufacturer);
        return d;
    };
    const auto internal = device(AudioInputDeviceType::builtIn, QStringLiteral("Built-in Audio"));
    EXPECT_TRUE(internal.isInternalMicrophone());
    EXPECT_FALSE(internal.isHeadphones());
    EXPECT_EQ(internal.displayName(), QStringLiteral("Built-in Audio"));

    const auto jack = device(AudioInputDeviceType::builtIn, QStringLiteral("Built-in Audio"),
                             QStringLiteral("External Microphone"));
    EXPECT_FALSE(jack.isInternalMicrophone());
    EXPECT_TRUE(jack.isHeadphones());
    EXPECT_EQ(jack.displayName(), QStringLiteral("External Microphone"));

    EXPECT_TRUE(device(AudioInputDeviceType::bluetoothHFP, QStringLiteral("Headset")).isHeadphones());
    EXPECT_TRUE(device(AudioInputDeviceType::usb, QStringLiteral("Phone_iOS Microphone")).isContinuityDevice());
    EXPECT_TRUE(device(AudioInputDeviceType::aggregate, QStringLiteral("Mix")).isNonPhysicalDevice());
    EXPECT_TRUE(device(AudioInputDeviceType::virtualDevice, QStringLiteral("Loop")).isNonPhysicalDevice());
    EXPECT_FALSE(device(AudioInputDeviceType::virtualDevice, QStringLiteral("Loop"), {}, QStringLiteral("apple inc."))
                     .isNonPhysicalDevice());
    EXPECT_FALSE(device(AudioInputDeviceType::usb, QStringLiteral("Desk mic")).isNonPhysicalDevice());
}

TEST(AudioInputDeviceTest, EqualityAndHashGoByIdAlone)
{
    AudioInputDevice a;
    a.id = 3;
    a.name = QStringLiteral("One");
    AudioInputDevice b = a;
    b.name = QStringLiteral("Renamed");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AudioInputDevice>{}(a), std::hash<AudioInputDevice>{}(b));
    b.id = 4;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace AudioRecordingKit
