// The pill panel against a fake pointer and screens of the test's own: click-through and hover as
// the pointer moves, the menu on a secondary click, a drag and its drop, the re-clamp after a
// change of look, and the clamp as screens come and go.

#include "DictationFlow/dictation_pill_panel.h"
#include "DictationFlow/dictation_pill_view_state.h"

#include "AppUI/panel_form.h"
#include "AppUI/testing/panel_forms.h"
#include "Foundation/fake_clock.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace DictationFlow {
namespace {

using Platform::Pointer::FakePointerMonitor;
using Platform::Pointer::PointerButton;
using DockHandling = PillPositionBounds::DockHandling;

const AppUI::ScreenFrames wide{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
const AppUI::ScreenFrames right{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};

// The panel's point `local` (y down from its top-left) on the desktop.
QPoint at(const DictationPillPanel& panel, QPointF local)
{
    return (panel.frameOrigin() + local).toPoint();
}

// The inactive body's centre and the band above it, in the panel.
constexpr QPointF bodyCentre{200, 89};
constexpr QPointF band{20, 40};

// Whether the panel logged exactly this message.
bool logged(const QString& message)
{
    const QStringList lines = fdn::testing::processLogLines()->lines();
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString& line) { return line.endsWith(QLatin1Char(' ') + message); });
}

Qt::CursorShape cursorShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BlankCursor;
}

struct MenuCall
{
    QString title;
    bool enabled = false;
    std::function<void(bool)> closed;
};

struct PanelFixture : ::testing::Test
{
    fdn::FakeClock clock;
    FakePointerMonitor pointer;
    PillScreens screens{{wide}, wide};
    // On the heap, so that work left behind by a released panel shows as a use after free.
    std::unique_ptr<DictationPillPanel> panel;
    std::vector<QPointF> moves;
    std::vector<QPointF> drops;
    std::vector<MenuCall> menus;
    int resets = 0;

    void SetUp() override
    {
        fdn::testing::processLogLines();
        panel = std::make_unique<DictationPillPanel>(pointer, AppUI::testing::x11PanelForms(), clock);
        panel->setScreenSource([this] { return screens; });
        panel->setMenuPresenter([this](QPoint, const QString& title, bool enabled, std::function<void(bool)> closed) {
            menus.push_back({title, enabled, std::move(closed)});
        });
        panel->onFrameMoved = [this](QPointF o) { moves.push_back(o); };
        panel->onDragFinished = [this](QPointF o) { drops.push_back(o); };
        panel->onResetPositionRequested = [this] { ++resets; };
        panel->setFrameOrigin({400, 600});
        panel->show();
        moves.clear();
    }

    void TearDown() override
    {
        panel.reset();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a cursor outlived the panel";
    }

    // The pill view's drag gesture, as the view reports it.
    void beginViewDrag(QSizeF translation) { panel->viewModel().dragChanged(translation); }

    bool sendToPanel(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held,
                     Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, QPointF(global) - panel->frameOrigin(), QPointF(global), button, held, modifiers);
        return QCoreApplication::sendEvent(&*panel, &event) && event.isAccepted();
    }
};

// A shown panel at (400, 600) while no compositing manager runs: cut to its form.
struct PillPanelFormTest : ::testing::Test
{
    Platform::FakeCompositorWatch watch{false};
    Platform::FakeWindowShaper shaper;
    fdn::FakeClock clock;
    FakePointerMonitor pointer;
    DictationPillPanel panel{pointer, {&watch, &shaper, nullptr, AppUI::testing::panelEngine()}, clock};
    std::vector<QPointF> moves;

    void SetUp() override
    {
        panel.onFrameMoved = [this](QPointF o) { moves.push_back(o); };
        panel.setFrameOrigin({400, 600});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        moves.clear();
    }
};

