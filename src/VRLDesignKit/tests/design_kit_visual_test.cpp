#include "VRLDesignKit/accessibility_identifiers.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/testing/visual_test.h"
#include "glow_scene.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

class DesignKitVisual : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
    }

    Appearance appearance;
};

TEST_F(DesignKitVisual, ColorTokensFollowTheAppearance)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle {
            width: 40; height: 20
            color: VRLColor.backgroundSecondary
            Rectangle { objectName: "swatch"; x: 20; width: 20; height: 20; color: VRLColor.textPrimary }
        }
    )");
    ASSERT_TRUE(view);
    QImage light = VisualTesting::grab(*view);
    EXPECT_EQ(light.pixelColor(5, 5), QColor(0xF5, 0xF5, 0xFA));
    EXPECT_EQ(light.pixelColor(25, 5), QColor(0, 0, 0));
    EXPECT_MATCHES_REFERENCE(light, "design_kit_tokens_light");

    appearance.setForcedDark(true);
    VisualTesting::settle(*view);
    const QImage dark = VisualTesting::grab(*view, VisualTesting::findItem(*view, QStringLiteral("swatch")));
    EXPECT_EQ(dark.size(), QSize(20, 20));
    EXPECT_EQ(dark.pixelColor(5, 5), QColor(255, 255, 255));
    EXPECT_MATCHES_REFERENCE(dark, "design_kit_tokens_dark_swatch");
}

TEST_F(DesignKitVisual, EachEngineFollowsItsOwnAppearance)
{
    const QByteArray swatch = R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle { width: 10; height: 10; color: VRLColor.textPrimary }
    )";
    Appearance other;
    auto mine = VisualTesting::loadSnippet(appearance, swatch);
    auto theirs = VisualTesting::loadSnippet(other, swatch);
    auto unset = VisualTesting::loadSnippet(swatch);
    ASSERT_TRUE(mine && theirs && unset);
    const auto colorOf = [](QQuickView& view) {
        VisualTesting::settle(view);
        return VisualTesting::grab(view).pixelColor(5, 5);
    };
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);

    other.setForcedDark(true);
    EXPECT_EQ(colorOf(*mine), black);
    EXPECT_EQ(colorOf(*theirs), white);
    EXPECT_EQ(colorOf(*unset), black);

    appearance.setDesktop({true, std::nullopt});
    other.applySavedMode(u"Light");
    EXPECT_EQ(colorOf(*mine), white);
    EXPECT_EQ(colorOf(*theirs), black);
    // An engine given nothing follows nothing, whatever the others do.
    EXPECT_EQ(colorOf(*unset), black);
    EXPECT_FALSE(engineAppearance(*unset->engine()).isDark());
}

TEST_F(DesignKitVisual, WindowBackdropRunsTopToBottom)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            VRLWindowBackdrop {
                width: 24; height: 64
                property color legacy: VRLColor.deprecated.glass350
                property color hex: VRLColor.fromHex("80FF0000")
                property var unknown: VRLColor.fromRawName("noSuchColour")
            }
        )");
        ASSERT_TRUE(view);
        const QImage image = VisualTesting::grab(*view);
        EXPECT_EQ(image.pixelColor(12, 0), dark ? QColor(0x11, 0x11, 0x12) : QColor(0xE9, 0xEA, 0xF0));
        EXPECT_EQ(image.pixelColor(12, 63), dark ? QColor(0x1E, 0x1E, 0x1F) : QColor(0xF5, 0xF5, 0xFA));
        EXPECT_EQ(view->rootObject()->property("legacy").value<QColor>(), QColor(0xAF, 0xB9, 0xC8));
        EXPECT_EQ(view->rootObject()->property("hex").value<QColor>(), QColor(255, 0, 0, 128));
        EXPECT_FALSE(view->rootObject()->property("unknown").isValid());
        if (dark)
            EXPECT_MATCHES_REFERENCE(image, "window_backdrop_dark");
        else
            EXPECT_MATCHES_REFERENCE(image, "window_backdrop_light");
    }
}

