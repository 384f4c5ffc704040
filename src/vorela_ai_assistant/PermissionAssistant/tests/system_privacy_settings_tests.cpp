#include "PermissionAssistant/permission_overlay.h"
#include "PermissionAssistant/system_privacy_settings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorela;

namespace {

struct PanelCase
{
    const char* desktop;
    PrivacyPane pane;
    QStringList ids;
};

class DesktopPanels : public ::testing::TestWithParam<PanelCase>
{
};

const QStringList pavucontrol{QStringLiteral("pavucontrol.desktop"),
                              QStringLiteral("org.pulseaudio.pavucontrol.desktop")};

TEST_P(DesktopPanels, TheNamedDesktopsPanelsComeFirstThenThoseOfAnyDesktop)
{
    const PanelCase& c = GetParam();
    EXPECT_EQ(SystemPrivacySettings::desktopIds(c.pane, QString::fromLatin1(c.desktop)), c.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopPanels,
    ::testing::Values(
        PanelCase{"GNOME", PrivacyPane::microphone,
                  QStringList{QStringLiteral("gnome-microphone-panel.desktop")} + pavucontrol},
        PanelCase{"ubuntu:GNOME", PrivacyPane::soundInput,
                  QStringList{QStringLiteral("gnome-sound-panel.desktop"), QStringLiteral("org.gnome.Settings.desktop")}
                      + pavucontrol},
        PanelCase{"KDE", PrivacyPane::keyboardShortcuts, {QStringLiteral("kcm_keys.desktop")}},
        PanelCase{"kde", PrivacyPane::microphone, QStringList{QStringLiteral("kcm_pulseaudio.desktop")} + pavucontrol},
        PanelCase{"GNOME", PrivacyPane::notifications, {QStringLiteral("gnome-notifications-panel.desktop")}},
        // The switch has no panel on any desktop: the guide's card is it.
        PanelCase{"GNOME", PrivacyPane::accessibility, {}}, PanelCase{"KDE", PrivacyPane::notifications, {}},
        // An unknown desktop tries every desktop's panels.
        PanelCase{
            "", PrivacyPane::microphone,
            QStringList{QStringLiteral("gnome-microphone-panel.desktop"), QStringLiteral("kcm_pulseaudio.desktop")}
                + pavucontrol},
        PanelCase{"XFCE",
                  PrivacyPane::keyboardShortcuts,
                  {QStringLiteral("gnome-keyboard-panel.desktop"), QStringLiteral("kcm_keys.desktop")}}));

TEST(SettingsWindowLocator, TheVisibleFrameIsThatOfTheScreenTheRectangleMeetsElseThePrimarys)
{
    const std::vector<ScreenArea> screens{{QRectF(0, 0, 1280, 800), QRectF(0, 30, 1280, 770)},
                                          {QRectF(1280, -200, 1920, 1080), QRectF(1280, -200, 1920, 1040)}};
    EXPECT_EQ(SettingsWindowLocator::visibleFrame(QRectF(1500, -100, 10, 10), screens, 0), screens[1].available);
    EXPECT_EQ(SettingsWindowLocator::visibleFrame(QRectF(9000, 9000, 10, 10), screens, 1), screens[1].available);
    EXPECT_EQ(SettingsWindowLocator::visibleFrame(QRectF(9000, 9000, 10, 10), screens, std::nullopt),
              screens[0].available);
    EXPECT_EQ(SettingsWindowLocator::visibleFrame(QRectF(0, 0, 10, 10), {}, std::nullopt), QRectF());
}

TEST(PermissionOverlayPlacement, TheCardSitsAtTheTopOfTheSettingsFrameKeptInsideTheFreeArea)
{
    const QRectF visible(0, 30, 1280, 770);
    // Centred right of the 170-point sidebar, 8 to the left, 14 below the top.
    EXPECT_EQ(PermissionOverlayLayout::placement(visible, visible, visible),
              QRectF(170 + (1110 - 530) * 0.5 - 8, 44, 530, 109));
    // Narrower than 700: the card starts 162 right of the frame's left edge.
    EXPECT_EQ(PermissionOverlayLayout::placement(QRectF(100, 100, 600, 400), visible, visible).x(), 262);
    // Pushed past the right edge: 8 inside.
    EXPECT_EQ(PermissionOverlayLayout::placement(QRectF(1000, 100, 800, 400), visible, visible).right(),
              visible.right() - 8);
    // Without a frame: centred on the main screen's free area.
    EXPECT_EQ(PermissionOverlayLayout::placement(std::nullopt, visible, visible).center(), visible.center());
    // A free area too small: the far edges win.
    const QRectF tiny(0, 0, 300, 80);
    EXPECT_EQ(PermissionOverlayLayout::placement(tiny, tiny, tiny).topLeft(), QPointF(300 - 530 - 8, 80 - 109 - 8));
}

TEST(PermissionOverlayLaunch, TheCardFliesInAnArcAboveBothEndsAndSettlesCriticallyDamped)
{
    EXPECT_EQ(PermissionOverlayLayout::launchProgress(-1), 0);
    EXPECT_EQ(PermissionOverlayLayout::launchProgress(std::nan("")), 0);
    EXPECT_NEAR(PermissionOverlayLayout::launchProgress(0.72), 1 - 7.2832 * std::exp(-6.2832), 1e-3);
    const QRectF from(100, 500, 40, 40);
    const QRectF to(400, 400, 530, 109);
    EXPECT_EQ(PermissionOverlayLayout::launchFrame(from, to, 0), from);
    EXPECT_EQ(PermissionOverlayLayout::launchFrame(from, to, 1), to);
    const QRectF middle = PermissionOverlayLayout::launchFrame(from, to, 0.5);
    EXPECT_LT(middle.center().y(), std::min(from.center().y(), to.center().y()));
    EXPECT_NEAR(middle.width(), (40 + 530) / 2.0, 1e-9);
}

} // namespace
