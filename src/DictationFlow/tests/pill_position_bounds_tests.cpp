#include "DictationFlow/pill_layout.h"
#include "DictationFlow/pill_position_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace DictationFlow {
namespace {

using PillPositionBounds::DockHandling;
constexpr QSizeF panel = PillLayout::panelSize;
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

PillPositionBounds::DockRectLookup noDock()
{
    return [](const QRectF&) { return std::optional<QRectF>(); };
}

PillPositionBounds::DockRectLookup dockAt(QRectF dock)
{
    return [dock](const QRectF& screen) { return screen.intersects(dock) ? std::optional(dock) : std::nullopt; };
}

class FullScreen
{
public:
    explicit FullScreen(bool answer)
    {
        PillPositionBounds::setIsInFullScreenSpace([answer] { return answer; });
    }
    ~FullScreen() { PillPositionBounds::setIsInFullScreenSpace({}); }
};

TEST(PillPositionBoundsTest, ClampKeepsTheContentBandAndTheHeadroomInside)
{
    // A frame 1000 wide from x 0, 820 high from y 100.
    const QRectF frame(0, 100, 1000, 820);
    struct Row
    {
        QPointF proposed;
        qreal pillHeight;
        QPointF expected;
    };
    const Row rows[] = {
        {{-50, 500}, 28, {-10, 500}},
        {{700, 500}, 28, {610, 500}},
        {{-10, 500}, 28, {-10, 500}},
        {{610, 500}, 28, {610, 500}},
        // The panel's bottom stays at or above the frame's bottom (920): y at most 826.
        {{300, 900}, 28, {300, 826}},
        // 46 points free above the body: the 28-high body's top at 146 or lower, so y 80.
        {{300, 0}, 28, {300, 80}},
        {{300, 0}, 10, {300, 62}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.proposed.x() << "," << row.proposed.y() << " h " << row.pillHeight);
        EXPECT_EQ(PillPositionBounds::clamp(row.proposed, panel, row.pillHeight, frame), row.expected);
    }
}

TEST(PillPositionBoundsTest, ATooSmallFrameKeepsItsLeftEdgeAndBottom)
{
    const QRectF narrow(100, 200, 300, 50);
    for (const QPointF proposed : {QPointF(-500, -500), QPointF(0, 0), QPointF(900, 900)}) {
        const QPointF clamped = PillPositionBounds::clamp(proposed, panel, 28, narrow);
        EXPECT_DOUBLE_EQ(clamped.x(), 90);
        EXPECT_DOUBLE_EQ(clamped.y(), 250 - 94);
    }
}

TEST(PillPositionBoundsTest, AllowedFrameWithAndWithoutTheDock)
{
    const AppUI::ScreenFrames screen{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}};
    const QRectF bottomDock(400, 1000, 1120, 80);
    EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::aware, noDock()), screen.availableGeometry);
    EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::free, dockAt(bottomDock)),
              screen.availableGeometry);
    EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::aware, dockAt(bottomDock)),
              QRectF(0, 30, 1920, 970));
    const QRectF leftDock(0, 300, 70, 500);
    EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::aware, dockAt(leftDock)),
              QRectF(70, 30, 1850, 1050));
}

TEST(PillPositionBoundsTest, AFullScreenWindowLetsThePillReachTheScreensBottom)
{
    // The available geometry stops 70 points above the screen's bottom.
    const AppUI::ScreenFrames screen{{0, 0, 1000, 900}, {0, 0, 1000, 830}};
    {
        FullScreen fullScreen(true);
        EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::free, noDock()), QRectF(0, 0, 1000, 900));
    }
    {
        FullScreen notFullScreen(false);
        EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::free, noDock()), QRectF(0, 0, 1000, 830));
    }
    EXPECT_EQ(PillPositionBounds::allowedFrame(screen, DockHandling::free, noDock()), QRectF(0, 0, 1000, 830));
}

