#include "Education/education_flow_integration.h"
#include "Education/education_presenter.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::eventually;
using namespace std::chrono_literals;

namespace {

struct FakePill final : PillEducationControlProtocol
{
    std::vector<bool> educationModes;
    std::optional<fdn::StreamContinuation<std::optional<PillPlacement>>> placements;
    std::optional<PillPlacement> current;
    void setEducationMode(bool enabled) override { educationModes.push_back(enabled); }
    void setPillModeOverride(std::optional<DictationFlow::DictationPillMode>) override {}
    fdn::AsyncStream<std::optional<PillPlacement>> placementUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<std::optional<PillPlacement>>();
        continuation.yield(current);
        placements = continuation;
        return std::move(stream);
    }
};

struct QuietDictation final : EducationDictationMonitorProtocol
{
    std::optional<fdn::StreamContinuation<EducationDictationEvent>> continuation;
    fdn::AsyncStream<EducationDictationEvent> events() override
    {
        auto [stream, made] = fdn::makeStream<EducationDictationEvent>();
        continuation = made;
        return std::move(stream);
    }
};

struct SilentTracker final : EducationAnalyticsTracking
{
    std::vector<QString> calls;
    void trackStarted(EducationStep) override { calls.push_back(u"started"_qs); }
    void trackTooltipShown(EducationStep) override {}
    void trackClosePressed(EducationStep) override {}
    void trackHotkeyPressed() override {}
    void trackDictationFinished() override {}
    void trackCompleted() override { calls.push_back(u"completed"_qs); }
    void trackCancelled(EducationStep) override { calls.push_back(u"cancelled"_qs); }
};

struct FakeFrontmost final : FrontmostAppMonitorProtocol
{
    std::optional<fdn::StreamContinuation<std::optional<QString>>> continuation;
    fdn::AsyncStream<std::optional<QString>> frontmostApplicationChanges() override
    {
        auto [stream, made] = fdn::makeStream<std::optional<QString>>();
        made.yield(std::nullopt);
        continuation = made;
        return std::move(stream);
    }
};

PillPlacement placementOn(QScreen* screen)
{
    const QRect frame = screen->geometry();
    PillPlacement placement;
    placement.screen.screen = screen;
    placement.screen.frames = AppUI::ScreenFrames{QRectF(frame), QRectF(screen->availableGeometry())};
    placement.frame = QRectF(frame.center().x() - 40, frame.bottom() - 80, 80, 60);
    return placement;
}

// Panels torn down are deleted once unmapped.
bool anyVisible(const std::vector<QPointer<QWindow>>& windows)
{
    return std::any_of(windows.begin(), windows.end(), [](const QPointer<QWindow>& w) { return w && w->isVisible(); });
}

struct Desktop : ::testing::Test
{
    std::shared_ptr<FakePill> pill = std::make_shared<FakePill>();
    std::shared_ptr<QuietDictation> dictation = std::make_shared<QuietDictation>();
    std::shared_ptr<SilentTracker> tracker = std::make_shared<SilentTracker>();
    bool compositing = true;

    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs the test display";
        pill->current = placementOn(QGuiApplication::primaryScreen());
    }

    EducationPresenterEnvironment environment()
    {
        EducationPresenterEnvironment e;
        e.keyLabel = [] { return QStringLiteral("Right Ctrl"); };
        e.isCompositing = [this] { return compositing; };
        return e;
    }
};

TEST_F(Desktop, TheSpotlightDimsThePillsScreenTheCardSitsAboveThePillAndTearDownLeavesNothingMapped)
{
    auto coordinator = std::make_shared<EducationCoordinator>(pill, dictation, tracker);
    auto presenter = std::make_shared<EducationPresenter>(coordinator, pill, environment());
    presenter->start(coordinator->start());
    ASSERT_TRUE(eventually([&] { return presenter->containerPanel() && presenter->containerPanel()->isVisible(); }));
    ASSERT_EQ(presenter->dimPanelCount(), std::size_t(QGuiApplication::screens().size()));
    EducationDimPanel* dim = presenter->dimPanel(0);
    EXPECT_TRUE(eventually([dim] { return dim->isVisible() && dim->opacity() == 1; }, 2s));
    const QRectF pillFrame = pill->current->frame;
    EXPECT_EQ(dim->spotlightCenter(), pillFrame.center() - QPointF(dim->targetScreen()->geometry().topLeft()));
    const QRect card = presenter->containerPanel()->geometry();
    EXPECT_NEAR(card.center().x(), pillFrame.center().x(), 1);
    EXPECT_LE(card.bottom(), pillFrame.top() + 38);
    EXPECT_NE(QGuiApplication::focusWindow(), presenter->containerPanel());

    // A press on the card moves on: the dimming fades, the card stays.
    QTest::mouseClick(presenter->containerPanel(), Qt::LeftButton, {}, QPoint(10, card.height() / 2));
    EXPECT_TRUE(eventually([&] { return presenter->currentStep() == EducationStep::suggestApp; }));
    EXPECT_TRUE(eventually([dim] { return dim->opacity() == 0; }, 2s));
    EXPECT_TRUE(presenter->containerPanel()->isVisible());

    std::vector<QPointer<QWindow>> windows{presenter->containerPanel(), dim};
    coordinator->stop();
    presenter->tearDown();
    QTest::qWait(700);
    EXPECT_FALSE(anyVisible(windows));
    EXPECT_EQ(pill->educationModes.back(), false);
}

