#include "OverlayHighlightKit/selection_heatmap.h"
#include "OverlayHighlightKit/selection_region_mapping.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace OverlayHighlightKit {
namespace {

using namespace SelectionReplayEngine;

TEST(SelectionHeatmap, Hue)
{
    EXPECT_EQ(SelectionHeatmap::hue(255, 0, 0), 0);
    EXPECT_EQ(SelectionHeatmap::hue(0, 255, 0), 120);
    EXPECT_EQ(SelectionHeatmap::hue(0, 0, 255), 240);
    EXPECT_EQ(SelectionHeatmap::hue(59, 130, 246), 218);
    EXPECT_EQ(SelectionHeatmap::hue(255, 0, 1), 0);
    EXPECT_EQ(SelectionHeatmap::ColorHint::fromRGB(0x3B82F6, 12, 8).targetHue, 218);
}

TEST(SelectionHeatmap, FindsTheSelectionBandAndIgnoresGrey)
{
    QImage image(800, 440, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.fillRect(QRect(200, 200, 400, 20), QColor(0x3B, 0x82, 0xF6));
    // Too dark to count, though strongly coloured.
    painter.fillRect(QRect(0, 0, 800, 40), QColor(0, 0, 20));
    painter.end();
    const auto hint = SelectionHeatmap::ColorHint::fromRGB(0x3B82F6, 12, 8);
    const auto zone = SelectionHeatmap::hotZone(image, hint, 40, 22, 320);
    ASSERT_TRUE(zone.has_value());
    EXPECT_NEAR(zone->normalizedRect.x(), 0.25, 0.03);
    EXPECT_NEAR(zone->normalizedRect.right(), 0.75, 0.03);
    EXPECT_NEAR(zone->centroid.y(), 210.0 / 440, 0.05);
    EXPECT_LT(zone->coverage, 0.5F);

    QImage grey(400, 200, QImage::Format_RGB32);
    grey.fill(QColor(128, 130, 128));
    EXPECT_FALSE(SelectionHeatmap::hotZone(grey, hint, 40, 22, 320).has_value());
    QImage flat(2000, 5, QImage::Format_RGB32);
    flat.fill(QColor(0x3B, 0x82, 0xF6));
    EXPECT_TRUE(SelectionHeatmap::hotZone(flat, hint, 40, 22, 320).has_value());
    // The hue wraps: 2 degrees is 7 from 355.
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(QColor::fromHsv(2, 255, 255));
    EXPECT_TRUE(SelectionHeatmap::hotZone(red, {355, 12, 8}, 40, 22, 320).has_value());
}

TEST(RegionScoring, MergesCellsRanksAndMarksTheChosenRegion)
{
    const std::vector<SelectionRegionProbe> probes = {
        {0, u"a"_qs, {100, 100}, 2}, {1, u"b"_qs, {105, 101}, 2}, {2, u"c"_qs, {400, 100}, 3}};
    const auto ranked = rankRegions(probes, 3, std::nullopt, std::nullopt, QRectF(0, 0, 800, 600), 200, 300,
                                    QPointF(118, 101), true, 24);
    ASSERT_EQ(ranked.size(), 2U);
    EXPECT_EQ(ranked[0].sourceIndex, 2);
    EXPECT_EQ(ranked[1].sourceIndex, 1);
    EXPECT_FALSE(ranked[0].isSelected);
    // 13 points from the region centre: within 18.
    EXPECT_TRUE(ranked[1].isSelected);
    ASSERT_EQ(ranked[0].components.size(), 4U);
    EXPECT_EQ(ranked[0].components[2].note, u"No heatmap available"_qs);
    EXPECT_EQ(ranked[0].components[3].note, u"No selection-origin hint"_qs);
    const auto unmarked = rankRegions(probes, 3, std::nullopt, SelectionPointHint::make({0, 0}, 0),
                                      QRectF(0, 0, 800, 600), 200, 300, QPointF(118, 101), false, 24);
    for (const auto& candidate : unmarked)
        EXPECT_FALSE(candidate.isSelected);
    EXPECT_EQ(unmarked[0].components[3].note, u"Closer to click/drag-end hint"_qs);
    EXPECT_EQ(unmarked[0].components[3].contribution, 0);
}

TEST(PoolLikelihood, AddsItsTermsAndClamps)
{
    const std::vector<SelectionPoolWord> pool = {{0, u"word"_qs, u"word"_qs, QRectF(90, 90, 20, 20)},
                                                 {1, u"other"_qs, u"other"_qs, QRectF(500, 500, 20, 20)}};
    const auto bare = computePoolLikelihood(pool, {u"word"_qs}, std::nullopt, {}, false, 100, 100, std::nullopt,
                                            std::nullopt);
    EXPECT_EQ(bare, (std::vector<double>{0.35, 0}));
    const auto full = computePoolLikelihood(pool, {u"word"_qs}, QSet<qsizetype>{0}, QPointF(100, 100), true, 100, 100,
                                            QRectF(90, 90, 20, 20), SelectionPointHint::make({100, 100}, 1));
    EXPECT_EQ(full[0], 1);
}

SelectionMappingInput chatInput()
{
    // Two messages repeat "meeting"; the selection is the second, lower one.
    SelectionMappingInput input;
    input.selectionText = u"Meeting moved to Thursday afternoon"_qs;
    input.clipRect = QRectF(0, 0, 1000, 800);
    const QStringList first = {u"the"_qs, u"meeting"_qs, u"is"_qs, u"on"_qs, u"monday"_qs};
    const QStringList second = {u"the"_qs, u"meeting"_qs, u"moved"_qs, u"to"_qs, u"thursday"_qs, u"afternoon"_qs};
    qint64 index = 0;
    for (qsizetype i = 0; i < first.size(); ++i)
        input.pool.push_back({index++, first[i], first[i], QRectF(100 + 50.0 * double(i), 100, 40, 20)});
    for (qsizetype i = 0; i < second.size(); ++i)
        input.pool.push_back({index++, second[i], second[i], QRectF(100 + 50.0 * double(i), 500, 40, 20)});
    return input;
}

TEST(SelectionRegionMapping, MapsOntoTheMessageThatHoldsTheSelection)
{
    QStringList lines;
    const auto result = SelectionReplayEngine::map(chatInput(), [&lines](const QString& line) { lines.append(line); });
    ASSERT_EQ(result.mappedWords.size(), 5U);
    for (const auto& word : result.mappedWords) {
        ASSERT_TRUE(word.sourceIndex.has_value());
        EXPECT_GE(*word.sourceIndex, 6) << word.text.toStdString();
    }
    EXPECT_EQ(result.lexicalMatches, 5);
    EXPECT_FALSE(result.droppedLowConfidence);
    EXPECT_TRUE(result.anchorSourceIndex.has_value());
    EXPECT_EQ(result.poolLikelihood.size(), 11U);
    ASSERT_TRUE(result.regionCandidates.has_value());
    EXPECT_FALSE(result.regionCandidates->empty());
    EXPECT_TRUE(lines.contains(u"Selection mapping: 5/5 words (5 lexical matches)"_qs));
    EXPECT_TRUE(lines.contains(u"Reading-order regressions: none"_qs));
}

TEST(SelectionRegionMapping, EmptyInputsAndTheConfidenceDrop)
{
    SelectionMappingInput empty = chatInput();
    empty.selectionText = u"  "_qs;
    const auto early = SelectionReplayEngine::map(empty);
    EXPECT_TRUE(early.mappedWords.empty());
    EXPECT_EQ(early.poolLikelihood, std::vector<double>(11, 0.0));
    EXPECT_FALSE(early.regionCandidates.has_value());

    SelectionMappingInput unrelated = chatInput();
    QString text;
    for (int i = 0; i < 18; ++i)
        text += u"zebra%1 "_qs.arg(i);
    unrelated.selectionText = text + u"meeting moved thursday"_qs;
    const auto dropped = SelectionReplayEngine::map(unrelated);
    EXPECT_TRUE(dropped.droppedLowConfidence);
    EXPECT_TRUE(dropped.mappedWords.empty());
    EXPECT_EQ(dropped.lexicalMatches, 3);
}

TEST(SelectionRegionMapping, HeatmapAloneSetsTheRegionAndTheAllowedWords)
{
    SelectionMappingInput input = chatInput();
    input.selectionText = u"nothing here matches"_qs;
    input.heatmapRect = QRectF(100, 495, 500, 30);
    input.heatmapCentroid = QPointF(350, 510);
    QStringList lines;
    const auto result = SelectionReplayEngine::map(input, [&lines](const QString& line) { lines.append(line); });
    EXPECT_EQ(result.bestRegionCoverage, 4);
    EXPECT_EQ(result.bestRegionCenter, QPointF(350, 510));
    EXPECT_FALSE(result.anchorSourceIndex.has_value());
    ASSERT_TRUE(result.allowedSourceIndices.has_value());
    EXPECT_EQ(result.allowedSourceIndices->size(), 6U);
    EXPECT_TRUE(lines.contains(u"Heatmap set allowedIndices: 6/11"_qs));
    EXPECT_TRUE(result.regionCandidates.has_value() && result.regionCandidates->empty());
}

} // namespace
} // namespace OverlayHighlightKit
