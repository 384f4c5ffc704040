// The shortcuts page's rows on a Wayland desktop, over the session's own keyboard layer: the keys
// that set each shortcut off there, or the command to bind in the desktop in their place.
#include "ShortcutsFlow/shortcuts_page_view_model.h"
#include "ShortcutsFlow/tests/fake_shortcut_services.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace ShortcutsFlow;
using namespace ShortcutsFlow::testing;
using Platform::Keyboard::Desktop;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using Field = ShortcutsField;

constexpr int controlOption = 0x1000 | 0x800;

TEST(ShortcutsPageOnWayland, EachRowShowsWhatSetsItsShortcutOffOnThisDesktop)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) << "needs scripts/headless-desktop --wayland";
    struct Expected
    {
        Desktop desktop;
        QStringList readKeys;
        // What the rows say where no key works (parts of it), empty where keys do.
        QStringList readBind;
        QStringList pauseBind;
        // A shortcut no command runs.
        QStringList forwardBind;
        bool recordable;
        bool desktopWordsInSubtitle;
    };
    const Expected table[] = {
        {Desktop::kde, {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("A")}, {}, {}, {}, true, true},
        {Desktop::sway,
         {},
         {QStringLiteral("“vorela --action read”"), QStringLiteral("sway's configuration")},
         {QStringLiteral("“vorela --action pause-toggle”"), QStringLiteral("sway's configuration")},
         {QStringLiteral("Not on this desktop: no command does it")},
         false,
         false},
        {Desktop::gnome,
         {},
         {QStringLiteral("“vorela --action read”"), QStringLiteral("Settings > Keyboard > Keyboard Shortcuts")},
         {QStringLiteral("“vorela --action pause-toggle”"), QStringLiteral("Settings > Keyboard > Keyboard Shortcuts")},
         {QStringLiteral("Not on this desktop: no command does it")},
         false,
         false},
    };
    const Desktop desktop = Platform::Keyboard::desktopOf();
    const auto expected = std::find_if(std::begin(table), std::end(table),
                                       [&](const Expected& e) { return e.desktop == desktop; });
    ASSERT_NE(expected, std::end(table)) << "not a desktop of the table";

    fdn::FakeClock clock;
    auto state = std::make_shared<ShortcutsSettingsState>();
    for (const auto& [field, keyCode] :
         {std::pair{Field::play, 0}, std::pair{Field::pause, 12}, std::pair{Field::forward, 14}})
        state->setSetting(field,
                          {ShortcutActivationType::tap,
                           KeyCombo::make(keyCode, controlOption),
                           false,
                           {ShortcutActivationType::tap}});
    auto service = std::make_shared<FakeShortcutService>();
    service->keyboard = Platform::Keyboard::createSessionKeyboardLayer();
    ShortcutsKit::ShortcutRecorderPlatform platform;
    platform.localMonitors = std::make_shared<ShortcutsKit::FakeLocalKeyMonitors>();
    platform.clock = &clock;
    platform.modifierSnapshot = [] { return ShortcutsKit::EventModifierFlags(0); };
    ShortcutsFlow::ShortcutsFlow flow(state, service, std::make_shared<FakeAnalytics>(),
                                      std::make_shared<ShortcutsPageViewModel::Recorder>(std::move(platform)), &clock);
    ShortcutsPageViewModel& vm = *flow.viewModel();

    const QVariantMap read = vm.rowInfo(QStringLiteral("play"));
    EXPECT_EQ(read.value(QStringLiteral("keys")).toStringList(), expected->readKeys);
    const auto says = [](const QString& text, const QStringList& parts) {
        if (parts.isEmpty())
            return text.isEmpty();
        return std::all_of(parts.begin(), parts.end(), [&](const QString& part) { return text.contains(part); });
    };
    const QString readBind = read.value(QStringLiteral("bindText")).toString();
    EXPECT_TRUE(says(readBind, expected->readBind)) << readBind.toStdString();
    const QString pauseBind = vm.rowInfo(QStringLiteral("pause")).value(QStringLiteral("bindText")).toString();
    EXPECT_TRUE(says(pauseBind, expected->pauseBind)) << pauseBind.toStdString();
    const QString forwardBind = vm.rowInfo(QStringLiteral("forward")).value(QStringLiteral("bindText")).toString();
    EXPECT_TRUE(says(forwardBind, expected->forwardBind)) << forwardBind.toStdString();
    EXPECT_EQ(read.value(QStringLiteral("isRecordable")).toBool(), expected->recordable);
    EXPECT_EQ(vm.recordsInDesktopSettings(), expected->recordable);
    const QString subtitle = vm.text(QStringLiteral("shortcuts.dictation.holdToDict.subtitle"));
    EXPECT_EQ(subtitle.contains(QStringLiteral("Your desktop runs the shortcuts")), expected->desktopWordsInSubtitle)
        << subtitle.toStdString();

    // Only where the desktop records does a field record at all.
    vm.startRecording(Field::play);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(vm.currentRecordingField().has_value(), expected->recordable);
    vm.cancelRecording();
    fdn::testing::runUntilIdle(clock);
}

} // namespace
