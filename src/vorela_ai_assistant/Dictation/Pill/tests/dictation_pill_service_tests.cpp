// The pill service over doubles of the orchestrator and the desktop, with the real pill panel on
// Qt's offscreen platform: observation, the reaction to each state, show and hide with their
// fades, placement, the custom origin, the buttons and the placement stream.

#include "Dictation/Pill/dictation_pill_service.h"
#include "AppUI/testing/panel_forms.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"
#include "DictationFlow/dictation_pill_view_state.h"

#include "Settings/dictation_user_settings.h"
#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/stream_reading.h"
#include "Foundation/testing/run.h"
#include "Platform/Keyboard/testing/session_kinds.h"
#include "Platform/Notifications/fake_desktop_notifications.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using DictationFlow::DictationTooltip;
using testing::FakePillDesktop;
using testing::FakePillDictation;
using testing::FakeTrust;
using testing::RecordingPillActions;

const PillScreen mainScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};
const PillScreen sideScreen{nullptr, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}, 22};

DictationState idle(DictationIdleContext context = DictationIdleContext::clean())
{
    return DictationState::idle(context);
}

DictationState idleError(DictationError error)
{
    return DictationState::idle(DictationIdleContext::error(error));
}

// The log lines of the running test only.
qsizetype testLogStart = 0;

int loggedCount(const QString& message)
{
    const QStringList lines = fdn::testing::processLogLines()->lines().mid(testLogStart);
    return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(message); }));
}

bool logged(const QString& message)
{
    return loggedCount(message) > 0;
}

class PillServiceTest : public fdn::testing::FakeClockTest
{
protected:
    Platform::Pointer::FakePointerMonitor pointer;
    std::shared_ptr<FakePillDictation> dictation = std::make_shared<FakePillDictation>();
    std::shared_ptr<FakePillDesktop> desktop = std::make_shared<FakePillDesktop>();
    std::shared_ptr<RecordingPillActions> actions = std::make_shared<RecordingPillActions>();
    std::shared_ptr<FakeTrust> trust = std::make_shared<FakeTrust>();
    std::shared_ptr<DictationUserSettings> settings = std::make_shared<DictationUserSettings>();
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = ShortcutsKit::testing::usKeyLabels();
    std::shared_ptr<Platform::Keyboard::FakeKeyboardLayer> keyboard =
        std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    std::function<void()> escape;
    int liveEscapeMonitors = 0;
    std::vector<std::pair<QString, QMap<QString, QString>>> analytics;
    std::shared_ptr<DictationPillService> service;

    void SetUp() override
    {
        testLogStart = fdn::testing::processLogLines()->lines().size();
        desktop->setScreens({mainScreen});
        desktop->pointer = {500, 500};
        setMode(DictationPillMode::showDuringDictation);
        DictationPillServices services;
        services.dictation = dictation;
        services.dictationSettings = [this] { return settings; };
        services.keyLabels = keyLabels;
        services.keyboard = keyboard;
        services.accessibility = trust;
        services.logAnalyticsEvent = [this](const QString& n, const QMap<QString, QString>& p) {
            analytics.emplace_back(n, p);
        };
        services.desktop = desktop;
        services.system = actions;
        services.makeEscapeMonitor = [this](std::function<void()> onEscape) -> std::unique_ptr<PillEscapeMonitor> {
            return std::make_unique<testing::FakeEscapeMonitor>(std::move(onEscape), escape, liveEscapeMonitors);
        };
        services.makePillPanel = [this] {
            return std::make_unique<DictationFlow::DictationPillPanel>(pointer, AppUI::testing::x11PanelForms(), clock);
        };
        services.makeWarningPanel = [] {
            return std::make_unique<DictationFlow::DictationMicrophoneWarningPanel>(AppUI::testing::x11PanelForms());
        };
        services.clock = &clock;
        adjust(services);
        service = DictationPillService::create(std::move(services));
    }
    // A desktop of another kind than the fixture's.
    virtual void adjust(DictationPillServices& services) { Q_UNUSED(services); }

    void TearDown() override
    {
        service->stopObserving();
        run();
        service.reset();
        run();
    }

    void run() { fdn::testing::runUntilIdle(clock); }
    void advance(fdn::Duration d)
    {
        run();
        clock.advance(d);
        run();
    }
    void setMode(DictationPillMode mode)
    {
        fdn::testing::runTask(settings->pillMode->set(mode), clock);
        run();
    }
    void start()
    {
        service->startObserving();
        advance(200ms);
    }
    void publish(const DictationState& state, std::optional<QUuid> id = std::nullopt,
                 std::optional<QString> transcript = std::nullopt)
    {
        dictation->publish(state, id, transcript);
        advance(200ms);
    }
    DictationFlow::DictationPillPanel& panel() { return service->panel(); }
    bool pillUp() { return service->isPanelVisible() && panel().opacity() >= 1.0; }
    std::optional<QPointF> storedOrigin()
    {
        return DictationFlow::DictationPillStoredOrigin::decode(settings->pillOrigin->value(),
                                                                mainScreen.frames.geometry, panel().height());
    }
};

