#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using ShortcutsKit::ShortcutActivationType;

namespace {

TEST(DictationUserSettingsTest, EmptySnapshotGivesEveryDefault)
{
    DictationUserSettings settings;
    runTask(settings.sync({}));
    EXPECT_EQ(settings.allSettings().size(), 18u);
    EXPECT_EQ(settings.pillMode->value(), DictationFlow::DictationPillMode::showAlways);
    EXPECT_EQ(settings.engine->value(), DictationFlow::DictationEngine::vorelaCloud);
    EXPECT_TRUE(settings.soundEffects->value());
    EXPECT_EQ(settings.polishPausedUntil->value(), QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
    EXPECT_EQ(settings.inputVolumeLevel->value(), 1.0);

    const auto handsFree = settings.handsFreeShortcut->value();
    EXPECT_EQ(handsFree.keyCombo->keyCode(), 49);
    EXPECT_EQ(handsFree.keyCombo->modifiers(), 0x20000);
    EXPECT_EQ(handsFree.activationType, ShortcutActivationType::tap);
    EXPECT_EQ(handsFree.availableActivationTypes,
              (std::vector{ShortcutActivationType::tap, ShortcutActivationType::doubleTap}));
    const auto paste = settings.pasteLastTranscriptShortcut->value();
    EXPECT_EQ(paste.keyCombo->keyCode(), 9);
    EXPECT_EQ(paste.keyCombo->modifiers(), 0x1100);
    EXPECT_FALSE(paste.keyCombo->isModifierOnly());
    const auto hold = settings.holdToDictateShortcut->value();
    EXPECT_EQ(hold.keyCombo->keyCode(), 63);
    EXPECT_EQ(hold.keyCombo->modifiers(), 0);
    EXPECT_FALSE(hold.keyCombo->isModifierOnly());
    EXPECT_EQ(hold.activationType, ShortcutActivationType::hold);
}

TEST(DictationUserSettingsTest, KeysFollowTheirAreaExceptLanguages)
{
    DictationUserSettings settings;
    runTask(settings.sync({{QStringLiteral("dictation.autoCopy"), JSONValue(true)},
                           {QStringLiteral("dictation.selectedLanguageCodes"), JSONValue(JSONValue::Array{"de"})},
                           {QStringLiteral("dictation.inputVolumeLevel"), JSONValue("loud")}}));
    EXPECT_TRUE(settings.autoCopy->value());
    EXPECT_TRUE(settings.selectedLanguageCodes->value().empty());
    EXPECT_EQ(settings.inputVolumeLevel->value(), 1.0);

    runTask(settings.sync({{QStringLiteral("dictation.languages"), JSONValue(JSONValue::Array{"de"})}}));
    EXPECT_EQ(settings.selectedLanguageCodes->value(), std::vector<QString>{QStringLiteral("de")});
    EXPECT_FALSE(settings.autoCopy->value());

    // Every key is unique and in its area.
    std::set<QString> keys;
    for (const auto& setting : settings.allSettings()) {
        EXPECT_TRUE(setting->key().startsWith(QStringLiteral("dictation.")));
        keys.insert(setting->key());
    }
    EXPECT_EQ(keys.size(), settings.allSettings().size());
    EXPECT_EQ(settings.allSettings()[5]->key(), QStringLiteral("dictation.polishPausedUntil"));
}

TEST(DictationUserSettingsTest, ChangesWaitWhileDetachedAndReachTheNewPersistence)
{
    DictationUserSettings settings;
    runTask(settings.detachPersistence());
    runTask(settings.privacyMode->set(true));

    auto keys = std::make_shared<std::vector<QString>>();
    runTask(settings.attachPersistence([keys](QString key, JSONValue, std::stop_token) -> QCoro::Task<void> {
        keys->push_back(key);
        co_return;
    }));
    runUntilIdle();
    EXPECT_EQ(*keys, std::vector<QString>{QStringLiteral("dictation.privacyMode")});
    runTask(settings.saveHistory->set(false));
    runUntilIdle();
    EXPECT_EQ(keys->back(), QStringLiteral("dictation.saveHistory"));
}

TEST(PlaybackUserSettingsTest, EmptySnapshotGivesEveryDefault)
{
    PlaybackUserSettings settings;
    runTask(settings.sync({}));
    EXPECT_EQ(settings.allSettings().size(), 25u);
    EXPECT_EQ(settings.shortcutSettings().size(), 8u);
    EXPECT_EQ(settings.voiceId->value(), QStringLiteral("mervane"));
    EXPECT_EQ(settings.speedRate->value(), 1.0f);
    EXPECT_EQ(settings.autoHideMiniPlayerDelay->value(), 5.0);
    EXPECT_TRUE(settings.showMiniPlayer->value());
    EXPECT_TRUE(settings.hideMiniPlayer->value());

    const auto playPause = settings.playPauseShortcut->value();
    EXPECT_EQ(playPause.activationType, ShortcutActivationType::doubleTap);
    EXPECT_EQ(playPause.keyCombo->keyCode(), 0);
    EXPECT_TRUE(playPause.keyCombo->doubledModifiers());
    EXPECT_EQ(playPause.keyCombo->modifiers(), 0x800);
    EXPECT_FALSE(playPause.keyCombo->isModifierOnly());

    const std::vector<int> keyCodes{0, 12, 7, 1, 2, 13, 14};
    for (std::size_t i = 0; i < keyCodes.size(); ++i) {
        const auto shortcut = settings.shortcutSettings()[i]->value();
        EXPECT_EQ(shortcut.keyCombo->keyCode(), keyCodes[i]);
        EXPECT_EQ(shortcut.keyCombo->modifiers(), 0x800);
        EXPECT_EQ(shortcut.activationType, ShortcutActivationType::tap);
    }
}

TEST(PlaybackUserSettingsTest, StoredValuesUseTheirKeys)
{
    PlaybackUserSettings settings;
    runTask(settings.sync({{QStringLiteral("playback.ttsEngine"), JSONValue(1)},
                           {QStringLiteral("playback.speedRate"), JSONValue(1.5)},
                           {QStringLiteral("playback.ttsEngineRaw"), JSONValue(2)}}));
    EXPECT_EQ(settings.ttsEngineRaw->value(), 1);
    EXPECT_EQ(settings.speedRate->value(), 1.5f);
}

TEST(GeneralUserSettingsTest, SnapshotOfTheGeneralKeyLeavesPlaybackAlone)
{
    const SettingsMap snapshot{{QStringLiteral("general.shareFailedSessionLogs"), JSONValue(false)}};
    GeneralUserSettings general;
    PlaybackUserSettings playback;
    runTask(general.sync(snapshot));
    runTask(playback.sync(snapshot));
    EXPECT_FALSE(general.shareFailedSessionLogs->value());
    for (const auto& setting : playback.allSettings())
        EXPECT_TRUE(setting->key().startsWith(QStringLiteral("playback.")));
    EXPECT_TRUE(playback.autoContinue->value());
}

} // namespace
