// The Wayland set of default shortcuts: every one a chord the desktop's portal takes.
#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"

#include "Platform/Keyboard/portal_shortcut_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vorela;
using ShortcutsKit::KeySide;

namespace {

std::vector<const ShortcutSetting*> defaults(ShortcutDefaultsKind kind)
{
    return {&DictationUserSettings::defaultHandsFreeShortcut(kind),
            &DictationUserSettings::defaultPasteLastTranscriptShortcut(kind),
            &DictationUserSettings::defaultHoldToDictateShortcut(kind),
            &PlaybackUserSettings::defaultPlayShortcut(kind),
            &PlaybackUserSettings::defaultPauseShortcut(kind),
            &PlaybackUserSettings::defaultScreenshotShortcut(kind),
            &PlaybackUserSettings::defaultDecreaseSpeedShortcut(kind),
            &PlaybackUserSettings::defaultIncreaseSpeedShortcut(kind),
            &PlaybackUserSettings::defaultBackwardShortcut(kind),
            &PlaybackUserSettings::defaultForwardShortcut(kind)};
}

TEST(WaylandShortcutDefaults, EachIsAChordThePortalTakesWithoutASide)
{
    std::set<std::string> triggers;
    for (const ShortcutSetting* setting : defaults(ShortcutDefaultsKind::wayland)) {
        const auto& combo = setting->keyCombo;
        EXPECT_FALSE(combo->isModifierOnly());
        EXPECT_FALSE(combo->doubledModifiers());
        for (const auto& spec : combo->modifierSpecs())
            EXPECT_EQ(spec.side(), KeySide::either);
        const auto trigger = Platform::Keyboard::portalTriggerOf({combo->keyCode(), combo->modifiers()});
        ASSERT_TRUE(trigger) << combo->keyCode();
        triggers.insert(*trigger);
        const auto& types = setting->availableActivationTypes;
        EXPECT_NE(std::find(types.begin(), types.end(), setting->activationType), types.end());
    }
    // Ten features, ten shortcuts.
    EXPECT_EQ(triggers.size(), 10u);
    EXPECT_TRUE(triggers.contains("CTRL+ALT+SPACE"));
}

TEST(WaylandShortcutDefaults, HoldToDictateStillHolds)
{
    EXPECT_EQ(DictationUserSettings::defaultHoldToDictateShortcut(ShortcutDefaultsKind::wayland).activationType,
              ShortcutsKit::ShortcutActivationType::hold);
    // The X11 set keeps fn held alone.
    EXPECT_EQ(DictationUserSettings::defaultHoldToDictateShortcut(ShortcutDefaultsKind::x11).keyCombo->keyCode(), 63);
    EXPECT_FALSE(Platform::Keyboard::portalTriggerOf(
        {DictationUserSettings::defaultHoldToDictateShortcut(ShortcutDefaultsKind::x11).keyCombo->keyCode(), 0}));
}

} // namespace
