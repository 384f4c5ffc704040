#include "ReadAloud/Panels/tooltip_services.h"

#include "AppUI/testing/panel_forms.h"
#include "ReadAloud/Panels/panel_geometry.h"
#include "stepped_animations.h"

#include "Foundation/testing/run.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using testing::advanceAnimations;

struct SpeedTextCase
{
    const char* name;
    float speed;
    bool showWPM;
    const char* locale;
    QString expected;
};

class SpeedTooltipTextTest : public ::testing::TestWithParam<SpeedTextCase>
{
};

TEST_P(SpeedTooltipTextTest, FormatsTheSpeed)
{
    const SpeedTextCase& c = GetParam();
    EXPECT_EQ(speedTooltipText(c.speed, c.showWPM, QLocale(QString::fromLatin1(c.locale))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTooltipTextTest,
    ::testing::Values(SpeedTextCase{"normal", 1.0f, false, "en_US", QStringLiteral("1×")},
                      SpeedTextCase{"oneAndHalf", 1.5f, false, "en_US", QStringLiteral("1.5×")},
                      SpeedTextCase{"quarter", 1.25f, false, "en_US", QStringLiteral("1.25×")},
                      SpeedTextCase{"slow", 0.4f, false, "en_US", QStringLiteral("0.4×")},
                      SpeedTextCase{"double", 2.0f, false, "en_US", QStringLiteral("2×")},
                      SpeedTextCase{"singlePrecision", 1.05f, false, "en_US", QStringLiteral("1.05×")},
                      SpeedTextCase{"localeSeparator", 1.5f, false, "de_DE", QStringLiteral("1,5×")},
                      SpeedTextCase{"wpmNormal", 1.0f, true, "en_US", QStringLiteral("200 WPM")},
                      SpeedTextCase{"wpmQuarter", 1.25f, true, "en_US", QStringLiteral("250 WPM")},
                      SpeedTextCase{"wpmSlow", 0.4f, true, "en_US", QStringLiteral("80 WPM")},
                      SpeedTextCase{"wpmFast", 4.5f, true, "de_DE", QStringLiteral("900 WPM")}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LatencyTooltipTextTest, TruncatesToWholeMilliseconds)
{
    EXPECT_EQ(latencyTooltipText(0.4), QStringLiteral("0ms"));
    EXPECT_EQ(latencyTooltipText(999.9), QStringLiteral("999ms"));
    EXPECT_EQ(latencyTooltipText(842.6), QStringLiteral("842ms"));
}

class TooltipServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { advanceAnimations(1000); }

    // Moves the fake clock and runs the work it woke.
    void advanceClock(fdn::Duration d)
    {
        // Scheduled work starts from the executor's queue: let it reach its sleep first.
        fdn::testing::runUntilIdle();
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }

    static bool fullyShown(QWindow* panel) { return panel->isVisible() && panel->opacity() == 1.0; }

    bool switchOn = true;
    TooltipSwitch enabled = [this] { return switchOn; };
};

TEST_F(TooltipServiceTest, PanelIsAFloatingClickThroughWindowThatTakesNoFocus)
{
    SpeedTooltipService service(enabled, AppUI::testing::x11PanelForms(), clock);
    service.show(1.5f, false);
    SpeedTooltipPanel* panel = service.panel();
    ASSERT_NE(panel, nullptr);

    const Qt::WindowFlags flags = panel->flags();
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel->property("_q_showWithoutActivating").toBool());
    EXPECT_NE(QGuiApplication::focusWindow(), panel);
}

TEST_F(TooltipServiceTest, SwitchedOffShowsNothingAndMakesNoPanel)
{
    switchOn = false;
    SpeedTooltipService service(enabled, AppUI::testing::x11PanelForms(), clock);
    service.show(1.5f, false);
    EXPECT_EQ(service.panel(), nullptr);
}

TEST_F(TooltipServiceTest, FadesInThenSitsAtTheTopRightOfTheScreen)
{
    SpeedTooltipService service(enabled, AppUI::testing::x11PanelForms(), clock);
    service.show(1.25f, false);
    SpeedTooltipPanel* panel = service.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->opacity(), 0.0);

    advanceAnimations(TooltipAnimator::fadeInMs + 16);
    EXPECT_EQ(panel->opacity(), 1.0);

    EXPECT_EQ(panel->text(), QStringLiteral("1.25×"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel->geometry().right() + 1, screen.right() + 1 - tooltipMargin);
    EXPECT_EQ(panel->geometry().top(), screen.top() + tooltipMargin);
    EXPECT_GT(panel->width(), 12);
}

TEST_F(TooltipServiceTest, SpeedChangesWithinTheDelayKeepOneTooltipThatFadesAfterTheLast)
{
    SpeedTooltipService service(enabled, AppUI::testing::x11PanelForms(), clock);
    service.show(1.0f, false);
    advanceAnimations(200);
    SpeedTooltipPanel* panel = service.panel();

    advanceClock(1000ms);
    service.show(1.5f, true);
    EXPECT_TRUE(fullyShown(panel)) << "no second fade-in";
    EXPECT_EQ(panel->text(), QStringLiteral("300 WPM"));

    advanceClock(1000ms);
    advanceAnimations(300);
    EXPECT_TRUE(fullyShown(panel)) << "the first fade-out was replaced";

    advanceClock(500ms);
    advanceAnimations(TooltipAnimator::fadeOutMs + 16);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->opacity(), 0.0);
}

