#include "OverlayHighlightKit/ax_extraction_context.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

TEST(AXExtractionSettings, DebugLinesFollowTheirSwitches)
{
    AXExtractionSettings settings;
    QStringList lines;
    settings.debugSink = [&lines](const QString& line) { lines.append(line); };
    settings.debugOptions = {AXBridgeDebugOptions::selectionText};
    settings.debugLine(AXBridgeDebugOptions::diagnostics, u"general"_qs);
    settings.debugLine(AXBridgeDebugOptions::selectionText | AXBridgeDebugOptions::diagnostics, u"either"_qs);
    EXPECT_EQ(lines, QStringList{u"either"_qs});
    settings.selectedTextOverride = u"  \n "_qs;
    EXPECT_FALSE(settings.trimmedSelectedTextOverride().has_value());
    settings.selectedTextOverride = u"  two words\n"_qs;
    EXPECT_EQ(settings.trimmedSelectedTextOverride(), u"two words"_qs);
}

TEST(AXExtractionSettings, PointHintWeightFollowsItsAge)
{
    AXExtractionSettings settings;
    const std::pair<double, std::optional<double>> cases[] = {{0.5, 1}, {-2, 1}, {3.5, 0.5}, {6.5, std::nullopt}};
    for (const auto& [age, weight] : cases) {
        settings.selectionOriginHint = SelectionOriginHint{{10, 20}, absoluteTimeNow() - age};
        const auto hint = settings.selectionPointHint();
        EXPECT_EQ(hint.has_value(), weight.has_value()) << age;
        if (hint && weight) {
            EXPECT_NEAR(hint->weight, *weight, 0.01) << age;
        }
    }
}

} // namespace
} // namespace OverlayHighlightKit