TEST_F(PillServiceTest, showAlwaysShowsTheIdlePillCentredAboveTheBottomOfThePointersScreen)
{
    setMode(DictationPillMode::showAlways);
    start();
    ASSERT_TRUE(pillUp());
    const QRectF frame(panel().frameOrigin(), QSizeF(panel().size()));
    EXPECT_DOUBLE_EQ(frame.center().x(), 960);
    EXPECT_DOUBLE_EQ(frame.bottom(), 1040 - DictationPillService::defaultBottomGap);
    EXPECT_TRUE(service->isPositionMonitorRunning());
    EXPECT_FALSE(service->hasEscapeMonitor());
}

TEST_F(PillServiceTest, followsARecordingToItsEndAndHidesAfterTheFade)
{
    start();
    EXPECT_FALSE(service->isPanelVisible()) << "showDuringDictation: no pill while idle";
    publish(DictationState::recording());
    EXPECT_TRUE(pillUp());
    EXPECT_EQ(panel().dictationState(), DictationState::recording());
    EXPECT_EQ(liveEscapeMonitors, 1);
    EXPECT_TRUE(service->isPositionMonitorRunning());

    escape();
    EXPECT_EQ(dictation->cancels, 1) << "Escape cancels the dictation";

    publish(DictationState::transcribing());
    EXPECT_TRUE(pillUp());
    dictation->publish(idle());
    run();
    EXPECT_TRUE(service->isPanelFadeOutInFlight());
    advance(200ms);
    EXPECT_FALSE(service->isPanelVisible());
    EXPECT_EQ(liveEscapeMonitors, 0);
    EXPECT_FALSE(service->isPositionMonitorRunning());
    EXPECT_TRUE(logged("handleStateChange: pill show() ran 1 times during session"));
}

TEST_F(PillServiceTest, aRepeatedRecordingEventIsDroppedButAModeChangeIsHandled)
{
    start();
    publish(DictationState::recording());
    dictation->publish(DictationState::recording());
    run();
    EXPECT_EQ(loggedCount("handleStateChange: duplicate .recording event - skipped"), 1);
    dictation->state.setActivationMode(DictationActivationMode::hold);
    dictation->publish(DictationState::recording());
    run();
    EXPECT_EQ(loggedCount("handleStateChange: duplicate .recording event - skipped"), 1);
    EXPECT_EQ(panel().viewModel().activationMode(), DictationActivationMode::hold);
    EXPECT_EQ(loggedCount("[BT-TIP] recording-start transition reached; evaluating tip"), 1);
}

TEST_F(PillServiceTest, transientDecisionsHideOrClearTheirTooltipOnTimeUnlessANewStateCame)
{
    start();
    publish(idleError(DictationError::transcriptionFailed));
    EXPECT_TRUE(pillUp());
    EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::error(DictationError::transcriptionFailed));
    advance(5s);
    EXPECT_TRUE(pillUp());
    advance(1s);
    EXPECT_FALSE(service->isPanelVisible()) << "hidden 6 s after the error";

    setMode(DictationPillMode::showAlways);
    publish(idle(DictationIdleContext::noSpeech()));
    EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::noSpeech());
    advance(5s);
    EXPECT_TRUE(pillUp());
    EXPECT_EQ(panel().viewModel().currentTooltip(), std::nullopt) << "showAlways keeps the pill, clears the tip";

    publish(idle(DictationIdleContext::micDisconnected()));
    advance(2s);
    publish(DictationState::recording());
    advance(2s);
    EXPECT_TRUE(pillUp()) << "the old timer was cancelled by the new state";
    EXPECT_EQ(panel().viewModel().currentTooltip(), std::nullopt);
}

TEST_F(PillServiceTest, dontShowHidesARecordingButEscapeStillCancels)
{
    setMode(DictationPillMode::dontShow);
    start();
    publish(DictationState::recording());
    EXPECT_FALSE(service->isPanelVisible());
    EXPECT_EQ(liveEscapeMonitors, 1);
    EXPECT_FALSE(service->isPositionMonitorRunning());
    publish(idleError(DictationError::noMicrophoneAvailable));
    EXPECT_TRUE(pillUp()) << "a missing microphone shows in every mode";
}

