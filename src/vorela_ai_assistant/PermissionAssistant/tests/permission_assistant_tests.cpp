#include "PermissionAssistant/permission_assistant.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vorela;

namespace {

using Event = AccessibilityPermissionEvent;

struct GateFixture
{
    bool granted = false;
    int refreshes = 0;
    int grantRequests = 0;
    std::vector<Event> events;
    AccessibilityPermissionGate gate{[this] { return granted; }, [this] { ++refreshes; }, [this] { ++grantRequests; },
                                     [this](Event event) { events.push_back(event); }};
};

enum class Step { reevaluate, handleTrue, handleFalse, backgroundCycle, dismiss, grant, revoke };

struct GateCase
{
    const char* name;
    bool grantedAtStart;
    std::vector<Step> steps;
    bool presented;
    bool offersRelaunch;
    int backgroundCycles;
    std::vector<Event> events;
};

void run(GateFixture& f, Step step)
{
    switch (step) {
    case Step::reevaluate:
        f.gate.reevaluate();
        break;
    case Step::handleTrue:
        f.gate.handleEvent(true);
        break;
    case Step::handleFalse:
        f.gate.handleEvent(false);
        break;
    case Step::backgroundCycle:
        f.gate.noteBackgroundCycle();
        break;
    case Step::dismiss:
        f.gate.dismiss();
        break;
    case Step::grant:
        f.granted = true;
        break;
    case Step::revoke:
        f.granted = false;
        break;
    }
}

class GateRules : public ::testing::TestWithParam<GateCase>
{
};

// A watcher hears of every change of what the sheet shows (presented, relaunch offer) and of
// nothing else.
TEST_P(GateRules, EndsInTheExpectedStateAndReportsItsEvents)
{
    const GateCase& c = GetParam();
    GateFixture f;
    f.granted = c.grantedAtStart;
    int notices = 0;
    const std::shared_ptr<void> watching = f.gate.watch([&] { ++notices; });
    for (Step step : c.steps) {
        const std::pair<bool, bool> before{f.gate.isPresented(), f.gate.shouldOfferRelaunch()};
        const int noticesBefore = notices;
        run(f, step);
        const bool changed = before != std::pair<bool, bool>{f.gate.isPresented(), f.gate.shouldOfferRelaunch()};
        EXPECT_EQ(notices - noticesBefore, changed ? 1 : 0) << int(step);
    }
    EXPECT_EQ(f.gate.isPresented(), c.presented);
    EXPECT_EQ(f.gate.shouldOfferRelaunch(), c.offersRelaunch);
    EXPECT_EQ(f.gate.backgroundCycleCount(), c.backgroundCycles);
    EXPECT_EQ(f.events, c.events);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Table, GateRules,
    ::testing::Values(
        GateCase{"startsNotPresented", false, {}, false, false, 0, {}},
        GateCase{"notGrantedPresentsOnce", false, {S::reevaluate, S::reevaluate}, true, false, 0, {Event::shown}},
        GateCase{"grantedDoesNotPresent", true, {S::reevaluate}, false, false, 0, {}},
        GateCase{"oneBackgroundCycleOffersNoRelaunch",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::reevaluate},
                 true,
                 false,
                 1,
                 {Event::shown}},
        GateCase{"twoBackgroundCyclesOfferARelaunch",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::backgroundCycle, S::reevaluate},
                 true,
                 true,
                 2,
                 {Event::shown}},
        GateCase{
            "cyclesWhileNotPresentedDoNotCount", false, {S::backgroundCycle, S::backgroundCycle}, false, false, 0, {}},
        GateCase{"confirmedGrantClosesAndClearsEverything",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::backgroundCycle, S::reevaluate, S::grant, S::handleTrue,
                  S::handleTrue},
                 false,
                 false,
                 0,
                 {Event::shown, Event::granted}},
        GateCase{
            "unconfirmedTrueChangesNothing", false, {S::reevaluate, S::handleTrue}, true, false, 0, {Event::shown}},
        GateCase{"falseChangesNothing", false, {S::reevaluate, S::handleFalse}, true, false, 0, {Event::shown}},
        GateCase{"grantedAtLaunchIsNotReportedAsAGrant", true, {S::handleTrue}, false, false, 0, {}},
        GateCase{"dismissClearsPresentationAndRelaunchOffer",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::backgroundCycle, S::reevaluate, S::dismiss},
                 false,
                 false,
                 2,
                 {Event::shown}},
        GateCase{"aNewPresentationCountsItsOwnCycles",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::backgroundCycle, S::dismiss, S::reevaluate, S::reevaluate},
                 true,
                 false,
                 0,
                 {Event::shown, Event::shown}},
        GateCase{"aConfirmedGrantClearsTheCountOfADismissedGate",
                 false,
                 {S::reevaluate, S::backgroundCycle, S::dismiss, S::grant, S::handleTrue},
                 false,
                 false,
                 0,
                 {Event::shown}},
        GateCase{"revokedAgainAfterAGrantPresentsAgain",
                 false,
                 {S::reevaluate, S::grant, S::handleTrue, S::revoke, S::reevaluate},
                 true,
                 false,
                 0,
                 {Event::shown, Event::granted, Event::shown}}),
    [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });

TEST(AccessibilityPermissionGate, ReevaluateRefreshesBeforeAsking)
{
    bool refreshed = false;
    bool askedAfterRefresh = false;
    AccessibilityPermissionGate gate(
        [&] {
        askedAfterRefresh = refreshed;
        return false;
        },
        [&] { refreshed = true; }, [] {}, [](Event) {});
    gate.reevaluate();
    EXPECT_TRUE(askedAfterRefresh);
}

TEST(AccessibilityPermissionGate, ADroppedWatchHearsNothingMoreAndTheOthersStillHear)
{
    GateFixture f;
    int first = 0;
    int second = 0;
    std::shared_ptr<void> firstWatch = f.gate.watch([&] { ++first; });
    const std::shared_ptr<void> secondWatch = f.gate.watch([&] { ++second; });
    f.gate.reevaluate();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    firstWatch.reset();
    f.gate.dismiss();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(AccessibilityPermissionGate, AGrantRequestIsReportedThenHandedOn)
{
    GateFixture f;
    f.gate.requestGrant();
    EXPECT_EQ(f.events, std::vector<Event>{Event::grantClicked});
    EXPECT_EQ(f.grantRequests, 1);
}

TEST(PermissionAssistant, PresentingReportsTheOverlayAndAnnouncesStartAndEnd)
{
    fdn::NotificationCenter center;
    int changes = 0;
    std::optional<PermissionType> seenDuringChange;
    PermissionAssistant assistant(center);
    auto token = center.addObserver(QString::fromLatin1(PermissionAssistant::stateDidChangeNotification), nullptr,
                                    [&](const fdn::Notification&) {
        ++changes;
        seenDuringChange = assistant.currentPermission();
    });
    std::vector<std::pair<QString, std::map<QString, QString>>> reported;
    assistant.analyticsHandler = [&](const QString& name, const std::map<QString, QString>& properties) {
        reported.emplace_back(name, properties);
    };

    assistant.present(PermissionType::accessibility, QStringLiteral("home_modal"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seenDuringChange, PermissionType::accessibility);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, QStringLiteral("permission_overlay_presented"));
    EXPECT_EQ(reported[0].second,
              (std::map<QString, QString>{{QStringLiteral("permission"), QStringLiteral("accessibility")},
                                          {QStringLiteral("source"), QStringLiteral("home_modal")}}));

    assistant.present(PermissionType::accessibility, QStringLiteral("home_modal"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(reported.size(), 1u);

    assistant.end();
    assistant.end();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(seenDuringChange, std::nullopt);
}

TEST(PermissionAssistant, TheKeyGivesTheSharedAssistant)
{
    fdn::ServiceContainer container;
    EXPECT_EQ(container.resolve(permissionPresenterKey).get(),
              static_cast<PermissionPresenting*>(PermissionAssistant::shared().get()));
}

} // namespace
