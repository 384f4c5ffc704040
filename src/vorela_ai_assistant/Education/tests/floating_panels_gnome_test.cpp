// On GNOME, where every window of ours that maps takes the keyboard: the guided dictation's
// panels and the accessibility card show (drawn in windows of the session's Xwayland) while the
// user's window keeps the keyboard.
#include "Education/education_panels.h"
#include "PermissionAssistant/permission_overlay.h"

#include "AppUI/testing/panel_forms.h"
#include "Platform/PanelSurface/tests/focus_peer.h"
#include "Platform/PanelSurface/xwayland_panel.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vorela {
namespace {

using Platform::PanelSurface::testing::waitUntil;

// One panel shown as its owner shows it; `window` is what maps.
struct ShownPanel
{
    std::shared_ptr<void> owner;
    QWindow* window = nullptr;
};

struct PanelCase
{
    const char* name;
    std::function<ShownPanel()> show;
};

EducationStepContent bubble()
{
    return EducationBubbleStep{
        {std::nullopt, {EducationBubbleContent::Token::text(QStringLiteral("Press the keys to dictate"))}}, true, 15};
}

TEST(FloatingPanelsOnGnome, TheGuideAndTheAccessibilityCardShowWhileTheUsersWindowKeepsTheKeyboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"))
        << "needs the GNOME test desktop: run under scripts/headless-desktop --gnome";
    Platform::PanelSurface::testing::FocusPeer editor;
    ASSERT_TRUE(editor.start(QString::fromUtf8(PEER_PROGRAM)));
    ASSERT_TRUE(waitUntil([&] { return editor.active; }, 8000)) << "the editor never became active";

    const std::vector<PanelCase> cases{
        {"the guide's dimming",
         [] {
        auto panel = std::make_shared<EducationDimPanel>(QGuiApplication::primaryScreen(), nullptr,
                                                         AppUI::testing::panelEngine());
        panel->fadeIn(0);
        return ShownPanel{panel, panel.get()};
         }},
        {"the guide's step",
         [] {
        auto panel = std::make_shared<EducationStepContainerPanel>(bubble(), nullptr,
                                                                   AppUI::testing::enginePanelForms());
        panel->show(QRectF(QPointF(200, 300), panel->fittingSize(bubble())));
        return ShownPanel{panel, panel.get()};
         }},
        {"the accessibility card",
         [] {
        auto card = std::make_shared<OverlayWindowController>(
            PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QStringLiteral("com.vorela.ai-assistant")},
            [] {}, [] {}, nullptr, AppUI::testing::enginePanelForms());
        card->show(std::nullopt);
        return ShownPanel{card, card->window()};
         }},
        };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPanel shown = c.show();
        ASSERT_NE(shown.window, nullptr);
        EXPECT_TRUE(shown.window->isVisible());
        EXPECT_NE(Platform::PanelSurface::ForeignPanel::of(*shown.window), nullptr)
            << "not drawn in a window of the session's Xwayland";
        // Mutter focuses a Wayland window within a few frames of its map.
        EXPECT_FALSE(waitUntil([&] { return !editor.active; }, 1500)) << "the panel took the keyboard by showing";
        shown = {};
        // The next row starts from the editor holding the keyboard again.
        ASSERT_TRUE(waitUntil([&] { return editor.active; }, 5000)) << "the editor never got the keyboard back";
    }
}

} // namespace
} // namespace vorela