TEST_F(PillServiceTest, aModeChangeDecidesForACleanIdleAndNeverBringsBackAnOldTooltip)
{
    setMode(DictationPillMode::showAlways);
    start();
    publish(idle(DictationIdleContext::copyOffer()), std::nullopt, QStringLiteral("text"));
    EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::copyOffer());
    setMode(DictationPillMode::showDuringDictation);
    advance(200ms);
    EXPECT_FALSE(service->isPanelVisible());
    EXPECT_EQ(panel().viewModel().currentTooltip(), std::nullopt);

    service->setPillModeOverride(DictationPillMode::showAlways);
    advance(200ms);
    EXPECT_TRUE(pillUp()) << "the override wins over the setting";
    const int lines = loggedCount("setPillModeOverride: showAlways");
    service->setPillModeOverride(DictationPillMode::showAlways);
    EXPECT_EQ(loggedCount("setPillModeOverride: showAlways"), lines) << "the same value logs nothing";
}

TEST_F(PillServiceTest, copyPutsTheOfferedTextOnTheClipboardOnceWithItsBlanks)
{
    setMode(DictationPillMode::showAlways);
    start();
    publish(idle(DictationIdleContext::copyOffer()), std::nullopt, QStringLiteral("  hello \n"));
    panel().onCopyTextTapped();
    panel().onCopyTextTapped();
    EXPECT_EQ(actions->copied, QStringList{QStringLiteral("  hello \n")});
    advance(1500ms);
    EXPECT_EQ(panel().viewModel().currentTooltip(), std::nullopt);

    publish(idle(DictationIdleContext::copyOffer()), std::nullopt, QStringLiteral(" \t "));
    panel().onCopyTextTapped();
    EXPECT_EQ(actions->copied.size(), 1) << "blanks only are never copied";
    EXPECT_EQ(service->pendingCopyText(), QStringLiteral(" \t "));
}

// The text left on the clipboard: the pill's Restore clipboard asks for the clipboard the user had
// (whether or not it came back: the user may have copied since), then offers the text to copy.
TEST_F(PillServiceTest, restoringTheClipboardThenOffersTheTextToCopy)
{
    start();
    for (const PillClipboardRestore answer :
         {PillClipboardRestore::givenBack, PillClipboardRestore::nothingToGiveBack}) {
        SCOPED_TRACE(answer == PillClipboardRestore::givenBack ? "given back" : "nothing to give back");
        actions->restoreAnswer = answer;
        const int restores = actions->restores;
        publish(idle(DictationIdleContext::clipboardFallback()), std::nullopt, QStringLiteral("hello"));
        EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::clipboardFallback());
        panel().onRestoreClipboardTapped();
        advance(100ms);
        EXPECT_EQ(actions->restores, restores + 1);
        EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::copyOffer());
        EXPECT_TRUE(pillUp());
        EXPECT_EQ(service->pendingCopyText(), QStringLiteral("hello"));
        advance(6s);
        EXPECT_FALSE(service->isPanelVisible()) << "the offer goes as the copy offer does";
    }
}

// A restore the desktop ignored: the pill says the clipboard could not be given back and what it
// holds, never calls it given back, and its Restore clipboard can try again.
TEST_F(PillServiceTest, aRestoreTheDesktopIgnoredIsToldAndCanBeTriedAgain)
{
    start();
    publish(idle(DictationIdleContext::clipboardFallback()), std::nullopt, QStringLiteral("hello"));
    actions->restoreAnswer = PillClipboardRestore::refused;
    panel().onRestoreClipboardTapped();
    advance(100ms);
    EXPECT_EQ(actions->restores, 1);
    EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::clipboardNotGivenBack());
    EXPECT_TRUE(pillUp());
    EXPECT_FALSE(logged("Pill restore clipboard: given back"));
    const DictationFlow::PillNoticeText told = DictationFlow::pillNoticeText(panel().viewModel(),
                                                                             DictationTooltip::clipboardNotGivenBack());
    EXPECT_EQ(told.summary,
              QStringLiteral("Your clipboard could not be given back: it still holds the dictation's "
                             "words, which are also in Home."));

    actions->restoreAnswer = PillClipboardRestore::givenBack;
    panel().onRestoreClipboardTapped();
    advance(100ms);
    EXPECT_EQ(actions->restores, 2);
    EXPECT_EQ(panel().viewModel().currentTooltip(), DictationTooltip::copyOffer());
    EXPECT_TRUE(logged("Pill restore clipboard: given back"));
}

TEST_F(PillServiceTest, errorsKeepTheSessionForReportAndRetryUntilTheNextState)
{
    start();
    const QUuid id = QUuid::createUuid();
    publish(idleError(DictationError::transcriptionFailed), id);
    EXPECT_EQ(service->reportProblemSessionId(), id);
    EXPECT_EQ(service->retrySessionId(), id);
    EXPECT_TRUE(panel().viewModel().canReportProblem());
    EXPECT_TRUE(logged("Retry session ID captured: " + id.toString(QUuid::WithoutBraces).toUpper()));
    panel().onRetryTranscriptionTapped();
    panel().onReportProblemTapped();
    run();
    EXPECT_EQ(dictation->retries, std::vector<QUuid>{id});
    EXPECT_EQ(actions->reports, std::vector<std::optional<QUuid>>{id});

    publish(DictationState::recording());
    EXPECT_FALSE(service->reportProblemSessionId());
    EXPECT_FALSE(service->retrySessionId());
    EXPECT_FALSE(panel().viewModel().canReportProblem());
    panel().onRetryTranscriptionTapped();
    EXPECT_TRUE(logged("Retry tapped but no session ID available"));

    publish(idleError(DictationError::startFailed), id);
    EXPECT_EQ(service->reportProblemSessionId(), id);
    EXPECT_FALSE(service->retrySessionId());
}