TEST_F(PillPanelFormTest, withoutACompositingManagerThePanelIsThePillAndItsTooltip)
{
    EXPECT_FALSE(panel.rootObject()->property("composited").toBool());
    ASSERT_TRUE(shaper.form(panel));
    EXPECT_EQ(shaper.form(panel)->boundingRect(), QRect(174, 84, 52, 10)) << "the idle pill, bottom centre";
    EXPECT_FALSE(shaper.form(panel)->contains(QPoint(174, 84))) << "its corners are round";

    // The tooltip sits 6 above the body's 28-high box.
    panel.setCurrentTooltip(DictationTooltip::error(DictationError::startFailed));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const QRect bounds = shaper.form(panel).value_or(QRegion()).boundingRect();
        return bounds.top() < 60 && bounds.bottom() == 93;
        },
        std::chrono::seconds(5)))
        << "the form takes the tooltip in";

    watch.setCompositing(true);
    EXPECT_EQ(shaper.form(panel), std::nullopt);
    EXPECT_TRUE(panel.rootObject()->property("composited").toBool());
}

// The product's network error beside its report link needs more than the 60 points above the
// body: the window grows upwards by what it needs, the body keeps its place on the desktop, the
// form and the pointer's band take the whole notice in, and the window is the box again once
// the notice is gone.
TEST_F(PillPanelFormTest, aNoticeTallerThanItsRoomGrowsTheWindowAboveThePill)
{
    panel.setCanReportProblem(true);
    panel.setCurrentTooltip(DictationTooltip::error(DictationError::networkUnavailable));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return panel.height() > 94; }, std::chrono::seconds(5)))
        << "the window kept its 94 points";
    const int growth = panel.height() - 94;
    auto* notice = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.tooltip.error"));
    ASSERT_TRUE(notice);
    // Once it has entered (it grows from 0.9 of its size); the window grows by whole points.
    const auto shown = [&] { return notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height())); };
    EXPECT_TRUE(
        fdn::testing::waitUntil([&] { return shown().top() >= 0 && shown().top() < 1; }, std::chrono::seconds(5)))
        << "the window does not grow by what the notice needs: its top is at " << shown().top();
    const QRectF capsule = shown();
    EXPECT_NEAR(capsule.bottom(), panel.height() - 34, 0.01);
    EXPECT_EQ(panel.position(), QPoint(400, 600 - growth));
    EXPECT_EQ(panel.geometry(), QRect(400, 600 - growth, 400, 94 + growth));
    // The pill's place is the box's: nothing moved, and the body is where it was.
    EXPECT_EQ(panel.frameOrigin(), QPointF(400, 600));
    EXPECT_TRUE(moves.empty());
    const QQuickItem* body = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("capsule"));
    ASSERT_TRUE(body);
    EXPECT_EQ(QPointF(panel.position()) + body->mapToScene(QPointF(0, body->height())), QPointF(574, 694));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return shaper.form(panel).value_or(QRegion()).boundingRect().top() <= capsule.top() + 1; },
        std::chrono::seconds(5)))
        << "the form leaves the top of the notice out";

    // The report link takes the pointer where the user sees it.
    auto* link = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.btn.reportProblem"));
    ASSERT_TRUE(link);
    const QPointF linkCentre = QPointF(panel.position())
        + link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    EXPECT_TRUE(panel.containsScreenPoint(linkCentre));
    pointer.moveTo(linkCentre.toPoint());
    EXPECT_FALSE(panel.ignoresPointer());

    panel.setCurrentTooltip(std::nullopt);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return panel.height() == 94; }, std::chrono::seconds(5)));
    EXPECT_EQ(panel.position(), QPoint(400, 600));
    EXPECT_TRUE(moves.empty());
}

// A pill at the top of a screen whose top 30 points a bar takes: a notice with no room above goes
// below the body, whole on the screen; the body keeps its place, and so does the stored origin.
struct TopEdgeCase
{
    const char* name;
    qreal originY;
    DictationTooltip tooltip;
    // Shown with the pill in mid-screen, then dragged up.
    bool draggedUp;
};

struct PillAtTheTopTest : PillPanelFormTest, ::testing::WithParamInterface<TopEdgeCase>
{
    static constexpr qreal screenTop = 30;
};

