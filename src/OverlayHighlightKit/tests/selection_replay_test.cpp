#include "OverlayHighlightKit/selection_replay.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

SelectionReplayFixture fixture(const QString& path)
{
    SelectionReplayFixture stored;
    stored.name = u"two words"_qs;
    stored.extractionPath = path;
    stored.input.selectionText = u"alpha beta"_qs;
    stored.input.clipRect = QRectF(0, 0, 800, 600);
    stored.input.pool = {{0, u"alpha"_qs, u"alpha"_qs, QRectF(10, 10, 50, 20)},
                         {1, u"beta"_qs, u"beta"_qs, QRectF(70, 10, 40, 20)}};
    stored.expected.droppedLowConfidence = true;
    stored.expected.regionCandidates = std::vector<SelectionRegionCandidate>{};
    return stored;
}

TEST(SelectionReplay, NativeFixturesReplayThroughTheNativeEngineOnly)
{
    SelectionReplayFixture native = fixture(u"native"_qs);
    native.input.contentClipRect = QRectF(0, 0, 10, 10);
    const auto result = SelectionReplayRunner::run(native);
    ASSERT_EQ(result.mappedWords.size(), 2U);
    EXPECT_EQ(result.mappedWords[0].reason, u"native-selected-range"_qs);
    EXPECT_FALSE(result.droppedLowConfidence);
    EXPECT_FALSE(result.regionCandidates.has_value());
    EXPECT_EQ(result.poolLikelihood, (std::vector<double>{0, 0}));
    native.input.pool.clear();
    EXPECT_TRUE(SelectionReplayRunner::run(native).poolLikelihood.empty());
}

TEST(SelectionReplay, AnythingElseGoesToTheRegionEngine)
{
    for (const QString& path : {u"ocr"_qs, u"Native"_qs, u"native "_qs}) {
        const auto result = SelectionReplayRunner::run(fixture(path));
        EXPECT_TRUE(result.regionHeuristicSummary.has_value()) << path.toStdString();
        EXPECT_EQ(result.mappedWords.size(), 2U);
    }
}

TEST(SelectionReplay, AStoredFixtureReadsBackAndReplaysTheSame)
{
    const SelectionReplayFixture stored = fixture(u"ocr"_qs);
    const auto decoded = fdn::JsonDecoder().decode<SelectionReplayFixture>(fdn::JsonEncoder().encode(stored));
    EXPECT_EQ(SelectionReplayRunner::run(decoded), SelectionReplayRunner::run(stored));
    // Missing keys or wrong types fail to decode, never half-built.
    EXPECT_THROW(fdn::JsonDecoder().decode<SelectionReplayFixture>(R"({"schemaVersion":1,"name":"x"})"),
                 fdn::DecodingError);
    EXPECT_THROW(fdn::JsonDecoder().decode<SelectionReplayFixture>(QByteArray(
                     R"({"schemaVersion":"1","name":"x","createdAtISO8601":"","targetName":"","bundleIdentifier":"",)"
                     R"("extractionPath":"ocr","selectionSource":"override","input":{},"expected":{}})")),
                 fdn::DecodingError);
}

} // namespace
} // namespace OverlayHighlightKit