TEST_F(PillServiceTest, theMicrophoneButtonStartsOnlyWithAccessibilityOrForOnboarding)
{
    start();
    trust->granted = false;
    panel().onMicTapped();
    EXPECT_TRUE(dictation->starts.empty());
    EXPECT_EQ(trust->rechecks, 1);
    EXPECT_TRUE(logged("Pill mic click blocked - accessibility permission missing; routing to permission modal"));

    service->setOnboardingHostActive(true);
    EXPECT_TRUE(panel().viewModel().accessibilityGranted()) << "onboarding shows accessibility as available";
    panel().onTryAgainTapped();
    EXPECT_EQ(dictation->starts, std::vector<DictationActivationMode>{DictationActivationMode::handsFree});

    panel().onStopTapped();
    panel().onUndoTapped();
    panel().onCancelTapped();
    run();
    EXPECT_EQ(dictation->stops, 1);
    EXPECT_EQ(dictation->undos, 1);
    EXPECT_EQ(dictation->cancels, 1);
}

TEST_F(PillServiceTest, aDragStoresTheOriginAndReportsItRoundedWithItsScreen)
{
    setMode(DictationPillMode::showAlways);
    start();
    const QPointF drop(300.5, 400);
    panel().onDragFinished(drop);
    advance(200ms);
    // The panel was not where the drop says: it glides there.
    advance(DictationPillService::moveDuration);
    EXPECT_EQ(service->customOrigin(), drop);
    EXPECT_TRUE(panel().hasCustomPosition);
    EXPECT_EQ(storedOrigin(), drop);
    EXPECT_EQ(service->storedOriginScreenId(), 11u);
    ASSERT_EQ(analytics.size(), 1u);
    EXPECT_EQ(analytics[0].first, QStringLiteral("Dictation Pill Moved"));
    const auto stored = settings->pillOrigin->value();
    EXPECT_EQ(analytics[0].second.value(QStringLiteral("x")), QStringLiteral("301"));
    EXPECT_EQ(analytics[0].second.value(QStringLiteral("y")), QString::number(qRound64(stored[1])));
    EXPECT_EQ(analytics[0].second.value(QStringLiteral("screen_id")), QStringLiteral("11"));
    EXPECT_EQ(panel().frameOrigin(), QPointF(drop.toPoint())) << "windows sit on whole pixels";

    service->resetCustomOrigin(DictationFlow::PillPositionResetSource::pillMenu);
    advance(200ms);
    advance(DictationPillService::moveDuration);
    EXPECT_FALSE(service->customOrigin()) << "the emptied setting brings the default back";
    EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x(), 960);
    ASSERT_EQ(analytics.size(), 2u);
    EXPECT_EQ(analytics[1].second.value(QStringLiteral("source")), QStringLiteral("pill_menu"));
}

TEST_F(PillServiceTest, aCorruptStoredOriginMeansTheDefaultPlace)
{
    setMode(DictationPillMode::showAlways);
    for (const auto& corrupt : std::vector<std::vector<double>>{{1.0},
                                                                {1.0, 2.0, 3.0},
                                                                {std::numeric_limits<double>::quiet_NaN(), 5.0},
                                                                {1.0, std::numeric_limits<double>::infinity()}}) {
        fdn::testing::runTask(settings->pillOrigin->set(corrupt), clock);
        start();
        EXPECT_FALSE(service->customOrigin());
        EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x(), 960);
        service->stopObserving();
        run();
    }
}

TEST_F(PillServiceTest, anOriginOnAnUnpluggedDisplayIsDiscardedASecondAfterTheScreensChange)
{
    desktop->setScreens({mainScreen, sideScreen});
    setMode(DictationPillMode::showAlways);
    start();
    panel().onDragFinished({2200, 500});
    advance(200ms);
    EXPECT_EQ(service->storedOriginScreenId(), 22u);

    desktop->setScreens({mainScreen});
    desktop->notify(0);
    advance(500ms);
    EXPECT_TRUE(service->customOrigin());
    EXPECT_LE(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x()
                  + DictationFlow::PillPositionBounds::contentBandWidth / 2,
              1920)
        << "the pill is clamped onto the screen left";
    advance(600ms);
    EXPECT_TRUE(logged("Pill origin discarded: display 22 is no longer attached"));
    EXPECT_TRUE(settings->pillOrigin->value().empty());
    EXPECT_FALSE(service->customOrigin());
}