TEST_F(Desktop, WithoutACompositorThereIsNoDimmingOnlyTheCard)
{
    compositing = false;
    auto coordinator = std::make_shared<EducationCoordinator>(pill, dictation, tracker);
    auto presenter = std::make_shared<EducationPresenter>(coordinator, pill, environment());
    presenter->start(coordinator->start());
    ASSERT_TRUE(eventually([&] { return presenter->containerPanel() && presenter->containerPanel()->isVisible(); }));
    EXPECT_EQ(presenter->dimPanelCount(), 0u);
    coordinator->stop();
    presenter->tearDown();
}

struct FlowCase
{
    const char* name;
    bool fullOnboarding;
    std::optional<bool> finished;
    std::optional<bool> includesDictation;
    EducationFlowIntegration::State state;
};

TEST_F(Desktop, TheFlowArmsOnlyAfterAFullOnboardingOfADictatingUser)
{
    const std::vector<FlowCase> cases{
        {"launch already signed in", false, true, true, EducationFlowIntegration::State::idle},
        {"onboarding unfinished", true, std::nullopt, true, EducationFlowIntegration::State::idle},
        {"listening only", true, true, false, EducationFlowIntegration::State::idle},
        {"no answers", true, true, std::nullopt, EducationFlowIntegration::State::arming},
        {"dictating", true, true, true, EducationFlowIntegration::State::arming},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EducationFlowEnvironment environment;
        environment.pill = pill;
        environment.makeFrontmostMonitor = [] { return std::make_shared<FakeFrontmost>(); };
        environment.onboardingFinished = [&c] { return c.finished; };
        auto flow = std::make_shared<EducationFlowIntegration>(std::move(environment));
        flow->startIfNeeded(c.fullOnboarding, c.includesDictation);
        EXPECT_EQ(flow->state(), c.state);
        flow->stop();
        EXPECT_EQ(flow->state(), EducationFlowIntegration::State::idle);
    }
}

TEST_F(Desktop, ASwitchToAnotherApplicationStartsTheRunAndItsEndReturnsToIdle)
{
    auto frontmost = std::make_shared<FakeFrontmost>();
    EducationFlowEnvironment environment;
    environment.pill = pill;
    environment.makeDictationMonitor = [this] { return dictation; };
    environment.makeTracker = [this] { return tracker; };
    environment.makeFrontmostMonitor = [frontmost] { return frontmost; };
    environment.onboardingFinished = [] { return std::optional<bool>(true); };
    environment.presenter = this->environment();
    auto flow = std::make_shared<EducationFlowIntegration>(std::move(environment));
    flow->startIfNeeded(true, true);
    fdn::testing::runUntilIdle();
    // This application itself in front: still waiting.
    EXPECT_EQ(flow->state(), EducationFlowIntegration::State::arming);
    frontmost->continuation->yield(QStringLiteral("org.gnome.TextEditor"));
    ASSERT_TRUE(eventually([&] { return flow->state() == EducationFlowIntegration::State::running; }));
    // A dictation during the spotlight completes the run at once.
    ASSERT_TRUE(eventually([&] { return dictation->continuation.has_value(); }));
    dictation->continuation->yield(EducationDictationEvent::started);
    EXPECT_TRUE(eventually([&] { return flow->state() == EducationFlowIntegration::State::idle; }));
    EXPECT_EQ(tracker->calls.back(), u"completed"_qs);
    EXPECT_EQ(pill->educationModes.back(), false);
}

} // namespace
