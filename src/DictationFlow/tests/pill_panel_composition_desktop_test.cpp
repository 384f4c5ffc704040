// On the headless desktop with openbox, the pill, toast and microphone warning panels over a green
// window, screenshots of the screen as drawn: without a compositing manager each panel is cut to
// its visible form, drawn opaque, so its corners show the green window beneath and never black;
// with xcompmgr the whole translucent panel is composed over it; each switches as the compositing
// manager comes and goes.
#include "DictationFlow/dictation_pill_panel.h"
#include "AppUI/testing/panel_forms.h"
#include "DictationFlow/microphone_warning_panel.h"
#include "DictationFlow/pill_toast_panel.h"

#include "AppUI/tests/composition_backdrop.h"
#include "AppUI/tests/window_manager_session.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;

using appui_testing::Backdrop;
using appui_testing::backdropColour;
using appui_testing::near;

std::string describe(QColor colour)
{
    return colour.name().toStdString();
}

class PillPanelCompositionDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appui_testing::startWindowManager(windowManager);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            << "needs xcompmgr (scripts/bootstrap installs it)";
    }
    void TearDown() override
    {
        fdn::testing::stopProcess(compositor);
        windowManager.stop();
    }

    fdn::testing::WindowManager windowManager;
    QProcess compositor;
};

// A panel on the screen: where it is, the points that must show the window beneath, and one
// point of its content with what it looks like cut and composed.
struct ShownPanel
{
    std::unique_ptr<QWindow> keep;
    QRect area;
    std::vector<QPoint> clear;
    // Where a composed panel draws its soft shadow over the window beneath.
    std::vector<QPoint> clearWhenCut;
    QPoint content;
    std::function<bool(QColor pixel, bool composited)> contentLooksRight;
};

bool dark(QColor pixel, bool)
{
    return near(pixel, QColor(0, 8, 0), 16);
}

// Neither the window beneath nor black: an opaque light plate.
bool lightPlate(QColor pixel, bool)
{
    return !near(pixel, backdropColour, 40) && pixel.lightness() > 150;
}

ShownPanel showPill(Platform::Pointer::FakePointerMonitor& pointer)
{
    auto panel = std::make_unique<DictationPillPanel>(pointer, AppUI::testing::x11PanelForms());
    const QPoint origin(440, 600);
    panel->setFrameOrigin(origin);
    panel->show();
    // The idle pill is 52 x 10 at the bottom centre; composed, 80% black over the green; cut, an
    // opaque grey of its own.
    return {std::move(panel),
            QRect(origin, PillLayout::panelSize.toSize()),
            {{3, 3}, {396, 3}, {3, 90}, {396, 90}, {200, 20}, {160, 89}},
            {{174, 84}, {225, 84}},
            {200, 89},
            [](QColor pixel, bool composited) {
        return composited ? near(pixel, QColor(0, 32, 0), 16) : near(pixel, QColor(51, 51, 51), 16);
            }};
}

ShownPanel showToast()
{
    std::unique_ptr<PillToastPanel> toast = PillToastPanel::makeDictionaryAutoAdd(AppUI::testing::x11PanelForms());
    toast->showDictionaryWordAdded(QStringLiteral("kubectl"));
    toast->updateFrame();
    toast->fadeIn();
    toast->show(std::chrono::seconds(60), [] {});
    const QRect area = toast->geometry();
    const int w = area.width();
    const int h = area.height();
    // The capsule lies 10 in from every side, its ends round.
    return {std::move(toast), area, {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}}, {{12, 12}, {w - 13, h - 13}},
            {14, h / 2},      dark};
}

ShownPanel showWarning()
{
    auto warning = std::make_unique<DictationMicrophoneWarningPanel>(AppUI::testing::x11PanelForms());
    warning->update(DictationMicrophoneWarning::mutedInputDevice, 1.0, false);
    warning->setPosition(40, 40);
    warning->show();
    const QRect area = warning->geometry();
    const int w = area.width();
    const int h = area.height();
    // The card lies 10 in from every side, its corners rounded by 20.
    return {std::move(warning),           area,        {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}},
            {{11, 11}, {w - 12, h - 12}}, {14, h / 2}, lightPlate};
}

TEST_F(PillPanelCompositionDesktopTest, TheCornersShowTheWindowBeneathWithAndWithoutACompositingManager)
{
    Backdrop backdrop;
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    Platform::Pointer::FakePointerMonitor pointer;
    const struct
    {
        const char* name;
        std::function<ShownPanel()> show;
    } panels[] = {
        {"the pill", [&] { return showPill(pointer); }}, {"the toast", showToast}, {"the warning", showWarning}};
    const struct
    {
        const char* name;
        bool composited;
    } looks[] = {{"without a compositing manager", false}, {"with xcompmgr", true}, {"after xcompmgr went", false}};

    for (const auto& panel : panels) {
        ShownPanel shown = panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.keep.get())) << panel.name;
        auto looksRight = [&](const QImage& image, bool composited) {
            for (const QPoint& point : shown.clear)
                if (!near(image.pixelColor(point), backdropColour))
                    return false;
            if (!composited)
                for (const QPoint& point : shown.clearWhenCut)
                    if (!near(image.pixelColor(point), backdropColour))
                        return false;
            return shown.contentLooksRight(image.pixelColor(shown.content), composited);
        };
        for (const auto& look : looks) {
            ASSERT_TRUE(appui_testing::runCompositor(compositor, look.composited));
            QImage image;
            const bool right = fdn::testing::waitUntil(
                [&] {
                image = appui_testing::screenShot(shown.area);
                return looksRight(image, look.composited);
                },
                10s);
            EXPECT_TRUE(right) << panel.name << " " << look.name;
            if (right)
                continue;
            for (const std::vector<QPoint>* points : {&shown.clear, &shown.clearWhenCut})
                for (const QPoint& point : *points)
                    ADD_FAILURE() << panel.name << " " << look.name << ": at " << point.x() << "," << point.y() << " "
                                  << describe(image.pixelColor(point)) << ", the window beneath is "
                                  << describe(backdropColour);
            ADD_FAILURE() << panel.name << " " << look.name << ": its content is "
                          << describe(image.pixelColor(shown.content));
            image.save(QStringLiteral("%1/composition-%2-%3.png")
                           .arg(QDir::tempPath(), QString::fromLatin1(panel.name), QString::fromLatin1(look.name))
                           .replace(QLatin1Char(' '), QLatin1Char('-')));
        }
    }
}

} // namespace
} // namespace DictationFlow