TEST_F(PillServiceTest, anOffScreenOriginStaysWhileItsDisplayIsAttached)
{
    desktop->setScreens({mainScreen, sideScreen});
    setMode(DictationPillMode::showAlways);
    start();
    panel().onDragFinished({2200, 500});
    advance(200ms);
    desktop->setScreens({mainScreen, PillScreen{nullptr, {{1920, 600, 1280, 1024}, {1920, 600, 1280, 1024}}, 22}});
    desktop->notify(0);
    advance(1100ms);
    EXPECT_TRUE(logged("Pill origin off-bounds but display 22 is still attached; leaving it to the clamp"));
    EXPECT_TRUE(service->customOrigin());
}

TEST_F(PillServiceTest, noScreenAtAllKeepsThePillWhereItIsAndReportsAnUnknownScreen)
{
    desktop->setScreens({});
    setMode(DictationPillMode::showAlways);
    start();
    EXPECT_TRUE(pillUp());
    panel().onDragFinished({100.5, -0.5});
    advance(200ms);
    ASSERT_EQ(analytics.size(), 1u);
    EXPECT_EQ(analytics[0].second.value(QStringLiteral("screen_id")), QStringLiteral("unknown"));
    EXPECT_FALSE(service->storedOriginScreenId());
    EXPECT_FALSE(service->currentPlacement()) << "no screen, no placement";
}

TEST_F(PillServiceTest, thePillFollowsThePointerToAnotherScreenAtTheNextTick)
{
    desktop->setScreens({mainScreen, sideScreen});
    setMode(DictationPillMode::showAlways);
    start();
    desktop->pointer = {2500, 500};
    advance(100ms);
    EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x(), 1920 + 640);
}

TEST_F(PillServiceTest, aNewTargetOnTheSameScreenIsFollowedAfterTwoTicksAlike)
{
    setMode(DictationPillMode::showAlways);
    start();
    const QPointF before = panel().frameOrigin();
    // The dock comes up at the bottom: the allowed frame shrinks.
    desktop->dock = QRectF(0, 980, 1920, 60);
    advance(100ms);
    EXPECT_EQ(panel().frameOrigin(), before) << "one tick only notes the target";
    advance(100ms);
    advance(DictationPillService::moveDuration);
    EXPECT_LT(panel().frameOrigin().y(), before.y());
}

TEST_F(PillServiceTest, aMoveOnTheSameScreenGlidesThereWhileTicksWaitAndAMoveAcrossScreensJumps)
{
    desktop->setScreens({mainScreen, sideScreen});
    setMode(DictationPillMode::showAlways);
    start();
    const QPointF before = panel().frameOrigin();
    desktop->dock = QRectF(0, 940, 1920, 100);
    // Two ticks alike, then the glide begins.
    advance(100ms);
    advance(100ms);
    const qreal target = 940 - DictationPillService::defaultBottomGap - panel().height();
    ASSERT_TRUE(service->isRepositioning());
    std::vector<qreal> path;
    while (service->isRepositioning()) {
        clock.advance(DictationPillService::fadeFrame);
        run();
        path.push_back(panel().frameOrigin().y());
        ASSERT_LT(path.size(), 40u) << "the glide never ends";
    }
    ASSERT_GE(path.size(), 5u) << "a jump, not a glide";
    EXPECT_EQ(panel().frameOrigin().x(), before.x());
    EXPECT_DOUBLE_EQ(path.back(), target);
    // Every frame between the start and the target, each one further on.
    EXPECT_LT(path.front(), before.y());
    EXPECT_GT(path.front(), target);
    EXPECT_TRUE(std::is_sorted(path.rbegin(), path.rend()));

    // The pointer on the other screen: the next tick puts the pill there at once.
    desktop->pointer = {2500, 500};
    advance(100ms);
    EXPECT_FALSE(service->isRepositioning());
    EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x(), 1920 + 640);
}

TEST_F(PillServiceTest, aDragTakesThePillFromAGlide)
{
    setMode(DictationPillMode::showAlways);
    start();
    desktop->dock = QRectF(0, 940, 1920, 100);
    advance(100ms);
    advance(100ms);
    ASSERT_TRUE(service->isRepositioning());
    panel().viewModel().dragChanged(QSizeF(0, 0));
    ASSERT_TRUE(panel().isDragging());
    clock.advance(DictationPillService::fadeFrame);
    run();
    EXPECT_FALSE(service->isRepositioning());
    const QPointF held = panel().frameOrigin();
    advance(DictationPillService::moveDuration);
    EXPECT_EQ(panel().frameOrigin(), held) << "nothing moves the pill under the user's hand";
    panel().viewModel().endDrag();
    run();
}

