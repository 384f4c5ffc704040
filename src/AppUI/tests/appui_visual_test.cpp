#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using VRLDesignKit::Appearance;

namespace {

void expectReference(const QImage& image, const char* name)
{
    EXPECT_TRUE(VisualTesting::matchesReference(image, QString::fromLatin1(name), QStringLiteral(VORELA_REFERENCE_DIR),
                                                QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
}

// Two moves: the first one enters the window.
void hoverOver(QQuickView& view, const QQuickItem& item)
{
    const QPoint centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    QTest::mouseMove(&view, centre - QPoint(1, 0));
    QTest::mouseMove(&view, centre);
    QTest::qWait(20);
    VisualTesting::settle(view);
}

class AppUIVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
    }
};

TEST_F(AppUIVisual, TheOverlayDimsTheWindowAroundItsCentredCard)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 160; height: 100
                color: VRLColor.backgroundPrimary
                FullWindowOverlayContainer {
                    objectName: "overlay"
                    opacity: 1
                    card: Rectangle { objectName: "card"; width: 60; height: 40; radius: 8; color: VRLColor.surface_w_100 }
                }
            }
        )");
        ASSERT_TRUE(view);
        VisualTesting::settle(*view);
        QQuickItem* overlay = VisualTesting::findItem(*view, QStringLiteral("overlay"));
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->size(), QSizeF(160, 100));
        QQuickItem* card = VisualTesting::findItem(*view, QStringLiteral("card"));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->mapToScene(QPointF(0, 0)), QPointF(50, 30));
        const QImage image = VisualTesting::grab(*view);
        expectReference(image, dark ? "overlay_dark" : "overlay_light");
    }
}

// A control beneath the dimming layer does not light up under the pointer.
TEST_F(AppUIVisual, TheOverlayTakesTheHoverFromTheWindowBeneath)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI
        Rectangle {
            width: 160; height: 100
            PointerPlainButton { objectName: "button"; x: 4; y: 4; text: "Play" }
            FullWindowOverlayContainer {
                opacity: 1
                card: Rectangle { width: 40; height: 30 }
            }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* button = VisualTesting::findItem(*view, QStringLiteral("button"));
    ASSERT_TRUE(button);
    hoverOver(*view, *button);
    EXPECT_FALSE(button->property("hovered").toBool());
    EXPECT_EQ(VisualTesting::findItem(*view, QStringLiteral("plate"))->opacity(), 0);
}

TEST_F(AppUIVisual, APointerButtonShowsItsPlateOnlyWhileHovered)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 80; height: 40
                color: VRLColor.backgroundPrimary
                PointerPlainButton { objectName: "button"; x: 12; y: 10; text: "Play" }
            }
        )");
        ASSERT_TRUE(view);
        QQuickItem* button = VisualTesting::findItem(*view, QStringLiteral("button"));
        QQuickItem* plate = VisualTesting::findItem(*view, QStringLiteral("plate"));
        ASSERT_TRUE(button && plate);
        EXPECT_EQ(plate->size(), button->size() + QSizeF(8, 8));
        EXPECT_EQ(plate->mapToItem(button, QPointF(0, 0)), QPointF(-4, -4));
        EXPECT_EQ(plate->opacity(), 0);
        hoverOver(*view, *button);
        EXPECT_DOUBLE_EQ(plate->opacity(), 0.06);
        expectReference(VisualTesting::grab(*view),
                        dark ? "pointer_button_hovered_dark" : "pointer_button_hovered_light");
    }
}

TEST_F(AppUIVisual, ADisabledControlShowsNoHoverTint)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI
        Rectangle {
            width: 80; height: 40
            Item {
                objectName: "control"
                x: 10; y: 10; width: 60; height: 20
                enabled: false
                ControlHoverLift { anchors.fill: parent }
            }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* tint = VisualTesting::findItem(*view, QStringLiteral("tint"));
    ASSERT_TRUE(tint);
    QQuickItem* control = VisualTesting::findItem(*view, QStringLiteral("control"));
    hoverOver(*view, *control);
    EXPECT_FALSE(tint->isVisible());
    control->setEnabled(true);
    QTest::mouseMove(view.get(), QPoint(42, 20));
    QTest::qWait(20);
    VisualTesting::settle(*view);
    EXPECT_TRUE(tint->isVisible());
    EXPECT_DOUBLE_EQ(tint->opacity(), 0.05);
}

TEST_F(AppUIVisual, AFormGroupCutsItsRowsToThePlateOnlyWhenAsked)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 150; height: 60
                color: VRLColor.backgroundPrimary
                FormGroup {
                    objectName: "clipped"
                    x: 5; y: 5; width: 60; height: 50
                    Rectangle { width: 60; height: 20; color: "#d04040" }
                }
                FormGroup {
                    objectName: "open"
                    x: 85; y: 5; width: 60; height: 50
                    clipsContent: false
                    highlighted: true
                    Rectangle { width: 60; height: 20; color: "#d04040" }
                }
            }
        )");
        ASSERT_TRUE(view);
        VisualTesting::settle(*view);
        QQuickItem* plate = VisualTesting::findItem(*view, QStringLiteral("plate"));
        ASSERT_TRUE(plate);
        const QImage image = VisualTesting::grab(*view);
        // The top-left corner of the row: cut away in the clipped group, drawn in the other.
        EXPECT_NE(image.pixelColor(5, 5), QColor(0xd0, 0x40, 0x40));
        EXPECT_EQ(image.pixelColor(85, 5), QColor(0xd0, 0x40, 0x40));
        expectReference(image, dark ? "form_group_dark" : "form_group_light");
    }
}

} // namespace
