#include "PermissionAssistant/permission_assistant.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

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

// The assistant over a card and a poll the test drives.
struct FakeOverlay final : OverlayPresenting
{
    std::vector<QString>* calls;
    explicit FakeOverlay(std::vector<QString>* log) : calls(log) {}
    QWindow* window() const override { return nullptr; }
    void show(const std::optional<QRectF>& launchFrom) override
    {
        calls->push_back(launchFrom ? QStringLiteral("show from") : QStringLiteral("show"));
    }
    void reveal() override { calls->push_back(QStringLiteral("reveal")); }
    void reposition() override { calls->push_back(QStringLiteral("reposition")); }
    void follow(const QRectF&) override { calls->push_back(QStringLiteral("follow")); }
    void fadeOut() override { calls->push_back(QStringLiteral("fadeOut")); }
    void closeNow() override { calls->push_back(QStringLiteral("closeNow")); }
};

using Reported = std::vector<std::pair<QString, std::map<QString, QString>>>;

struct AssistantFixture : fdn::testing::FakeClockTest
{
    fdn::NotificationCenter center;
    std::vector<QString> overlayCalls;
    Reported reported;
    int changes = 0;
    int panelOpens = 0;
    int activations = 0;
    bool panelOpens_ = true;
    bool granted = false;
    std::optional<QRectF> frame = QRectF(0, 0, 1280, 770);
    std::function<void()> tick;
    std::function<void()> turnOn;
    std::function<void()> close;
    std::vector<PermissionType> grantRequests;
    std::shared_ptr<PermissionAssistant> assistant;
    fdn::NotificationToken token;

    void SetUp() override
    {
        PermissionAssistantDependencies d;
        d.makeOverlayController = [this](PermissionType, std::function<void()> on, std::function<void()> off) {
            turnOn = std::move(on);
            close = std::move(off);
            return std::make_unique<FakeOverlay>(&overlayCalls);
        };
        d.openSettingsPanel = [this](PermissionType) {
            ++panelOpens;
            return panelOpens_;
        };
        d.settingsFrameProvider = [this] { return frame; };
        d.activateHostApp = [this] { ++activations; };
        d.startPollLoop = [this](std::function<void()> t) {
            tick = std::move(t);
            return fdn::TaskHandle<void>();
        };
        d.readDefaultGrant = [this](PermissionType) { return granted; };
        d.clock = &clock;
        d.center = &center;
        assistant = std::make_shared<PermissionAssistant>(std::move(d));
        assistant->analyticsHandler = [this](const QString& name, const std::map<QString, QString>& properties) {
            reported.emplace_back(name, properties);
        };
        assistant->grantRequester = [this](PermissionType p) { grantRequests.push_back(p); };
        token = center.addObserver(QString::fromLatin1(PermissionAssistant::stateDidChangeNotification), nullptr,
                                   [this](const fdn::Notification&) { ++changes; });
    }

    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const auto& [name, properties] : reported)
            out.push_back(name);
        return out;
    }
};

const std::map<QString, QString> accessibilityFrom(const char* source)
{
    return {{QStringLiteral("permission"), QStringLiteral("accessibility")},
            {QStringLiteral("source"), QString::fromLatin1(source)}};
}

std::map<QString, QString> dismissedFor(const char* reason)
{
    return {{QStringLiteral("permission"), QStringLiteral("accessibility")},
            {QStringLiteral("reason"), QString::fromLatin1(reason)}};
}

TEST_F(AssistantFixture, PresentingShowsTheCardReportsItAndAnnouncesTheStart)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    EXPECT_TRUE(assistant->isPresenting());
    EXPECT_TRUE(assistant->isShowingOverlay());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(overlayCalls, std::vector<QString>{QStringLiteral("show")});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0],
              std::make_pair(QStringLiteral("permission_overlay_presented"), accessibilityFrom("home_modal")));
    // Presenting never throws the switch.
    EXPECT_TRUE(grantRequests.empty());
}

TEST_F(AssistantFixture, PresentingAgainRevealsTheSameCardKeepsTheFirstSourceAndReportsNothing)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    frame.reset();
    tick();
    EXPECT_EQ(assistant->settingsAbsentTicks(), 1);
    assistant->present(PermissionType::accessibility, QStringLiteral("menu_bar"));
    EXPECT_EQ(assistant->settingsAbsentTicks(), 0);
    EXPECT_EQ(assistant->currentSource(), QStringLiteral("home_modal"));
    EXPECT_EQ(overlayCalls, (std::vector<QString>{QStringLiteral("show"), QStringLiteral("reveal")}));
    EXPECT_EQ(panelOpens, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(AssistantFixture, TurnOnIsReportedAndThrowsTheSwitchAndTheNextGrantedPollClosesTheCard)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    turnOn();
    EXPECT_EQ(grantRequests, std::vector<PermissionType>{PermissionType::accessibility});
    EXPECT_EQ(
        reported.back(),
        std::make_pair(QStringLiteral("permission_overlay_drag_completed"),
                       std::map<QString, QString>{{QStringLiteral("permission"), QStringLiteral("accessibility")}}));
    // A switch that failed (no accessibility bus) leaves the card up with its button.
    tick();
    EXPECT_TRUE(assistant->isShowingOverlay());

    granted = true;
    tick();
    EXPECT_FALSE(assistant->isPresenting());
    EXPECT_EQ(overlayCalls.back(), QStringLiteral("fadeOut"));
    EXPECT_EQ(reported.back(), std::make_pair(QStringLiteral("permission_overlay_dismissed"), dismissedFor("granted")));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(changes, 2);
}