TEST_F(PillServiceTest, aFullScreenWindowLetsThePillDownToTheScreensEdgeAndPollsFast)
{
    desktop->autohides = false;
    setMode(DictationPillMode::showAlways);
    desktop->fullScreen = true;
    start();
    EXPECT_TRUE(service->isInFullScreenSpace());
    EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).bottom(),
                     1080 - DictationPillService::defaultBottomGap);
    EXPECT_GE(desktop->acquired, 1) << "full screen: the dock watch runs";
}

TEST_F(PillServiceTest, anIdlePillOnOneScreenWaitsForTheDesktopsNoticesWithNoTimer)
{
    desktop->autohides = false;
    setMode(DictationPillMode::showAlways);
    start();
    advance(1s);
    EXPECT_TRUE(service->isPositionMonitorRunning());
    EXPECT_FALSE(clock.nextDeadline()) << "idle: nothing wakes";

    // A panel took the bottom of the work area: its notice moves the pill, then all is quiet again.
    const QPointF before = panel().frameOrigin();
    PillScreen smaller = mainScreen;
    smaller.frames.availableGeometry = QRectF(0, 0, 1920, 940);
    desktop->setScreens({smaller});
    desktop->notify(1);
    advance(DictationPillService::dockPreferencesDelay);
    advance(DictationPillService::moveDuration);
    advance(DictationPillService::moveDuration);
    EXPECT_DOUBLE_EQ(panel().frameOrigin().y(), 940 - DictationPillService::defaultBottomGap - panel().height());
    EXPECT_LT(panel().frameOrigin().y(), before.y());
    advance(1s);
    EXPECT_FALSE(clock.nextDeadline()) << "quiet again once the pill is in its place";

    // Another window raised: the check runs (and raises the pill) with no timer left behind.
    desktop->notify(3);
    run();
    EXPECT_FALSE(clock.nextDeadline());
    EXPECT_EQ(desktop->acquired, 0) << "no dock watch without a hiding dock";
}

TEST_F(PillServiceTest, withTwoScreensTheIdlePillWaitsForThePointerToReachTheOtherScreen)
{
    desktop->autohides = false;
    desktop->setScreens({mainScreen, sideScreen});
    setMode(DictationPillMode::showAlways);
    start();
    advance(1s);
    EXPECT_FALSE(clock.nextDeadline()) << "idle: nothing wakes";

    // Moves within the screen change nothing; the first move onto the other one takes the pill.
    const QPointF before = panel().frameOrigin();
    desktop->pointer = {400, 300};
    desktop->notify(4);
    run();
    EXPECT_EQ(panel().frameOrigin(), before);
    EXPECT_FALSE(clock.nextDeadline());
    desktop->pointer = {2500, 500};
    desktop->notify(4);
    advance(DictationPillService::moveDuration);
    advance(DictationPillService::moveDuration);
    EXPECT_DOUBLE_EQ(QRectF(panel().frameOrigin(), QSizeF(panel().size())).center().x(), 1920 + 640);
    advance(1s);
    EXPECT_FALSE(clock.nextDeadline()) << "quiet again once the pill is in its place";
}

TEST_F(PillServiceTest, aShowDuringTheFadeOutKeepsThePillUp)
{
    start();
    publish(DictationState::recording());
    dictation->publish(idle());
    run();
    advance(48ms);
    EXPECT_TRUE(service->isPanelFadeOutInFlight());
    dictation->publish(DictationState::recording());
    advance(300ms);
    EXPECT_TRUE(pillUp());
    EXPECT_EQ(service->sessionPillShowCount(), 1) << "a new recording start";
}

TEST_F(PillServiceTest, placementSubscribersGetTheCurrentPlacementThenEveryChangeOnce)
{
    start();
    const fdn::testing::Collection<std::optional<PillPlacement>> seen = fdn::testing::collect(
        service->placementUpdates());
    run();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]) << "hidden: none first";
    publish(DictationState::recording());
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(seen[1]->screen.displayId, 11u);
    service->repositionPanel();
    service->repositionPanel();
    run();
    EXPECT_EQ(seen.size(), 2u) << "the same frame again sends nothing";
}

TEST_F(PillServiceTest, stoppingEndsEveryObservationAndResetsTheSession)
{
    setMode(DictationPillMode::showAlways);
    start();
    service->startObserving();
    EXPECT_TRUE(logged("startObserving: already observing - ignored"));
    EXPECT_EQ(desktop->observerCount(), 5u) << "screens, work area, active space, stacking, pointer";
    publish(DictationState::recording());
    service->stopObserving();
    run();
    EXPECT_FALSE(service->isPanelVisible());
    EXPECT_EQ(service->currentDictationState(), idle());
    EXPECT_FALSE(service->lastHandledActivationMode());
    EXPECT_EQ(desktop->observerCount(), 0u);
    EXPECT_EQ(liveEscapeMonitors, 0);
    EXPECT_FALSE(service->isPositionMonitorRunning());
    EXPECT_FALSE(DictationFlow::PillPositionBounds::isInFullScreenSpace());
    service->stopObserving();
    EXPECT_TRUE(logged("stopObserving: not observing - ignored"));

    dictation->publish(DictationState::recording());
    advance(200ms);
    EXPECT_FALSE(service->isPanelVisible()) << "no state is followed after the stop";
}