TEST_F(DesignKitVisual, TextStylesSetFontAndLineSpacing)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            Rectangle {
                width: 160; height: column.height
                color: VRLColor.backgroundPrimary
                Column {
                    id: column
                    VRLText { objectName: "body"; text: "Body <b>16</b>"; textStyle: VRLTextStyle.size3Regular }
                    VRLText { objectName: "two"; text: "Two\nlines"; textStyle: VRLTextStyle.size1Semibold }
                    VRLText { objectName: "tight"; text: "Tight"; textStyle: VRLTextStyle.size5Bold }
                }
            }
        )");
        ASSERT_TRUE(view);
        for (const char* name : {"body", "two", "tight"}) {
            QQuickItem* text = VisualTesting::findItem(*view, QString::fromLatin1(name));
            ASSERT_TRUE(text);
            const QFont font = text->property("font").value<QFont>();
            const double spacing = text->property("lineSpacing").toDouble();
            const int lines = text->property("lineCount").toInt();
            const double natural = QFontMetricsF(font).height();
            if (lines > 1) {
                EXPECT_NEAR(text->implicitHeight(), lines * (natural + spacing), 0.5) << name;
            } else {
                // Qt lays a single fixed-height line out at no less than its whole-pixel share.
                EXPECT_LT(text->implicitHeight(), natural) << name;
                EXPECT_GE(text->implicitHeight(), natural + spacing) << name;
            }
        }
        QQuickItem* body = VisualTesting::findItem(*view, QStringLiteral("body"));
        EXPECT_EQ(body->property("font").value<QFont>().pixelSize(), 16);
        EXPECT_EQ(body->property("lineCount").toInt(), 1);
        // Markup stays text.
        EXPECT_GT(body->implicitWidth(), 90);
        EXPECT_LT(VisualTesting::findItem(*view, QStringLiteral("tight"))->property("lineSpacing").toDouble(), 0);
        const QImage image = VisualTesting::grab(*view);
        if (dark)
            EXPECT_MATCHES_REFERENCE(image, "text_styles_dark");
        else
            EXPECT_MATCHES_REFERENCE(image, "text_styles_light");
    }
}

TEST_F(DesignKitVisual, NamedAndSpinningGradients)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            Column {
                VRLLinearGradient { objectName: "skeleton"; width: 60; height: 12; gradient: VRLGradient.skeleton }
                VRLLinearGradient { width: 60; height: 12; name: "banner_blue" }
                VRLLinearGradient { objectName: "unknown"; width: 60; height: 12; name: "Banner-Blue" }
                VRLSpinningLinearGradient { objectName: "spin"; width: 60; height: 30; isSpinning: false }
            }
        )");
        ASSERT_TRUE(view);
        const QImage image = VisualTesting::grab(*view);
        const QImage skeleton = VisualTesting::grab(*view, VisualTesting::findItem(*view, QStringLiteral("skeleton")));
        EXPECT_EQ(skeleton.pixelColor(0, 6), dark ? QColor(0x11, 0x11, 0x12) : QColor(0xF5, 0xF5, 0xFA));
        const QImage unknown = VisualTesting::grab(*view, VisualTesting::findItem(*view, QStringLiteral("unknown")));
        EXPECT_EQ(unknown.pixelColor(30, 6).alpha(), 0);
        EXPECT_EQ(VisualTesting::findItem(*view, QStringLiteral("spin"))->property("rotationAngle").toDouble(), 0);
        if (dark)
            EXPECT_MATCHES_REFERENCE(image, "gradients_dark");
        else
            EXPECT_MATCHES_REFERENCE(image, "gradients_light");
    }
}

TEST_F(DesignKitVisual, GlowsOfSeveralRadiiSpreadsAndCorners)
{
    auto view = VisualTesting::loadSnippet(appearance, glowScene);
    ASSERT_TRUE(view);
    EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "glows");
}

