// The toast and the microphone warning panel's content, light and dark: cropped screenshots
// against references, and sizes from the item tree.
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using VRLDesignKit::Appearance;

namespace DictationFlow {
namespace {

class PillPanelsVisualTest : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        // A missing display is a failure, never a pass: these run under scripts/headless-desktop.
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
    }

    static void expectReference(QQuickView& view, const QString& name)
    {
        VisualTesting::settle(view);
        EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(view), name,
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
};

// A model of the toast's properties, as the panel's view model offers them.
QByteArray toastSnippet(const char* properties)
{
    return QByteArray(R"(
import QtQuick
import Vorela.DictationFlow
PillToastView {
    accessibilityPrefix: "test"
    undoText: "Undo"
    model: QtObject {
        property string message: ""
        property bool hasTruncatingTitle: false
        property string titlePrefix: ""
        property string titleWord: ""
        property string titleSuffix: ""
        property real wordMaxWidth: 200
        property bool showsUndo: true
        property bool hasHint: false
        property string hintPrefix: ""
        property string hintLinkTitle: ""
        property real dismissProgress: 0
        function undo() {}
        function dismiss() {}
        function hintLink() {}
        )")
        + properties + R"(
    }
})";
}

TEST_F(PillPanelsVisualTest, ToastLayouts)
{
    struct Case
    {
        const char* name;
        const char* properties;
    };
    const Case cases[] = {
        {"toast_word_added",
         R"(Component.onCompleted: { hasTruncatingTitle = true; titlePrefix = "Added \u201c"; titleWord = "kubectl";
            titleSuffix = "\u201d to dictionary"; dismissProgress = 0.35 })"},
        {"toast_long_word_cut",
         R"(Component.onCompleted: { hasTruncatingTitle = true; titlePrefix = "Added \u201c";
            titleWord = "<img src=x>supercalifragilisticexpialidocious"; titleSuffix = "\u201d to dictionary";
            dismissProgress = 0.8 })"},
        {"toast_no_undo", R"(Component.onCompleted: { message = "Say \u201cperiod\u201d to end a sentence";
            showsUndo = false; dismissProgress = 1 })"},
        {"toast_hint", R"(Component.onCompleted: { message = "Grammar correction is off"; hasHint = true;
            hintPrefix = "Turn it back on in"; hintLinkTitle = "Settings"; dismissProgress = 0.5 })"},
    };
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto view = VisualTesting::loadSnippet(appearance, toastSnippet(c.properties));
            ASSERT_TRUE(view);
            expectReference(*view, QString::fromLatin1(c.name) + (dark ? "_dark" : "_light"));
        }
    }
}

TEST_F(PillPanelsVisualTest, TheCutWordStopsAtItsLimit)
{
    auto view = VisualTesting::loadSnippet(
        appearance,
        toastSnippet(
            R"(Component.onCompleted: { hasTruncatingTitle = true; titlePrefix = "Added \u201c";
           titleWord = "supercalifragilisticexpialidocious-supercalifragilistic"; titleSuffix = "\u201d" })"));
    ASSERT_TRUE(view);
    QQuickItem* word = VisualTesting::findItem(*view, QStringLiteral("test.title.word"));
    ASSERT_TRUE(word);
    EXPECT_EQ(word->width(), 200);
    QQuickItem* capsule = VisualTesting::findItem(*view, QStringLiteral("test.capsule"));
    ASSERT_TRUE(capsule);
    EXPECT_EQ(view->rootObject()->implicitWidth(), capsule->width() + 20) << "10 px of margin each side";
}

TEST_F(PillPanelsVisualTest, MicrophoneWarningPanelContent)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
import QtQuick
import Vorela.DictationFlow
DictationMicrophoneWarningPanelRootView {
    model: QtObject {
        property string warning: "mutedInputDevice"
        property real countdownProgress: 0.5
        property bool isCountdownPaused: false
        function primaryAction() {}
        function dismiss() {}
    }
})");
        ASSERT_TRUE(view);
        expectReference(*view,
                        dark ? QStringLiteral("microphone_warning_dark") : QStringLiteral("microphone_warning_light"));
    }
}

} // namespace
} // namespace DictationFlow
