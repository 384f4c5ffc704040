// How the tooltip label and the highlighted subtitles text look (light and dark for the
// highlight, whose colour follows the appearance).
#include "ReadAloud/Panels/subtitle_text_item.h"
#include "Resources/generated_asset_symbols.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using VRLDesignKit::Appearance;

class PanelsVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
    }
};

// The player's glyphs are read through the application's image provider, which its engine has
// before the player is made, as the player window's has.
std::unique_ptr<QQuickView> loadPlayerSnippet(VRLDesignKit::Appearance& appearance, const QByteArray& qml, int width,
                                              int height)
{
    auto view = VisualTesting::loadSnippet(
        appearance, QStringLiteral("import QtQuick\nItem { width: %1; height: %2 }\n").arg(width).arg(height).toUtf8());
    if (!view)
        return nullptr;
    resources::addImageProvider(*view->engine());
    QQmlComponent component(view->engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/vorela-visual-test/Player.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    item->setParent(view->rootObject());
    item->setParentItem(view->rootObject());
    return view;
}

TEST_F(PanelsVisual, TooltipLabel)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.ReadAloudPanels
        Rectangle {
            width: label.width + 8; height: label.height + 8
            color: "#6a7a8a"
            TooltipLabel { id: label; objectName: "label"; x: 4; y: 4; text: "1.5×" }
        }
    )");
    ASSERT_TRUE(view);
    VisualTesting::settle(*view);
    QQuickItem* label = VisualTesting::findItem(*view, QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->height(), std::ceil(label->implicitHeight()));
    EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view, label), "read_aloud_tooltip_label");
}

TEST_F(PanelsVisual, SubtitleHighlightBehindTheSpokenWord)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            import Vorela.ReadAloudPanels
            Rectangle {
                width: 185; height: 96
                color: "#202124"
                SubtitleTextItem {
                    objectName: "text"
                    anchors.fill: parent
                    text: "The quick brown fox jumps over the lazy dog, then naps in the sun."
                    font: VRLTextStyle.size3Regular.font
                    textColor: "white"
                    highlightColor: VRLColor.cursorPrimary
                    highlightRange: ({location: 10, length: 5})
                }
            }
        )");
        ASSERT_TRUE(view);
        VisualTesting::settle(*view);
        auto* text = qobject_cast<SubtitleTextItem*>(VisualTesting::findItem(*view, QStringLiteral("text")));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->highlightRects().size(), 1u);
        if (dark)
            EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "read_aloud_subtitle_highlight_dark");
        else
            EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "read_aloud_subtitle_highlight_light");
    }
}

} // namespace
} // namespace vorela::readaloud

namespace vorela::readaloud {
namespace {

// The mini player in its states; the capsule is dark in both appearances, so the light and dark
// pairs check that nothing of it follows the appearance by mistake.
TEST_F(PanelsVisual, MiniPlayerStates)
{
    struct Case
    {
        const char* properties;
        const char* reference;
        bool dark;
    };
    const Case cases[] = {
        {"playing: false; leftCorner: false", "mini_player_paused_light", false},
        {"playing: false; leftCorner: false", "mini_player_paused_dark", true},
        {"playing: true; leftCorner: true; elapsedTime: \"12:07\"", "mini_player_playing_left_dark", true},
        {"playing: true; suspended: true; elapsedTime: \"0:42\"", "mini_player_suspended_light", false},
    };
    for (const Case& c : cases) {
        appearance.setForcedDark(c.dark);
        const QByteArray qml = QByteArray(R"(
            import QtQuick
            import Vorela.ReadAloudPanels
            Rectangle {
                width: 138; height: 34
                color: "#8a9aaa"
                MiniPlayerView { objectName: "player"; x: 4; y: 4; )")
            + c.properties + R"( }
            }
        )";
        auto view = loadPlayerSnippet(appearance, qml, 138, 34);
        ASSERT_TRUE(view);
        VisualTesting::settle(*view);
        QQuickItem* player = VisualTesting::findItem(*view, QStringLiteral("player"));
        ASSERT_NE(player, nullptr);
        QQuickItem* capsule = VisualTesting::findItem(*view, QStringLiteral("capsule"));
        ASSERT_NE(capsule, nullptr);
        EXPECT_EQ(capsule->size(), QSizeF(116, 26)) << c.reference;
        EXPECT_EQ(player->implicitWidth(), 130) << c.reference;
        EXPECT_TRUE(VisualTesting::matchesReference(
            VisualTesting::grab(*view, player), QString::fromLatin1(c.reference), QStringLiteral(VORELA_REFERENCE_DIR),
            QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
}

TEST_F(PanelsVisual, MiniPlayerSwitchesItsImageAndDisablesWhileBuffering)
{
    auto view = loadPlayerSnippet(appearance, R"(
        import QtQuick
        import Vorela.ReadAloudPanels
        MiniPlayerView { objectName: "player" }
    )",
                                  140, 30);
    ASSERT_TRUE(view);
    VisualTesting::settle(*view);
    QQuickItem* player = VisualTesting::findItem(*view, QStringLiteral("player"));
    QQuickItem* play = VisualTesting::findItem(*view, QStringLiteral("playImage"));
    QQuickItem* pause = VisualTesting::findItem(*view, QStringLiteral("pauseImage"));
    QQuickItem* button = VisualTesting::findItem(*view, QStringLiteral("playPauseButton"));
    QQuickItem* spinner = VisualTesting::findItem(*view, QStringLiteral("spinner"));
    ASSERT_TRUE(player && play && pause && button && spinner);

    player->setProperty("playing", true);
    VisualTesting::settle(*view);
    EXPECT_FALSE(play->isVisible());
    EXPECT_TRUE(pause->isVisible());
    EXPECT_NEAR(pause->scale(), 1, 0.02);
    EXPECT_NEAR(pause->opacity(), 1, 0.02);

    player->setProperty("buffering", true);
    VisualTesting::settle(*view);
    EXPECT_FALSE(play->isVisible());
    EXPECT_FALSE(pause->isVisible());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(button->isEnabled());
}

} // namespace
} // namespace vorela::readaloud