TEST_F(DesignKitVisual, ShadowsUnderCards)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            Rectangle {
                width: 200; height: 150
                color: VRLColor.backgroundSecondary
                VRLShadowed {
                    x: 20; y: 20; width: 60; height: 40
                    shadow: VRLShadow.shadow2
                    Rectangle { width: 60; height: 40; radius: VRLRadius.md; color: VRLColor.backgroundPrimary }
                }
                VRLShadowed {
                    objectName: "deep"
                    x: 110; y: 10; width: 60; height: 30
                    shadow: VRLShadow.shadow4
                    Rectangle { width: 60; height: 30; radius: VRLRadius.md; color: VRLColor.backgroundPrimary }
                }
            }
        )");
        ASSERT_TRUE(view);
        const QImage image = VisualTesting::grab(*view);
        // shadow4's second layer falls 80 below the card.
        const QColor background = image.pixelColor(5, 145);
        EXPECT_LT(image.pixelColor(140, 40 + 70).lightness(), background.lightness() + 1);
        EXPECT_LT(image.pixelColor(140, 112).lightness(), image.pixelColor(140, 148).lightness() + 1);
        if (dark)
            EXPECT_MATCHES_REFERENCE(image, "shadows_dark");
        else
            EXPECT_MATCHES_REFERENCE(image, "shadows_light");
    }
}

TEST_F(DesignKitVisual, SkeletonBarsAndTheirPulse)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Column {
            spacing: 10
            VRLSkeleton { objectName: "three"; width: 100; lines: 3 }
            VRLSkeleton { objectName: "one"; width: 100; lines: 1 }
            VRLSkeleton { objectName: "fit"; width: 100; height: 34 }
            VRLSkeleton { objectName: "ideal"; width: 100 }
        }
    )");
    ASSERT_TRUE(view);
    auto bars = [&](const char* name) { return VisualTesting::findItem(*view, QString::fromLatin1(name)); };
    EXPECT_EQ(bars("three")->property("barCount").toInt(), 3);
    EXPECT_EQ(bars("one")->property("barCount").toInt(), 1);
    EXPECT_EQ(bars("fit")->property("barCount").toInt(), 2);
    EXPECT_EQ(bars("ideal")->height(), 2 * 14 + 6);
    const QImage three = VisualTesting::grab(*view, bars("three"));
    // Bars of 100, 100 and 60 wide, pulsing (opacity at a fixed point of the stepped clock).
    EXPECT_GT(three.pixelColor(95, 7).alpha(), 0);
    EXPECT_GT(three.pixelColor(95, 27).alpha(), 0);
    EXPECT_EQ(three.pixelColor(70, 47).alpha(), 0);
    EXPECT_GT(three.pixelColor(50, 47).alpha(), 0);
    const QImage one = VisualTesting::grab(*view, bars("one"));
    EXPECT_GT(one.pixelColor(70, 7).alpha(), 0);
    EXPECT_EQ(one.pixelColor(80, 7).alpha(), 0);
    // Pulsing: the bars' opacity moves between 0.6 and 1.0 as animation time passes.
    QQuickItem* column = bars("one")->childItems().constLast();
    std::vector<double> opacities;
    for (int i = 0; i < 8; ++i) {
        VisualTesting::advanceAnimations(250);
        opacities.push_back(column->opacity());
    }
    const auto [low, high] = std::minmax_element(opacities.begin(), opacities.end());
    EXPECT_GE(*low, 0.6 - 1e-9);
    EXPECT_LE(*high, 1.0 + 1e-9);
    EXPECT_GT(*high - *low, 0.2);

    // Less motion: held at 0.8, whatever the clock does.
    appearance.setDesktop({std::nullopt, false});
    VisualTesting::settle(*view);
    const QImage still = VisualTesting::grab(*view, bars("one"));
    VisualTesting::advanceAnimations(700);
    EXPECT_EQ(VisualTesting::grab(*view, bars("one")), still);
    EXPECT_MATCHES_REFERENCE(still, "skeleton_reduced_motion");
}

