// The dictation demo's views on the headless desktop: the screen in each state, the mock-up
// windows, the indicator and hints, and the inline key-cap sentence, light and dark by
// screenshot, with the items that carry their state.
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using VRLDesignKit::Appearance;

class DictationDemoVisual : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override { Appearance::shared().setForcedDark(std::nullopt); }

    static QQuickItem* item(QQuickView& view, const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static void shoot(QQuickView& view, const QString& name)
    {
        VisualTesting::settle(view);
        QQuickItem* shot = VisualTesting::findItem(view, QStringLiteral("shot"));
        EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(view, shot), name,
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int round = 0; round < 200 && !done(); ++round)
            QTest::qWait(10);
        return done();
    }
};

const QByteArray inlineSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 420; height: 120
        color: VRLColor.backgroundPrimary
        property alias text: sentence
        Column {
            objectName: "shot"
            x: 20; y: 20
            spacing: 16
            InlineShortcutText {
                id: sentence
                objectName: "sentence"
                prefix: "Press "
                suffix: " to read it"
                unset: "No shortcut yet"
                keys: ["Alt", "X"]
            }
        }
    }
)";

TEST_F(DictationDemoVisual, InlineKeyCapsRenderOncePerKeysAndAppearanceAndPressingOnlySwapsThePicture)
{
    Appearance::shared().setForcedDark(false);
    auto view = VisualTesting::loadSnippet(inlineSnippet);
    ASSERT_TRUE(view);
    QQuickItem* sentence = item(*view, "sentence");
    ASSERT_TRUE(sentence);
    ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 1; }));
    const QUrl plain = sentence->property("renderedKeyImage").toUrl();
    const QUrl pressed = sentence->property("renderedPressedImage").toUrl();
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_NE(plain, pressed);
    EXPECT_EQ(sentence->property("accessibleText").toString(), QStringLiteral("Press Alt plus X to read it"));

    // The picture holds twice the window's pixels per point; it is shown at the caps' own size.
    QQuickItem* image = item(*view, "keyImage");
    QQuickItem* pressedImage = item(*view, "pressedKeyImage");
    ASSERT_TRUE(image && pressedImage);
    const QSizeF points = sentence->property("renderedSize").toSizeF();
    const double scale = 2 * view->devicePixelRatio();
    EXPECT_GT(points.width(), 32);
    EXPECT_EQ(sentence->property("renderScale").toDouble(), scale);
    EXPECT_EQ(image->property("sourceSize").toSize(),
              QSize(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale))));
    EXPECT_EQ(image->width(), points.width());

    EXPECT_TRUE(image->isVisible());
    sentence->setProperty("pressed", true);
    QTest::qWait(50);
    EXPECT_TRUE(pressedImage->isVisible());
    EXPECT_FALSE(image->isVisible());
    EXPECT_EQ(pressedImage->property("status").toInt(), 1);
    EXPECT_EQ(sentence->property("renderCount").toInt(), 1);

    Appearance::shared().setForcedDark(true);
    ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 2; }));
    EXPECT_NE(sentence->property("renderedPressedImage").toUrl(), pressed);

    sentence->setProperty("keys", QStringList());
    QTest::qWait(50);
    EXPECT_EQ(sentence->property("renderCount").toInt(), 2);
    EXPECT_EQ(sentence->property("accessibleText").toString(), QStringLiteral("No shortcut yet"));
    EXPECT_TRUE(item(*view, "unset")->isVisible());
}

TEST_F(DictationDemoVisual, InlineKeyCapsLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(inlineSnippet);
        ASSERT_TRUE(view);
        QQuickItem* sentence = item(*view, "sentence");
        ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 1; }));
        QTest::qWait(50);
        shoot(*view, QStringLiteral("inline_shortcut_text_") + (dark ? "dark" : "light"));
    }
}

} // namespace
