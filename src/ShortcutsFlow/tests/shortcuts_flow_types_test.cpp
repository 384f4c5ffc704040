// The state's defaults and change notices, the field names and the analytics event names.
#include "ShortcutsFlow/shortcuts_settings_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace ShortcutsFlow;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;
using T = ShortcutActivationType;

TEST(ShortcutsSettingsStateTest, FreshStateShowsThePlaceholders)
{
    const ShortcutsSettingsState state;
    for (const ShortcutsField field : allShortcutsFields)
        EXPECT_TRUE(state.setting(field).keyCombo->isEmpty()) << fdn::rawValue(field).toStdString();
    EXPECT_EQ(state.holdToDictateShortcut(), (ShortcutSetting{T::hold, KeyCombo::empty(), false, {T::hold}}));
    EXPECT_EQ(state.handsFreeShortcut(),
              (ShortcutSetting{T::doubleTap, KeyCombo::empty(), true, {T::tap, T::doubleTap}}));
    EXPECT_EQ(state.pasteLastTranscriptShortcut(), (ShortcutSetting{T::tap, KeyCombo::empty(), false, {T::tap}}));
    for (const ShortcutsField field :
         {ShortcutsField::play, ShortcutsField::pause, ShortcutsField::screenshot, ShortcutsField::decreaseSpeed,
          ShortcutsField::increaseSpeed, ShortcutsField::backward, ShortcutsField::forward})
        EXPECT_EQ(state.setting(field), ShortcutSetting::empty()) << fdn::rawValue(field).toStdString();
    EXPECT_FALSE(state.showSpeedAsWPM());
}

TEST(ShortcutsSettingsStateTest, OnlyARealChangeNotifies)
{
    ShortcutsSettingsState state;
    QSignalSpy changed(&state, &ShortcutsSettingsState::settingChanged);
    QSignalSpy wpm(&state, &ShortcutsSettingsState::showSpeedAsWPMChanged);

    const ShortcutSetting play{T::tap, KeyCombo::make(35, 0x100), false, {T::tap}};
    state.setPlayShortcut(play);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).value<ShortcutsField>(), ShortcutsField::play);
    // An equal setting with a separately built combination.
    state.setPlayShortcut(ShortcutSetting{T::tap, KeyCombo::make(35, 0x100), false, {T::tap}});
    EXPECT_EQ(changed.count(), 0);
    // Only the available types differ.
    state.setPlayShortcut(ShortcutSetting{T::tap, KeyCombo::make(35, 0x100), false, {T::tap, T::doubleTap}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state.playShortcut().availableActivationTypes, (std::vector<T>{T::tap, T::doubleTap}));
    EXPECT_EQ(state.pauseShortcut(), ShortcutSetting::empty());

    state.setShowSpeedAsWPM(false);
    EXPECT_EQ(wpm.count(), 0);
    state.setShowSpeedAsWPM(true);
    EXPECT_EQ(wpm.count(), 1);
}

TEST(ShortcutsFlowTypesTest, NamesAndEventNames)
{
    EXPECT_EQ(eventName(ShortcutsAnalyticEvent::shortcutChanged), "Shortcut Changed");
    EXPECT_EQ(eventName(ShortcutsAnalyticEvent::shortcutsReset), "Shortcuts Reset");
    EXPECT_EQ(displayEventName("settings_reset"), "Settings Reset");
    EXPECT_EQ(displayEventName("SHORTCUT_changed"), "Shortcut Changed");
    EXPECT_EQ(fdn::rawValue(ShortcutsResetSource::mainShortcuts), "main_shortcuts");
    EXPECT_EQ(fdn::rawValue(ShortcutsField::holdToDict), "holdToDict");
    EXPECT_EQ(fdn::rawValue(ShortcutsField::pasteLastTranscript), "pasteLastTranscript");
    EXPECT_EQ(fdn::fromRawValue<ShortcutsField>(u"decreaseSpeed"), ShortcutsField::decreaseSpeed);
    EXPECT_EQ(fdn::fromRawValue<ShortcutsField>(u"Play"), std::nullopt);
}

} // namespace