TEST_F(DesignKitVisual, PopoverSheetAndDragIndicator)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            Rectangle {
                width: 240; height: 200
                color: VRLColor.backgroundSecondary
                Rectangle {
                    id: anchorBox
                    x: 20; y: 10; width: 60; height: 20
                    color: VRLColor.commonElectricPrimary
                    VRLPopover {
                        objectName: "popover"
                        presented: true
                        popoverSize: ({ height: 40 })
                        popoverIdealSize: ({ width: 90 })
                        VRLText { text: "Popover"; textStyle: VRLTextStyle.size1Regular }
                    }
                }
                Rectangle {
                    objectName: "grabberHost"
                    x: 140; y: 10; width: 80; height: 30
                    color: VRLColor.backgroundPrimary
                    VRLDragIndicator { visibility: "visible" }
                }
                Rectangle {
                    x: 140; y: 50; width: 80; height: 30
                    color: VRLColor.backgroundPrimary
                    VRLDragIndicator { objectName: "automatic" }
                }
            }
        )");
        ASSERT_TRUE(view);
        QObject* popover = view->rootObject()->findChild<QObject*>(QStringLiteral("popover"));
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->property("opened").toBool());
        EXPECT_EQ(popover->property("contentWidth").toDouble(), 90);
        EXPECT_EQ(popover->property("contentHeight").toDouble(), 40);
        QQuickItem* automatic = VisualTesting::findItem(*view, QStringLiteral("automatic"));
        ASSERT_TRUE(automatic);
        EXPECT_FALSE(automatic->childItems().constFirst()->isVisible());
        const QImage image = VisualTesting::grab(*view);
        EXPECT_EQ(image.pixelColor(180, 16), dark ? QColor(0x34, 0x35, 0x37) : QColor(0xDD, 0xDD, 0xE4));
        if (dark)
            EXPECT_MATCHES_REFERENCE(image, "popover_dark");
        else
            EXPECT_MATCHES_REFERENCE(image, "popover_light");

        popover->setProperty("presented", false);
        VisualTesting::settle(*view);
        EXPECT_FALSE(popover->property("visible").toBool());
    }
}

TEST_F(DesignKitVisual, SheetOpensModallyAndReportsItsClosing)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle {
            id: host
            width: 200; height: 160
            color: VRLColor.backgroundSecondary
            property int dismissals: 0
            VRLSheet {
                objectName: "sheet"
                presented: true
                dragIndicator: "visible"
                preferredCornerRadius: ({ fullScreen: 10, nonFullScreen: 16 })
                onDismissed: host.dismissals += 1
                VRLText { text: "Sheet"; textStyle: VRLTextStyle.size2Medium }
            }
        }
    )");
    ASSERT_TRUE(view);
    QObject* sheet = view->rootObject()->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "sheet_light");
    QMetaObject::invokeMethod(sheet, "close"); // as Escape does
    VisualTesting::settle(*view);
    EXPECT_FALSE(sheet->property("presented").toBool());
    EXPECT_EQ(view->rootObject()->property("dismissals").toInt(), 1);
}

// The presentation corner radius rounds a sheet's and a popover's plate; unset keeps 10.
TEST_F(DesignKitVisual, ThePresentationCornerRadiusRoundsThePlate)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle {
            width: 200; height: 160
            VRLSheet { objectName: "rounded"; presented: true; presentationVorelaCornerRadius: 16 }
            VRLPopover { objectName: "popover"; presented: true; presentationVorelaCornerRadius: 4 }
            VRLSheet { objectName: "plain"; presented: true }
        }
    )");
    ASSERT_TRUE(view);
    const auto radius = [&](const char* name) {
        QObject* popup = view->rootObject()->findChild<QObject*>(QString::fromLatin1(name));
        if (!popup)
            return -1.0;
        auto* background = popup->property("background").value<QQuickItem*>();
        return background ? background->property("radius").toDouble() : -1.0;
    };
    EXPECT_EQ(radius("rounded"), 16);
    EXPECT_EQ(radius("popover"), 4);
    EXPECT_EQ(radius("plain"), 10);
}

