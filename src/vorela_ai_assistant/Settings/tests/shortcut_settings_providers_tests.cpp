#include "Settings/shortcut_settings_providers.h"

#include "fake_current_user_observer.h"
#include "fake_settings_storage.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using vorela::settings_testing::FakeSettingsStorage;

namespace {

class ShortcutSettingsProvidersTest : public ::testing::Test
{
protected:
    settings_testing::ObserverContainer services;
    std::shared_ptr<UserPreferencesInteractor> interactor() { return services.observer->interactor; }
};

TEST_F(ShortcutSettingsProvidersTest, CopiesHoldTheDefaultsBeforeTheSetUpRuns)
{
    auto dictation = DictationShortcutSettingsProvider::create(services.currentUser());
    auto playback = PlaybackShortcutSettingsProvider::create(services.currentUser());
    EXPECT_EQ(dictation->handsFreeShortcut(), DictationUserSettings::defaultHandsFreeShortcut());
    EXPECT_EQ(dictation->holdToDictateShortcut().keyCombo->keyCode(), 63);
    EXPECT_EQ(dictation->pasteLastTranscriptShortcut().keyCombo,
              DictationUserSettings::defaultPasteLastTranscriptShortcut().keyCombo);
    EXPECT_EQ(playback->screenshotShortcut().keyCombo->keyCode(), 7);
    EXPECT_EQ(playback->forwardShortcut().keyCombo, PlaybackUserSettings::defaultForwardShortcut().keyCombo);
}

TEST_F(ShortcutSettingsProvidersTest, EachProviderAnswersOnlyForItsOwnFeatures)
{
    auto dictation = DictationShortcutSettingsProvider::create(services.currentUser());
    auto playback = PlaybackShortcutSettingsProvider::create(services.currentUser());
    EXPECT_EQ(runTask(dictation->currentSetting(ShortcutFeature::play)), std::nullopt);
    EXPECT_EQ(runTask(playback->currentSetting(ShortcutFeature::handsFreeMode)), std::nullopt);
    EXPECT_EQ(runTask(playback->currentSetting(ShortcutFeature::pause)), PlaybackUserSettings::defaultPauseShortcut());
    EXPECT_EQ(runTask(dictation->currentSetting(ShortcutFeature::holdToDictate)),
              DictationUserSettings::defaultHoldToDictateShortcut());
}

TEST_F(ShortcutSettingsProvidersTest, CopiesFollowChangesOfTheSettings)
{
    auto dictation = DictationShortcutSettingsProvider::create(services.currentUser());
    runUntilIdle();
    const ShortcutSetting recorded{ShortcutActivationType::doubleTap,
                                   KeyCombo::make(3, 0x1000),
                                   false,
                                   {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
    runTask(interactor()->dictation()->handsFreeShortcut->set(recorded));
    runUntilIdle();
    EXPECT_EQ(dictation->handsFreeShortcut(), recorded);
    EXPECT_EQ(runTask(dictation->currentSetting(ShortcutFeature::handsFreeMode)), recorded);
}

// One user's stored settings, as the activation for that user reads them.
struct StoredUser
{
    std::shared_ptr<FakeSettingsStorage> storage = std::make_shared<FakeSettingsStorage>();
    std::shared_ptr<LocalSettingsAccessor> accessor = std::make_shared<LocalSettingsAccessor>(storage);

    void store(const std::vector<std::pair<SettingPtr<ShortcutSetting>, ShortcutSetting>>& values)
    {
        SettingsMap settings;
        for (const auto& [setting, value] : values)
            settings.emplace(setting->key(), setting_detail::toJSONValue(value));
        storage->row = fdn::JsonEncoder{}.encode(settings);
    }
};

ShortcutSetting recordedTap(int keyCode)
{
    return ShortcutSetting{
        ShortcutActivationType::tap, KeyCombo::make(keyCode, 0x100000), false, {ShortcutActivationType::tap}};
}

TEST_F(ShortcutSettingsProvidersTest, CopiesAndAnswersFollowTheSignedInUser)
{
    auto dictation = DictationShortcutSettingsProvider::create(services.currentUser());
    auto playback = PlaybackShortcutSettingsProvider::create(services.currentUser());
    runUntilIdle();
    const auto settings = interactor();
    StoredUser alice;
    alice.store({{settings->dictation()->handsFreeShortcut, recordedTap(3)},
                 {settings->playback()->playShortcut, recordedTap(4)}});
    StoredUser bob;
    bob.store({{settings->dictation()->handsFreeShortcut, recordedTap(5)}});
    const auto signIn = [&](const StoredUser& user) {
        settings->activate(user.accessor, []() -> QCoro::Task<bool> { co_return true; });
        runTask(settings->awaitActivation());
        ASSERT_TRUE(settings->isCurrentActivationSuccessful());
        runUntilIdle();
    };

    signIn(alice);
    EXPECT_EQ(dictation->handsFreeShortcut(), recordedTap(3));
    EXPECT_EQ(playback->playShortcut(), recordedTap(4));

    // Bob never recorded a play shortcut: his is the default, not the one Alice left behind.
    signIn(bob);
    EXPECT_EQ(dictation->handsFreeShortcut(), recordedTap(5));
    EXPECT_EQ(playback->playShortcut(), PlaybackUserSettings::defaultPlayShortcut());
    EXPECT_EQ(runTask(dictation->currentSetting(ShortcutFeature::handsFreeMode)), recordedTap(5));
    EXPECT_EQ(runTask(playback->currentSetting(ShortcutFeature::play)), PlaybackUserSettings::defaultPlayShortcut());

    signIn(alice);
    EXPECT_EQ(dictation->handsFreeShortcut(), recordedTap(3));
    EXPECT_EQ(playback->playShortcut(), recordedTap(4));
    EXPECT_EQ(runTask(playback->currentSetting(ShortcutFeature::play)), recordedTap(4));
}

TEST_F(ShortcutSettingsProvidersTest, ReleasedProviderStopsObserving)
{
    auto playback = PlaybackShortcutSettingsProvider::create(services.currentUser());
    runUntilIdle();
    std::weak_ptr<PlaybackShortcutSettingsProvider> weak = playback;
    playback.reset();
    runUntilIdle();
    EXPECT_TRUE(weak.expired());
    runTask(interactor()->playback()->playShortcut->set(PlaybackUserSettings::defaultPauseShortcut()));
    runUntilIdle();
}

} // namespace
