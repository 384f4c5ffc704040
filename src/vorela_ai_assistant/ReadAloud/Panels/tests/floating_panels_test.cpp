#include "ReadAloud/Panels/floating_panels.h"

#include "AppUI/testing/panel_forms.h"
#include "stepped_animations.h"

#include "Resources/generated_asset_symbols.h"
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>

namespace vorela::readaloud {
namespace {

using testing::advanceAnimations;

// A root that counts the clicks it receives.
QUrl clickCounterQml(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("ClickCounter.qml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { property int clicks: 0\n"
               "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ } }\n");
    return QUrl::fromLocalFile(path);
}

void send(QWindow& window, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    const QPointF local = global - window.position();
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

void press(QWindow& w, QPointF global)
{
    send(w, QEvent::MouseButtonPress, global, Qt::LeftButton);
}
void move(QWindow& w, QPointF global)
{
    send(w, QEvent::MouseMove, global, Qt::LeftButton);
}
void release(QWindow& w, QPointF global)
{
    send(w, QEvent::MouseButtonRelease, global, Qt::NoButton);
}

class FloatingPlayerPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        panel = std::make_unique<FloatingPlayerPanel>(clickCounterQml(dir), AppUI::testing::x11PanelForms());
        ASSERT_NE(panel->rootObject(), nullptr);
        frame = panel->placementFrame();
        panel->setPosition(windowOrigin(ScreenCorner::topRight, QSizeF(panel->size()), frame, snapInset).toPoint());
        panel->show();
        panel->onCornerChanged = [this](ScreenCorner corner) { corners.push_back(corner); };
        panel->onDragBegan = [this] { events.push_back(QStringLiteral("began at %1").arg(panel->x())); };
        panel->onDragEnded = [this] { events.push_back(QStringLiteral("ended")); };
    }

    int clicks() const { return panel->rootObject()->property("clicks").toInt(); }