TEST_F(DesignKitVisual, ButtonLooks)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle {
            width: 260; height: Math.ceil(column.height) + 16
            color: VRLColor.backgroundPrimary
            Column {
                id: column
                x: 8; y: 8; width: 244
                spacing: 6
                VRLButton { objectName: "primary"; text: "Primary" }
                VRLButton { objectName: "pressed"; text: "Pressed"; down: true }
                VRLButton { objectName: "secondary"; text: "Secondary"; variation: "secondary" }
                VRLButton { text: "Disabled"; variation: "secondary"; enabled: false }
                VRLButton { objectName: "tertiary"; text: "Tertiary"; variation: "tertiary" }
                VRLButton {
                    objectName: "fill"; text: "Fill"; variation: "custom"; horizontalExpansion: "fillContainer"
                    applyDefaultLabelPadding: false; applyDefaultLabelTextStyle: false
                    font.family: "DejaVu Sans"; font.pixelSize: 13
                    custom: ({ backgroundEnabled: "#FF463C", foregroundEnabled: "white", borderWidth: 2 })
                }
            }
        }
    )");
    ASSERT_TRUE(view);
    auto item = [&](const char* name) { return VisualTesting::findItem(*view, QString::fromLatin1(name)); };
    const QQuickItem* tertiary = item("tertiary");
    const QQuickItem* label = tertiary->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_NEAR(tertiary->height(), label->implicitHeight() + 32, 0.5);
    EXPECT_NEAR(tertiary->width(), label->implicitWidth() + 48, 0.5);
    EXPECT_EQ(item("fill")->width(), 244);
    EXPECT_EQ(item("fill")->property("look").value<QObject*>()->property("borderWidth").toDouble(), 2);
    const QImage primary = VisualTesting::grab(*view, item("primary"));
    EXPECT_EQ(primary.pixelColor(primary.width() / 2, 3), QColor(0x5F, 0x9B, 0xF0));
    const QImage pressed = VisualTesting::grab(*view, item("pressed"));
    EXPECT_EQ(pressed.pixelColor(pressed.width() / 2, 3), QColor(0x4B, 0x78, 0xBE));
    EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "buttons");
}

TEST_F(DesignKitVisual, ScrollViewReportsItsPhasesAndProgress)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        VRLScrollView {
            width: 100; height: 400
            contentHeight: 1000
            topMargin: 10
            Rectangle { width: 100; height: 1000; color: VRLColor.backgroundSecondary }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* scroll = view->rootObject();
    QObject* tracker = scroll->property("tracker").value<QObject*>();
    ASSERT_TRUE(tracker);
    QMetaObject::invokeMethod(scroll, "setScrollProgress", Q_ARG(QVariant, 1.0));
    EXPECT_EQ(scroll->property("contentY").toDouble(), 600);
    EXPECT_TRUE(tracker->property("decelerating").toBool());
    EXPECT_DOUBLE_EQ(scroll->property("scrollProgress").toDouble(), 1.0);
}

TEST_F(DesignKitVisual, AccessibilityIdentifiersFollowTheItemTree)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DesignKit
        Item {
            width: 10; height: 10
            VRLAccessibility.branch: "home"
            Item {
                VRLAccessibility.branch: "settings"
                Item { id: save; VRLAccessibility.leaf: "save" }
                Item {
                    VRLAccessibility.leaf: "outer"
                    Item { objectName: "inner"; VRLAccessibility.leaf: "inner" }
                    Item { VRLAccessibility.branch: "fresh"; Item { VRLAccessibility.leaf: "x" } }
                }
            }
            Item { objectName: "hidden"; VRLAccessibility.visibility: VRLAccessibility.OnlyDuringUITests
                   Accessible.ignored: VRLAccessibility.hidden }
        }
    )");
    ASSERT_TRUE(view);
    EXPECT_TRUE(VisualTesting::findItem(*view, QStringLiteral("home.settings.save")));
    EXPECT_TRUE(VisualTesting::findItem(*view, QStringLiteral("home.settings.outer")));
    EXPECT_TRUE(VisualTesting::findItem(*view, QStringLiteral("inner"))); // no identifier through a leaf
    EXPECT_TRUE(VisualTesting::findItem(*view, QStringLiteral("fresh.x")));
    QQuickItem* hidden = VisualTesting::findItem(*view, QStringLiteral("hidden"));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(qmlAttachedPropertiesObject<AccessibilityAttached>(hidden)->property("hidden").toBool(),
              !uiTestsRunning());
}

} // namespace
