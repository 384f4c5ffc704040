#include "DictationFlow/dictation_flow_state.h"
#include "DictationFlow/dictation_settings_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DictationFlow;

namespace {

struct PaceCase
{
    std::int64_t words;
    double seconds;
    std::optional<std::int64_t> expected;
};

TEST(DictationFlowStateTest, WordsPerMinuteNeedsAMinuteAndWords)
{
    const PaceCase cases[] = {
        {1000, 59.9, std::nullopt},
        {1000, 60, 1000},
        {100, 90, 67},
        {85, 120, 43}, // 42.5 rounds away from zero
        {0, 600, std::nullopt},
        {-5, 600, std::nullopt},
        {10, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const PaceCase& c : cases) {
        DictationFlowState state;
        state.setTotalWords(c.words);
        state.setTotalDurationSeconds(c.seconds);
        EXPECT_EQ(state.wordsPerMinute(), c.expected) << c.words << " words in " << c.seconds << " s";
    }
}

TEST(DictationFlowStateTest, DefaultsShowNothingYet)
{
    const DictationFlowState state;
    EXPECT_EQ(state.totalWords(), 0);
    EXPECT_EQ(state.totalDurationSeconds(), 0.0);
    EXPECT_TRUE(state.heroShortcutKeys().isEmpty());
    EXPECT_TRUE(state.heroShortcutsSameKey());
    EXPECT_EQ(state.wordsPerMinute(), std::nullopt);
    EXPECT_FALSE(state.wordsPerMinuteValue().isValid());
}

TEST(DictationFlowStateTest, NotifiesOnlyRealChangesAndAlwaysANaN)
{
    DictationFlowState state;
    QSignalSpy keys(&state, &DictationFlowState::heroShortcutKeysChanged);
    QSignalSpy seconds(&state, &DictationFlowState::totalDurationSecondsChanged);
    QSignalSpy pace(&state, &DictationFlowState::wordsPerMinuteChanged);

    state.setHeroShortcutKeys({QStringLiteral("Ctrl"), QStringLiteral("Space")});
    state.setHeroShortcutKeys({QStringLiteral("Ctrl"), QStringLiteral("Space")});
    EXPECT_EQ(keys.count(), 1);
    state.setHeroShortcutKeys({QStringLiteral("Alt"), QStringLiteral("Space")});
    EXPECT_EQ(keys.count(), 2);

    state.setTotalWords(100);
    EXPECT_EQ(pace.count(), 0); // still no minute of dictation
    state.setTotalDurationSeconds(60);
    state.setTotalDurationSeconds(60);
    EXPECT_EQ(seconds.count(), 1);
    EXPECT_EQ(pace.count(), 1);
    state.setTotalDurationSeconds(std::nan(""));
    state.setTotalDurationSeconds(std::nan(""));
    EXPECT_EQ(seconds.count(), 3);
    EXPECT_EQ(pace.count(), 2); // 100 → absent, then absent again
}

DictationAudioDevice device(const char* id, bool isVirtual = false)
{
    return {QString::fromUtf8(id), QStringLiteral("Device ") + QString::fromUtf8(id), false, isVirtual};
}

TEST(DictationSettingsStateTest, Defaults)
{
    const DictationSettingsState state;
    EXPECT_TRUE(state.availableDevices().isEmpty());
    EXPECT_EQ(state.autoDetectedDeviceName(), std::nullopt);
    EXPECT_TRUE(state.isAutoDetectedDeviceRecommended());
    EXPECT_EQ(state.microphoneWarning(), std::nullopt);
    EXPECT_EQ(state.microphoneDeviceUID(), std::nullopt);
    EXPECT_EQ(state.engine(), DictationEngine::vorelaCloud);
    EXPECT_EQ(state.availableEngines(),
              (QList<DictationEngine>{DictationEngine::vorelaCloud, DictationEngine::parakeetMultilingual}));
    EXPECT_EQ(state.pillMode(), DictationPillMode::showDuringDictation);
    EXPECT_FALSE(state.isDictationActive());
    EXPECT_FALSE(state.hasCustomPillPosition());
    EXPECT_FALSE(state.soundEffectsEnabled());
    EXPECT_FALSE(state.autoCopyEnabled());
    EXPECT_FALSE(state.polishEnabled());
    EXPECT_TRUE(state.saveHistoryEnabled());
    EXPECT_FALSE(state.privacyModeEnabled());
    EXPECT_EQ(state.audioLevelCount(), 0);
    EXPECT_EQ(state.audioLevelPeak(), 0.0f);
}

TEST(DictationSettingsStateTest, SelectableDevicesLeaveOutVirtualOnesInOrder)
{
    DictationSettingsState state;
    state.setAvailableDevices({device("b"), device("loop", true), device("a")});
    EXPECT_EQ(state.selectableDevices(), (QList<DictationAudioDevice>{device("b"), device("a")}));
}

struct UnavailableCase
{
    std::optional<QString> uid;
    QList<DictationAudioDevice> devices;
    bool expected;
};

TEST(DictationSettingsStateTest, SavedMicrophoneUnavailable)
{
    const UnavailableCase cases[] = {
        {std::nullopt, {}, false},
        {QString(), {}, false},
        {QStringLiteral("usb"), {}, true},
        {QStringLiteral("usb"), {device("usb")}, false},
        {QStringLiteral("usb"), {device("USB")}, true},
        {QStringLiteral("loop"), {device("loop", true)}, true},
    };
    for (const UnavailableCase& c : cases) {
        DictationSettingsState state;
        state.setAvailableDevices(c.devices);
        state.setMicrophoneDeviceUID(c.uid);
        EXPECT_EQ(state.isSavedMicrophoneUnavailable(), c.expected)
            << c.uid.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(DictationSettingsStateTest, DerivedValuesNotifyWhenTheirResultChanges)
{
    DictationSettingsState state;
    QSignalSpy unavailable(&state, &DictationSettingsState::isSavedMicrophoneUnavailableChanged);
    QSignalSpy selectable(&state, &DictationSettingsState::selectableDevicesChanged);
    QSignalSpy uid(&state, &DictationSettingsState::microphoneDeviceUIDChanged);

    state.setMicrophoneDeviceUID(QStringLiteral("usb"));
    EXPECT_EQ(unavailable.count(), 1);
    state.setAvailableDevices({device("loop", true)});
    EXPECT_EQ(selectable.count(), 0); // nothing selectable before or after
    EXPECT_EQ(unavailable.count(), 1);
    state.setAvailableDevices({device("loop", true), device("usb")});
    EXPECT_EQ(selectable.count(), 1);
    EXPECT_EQ(unavailable.count(), 2);
    EXPECT_FALSE(state.isSavedMicrophoneUnavailable());
    state.setMicrophoneDeviceUID(QStringLiteral("usb"));
    EXPECT_EQ(uid.count(), 1);
}

TEST(DictationSettingsStateTest, LevelsNotifyOnChangeAndEveryNaN)
{
    DictationSettingsState state;
    QSignalSpy level(&state, &DictationSettingsState::audioLevelChanged);
    state.setAudioLevel(0.25f);
    state.setAudioLevel(0.25f);
    EXPECT_EQ(level.count(), 1);
    state.setAudioLevel(std::nanf(""));
    state.setAudioLevel(std::nanf(""));
    EXPECT_EQ(level.count(), 3);
}

TEST(DictationSettingsStateTest, AutomaticChoiceTextNamesTheDetectedDevice)
{
    DictationSettingsState state;
    QSignalSpy text(&state, &DictationSettingsState::autoDetectedDeviceTextChanged);
    EXPECT_EQ(state.autoDetectedDeviceText(), QStringLiteral("Automatic"));
    state.setAutoDetectedDeviceName(QStringLiteral("Desk mic"));
    EXPECT_EQ(state.autoDetectedDeviceText(), QStringLiteral("Automatic (Desk mic)"));
    state.setIsAutoDetectedDeviceRecommended(false);
    EXPECT_EQ(state.autoDetectedDeviceText(), QStringLiteral("Automatic (Desk mic, not recommended)"));
    EXPECT_EQ(text.count(), 2);
    // A name that looks like markup is text like any other.
    state.setAutoDetectedDeviceName(QStringLiteral("<img src=x> %@"));
    EXPECT_EQ(state.autoDetectedDeviceText(), QStringLiteral("Automatic (<img src=x> %@, not recommended)"));
}

} // namespace
