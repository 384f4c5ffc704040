#include "AppUI/panel_form.h"

#include "Foundation/testing/wait_until.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

TEST(FormRegionTest, IsThePixelsInsideTheRoundedRectangles)
{
    // A 100 x 28 capsule at (10, 20): radius 14, also when asked for more.
    for (const qreal radius : {14.0, 99.0}) {
        const QRegion region = formRegion({{QRectF(10, 20, 100, 28), radius}});
        const struct
        {
            QPoint point;
            bool inside;
        } cases[] = {
            {{60, 34}, true},  {{60, 20}, true},   {{60, 47}, true},   {{10, 34}, true},  {{109, 34}, true},
            {{10, 20}, false}, {{13, 22}, false},  {{109, 20}, false}, {{10, 47}, false}, {{109, 47}, false},
            {{9, 34}, false},  {{110, 34}, false}, {{60, 19}, false},  {{60, 48}, false}, {{24, 21}, true},
        };
        for (const auto& c : cases)
            EXPECT_EQ(region.contains(c.point), c.inside)
                << "radius " << radius << " at " << c.point.x() << "," << c.point.y();
    }
    EXPECT_EQ(formRegion({{QRectF(0, 0, 30, 10), 0}}), QRegion(0, 0, 30, 10));
    EXPECT_EQ(formRegion({{QRectF(0, 0, 30, 10), 0}, {QRectF(5, 20, 10, 10), 0}}),
              QRegion(0, 0, 30, 10) + QRegion(5, 20, 10, 10));
    EXPECT_TRUE(formRegion({{QRectF(5, 5, 0, 10), 3}}).isEmpty());
}

// A 200 x 100 panel: a card at the bottom, a badge above it that shows when asked.
const char* partsQml = R"(
import QtQuick
Item {
    width: 200; height: 100
    property bool composited: true
    property bool badgeShown: false
    readonly property list<Item> formParts: [card, badge]
    Rectangle { id: card; x: 20; y: 60; width: 160; height: 40; radius: 0; color: composited ? "#80000000" : "#333333" }
    Item {
        id: badge
        x: 80; y: 10; width: 40; height: 20
        visible: parent.badgeShown
        readonly property real formRadius: 0
    }
}
)";

class PanelFormTest : public ::testing::Test
{
protected:
    std::unique_ptr<QQuickView> makeView(const char* qml)
    {
        auto view = std::make_unique<QQuickView>();
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/panel_form_test.qml")));
        view->setContent(component.url(), &component, component.create());
        EXPECT_TRUE(view->rootObject()) << component.errorString().toStdString();
        view->setColor(Qt::transparent);
        return view;
    }

    Platform::FakeCompositorWatch watch{false};
    Platform::FakeWindowShaper shaper;
    PanelForm::Services services{&watch, &shaper};
};

TEST_F(PanelFormTest, WithoutACompositingManagerTheWindowIsItsVisiblePartsDrawnOpaque)
{
    const std::unique_ptr<QQuickView> view = makeView(partsQml);
    ASSERT_TRUE(view->rootObject());
    PanelForm form(*view, services);
    EXPECT_FALSE(form.isComposited());
    EXPECT_FALSE(view->rootObject()->property("composited").toBool());
    // Shaped before it is ever shown.
    EXPECT_EQ(shaper.form(*view), QRegion(20, 60, 160, 40));

    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->rootObject()->setProperty("badgeShown", true);
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return shaper.form(*view) == QRegion(20, 60, 160, 40) + QRegion(80, 10, 40, 20); }, 5s))
        << "the next frame takes the badge in";
}

TEST_F(PanelFormTest, FollowsTheCompositingManagerComingAndGoing)
{
    const std::unique_ptr<QQuickView> view = makeView(partsQml);
    PanelForm form(*view, services);
    ASSERT_TRUE(shaper.form(*view));

    watch.setCompositing(true);
    EXPECT_TRUE(form.isComposited());
    EXPECT_TRUE(view->rootObject()->property("composited").toBool());
    EXPECT_EQ(shaper.form(*view), std::nullopt) << "the whole translucent window again";

    watch.setCompositing(false);
    EXPECT_FALSE(view->rootObject()->property("composited").toBool());
    EXPECT_EQ(shaper.form(*view), QRegion(20, 60, 160, 40));
}

TEST_F(PanelFormTest, AComposedDesktopLeavesTheWindowWhole)
{
    watch.setCompositing(true);
    const std::unique_ptr<QQuickView> view = makeView(partsQml);
    PanelForm form(*view, services);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(view->rootObject()->property("composited").toBool());
    EXPECT_EQ(shaper.requests(), 0);
}

TEST_F(PanelFormTest, ARootWithoutPartsIsTheOnePart)
{
    const std::unique_ptr<QQuickView> view = makeView(R"(
import QtQuick
Rectangle { width: 120; height: 40; radius: 20; color: "black" }
)");
    PanelForm form(*view, services);
    EXPECT_EQ(shaper.form(*view), formRegion({{QRectF(0, 0, 120, 40), 20}}));
    EXPECT_FALSE(shaper.form(*view)->contains(QPoint(0, 0)));
}

} // namespace
} // namespace AppUI