    QTemporaryDir dir;
    std::unique_ptr<FloatingPlayerPanel> panel;
    QRectF frame;
    std::vector<ScreenCorner> corners;
    QStringList events;
};

TEST_F(FloatingPlayerPanelTest, IsAFloatingWindowThatTakesNoFocus)
{
    for (Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(panel->flags().testFlag(flag)) << flag;
    EXPECT_FALSE(panel->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(panel->size(), FloatingPlayerPanel::initialSize);
    EXPECT_EQ(frame, QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
}

TEST_F(FloatingPlayerPanelTest, AClickWithAWobbleReachesTheContent)
{
    const QPoint start = panel->position();
    const QPointF inside = panel->position() + QPointF(40, 40);
    press(*panel, inside);
    EXPECT_TRUE(panel->isInteracting());
    move(*panel, inside + QPointF(2, 0));
    release(*panel, inside + QPointF(2, 0));

    EXPECT_EQ(clicks(), 1);
    EXPECT_FALSE(panel->isInteracting());
    EXPECT_EQ(panel->position(), start);
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(FloatingPlayerPanelTest, ADragMovesThePanelAndSnapsItToTheNearestCorner)
{
    const QPoint start = panel->position();
    const QPointF grip = start + QPointF(40, 40);
    press(*panel, grip);
    move(*panel, grip + QPointF(-1, 0));
    EXPECT_EQ(panel->position(), start) << "under 3 px nothing moves";
    move(*panel, grip + QPointF(-3, 0));
    EXPECT_EQ(panel->position(), start + QPoint(-3, 0));
    // Into the upper-left quarter.
    const QPointF target = grip + QPointF(-(frame.width() * 0.7), 0);
    move(*panel, target);
    EXPECT_EQ(panel->position(), (start + (target - grip)).toPoint());
    EXPECT_TRUE(panel->isInteracting());
    release(*panel, target);

    EXPECT_FALSE(panel->isInteracting());
    EXPECT_EQ(corners, std::vector<ScreenCorner>{ScreenCorner::topLeft});
    EXPECT_EQ(events, (QStringList{QStringLiteral("began at %1").arg(start.x()), QStringLiteral("ended")}))
        << "began fires once, before the panel first moves";
    EXPECT_EQ(clicks(), 0);
    advanceAnimations(FloatingPlayerPanel::snapDurationMs + 32);
    EXPECT_EQ(panel->position(), QPoint(int(frame.left() + 16), int(frame.top() + 16)));
}

TEST_F(FloatingPlayerPanelTest, ACentreOnTheVerticalMiddleSnapsLeft)
{
    const QPointF grip = panel->position() + QPointF(10, 10);
    press(*panel, grip);
    const QPointF centred = grip
        + (QPointF(frame.center().x() - panel->width() / 2.0, frame.bottom() - 200) - QPointF(panel->position()));
    move(*panel, centred);
    ASSERT_EQ(panel->x() + panel->width() / 2.0, frame.center().x());
    release(*panel, centred);
    EXPECT_EQ(corners, std::vector<ScreenCorner>{ScreenCorner::bottomLeft});
}

class FloatingSubtitlesPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel.setGeometry(600, 200, 300, 150);
        panel.onResizeEnd = [this](QSize size) { ends.push_back(size); };
        panel.show();
    }

    FloatingSubtitlesPanel panel{QUrl(), AppUI::testing::x11PanelForms()};
    std::vector<QSize> ends;
};

TEST_F(FloatingSubtitlesPanelTest, ResizesFromTheCornerAwayFromThePlayer)
{
    // Below a player in the top-right corner: the handle is the bottom-left square.
    press(panel, QPointF(600 + 10, 200 + 140));
    ASSERT_TRUE(panel.isResizing());
    move(panel, QPointF(610 + 50, 340 + 20));
    move(panel, QPointF(610 + 100, 340 + 50));
    EXPECT_TRUE(ends.empty()) << "steps report nothing";
    release(panel, QPointF(710, 390));

    EXPECT_EQ(panel.geometry(), QRect(700, 200, 200, 200)) << "the top-right corner stays";
    EXPECT_EQ(ends, std::vector<QSize>{QSize(200, 200)});
    EXPECT_FALSE(panel.isResizing());
}

TEST_F(FloatingSubtitlesPanelTest, APressOutsideTheHandleDoesNotResize)
{
    press(panel, QPointF(610, 250));
    EXPECT_FALSE(panel.isResizing());
    release(panel, QPointF(610, 250));
    EXPECT_TRUE(ends.empty());
}

TEST_F(FloatingSubtitlesPanelTest, StopsAtItsBounds)
{
    panel.isAbovePlayer = true;
    panel.isOnLeftSide = true;
    press(panel, QPointF(600 + 290, 200 + 10));
    move(panel, QPointF(5000, -5000));
    EXPECT_EQ(panel.size(), QSize(500, 300));
    move(panel, QPointF(-5000, 5000));
    release(panel, QPointF(-5000, 5000));
    EXPECT_EQ(panel.geometry(), QRect(600, 350 - 80, 180, 80)) << "the bottom-left corner stays";
    EXPECT_EQ(panel.minimumSize(), QSize(180, 80));
    EXPECT_EQ(panel.maximumSize(), QSize(500, 300));
}

TEST(FloatingPanelsTest, TheSubtitlesRideOnThePlayer)
{
    FloatingPlayerPanel player{QUrl(), AppUI::testing::x11PanelForms()};
    FloatingSubtitlesPanel subtitles{QUrl(), AppUI::testing::x11PanelForms()};
    subtitles.attachTo(player);
    EXPECT_EQ(subtitles.transientParent(), &player);
    EXPECT_EQ(subtitles.size(), FloatingSubtitlesPanel::initialSize);
    EXPECT_TRUE(subtitles.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST(MiniPlayerGlyphsTest, EachGlyphShowsInItsTintOverItsButtonWithoutShaders)
{
    QQmlEngine engine;
    resources::addImageProvider(engine);
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.ReadAloudPanels
        Item {
            width: 140; height: 70
            MiniPlayerView { objectName: "paused"; x: 10; y: 5 }
            MiniPlayerView { objectName: "playing"; x: 10; y: 38; playing: true }
        }
    )");
    struct Case
    {
        const char* player;
        const char* glyph;
        const char* button; // what the glyph is drawn over
    };
    const Case cases[] = {
        {"paused", "playImage", "playPauseButton"},
        {"playing", "pauseImage", "playPauseButton"},
        {"paused", "menuImage", "capsule"},
    };
    const QImage shot = scene.shot();
    for (const Case& c : cases) {
        QQuickItem* player = scene.item(QLatin1String(c.player));
        ASSERT_NE(player, nullptr);
        QQuickItem* glyph = player->findChild<QQuickItem*>(QLatin1String(c.glyph));
        QQuickItem* button = player->findChild<QQuickItem*>(QLatin1String(c.button));
        ASSERT_NE(glyph, nullptr) << c.glyph;
        ASSERT_NE(button, nullptr) << c.button;
        // The button's own colour just inside its top edge, past the capsule's 1 px rim.
        const QRect under = scene.boxOf(button);
        const QColor background = shot.pixelColor(under.center().x(), under.top() + (c.button[0] == 'c' ? 2 : 1));
        const QRect box = scene.boxOf(glyph);
        VRLDesignKit::testing::expectTintedIcon(shot, box, box, glyph->property("color").value<QColor>(), background,
                                                c.glyph);
    }
}

} // namespace
} // namespace vorela::readaloud