TEST(PillPositionBoundsTest, CompanionGoesAboveThePillWhenItFitsElseBelow)
{
    // A vertical frame 900 high; the pill panel's bottom at 850 and at 50 from the frame's top.
    const QRectF frame(0, 0, 1000, 900);
    const QSizeF companion(300, 60);
    const QPointF low(200, 850 - 94);
    EXPECT_EQ(PillPositionBounds::companionOrigin(low, panel, companion, frame, frame), QPointF(250, 850 - 34 - 60));
    const QPointF high(200, 50 - 94);
    EXPECT_EQ(PillPositionBounds::companionOrigin(high, panel, companion, frame, frame), QPointF(250, 56));
    // Kept inside the horizontal frame; a vertical frame lower than the companion keeps its bottom.
    const QPointF offRight(900, 880 - 94);
    EXPECT_EQ(PillPositionBounds::companionOrigin(offRight, panel, companion, QRectF(0, 0, 1000, 900),
                                                  QRectF(0, 850, 1000, 50)),
              QPointF(700, 900 - 60));
    EXPECT_EQ(PillPositionBounds::companionOrigin(QPointF(-900, 0), panel, companion, frame, frame).x(), 0);
}

// The tooltip's side on a frame 30 to 330 high (a small screen under a bar): above while it fits
// under the frame's top, else below where that leaves less of it off the frame.
TEST(PillPositionBoundsTest, ATooltipGoesBelowOnlyWhereAboveItWouldLeaveTheFrameAndBelowLessSo)
{
    const QRectF frame(0, 30, 1000, 300);
    struct Case
    {
        const char* name;
        qreal panelBottom;
        qreal tooltipHeight;
        bool below;
    };
    const Case cases[] = {
        {"fits above", 200, 100, false}, // top at 66
        {"fits above to the point", 164, 100, false}, // top at 30
        {"no room above, room below", 163, 100, true},
        {"at the top, tall", 124, 101, true},
        {"off either way, less above", 200, 170, false}, // 34 off above, 46 below
        {"off either way, less below", 150, 170, true}, // 84 off above, none below
        {"no tooltip", 40, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PillPositionBounds::tooltipGoesBelow({200, c.panelBottom - 94}, panel, c.tooltipHeight, frame),
                  c.below)
            << c.name;
}

TEST(PillPositionBoundsTest, ThePanelClampsOnTheScreenUnderTheBodysCentre)
{
    const AppUI::ScreenFrames left{{0, 0, 1000, 800}, {0, 0, 1000, 800}};
    const AppUI::ScreenFrames right{{1000, 0, 800, 600}, {1000, 40, 800, 560}};
    const QList<AppUI::ScreenFrames> screens{left, right};
    auto clamped = [&](QPointF p, const QList<AppUI::ScreenFrames>& list, std::optional<AppUI::ScreenFrames> main) {
        return PillPositionBounds::clampedOrigin(p, panel, 28, DockHandling::free, list, main, noDock());
    };
    // The body's centre (x + 200, y + 80) on the right screen: clamped into it.
    EXPECT_EQ(clamped({1500, 500}, screens, left), QPointF(1410, 500));
    // On no screen: the main screen's area, else the first listed.
    EXPECT_EQ(clamped({5000, 5000}, screens, right), QPointF(1410, 506));
    EXPECT_EQ(clamped({5000, 5000}, screens, std::nullopt), QPointF(610, 706));
    // Overlapping screens: the first that holds the centre.
    const AppUI::ScreenFrames wide{{-500, 0, 1500, 800}, {-500, 300, 1500, 500}};
    EXPECT_EQ(clamped({-9, 20}, {wide, left}, std::nullopt), QPointF(-9, 280));
    EXPECT_EQ(clamped({-9, 20}, {left, wide}, std::nullopt), QPointF(-9, 20));
    // No list: the main screen alone; nothing at all: unchanged.
    EXPECT_EQ(clamped({5000, 5000}, {}, left), QPointF(610, 706));
    EXPECT_EQ(clamped({5000, -7}, {}, std::nullopt), QPointF(5000, -7));
    // The dock's band counts only with `aware`, and only on its screen.
    const auto bottomDock = dockAt(QRectF(0, 740, 1000, 60));
    EXPECT_EQ(PillPositionBounds::clampedOrigin({300, 650}, panel, 28, DockHandling::aware, screens, left, bottomDock),
              QPointF(300, 740 - 94));
    EXPECT_EQ(PillPositionBounds::clampedOrigin({1300, 505}, panel, 28, DockHandling::aware, screens, left, bottomDock),
              QPointF(1300, 505));
    EXPECT_EQ(PillPositionBounds::clampedOrigin({300, 650}, panel, 28, DockHandling::free, screens, left, bottomDock),
              QPointF(300, 650));
}

TEST(PillDragTrackerTest, TheCandidateFollowsThePointerUnclamped)
{
    // The view saw (12, -5) of movement (y down) when the drag began; the pointer is at (512, 295).
    PillDragTracker tracker = PillDragTracker::began({12, -5}, {512, 295}, {300, 600});
    EXPECT_EQ(tracker.startOrigin, QPointF(300, 600));
    EXPECT_EQ(tracker.pressPoint, QPointF(500, 300));
    EXPECT_EQ(tracker.lastCandidate, QPointF(312, 595));
    EXPECT_EQ(tracker.follow({-4000, 310}), QPointF(-4200, 610));
    EXPECT_EQ(tracker.lastCandidate, QPointF(-4200, 610));
}

TEST(DictationPillStoredOriginTest, RoundTripsThroughTheStoredForm)
{
    // The primary screen right of a secondary one, below the virtual desktop's top.
    const QRectF primary(1280, 100, 1920, 1080);
    const QPointF origin(1400.5, 900);
    const std::vector<double> stored = DictationPillStoredOrigin::encode(origin, primary, 94);
    // The panel's bottom-left corner, y up from the primary screen's bottom-left.
    EXPECT_EQ(stored, (std::vector<double>{120.5, 1180 - 994}));
    EXPECT_EQ(DictationPillStoredOrigin::decode(stored, primary, 94), origin);
    EXPECT_EQ(DictationPillStoredOrigin::decode({120.5, 40}, QRectF(0, 0, 1920, 1080), 94), QPointF(120.5, 946));
    EXPECT_TRUE(DictationPillStoredOrigin::isCustom(stored));
}

TEST(DictationPillStoredOriginTest, AnythingButTwoFiniteNumbersIsNoCustomPlace)
{
    const QRectF primary(0, 0, 1920, 1080);
    const std::vector<std::vector<double>> bad{
        {}, {1}, {1, 2, 3}, {nan, 2}, {1, nan}, {inf, 2}, {1, -inf},
    };
    for (const auto& stored : bad) {
        EXPECT_EQ(DictationPillStoredOrigin::decode(stored, primary, 94), std::nullopt) << stored.size();
        EXPECT_FALSE(DictationPillStoredOrigin::isCustom(stored));
    }
    EXPECT_EQ(DictationPillStoredOrigin::encode({inf, 3}, primary, 94), DictationPillStoredOrigin::none);
    EXPECT_EQ(DictationPillStoredOrigin::encode({3, nan}, primary, 94), DictationPillStoredOrigin::none);
    EXPECT_TRUE(DictationPillStoredOrigin::none.empty());
}

TEST(PillPositionResetTest, SourcesAndEventProperties)
{
    EXPECT_EQ(rawValue(PillPositionResetSource::settings), QStringLiteral("settings"));
    EXPECT_EQ(rawValue(PillPositionResetSource::pillMenu), QStringLiteral("pill_menu"));
    for (const auto source : allPillPositionResetSources())
        EXPECT_EQ(pillPositionResetSourceFromRawValue(rawValue(source)), source);
    EXPECT_EQ(pillPositionResetSourceFromRawValue(QStringLiteral("pillMenu")), std::nullopt);
    EXPECT_EQ(pillPositionResetSourceFromRawValue(QString()), std::nullopt);
    const QMap<QString, QString> expected{{QStringLiteral("setting_name"), QStringLiteral("dictation_pill_position")},
                                          {QStringLiteral("previous_value"), QStringLiteral("custom")},
                                          {QStringLiteral("current_value"), QStringLiteral("default")},
                                          {QStringLiteral("source"), QStringLiteral("pill_menu")}};
    EXPECT_EQ(PillPositionResetEvent::properties(PillPositionResetSource::pillMenu), expected);
}

} // namespace
} // namespace DictationFlow