TEST_F(PillServiceTest, aFloodOfStatesEndsInTheLastOnesDecision)
{
    start();
    for (int i = 0; i < 500; ++i) {
        dictation->publish(DictationState::recording());
        dictation->publish(idleError(DictationError::networkUnavailable));
        dictation->publish(idle());
    }
    advance(7s);
    EXPECT_FALSE(service->isPanelVisible());
    EXPECT_EQ(service->currentDictationState(), idle());
}

TEST_F(PillServiceTest, theInstructionShowsTheHoldShortcutsKeysOrTheUnsetText)
{
    start();
    const auto& combo = settings->holdToDictateShortcut->value().keyCombo;
    if (combo && (combo->keyCode() || combo->modifiers() || combo->isModifierOnly() || combo->doubledModifiers())) {
        EXPECT_EQ(panel().viewModel().instructionShortcutKeys(), combo->displayComponents(*keyLabels));
    }
    fdn::testing::runTask(settings->holdToDictateShortcut->set(ShortcutSetting{}), clock);
    advance(200ms);
    EXPECT_EQ(panel().viewModel().instructionPrefix(), DictationFlow::DictationPillPanel::instructionUnset());
    EXPECT_TRUE(panel().viewModel().instructionShortcutKeys().isEmpty());
}

TEST_F(PillServiceTest, theInstructionNamesTheKeysThatWorkInThisSessionOrTheCommandToBindThere)
{
    namespace session = Platform::Keyboard::testing;
    // The command to bind takes the place of the instruction's words and keys.
    const session::ShownInSession cases[] = {
        {session::x11Session, {"Ctrl", "Alt", "Space"}, {}},
        {session::kdeReboundSession, {"Shift", "Super", "A"}, {}},
        {session::swaySession,
         {},
         QStringLiteral(
             "To dictate, bind \u201cvorela --action dictate-toggle\u201d to a key in sway's configuration")},
    };
    start();
    const ShortcutSetting ctrlAltSpace{
        ShortcutsKit::ShortcutActivationType::hold, ShortcutsKit::KeyCombo::make(49, 0x1800), false, {}};
    for (const auto& c : cases) {
        // The fixture's layer stands for every session's: on X11 it answers the own keys.
        const session::PlayedSession played(c.session, {});
        keyboard->setSessionTrigger({49, 0x1800}, c.session.trigger);
        fdn::testing::runTask(settings->holdToDictateShortcut->set(ShortcutSetting{}), clock);
        advance(200ms);
        fdn::testing::runTask(settings->holdToDictateShortcut->set(ctrlAltSpace), clock);
        advance(200ms);
        EXPECT_EQ(panel().viewModel().instructionPrefix(),
                  c.bind.isEmpty() ? DictationFlow::DictationPillPanel::instructionPrefix() : c.bind)
            << c.session.name;
        EXPECT_EQ(panel().viewModel().instructionShortcutKeys(), c.keys) << c.session.name;
    }
}

// Where a shown pill would take the keyboard none shows: what it would say at a dictation's end
// comes as a desktop notice, and a dictation that was not copied says where its words are.
class PillServiceWithoutAPillTest : public PillServiceTest
{
protected:
    void adjust(DictationPillServices& services) override
    {
        services.takesTheKeyboard = true;
        services.notices = notices;
    }
    std::shared_ptr<Platform::FakeDesktopNotifications> notices =
        std::make_shared<Platform::FakeDesktopNotifications>();
};

TEST_F(PillServiceWithoutAPillTest, eachEndThePillWouldTellComesAsADesktopNotice)
{
    struct Case
    {
        const char* name;
        DictationIdleContext context;
        std::optional<QString> summary;
        QString body;
    };
    const DictationFlow::DictationNotKept diskFull{DictationFlow::DictationNotKept::What::history, true, false};
    const QString inHome = QStringLiteral("It was not copied: your words are in Home.");
    const Case cases[] = {
        {"copied", DictationIdleContext::clipboardFallback(), QStringLiteral("Copied: paste it with Ctrl+V"), {}},
        {"not copied", DictationIdleContext::copyOffer(), QStringLiteral("Dictation finished"), inHome},
        {"not kept for a full disk",
         DictationIdleContext::notKept(diskFull),
         QStringLiteral("Typed. The disk is full, so this dictation was not saved in your history."),
         {}},
        {"typed and kept", DictationIdleContext::clean(), std::nullopt, {}},
    };
    setMode(DictationPillMode::showAlways);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices->shown.clear();
        publish(DictationState::recording());
        publish(DictationState::transcribing());
        publish(idle(c.context));
        advance(10s);
        EXPECT_FALSE(service->isPanelVisible());
        if (!c.summary) {
            EXPECT_TRUE(notices->shown.isEmpty());
            continue;
        }
        ASSERT_EQ(notices->shown.size(), 1);
        EXPECT_EQ(notices->shown.front().summary, *c.summary);
        EXPECT_EQ(notices->shown.front().body, c.body);
    }
}