TEST_P(PillAtTheTopTest, keepsTheWholeNoticeOnTheScreen)
{
    const TopEdgeCase& c = GetParam();
    const AppUI::ScreenFrames barAtTop{{0, 0, 1920, 1080}, {0, screenTop, 1920, 1050}};
    panel.setScreenSource([&] { return PillScreens{{barAtTop}, barAtTop}; });
    panel.setCanReportProblem(true);
    const QPointF origin(400, c.originY);
    if (!c.draggedUp)
        panel.setFrameOrigin(origin);
    panel.setCurrentTooltip(c.tooltip);
    if (c.draggedUp)
        panel.setFrameOrigin(origin);
    auto* notice = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.tooltip.error"));
    ASSERT_TRUE(notice);
    // On the desktop, once it has entered (it grows from 0.9 of its size).
    const auto shown = [&] {
        return notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()))
            .translated(QPointF(panel.position()));
    };
    // Whole on the screen and in the window, which follows the view's height a turn later.
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        return notice->opacity() == 1 && shown().top() >= screenTop && shown().bottom() <= 1080
            && QRectF(panel.geometry()).contains(shown());
        },
        std::chrono::seconds(5)))
        << "the notice leaves the screen or its window: it is at " << qPrintable(QDebug::toString(shown()))
        << ", the window at " << qPrintable(QDebug::toString(panel.geometry()));

    const QQuickItem* body = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("capsule"));
    ASSERT_TRUE(body);
    EXPECT_EQ(QPointF(panel.position()) + body->mapToScene(QPointF(0, body->height())), QPointF(574, c.originY + 94))
        << "the body moved";
    EXPECT_EQ(panel.frameOrigin(), origin);
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const QRect form = shaper.form(panel).value_or(QRegion()).boundingRect().translated(panel.position());
        return QRectF(form).adjusted(-1, -1, 1, 1).contains(shown());
        },
        std::chrono::seconds(5)))
        << "the form leaves part of the notice out";

    // The report link takes the pointer where the user sees it.
    if (auto* link = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.btn.reportProblem"))) {
        const QPointF linkCentre = QPointF(panel.position())
            + link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
        EXPECT_TRUE(panel.containsScreenPoint(linkCentre));
        pointer.moveTo(linkCentre.toPoint());
        EXPECT_FALSE(panel.ignoresPointer());
    }
    EXPECT_TRUE(panel.containsScreenPoint(QPointF(600, c.originY + 89))) << "the body no longer takes the pointer";

    panel.setCurrentTooltip(std::nullopt);
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return panel.geometry() == QRect(panel.frameOrigin().toPoint(), QSize(400, 94)); },
        std::chrono::seconds(5)))
        << "the window is not the box again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PillAtTheTopTest,
    ::testing::Values(
        // The network error beside its report link needs more than the 60 points above the body.
        TopEdgeCase{"tallNoticeBoxAtTheTop", 30, DictationTooltip::error(DictationError::networkUnavailable), false},
        TopEdgeCase{"tallNoticeDraggedUp", 30, DictationTooltip::error(DictationError::networkUnavailable), true},
        // As high as the pill goes: even a line's notice has no room above.
        TopEdgeCase{"oneLineAtTheHighestPlace", 30 + 46 + 10 - 94, DictationTooltip::error(DictationError::startFailed),
                    false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PanelFixture, floatsPastTheWindowManagerWithoutFocusAndLetsThePointerThrough)
{
    const DictationPillPanel fresh(pointer, AppUI::testing::x11PanelForms(), clock);
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
          Qt::X11BypassWindowManagerHint, Qt::WindowTransparentForInput})
        EXPECT_TRUE(fresh.flags().testFlag(flag)) << flag;
    EXPECT_TRUE(fresh.property("_q_showWithoutActivating").toBool());
}

TEST_F(PanelFixture, hoverOnAnIdlePillCapturesThePointerAndShowsTheHand)
{
    EXPECT_TRUE(panel->ignoresPointer());
    pointer.moveTo(at(*panel, bodyCentre));
    EXPECT_FALSE(panel->ignoresPointer());
    EXPECT_TRUE(panel->viewModel().isHovering());
    EXPECT_EQ(cursorShape(), Qt::PointingHandCursor);

    // Resting there: the instruction follows after half a second.
    fdn::testing::runUntilIdle();
    clock.advance(DictationPillViewModel::instructionDelay);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(panel->viewModel().currentTooltip(), DictationTooltip::instruction());

    pointer.moveTo(at(*panel, {20, 5}));
    EXPECT_TRUE(panel->ignoresPointer());
    EXPECT_FALSE(panel->viewModel().isHovering());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel->viewModel().currentTooltip(), std::nullopt);
}