TEST_F(AssistantFixture, TheGrantedHookWinsOverTheDefaultCheck)
{
    assistant->grantedProvider = [](PermissionType) { return true; };
    assistant->present(PermissionType::accessibility, QStringLiteral("shortcut"));
    tick();
    EXPECT_FALSE(assistant->isPresenting());
}

TEST_F(AssistantFixture, OneMissingSettingsFrameIsToleratedTheSecondClosesWithoutActivating)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    frame.reset();
    tick();
    EXPECT_TRUE(assistant->isPresenting());
    tick();
    EXPECT_FALSE(assistant->isPresenting());
    EXPECT_EQ(reported.back(),
              std::make_pair(QStringLiteral("permission_overlay_dismissed"), dismissedFor("settings_closed")));
    EXPECT_EQ(activations, 0);
}

TEST_F(AssistantFixture, AFrameFoundByThePollMovesTheCardAndResetsTheCount)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    frame.reset();
    tick();
    frame = QRectF(0, 0, 800, 600);
    tick();
    EXPECT_EQ(assistant->settingsAbsentTicks(), 0);
    EXPECT_EQ(overlayCalls.back(), QStringLiteral("follow"));
}

TEST_F(AssistantFixture, TheUsersCloseDismissesAndActivatesAndAStaleCallbackDoesNothing)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    const std::function<void()> staleTurnOn = turnOn;
    close();
    EXPECT_FALSE(assistant->isPresenting());
    EXPECT_EQ(reported.back(),
              std::make_pair(QStringLiteral("permission_overlay_dismissed"), dismissedFor("user_dismissed")));
    EXPECT_EQ(activations, 1);
    staleTurnOn();
    EXPECT_TRUE(grantRequests.empty());
    close();
    EXPECT_EQ(changes, 2);
}

TEST_F(AssistantFixture, WithoutASettingsFrameItWaitsThreeSecondsThenGivesUpSilently)
{
    frame.reset();
    assistant->present(PermissionType::accessibility, QStringLiteral("onboarding"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(assistant->isWaitingForSettings());
    // Dismissing while only waiting changes nothing.
    assistant->dismiss();
    EXPECT_TRUE(assistant->isPresenting());
    // A second present restarts the wait with the new source and announces nothing.
    assistant->present(PermissionType::accessibility, QStringLiteral("menu_bar"));
    EXPECT_EQ(assistant->currentSource(), QStringLiteral("menu_bar"));
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(assistant->isPresenting());
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(assistant->isPresenting());
    EXPECT_FALSE(assistant->isWaitingForSettings());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(overlayCalls.empty());
}

TEST_F(AssistantFixture, AFrameThatAppearsDuringTheWaitShowsTheCardFromTheLaunchRectangle)
{
    frame.reset();
    assistant->present(PermissionType::accessibility, QStringLiteral("onboarding"), QRectF(10, 10, 40, 40));
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(500));
    frame = QRectF(0, 0, 1280, 770);
    clock.advance(std::chrono::milliseconds(100));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(assistant->isShowingOverlay());
    EXPECT_EQ(overlayCalls, std::vector<QString>{QStringLiteral("show from")});
    EXPECT_FALSE(assistant->isWaitingForSettings());
}

TEST_F(AssistantFixture, APanelThatSaysNoLeavesThePermissionCurrentWithNothingRunning)
{
    panelOpens_ = false;
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    EXPECT_TRUE(assistant->isPresenting());
    EXPECT_FALSE(assistant->isShowingOverlay());
    EXPECT_FALSE(assistant->isWaitingForSettings());
}

TEST_F(AssistantFixture, TerminationClosesTheCardAtOnceWithoutAnyReport)
{
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    assistant->handleTerminate();
    EXPECT_EQ(overlayCalls.back(), QStringLiteral("closeNow"));
    EXPECT_FALSE(assistant->isShowingOverlay());
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(AssistantFixture, AScreenChangeRepositionsAShownCard)
{
    assistant->handleScreenChange();
    EXPECT_TRUE(overlayCalls.empty());
    assistant->present(PermissionType::accessibility, QStringLiteral("home_modal"));
    assistant->handleScreenChange();
    EXPECT_EQ(overlayCalls.back(), QStringLiteral("reposition"));
}

TEST(RefusedRequestGuidance, PresentsAtMostOnceAMinute)
{
    fdn::FakeClock clock;
    int presented = 0;
    RefusedRequestGuidance guidance([&presented] { ++presented; }, clock);
    EXPECT_TRUE(guidance.noteRefusal());
    clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(guidance.noteRefusal());
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(guidance.noteRefusal());
    EXPECT_EQ(presented, 2);
}

TEST(PermissionAssistantNames, ReasonsAndPermissionsHaveTheirRawValues)
{
    EXPECT_EQ(overlayDismissReasonName(OverlayDismissReason::settingsClosed), QStringLiteral("settings_closed"));
    EXPECT_EQ(overlayDismissReasonName(OverlayDismissReason::superseded), QStringLiteral("superseded"));
    EXPECT_EQ(permissionTypeFromName(u"accessibility"), PermissionType::accessibility);
    EXPECT_EQ(permissionTypeFromName(u"Accessibility"), std::nullopt);
    EXPECT_EQ(allPermissionTypes(), std::vector<PermissionType>{PermissionType::accessibility});
}

} // namespace
