// The settings pages in the container: the slots they fill, the checked web host and the speed
// label of the tray previews.
#include "Composition/accessibility_gate_registrations.h"
#include "Startup/app_relaunching.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/settings_pages_registrations.h"

#include "PermissionAssistant/permission_assistant.h"

#include "AppUI/playback_speed_text.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

TEST(SettingsPagesRegistrationsTest, FillsTheFourSlotsOfTheMainWindow)
{
    fdn::ServiceContainer container(QStringLiteral("settings-pages-registrations"));
    registerSettingsPagesServices(container);
    const auto makers = container.resolve(mainShellSlotMakersKey);
    EXPECT_TRUE(makers->slots.settings);
    EXPECT_TRUE(makers->slots.account);
    EXPECT_TRUE(makers->slots.spokenLanguagesRow);
    EXPECT_TRUE(makers->slots.accessibilitySheet);
    EXPECT_EQ(webApplicationHost(), QStringLiteral("app.vorela.com"));
}

TEST(SettingsPagesRegistrationsTest, TheSheetsQuitAndReopenReachesTheRelauncherTheStartUpRegistered)
{
    struct CountingRelauncher final : AppRelaunching
    {
        bool relaunch() override
        {
            ++relaunches;
            return true;
        }
        int relaunches = 0;
    };
    fdn::ServiceContainer container(QStringLiteral("settings-pages-relaunch"));
    int grants = 0;
    container.replaceInstance(accessibilityPermissionGateKey,
                              std::make_shared<AccessibilityPermissionGate>([] { return false; }, [] {},
                                                                            [&grants] { ++grants; },
                                                                            [](AccessibilityPermissionEvent) {}));
    const settings_pages::AccessibilitySheetState::Actions actions = accessibilitySheetActions(container);
    // Made before any relauncher is registered: it is looked up only when asked for.
    auto relauncher = std::make_shared<CountingRelauncher>();
    container.replaceInstance<AppRelaunching>(appRelauncherKey, relauncher);
    actions.grant();
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(relauncher->relaunches, 0);
    actions.relaunch();
    EXPECT_EQ(relauncher->relaunches, 1);
}

TEST(SettingsPagesRegistrationsTest, TheSheetHearsOfTheGatesChanges)
{
    fdn::ServiceContainer container(QStringLiteral("settings-pages-watch"));
    const auto gate = std::make_shared<AccessibilityPermissionGate>([] { return false; }, [] {}, [] {},
                                                                    [](AccessibilityPermissionEvent) {});
    container.replaceInstance(accessibilityPermissionGateKey, gate);
    const settings_pages::AccessibilitySheetState::Actions actions = accessibilitySheetActions(container);
    int notices = 0;
    const std::shared_ptr<void> watching = actions.watch([&] { ++notices; });
    gate->reevaluate();
    EXPECT_TRUE(actions.isPresented());
    EXPECT_EQ(notices, 1);
}

TEST(SettingsPagesRegistrationsTest, SpeedLabelFollowsTheLocale)
{
    struct Case
    {
        float rate;
        bool wpm;
        const char* locale;
        QString expected;
    };
    const Case cases[] = {
        {1.5f, false, "en_US", QString::fromUtf8("1.5×")},    {1.0f, false, "en_US", QString::fromUtf8("1×")},
        {1.25f, false, "en_US", QString::fromUtf8("1.25×")},  {1.333f, false, "en_US", QString::fromUtf8("1.33×")},
        {1.333f, false, "de_DE", QString::fromUtf8("1,33×")}, {1.0f, true, "en_US", QStringLiteral("200 WPM")},
        {0.75f, true, "en_US", QStringLiteral("150 WPM")},    {1.5f, true, "de_DE", QStringLiteral("300 WPM")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUI::menuBarSpeedText(c.rate, c.wpm, QLocale(QString::fromLatin1(c.locale))), c.expected)
            << c.rate << " " << c.locale;
}

} // namespace