TEST_F(PanelFixture, duringADictationThePillIsClickableWithoutHover)
{
    panel->setDictationState(DictationState::recording());
    pointer.moveTo(at(*panel, {200, 80}));
    EXPECT_FALSE(panel->ignoresPointer());
    EXPECT_FALSE(panel->viewModel().isHovering());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PanelFixture, theBandKeepsThePointerOnlyUnderAnInteractiveTooltip)
{
    panel->setCurrentTooltip(DictationTooltip::noSpeech());
    pointer.moveTo(at(*panel, bodyCentre));
    pointer.moveTo(at(*panel, band));
    EXPECT_FALSE(panel->ignoresPointer());
    EXPECT_TRUE(panel->viewModel().isHovering());

    panel->setCurrentTooltip(DictationTooltip::silence());
    pointer.moveTo(at(*panel, band + QPointF(1, 0)));
    EXPECT_TRUE(panel->ignoresPointer());
    EXPECT_FALSE(panel->viewModel().isHovering());
    // Only the instruction goes with the hover.
    EXPECT_EQ(panel->viewModel().currentTooltip(), DictationTooltip::silence());
}

TEST_F(PanelFixture, aDictationStartingUnderThePointerEndsTheHoverFirst)
{
    pointer.moveTo(at(*panel, bodyCentre));
    ASSERT_TRUE(panel->viewModel().isHovering());
    QSignalSpy stateChanges(&panel->viewModel(), &DictationPillViewModel::dictationStateChanged);
    bool hoveringWhenStateChanged = true;
    QObject::connect(&panel->viewModel(), &DictationPillViewModel::dictationStateChanged,
                     [&] { hoveringWhenStateChanged = panel->viewModel().isHovering(); });

    panel->setDictationState(DictationState::idle());
    EXPECT_EQ(stateChanges.count(), 0);
    EXPECT_EQ(cursorShape(), Qt::PointingHandCursor);

    panel->setDictationState(DictationState::recording());
    EXPECT_EQ(stateChanges.count(), 1);
    EXPECT_FALSE(hoveringWhenStateChanged);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PanelFixture, hiddenPanelNeverTakesThePointer)
{
    panel->hide();
    pointer.moveTo(at(*panel, bodyCentre));
    EXPECT_FALSE(panel->containsScreenPoint(at(*panel, bodyCentre)));
    EXPECT_TRUE(panel->ignoresPointer());
}

TEST_F(PanelFixture, movesAreReportedOnlyWhenTheOriginChanges)
{
    panel->setFrameOrigin({400, 600});
    EXPECT_TRUE(moves.empty());
    // Never clamped, even off every screen.
    panel->setFrameOrigin({-50, -30});
    EXPECT_EQ(moves, std::vector<QPointF>{QPointF(-50, -30)});
}

TEST_F(PanelFixture, dragFollowsThePointerAndReportsTheDropOnce)
{
    panel->setFrameOrigin({100, 200});
    moves.clear();
    pointer.moveTo({500, 300});
    pointer.press(PointerButton::primary);
    beginViewDrag({10, 0});
    ASSERT_TRUE(panel->dragTracker());
    EXPECT_EQ(panel->dragTracker()->pressPoint, QPointF(490, 300));
    EXPECT_EQ(panel->dragTracker()->lastCandidate, QPointF(110, 200));
    EXPECT_EQ(cursorShape(), Qt::ClosedHandCursor);
    EXPECT_EQ(moves, std::vector<QPointF>{QPointF(110, 200)});

    sendToPanel(QEvent::MouseMove, {540, 280}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel->dragTracker()->lastCandidate, QPointF(150, 180));
    EXPECT_EQ(panel->frameOrigin(), QPointF(150, 180));

    // The mouse-up reaches both the panel and the desktop monitor: one drop.
    sendToPanel(QEvent::MouseButtonRelease, {540, 280}, Qt::LeftButton, Qt::NoButton);
    pointer.release(PointerButton::primary);
    EXPECT_EQ(drops, std::vector<QPointF>{QPointF(150, 180)});
    EXPECT_FALSE(panel->isDragging());
    EXPECT_FALSE(panel->dragTracker());
    EXPECT_NE(cursorShape(), Qt::ClosedHandCursor);
}