// Each button the pill shows as a dictation ends comes on its notice, and a click on it there
// does what a click on the pill's does.
TEST_F(PillServiceWithoutAPillTest, theNoticeCarriesThePillsButtonAndItsClickDoesWhatThePillsDoes)
{
    const QString words = QStringLiteral("the words said");
    struct Case
    {
        const char* name;
        DictationIdleContext context;
        QString button;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"copied: the user's clipboard back", DictationIdleContext::clipboardFallback(),
         QStringLiteral("Restore clipboard"), [&] { return actions->restores == 1; }},
        {"not copied: the words copied", DictationIdleContext::copyOffer(), QStringLiteral("Copy text"),
         [&] { return actions->copied == QStringList{words}; }},
        {"no speech: a new dictation", DictationIdleContext::noSpeech(), QStringLiteral("Try again"),
         [&] { return dictation->starts.size() == 1; }},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices->shown.clear();
        actions->restores = 0;
        actions->copied.clear();
        dictation->starts.clear();
        publish(DictationState::recording());
        publish(DictationState::transcribing());
        publish(idle(c.context), QUuid::createUuid(), words);
        ASSERT_EQ(notices->shown.size(), 1);
        ASSERT_EQ(notices->shown.front().actions.size(), 1u);
        EXPECT_EQ(notices->shown.front().actions.front().label, c.button);
        EXPECT_FALSE(c.done());
        // Clicked long after the pill would have let its tooltip go.
        advance(30s);
        const std::function<void()> click = notices->shown.front().actions.front().run;
        click();
        advance(200ms);
        EXPECT_TRUE(c.done());
        EXPECT_FALSE(service->isPanelVisible());
    }
}

TEST_F(PillServiceWithoutAPillTest, aRestoredClipboardOffersTheWordsToCopyInANoticeOfItsOwn)
{
    const QString words = QStringLiteral("the words said");
    start();
    publish(DictationState::recording());
    publish(idle(DictationIdleContext::clipboardFallback()), QUuid::createUuid(), words);
    ASSERT_EQ(notices->shown.size(), 1);
    ASSERT_EQ(notices->shown.front().actions.size(), 1u);
    notices->shown.front().actions.front().run();
    advance(200ms);
    ASSERT_EQ(actions->restores, 1);
    ASSERT_EQ(notices->shown.size(), 2);
    const Platform::DesktopNotification offer = notices->shown.back();
    EXPECT_EQ(offer.summary, QStringLiteral("Dictation finished"));
    ASSERT_EQ(offer.actions.size(), 1u);
    EXPECT_EQ(offer.actions.front().label, QStringLiteral("Copy text"));
    offer.actions.front().run();
    advance(200ms);
    EXPECT_EQ(actions->copied, QStringList{words});
}

// The notice's Restore clipboard refused by the desktop: a notice says so and offers it again,
// and a later click that takes gives the words to copy as before.
TEST_F(PillServiceWithoutAPillTest, aRefusedRestoreIsToldInANoticeThatOffersItAgain)
{
    const QString words = QStringLiteral("the words said");
    start();
    publish(DictationState::recording());
    publish(idle(DictationIdleContext::clipboardFallback()), QUuid::createUuid(), words);
    ASSERT_EQ(notices->shown.size(), 1);
    actions->restoreAnswer = PillClipboardRestore::refused;
    notices->shown.front().actions.front().run();
    advance(200ms);
    ASSERT_EQ(notices->shown.size(), 2);
    const Platform::DesktopNotification refused = notices->shown.back();
    EXPECT_EQ(refused.summary,
              QStringLiteral("Your clipboard could not be given back: it still holds the "
                             "dictation's words, which are also in Home."));
    ASSERT_EQ(refused.actions.size(), 1u);
    EXPECT_EQ(refused.actions.front().label, QStringLiteral("Restore clipboard"));
    EXPECT_FALSE(service->isPanelVisible());

    actions->restoreAnswer = PillClipboardRestore::givenBack;
    refused.actions.front().run();
    advance(200ms);
    EXPECT_EQ(actions->restores, 2);
    ASSERT_EQ(notices->shown.size(), 3);
    EXPECT_EQ(notices->shown.back().summary, QStringLiteral("Dictation finished"));
}

} // namespace
} // namespace vorela
