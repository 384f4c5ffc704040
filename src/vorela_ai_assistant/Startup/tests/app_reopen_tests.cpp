#include "Startup/app_reopen.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct ReopenCase
{
    const char* name;
    ReopenFacts facts;
    ReopenRoute route;
    bool continuesByDefault;
};

class ReopenDecisionTest : public testing::TestWithParam<ReopenCase>
{
};

TEST_P(ReopenDecisionTest, RoutesAndAnswers)
{
    const ReopenCase& c = GetParam();
    const ReopenRoute route = decideReopen(c.facts);
    EXPECT_EQ(route, c.route);
    EXPECT_EQ(reopenContinuesByDefault(route), c.continuesByDefault);
}

constexpr auto onboarding = ApplicationUserState::onboarding;
constexpr auto loggedIn = ApplicationUserState::loggedIn;

INSTANTIATE_TEST_SUITE_P(
    Routes, ReopenDecisionTest,
    testing::Values(
        // A dictation wins over everything: the field dictated into keeps the focus.
        ReopenCase{"DictatingWithAWindow", {true, loggedIn, true, true}, ReopenRoute::suppressed, false},
        ReopenCase{"DictatingInOnboarding", {true, onboarding, false, false}, ReopenRoute::suppressed, false},
        ReopenCase{"Onboarding", {false, onboarding, false, true}, ReopenRoute::onboarding, false},
        ReopenCase{"OnboardingEvenWithAMainWindow", {false, onboarding, true, true}, ReopenRoute::onboarding, false},
        ReopenCase{"MainWindow", {false, loggedIn, true, true}, ReopenRoute::mainWindow, true},
        ReopenCase{"OtherWindow", {false, loggedIn, false, true}, ReopenRoute::promoteWindow, true},
        ReopenCase{"NoWindowAtAll", {false, loggedIn, false, false}, ReopenRoute::none, true}),
    [](const testing::TestParamInfo<ReopenCase>& param) { return std::string(param.param.name); });

TEST(ReopenLogLineTest, EachRouteSaysWhatHappened)
{
    EXPECT_EQ(reopenLogLine(ReopenRoute::suppressed),
              "Reopen: suppressed - dictation active or settling, preserving target-app focus (MAC-3417)");
    EXPECT_EQ(reopenLogLine(ReopenRoute::onboarding), "Reopen: routing to onboarding reopen request");
    EXPECT_EQ(reopenLogLine(ReopenRoute::mainWindow), "Reopen: showing main window");
    EXPECT_EQ(reopenLogLine(ReopenRoute::promoteWindow), "Reopen: promoting existing visible window");
    EXPECT_EQ(reopenLogLine(ReopenRoute::none), "Reopen: no main window controller and no promotable window");
}

TEST(PromotableWindowTest, OnlyAShownWindowThatTakesTheFocusComesForward)
{
    ASSERT_EQ(promotableWindow(), nullptr);

    QWindow hidden;
    QWindow panel;
    panel.setFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    panel.show();
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.show();
    QWindow overlay;
    overlay.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    overlay.show();
    EXPECT_EQ(promotableWindow(), nullptr);

    QWindow dialog;
    dialog.setFlags(Qt::Dialog);
    dialog.show();
    EXPECT_EQ(promotableWindow(), &dialog);
    dialog.hide();
    EXPECT_EQ(promotableWindow(), nullptr);

    QWindow window;
    window.show();
    EXPECT_EQ(promotableWindow(), &window);
}

} // namespace
} // namespace vorela