TEST_F(PanelFixture, aMouseUpLostToAnotherClientEndsTheDragAtTheNextMove)
{
    pointer.moveTo(at(*panel, bodyCentre));
    pointer.press(PointerButton::primary);
    beginViewDrag({12, 0});
    // Released under another client's grab: no event reaches us.
    pointer.setPressedButtonsMask(0);
    pointer.moveTo(at(*panel, bodyCentre) + QPoint(3, 0));
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_FALSE(panel->isDragging());
    pointer.moveTo(at(*panel, bodyCentre) + QPoint(4, 0));
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_TRUE(logged("DictationPillPanel.drag: ended by passthrough tick (mouse-up was never delivered)"));
}

TEST_F(PanelFixture, aDropIsClampedWithoutTheDockWhileTheDragKeepsOffIt)
{
    const QRectF dock(0, 1000, 1920, 80);
    panel->setDockRectLookup([dock](const QRectF&) { return std::optional<QRectF>(dock); });
    pointer.moveTo({600, 650});
    pointer.press(PointerButton::primary);
    beginViewDrag({0, 10});
    sendToPanel(QEvent::MouseMove, {600, 1100}, Qt::NoButton, Qt::LeftButton);
    // Dragging keeps the panel's bottom above the dock; the drop may go down to the screen's bottom.
    EXPECT_EQ(panel->frameOrigin().y(), 1000 - 94);
    pointer.release(PointerButton::primary);
    EXPECT_EQ(drops, std::vector<QPointF>{QPointF(400, 1080 - 94)});
    // The panel stays where the drag left it; the owner places it.
    EXPECT_EQ(panel->frameOrigin().y(), 1000 - 94);
}

TEST_F(PanelFixture, aDragTheViewReportsWithoutABeginningIsDiscarded)
{
    panel->viewModel().setOnDragBegan({});
    beginViewDrag({10, 0});
    ASSERT_TRUE(panel->isDragging());
    panel->finishDragSession();
    EXPECT_FALSE(panel->isDragging());
    EXPECT_TRUE(drops.empty());
    EXPECT_TRUE(logged("DictationPillPanel.drag: finished with no tracker; drop discarded"));
}

TEST_F(PanelFixture, aTallerLookAtTheTopOfTheAllowedAreaMovesThePanelDown)
{
    // Inactive: body 10 high, 46 of headroom.
    const qreal top = 46 + 10 - 94;
    panel->setFrameOrigin({400, top});
    moves.clear();
    panel->setDictationState(DictationState::recording());
    EXPECT_TRUE(moves.empty()) << "re-clamped before the change completed";
    fdn::testing::runUntilIdle();
    EXPECT_EQ(moves, std::vector<QPointF>{QPointF(400, top + 18)});
}

TEST_F(PanelFixture, aLookChangeDuringADragLeavesThePanelWhereItIs)
{
    const qreal top = 46 + 10 - 94;
    panel->setFrameOrigin({400, top});
    pointer.moveTo(at(*panel, bodyCentre));
    pointer.press(PointerButton::primary);
    beginViewDrag({0, 0});
    fdn::testing::runUntilIdle();
    // Dragging is itself a 28-high look; the drag's own clamp made room for it.
    const QPointF during = panel->frameOrigin();
    panel->repositionForCurrentLayout();
    EXPECT_EQ(panel->frameOrigin(), during);
    pointer.release(PointerButton::primary);
}

TEST_F(PanelFixture, clampFollowsTheScreensThatExistNow)
{
    // The body's centre on the second screen: its area.
    screens = {{wide, right}, wide};
    EXPECT_EQ(panel->clampedOrigin({3000, 500}, DockHandling::free), QPointF(1920 + 1280 - 390, 500));
    // That screen gone: the main screen's area.
    screens = {{wide}, wide};
    EXPECT_EQ(panel->clampedOrigin({3000, 500}, DockHandling::free), QPointF(1920 - 390, 500));
    // No screen at all: as proposed.
    screens = {};
    EXPECT_EQ(panel->clampedOrigin({3000, -500}, DockHandling::free), QPointF(3000, -500));
    // An area narrower than the content band: its left edge wins.
    screens = {{{{0, 0, 300, 1080}, {0, 0, 300, 1080}}}, std::nullopt};
    EXPECT_EQ(panel->clampedOrigin({120, 500}, DockHandling::free).x(), -10);
}