TEST_F(TooltipServiceTest, AShowDuringTheFadeOutBringsTheTooltipBack)
{
    SpeedTooltipService service(enabled, AppUI::testing::x11PanelForms(), clock);
    service.show(1.0f, false);
    advanceAnimations(200);
    advanceClock(1500ms);
    advanceAnimations(100);
    SpeedTooltipPanel* panel = service.panel();
    ASSERT_TRUE(service.animator().isFadingOut(panel));

    service.show(2.0f, false);
    advanceAnimations(400);
    EXPECT_TRUE(fullyShown(panel));
    EXPECT_EQ(panel->text(), QStringLiteral("2×"));
}

class LatencyTooltipTest : public TooltipServiceTest
{
protected:
    LatencyTracker readAloud{[this] { return clock.continuousNow(); }};
    DictationLatencyTracker dictation{[this] { return clock.continuousNow(); }};

    void measure(fdn::Duration elapsed)
    {
        readAloud.core().start();
        advanceClock(elapsed);
        readAloud.core().complete();
    }
};

TEST_F(LatencyTooltipTest, AMeasurementShowsForTenSeconds)
{
    LatencyTooltipService service(enabled, readAloud.core(), dictation, AppUI::testing::x11PanelForms(), clock);
    measure(842ms);
    LatencyTooltipPanel* panel = service.panel();
    ASSERT_NE(panel, nullptr);
    advanceAnimations(200);
    EXPECT_TRUE(fullyShown(panel));
    EXPECT_EQ(panel->text(), QStringLiteral("842ms"));

    measure(1200ms);
    EXPECT_EQ(panel->text(), QStringLiteral("1200ms"));
    advanceClock(9900ms);
    advanceAnimations(300);
    EXPECT_TRUE(fullyShown(panel)) << "ten seconds run from the latest measurement";
    advanceClock(100ms);
    advanceAnimations(300);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(LatencyTooltipTest, SwitchedOffOrTimedOutShowsNothing)
{
    LatencyTooltipService service(enabled, readAloud.core(), dictation, AppUI::testing::x11PanelForms(), clock);
    switchOn = false;
    measure(300ms);
    EXPECT_EQ(service.panel(), nullptr);
    switchOn = true;
    measure(16s);
    EXPECT_EQ(service.panel(), nullptr);
}

TEST_F(LatencyTooltipTest, ADictationStartFadesTheTooltipOutAtOnce)
{
    LatencyTooltipService service(enabled, readAloud.core(), dictation, AppUI::testing::x11PanelForms(), clock);
    measure(500ms);
    advanceAnimations(200);
    LatencyTooltipPanel* panel = service.panel();

    dictation.notifySessionStarted();
    fdn::testing::runUntilIdle();
    advanceAnimations(TooltipAnimator::fadeOutMs + 16);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(LatencyTooltipTest, ADictationStartWithoutATooltipLeavesAHiddenPanel)
{
    LatencyTooltipService service(enabled, readAloud.core(), dictation, AppUI::testing::x11PanelForms(), clock);
    dictation.notifySessionStarted();
    fdn::testing::runUntilIdle();
    advanceAnimations(TooltipAnimator::fadeOutMs + 16);
    ASSERT_NE(service.panel(), nullptr);
    EXPECT_FALSE(service.panel()->isVisible());
}

} // namespace
} // namespace vorela::readaloud
