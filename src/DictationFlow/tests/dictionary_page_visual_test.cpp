// The dictionary page's views in their states, light and dark, against reference screenshots.
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using VRLDesignKit::Appearance;

namespace {

class DictionaryPageVisualTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override
    {
        Appearance::shared().setForcedDark(std::nullopt);
        fdn::testing::runUntilIdle();
    }

    // `qml` in light and dark, compared as `base`_light and `base`_dark.
    void expectSnippet(const char* base, const QByteArray& qml)
    {
        for (const bool dark : {false, true}) {
            Appearance::shared().setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(qml);
            ASSERT_NE(view, nullptr);
            for (int i = 0; i < 3; ++i) {
                fdn::testing::runUntilIdle();
                QTest::qWait(20);
            }
            VisualTesting::settle(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(base) + (dark ? u"_dark" : u"_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }
};

// A surface like the page's, holding `body`.
QByteArray onSurface(const char* body, int height)
{
    return QByteArray("import QtQuick\nimport Vorela.DesignKit\nimport Vorela.DictationFlow\n"
                      "Rectangle { width: 720; height: ")
        + QByteArray::number(height) + "; color: VRLColor.surface_w_100\n" + body + "\n}\n";
}

TEST_F(DictionaryPageVisualTest, AddWordHeader)
{
    expectSnippet("dictionary_header", onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672 }", 180));
}

TEST_F(DictionaryPageVisualTest, AddWordHeaderWhileAdding)
{
    expectSnippet("dictionary_header_adding",
                  onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672; wordText: \"Vorela\";"
                            " replacementText: \"<b>Vorela</b>\"; isAdding: true }",
                            180));
}

TEST_F(DictionaryPageVisualTest, AddWordHeaderWithoutReplacement)
{
    expectSnippet("dictionary_header_no_replacement",
                  onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672; wordText: \"Vorela\";"
                            " replacementText: \"hidden\"; isReplacementEnabled: false }",
                            180));
}

TEST_F(DictionaryPageVisualTest, EmptyState)
{
    expectSnippet(
        "dictionary_empty",
        onSurface("DictionaryEmptyStateView { anchors.fill: parent; messageKey: \"dictation.dictionary.emptyState\" }",
                  360));
}

} // namespace