TEST_F(PanelFixture, secondaryClickOnAnIdlePillOpensTheMenuAndNeverReachesThePill)
{
    int micTaps = 0;
    panel->onMicTapped = [&] { ++micTaps; };
    pointer.moveTo(at(*panel, bodyCentre));
    EXPECT_TRUE(sendToPanel(QEvent::MouseButtonPress, at(*panel, bodyCentre), Qt::RightButton, Qt::RightButton));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].title, "Reset Position");
    EXPECT_FALSE(menus[0].enabled);
    // Another click while it shows: no second menu.
    QTest::mouseClick(&*panel, Qt::LeftButton, Qt::ControlModifier, bodyCentre.toPoint());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(menus.size(), 1u);
    EXPECT_EQ(micTaps, 0) << "a control-click is the menu's, never the pill's";
    menus[0].closed(false);
    EXPECT_FALSE(panel->isPresentingPositionMenu());

    panel->hasCustomPosition = true;
    sendToPanel(QEvent::MouseButtonPress, at(*panel, bodyCentre), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    fdn::testing::runUntilIdle();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(menus[1].enabled);
    menus[1].closed(true);
    EXPECT_EQ(resets, 1);
}

TEST_F(PanelFixture, noMenuDuringADictationInEducationOrBesideThePill)
{
    struct Case
    {
        const char* name;
        DictationState state;
        bool education;
        QPointF where;
        bool consumed;
    };
    const Case cases[] = {
        {"recording", DictationState::recording(), false, {200, 80}, true},
        {"education", DictationState::idle(), true, bodyCentre, true},
        {"beside the pill", DictationState::idle(), false, {20, 89}, false},
    };
    for (const Case& c : cases) {
        panel->setDictationState(c.state);
        panel->setEducationMode(c.education);
        EXPECT_EQ(sendToPanel(QEvent::MouseButtonPress, at(*panel, c.where), Qt::RightButton, Qt::RightButton),
                  c.consumed)
            << c.name;
        fdn::testing::runUntilIdle();
        EXPECT_TRUE(menus.empty()) << c.name;
    }
}

TEST_F(PanelFixture, everyFiftiethMoveOfEachSourceIsLogged)
{
    const auto sampled = [](const QString& source, int n) {
        return logged(QStringLiteral("DictationPillPanel.mouseMonitor: %1 (mouseMoved sample=%2)").arg(source).arg(n));
    };
    for (int i = 1; i <= 100; ++i)
        pointer.moveTo({10, i});
    for (int i = 1; i <= 51; ++i)
        sendToPanel(QEvent::MouseMove, {10, i}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(sampled("global fired", 50));
    EXPECT_TRUE(sampled("global fired", 100));
    EXPECT_FALSE(sampled("global fired", 49));
    EXPECT_FALSE(sampled("global fired", 51));
    EXPECT_TRUE(sampled("local passthrough", 50));
    EXPECT_FALSE(sampled("local passthrough", 51));
}

TEST_F(PanelFixture, teardownStopsFollowingThePointer)
{
    panel->setCurrentTooltip(DictationTooltip::error(DictationError::startFailed));
    panel->teardown();
    pointer.moveTo(at(*panel, bodyCentre));
    EXPECT_TRUE(panel->ignoresPointer());
    // The error's dismiss timer is gone too.
    clock.advance(DictationPillViewModel::errorDismissDelay);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(panel->viewModel().currentTooltip(), DictationTooltip::error(DictationError::startFailed));
}

TEST_F(PanelFixture, forwardsThePillsActionsToItsOwner)
{
    using Callback = DictationPillViewModel::Callback;
    int stops = 0;
    panel->onStopTapped = [&] { ++stops; };
    panel->viewModel().run(Callback::onStop);
    // Unset: skipped.
    panel->viewModel().run(Callback::onCancel);
    EXPECT_EQ(stops, 1);
    panel->setInstruction(DictationPillPanel::instructionPrefix(), {"Ctrl", "Space"},
                          DictationPillPanel::instructionSuffix());
    EXPECT_EQ(panel->viewModel().instructionPrefix(), "Press");
    EXPECT_EQ(panel->viewModel().instructionShortcutKeys(), QStringList({"Ctrl", "Space"}));
}

TEST_F(PanelFixture, aPanelReleasedMidDragOrWithWorkQueuedLeavesNothingBehind)
{
    int afterRelease = 0;
    const auto count = [&](DictationPillPanel& p) {
        p.onDragFinished = [&](QPointF) { ++afterRelease; };
        p.onFrameMoved = [&](QPointF) { ++afterRelease; };
    };
    // Mid-drag, with the menu queued.
    count(*panel);
    pointer.moveTo(at(*panel, bodyCentre));
    sendToPanel(QEvent::MouseButtonPress, at(*panel, bodyCentre), Qt::RightButton, Qt::RightButton);
    pointer.press(PointerButton::primary);
    beginViewDrag({10, 0});
    const int beforeDragRelease = afterRelease;
    panel.reset();
    pointer.release(PointerButton::primary);
    pointer.moveTo({0, 0});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(afterRelease, beforeDragRelease);

    // With a re-clamp queued by a taller look at the top of the screen.
    panel = std::make_unique<DictationPillPanel>(pointer, AppUI::testing::x11PanelForms(), clock);
    panel->setScreenSource([this] { return screens; });
    count(*panel);
    panel->setFrameOrigin({400, -38});
    panel->show();
    const int beforeLookRelease = afterRelease;
    panel->setDictationState(DictationState::recording());
    panel.reset();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(afterRelease, beforeLookRelease);
    EXPECT_TRUE(menus.empty());
}

TEST_F(PanelFixture, hostsThePillViewAtThePanelsSizeWithTheBodyOfItsLook)
{
    QQuickItem* root = panel->rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), "dictation.pill");
    EXPECT_EQ(QSizeF(panel->size()), PillLayout::panelSize);
    EXPECT_EQ(root->size(), PillLayout::panelSize);
    const QObject* look = root->property("viewState").value<QObject*>();
    ASSERT_NE(look, nullptr);

    struct Case
    {
        DictationState state;
        DictationActivationMode mode;
        QSizeF body;
        const char* word;
    };
    const Case cases[] = {
        {DictationState::idle(), DictationActivationMode::hold, {52, 10}, "idle"},
        {DictationState::recording(), DictationActivationMode::hold, {70, 28}, "recording"},
        {DictationState::recording(), DictationActivationMode::handsFree, {110, 28}, "recording"},
        {DictationState::transcribing(), DictationActivationMode::handsFree, {88, 28}, "processing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        panel->setActivationMode(c.mode);
        panel->setDictationState(c.state);
        // The view draws the body the panel's hit test and clamp count with.
        EXPECT_EQ(panel->viewModel().bodySize(), c.body);
        EXPECT_EQ(QSizeF(look->property("bodyWidth").toReal(), look->property("bodyHeight").toReal()), c.body);
        EXPECT_NE(root->findChild<QQuickItem*>(QStringLiteral("dictation.pill.state.") + QLatin1String(c.word)),
                  nullptr);
    }
}

TEST_F(PanelFixture, thePillsContentIsRevealedOnThePanelsClock)
{
    QQuickItem* root = panel->rootObject();
    ASSERT_NE(root, nullptr);
    const QObject* look = root->property("viewState").value<QObject*>();
    ASSERT_NE(look, nullptr);
    panel->setActivationMode(DictationActivationMode::hold);
    panel->setDictationState(DictationState::idle());
    fdn::testing::runUntilIdle();
    panel->setDictationState(DictationState::recording());
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(look->property("isExpanded").toBool());
    // Real time passing moves nothing: only the panel's clock does.
    QTest::qWait(2 * DictationPillViewState::revealDelay.count());
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(look->property("isExpanded").toBool());
    clock.advance(DictationPillViewState::revealDelay);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(look->property("isExpanded").toBool());
}

TEST_F(PanelFixture, clicksOnThePillViewReachTheOwnerOnlyWhereTheLookTakesThem)
{
    int micTaps = 0;
    panel->onMicTapped = [&] { ++micTaps; };
    const auto click = [&](QPointF local) { QTest::mouseClick(&*panel, Qt::LeftButton, {}, local.toPoint()); };
    click(bodyCentre);
    EXPECT_EQ(micTaps, 1);
    click({20, 89});
    EXPECT_EQ(micTaps, 1) << "beside the body";
    panel->setDictationState(DictationState::recording());
    click({200, 80});
    EXPECT_EQ(micTaps, 1) << "while talking";
    panel->setDictationState(DictationState::cancelled());
    click(bodyCentre);
    EXPECT_EQ(micTaps, 2);
}

} // namespace
} // namespace DictationFlow
