#include "OverlayHighlightKit/selection_mapping_records.h"
#include "OverlayHighlightKit/word_records.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

namespace OverlayHighlightKit {
namespace {

template<typename T>
QJsonObject encoded(const T& value)
{
    return fdn::JsonEncoder().toValue(value).toObject();
}

template<typename T>
T decoded(const char* json)
{
    return fdn::JsonDecoder().decode<T>(QByteArray(json));
}

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

TEST(SelectionMappingRecords, PoolWordWritesItsRectangleAsOriginThenSize)
{
    const SelectionPoolWord word{3, u"hello"_qs, u"Hello,"_qs, QRectF(412.5, 230, 38, 17)};
    const QJsonObject object = encoded(word);
    EXPECT_EQ(keysOf(object), (QStringList{u"bounds"_qs, u"originalText"_qs, u"sourceIndex"_qs, u"text"_qs}));
    EXPECT_EQ(object.value(u"bounds").toArray(), (QJsonArray{QJsonArray{412.5, 230}, QJsonArray{38, 17}}));
    EXPECT_EQ(fdn::JsonDecoder().fromValue<SelectionPoolWord>(object), word);
}

TEST(SelectionMappingRecords, AbsentOptionalsLeaveTheirKeysOut)
{
    const SelectionMappingInput input{u"a b"_qs, QRectF(0, 0, 800, 600), {}, {}, {}, {}, {}, {}};
    const QJsonObject object = encoded(input);
    EXPECT_EQ(keysOf(object), (QStringList{u"clipRect"_qs, u"pool"_qs, u"selectionText"_qs}));
    EXPECT_EQ(object.value(u"pool").toArray(), QJsonArray());
    EXPECT_EQ(fdn::JsonDecoder().fromValue<SelectionMappingInput>(object), input);

    const SelectionMappedWord unmapped{2, u"word"_qs, {}, {}, u"repeated-last (no lexical match)"_qs};
    EXPECT_EQ(keysOf(encoded(unmapped)), (QStringList{u"reason"_qs, u"selectionIndex"_qs, u"text"_qs}));
}

TEST(SelectionMappingRecords, NullOptionalReadsAsAbsentAndUnknownKeysAreIgnored)
{
    const auto input = decoded<SelectionMappingInput>(
        R"({"selectionText":"x","clipRect":[[0,0],[1,1]],"pool":[],"heatmapRect":null,"extra":5})");
    EXPECT_FALSE(input.heatmapRect.has_value());
}

TEST(SelectionMappingRecords, BrokenRecordsFailWhole)
{
    // Each fails: a missing required key, a null in one, a mistyped value, a malformed rectangle.
    const char* cases[] = {
        R"({"sourceIndex":1,"text":"a","bounds":[[0,0],[1,1]]})",
        R"({"sourceIndex":null,"text":"a","originalText":"a","bounds":[[0,0],[1,1]]})",
        R"({"sourceIndex":"1","text":"a","originalText":"a","bounds":[[0,0],[1,1]]})",
        R"({"sourceIndex":1,"text":"a","originalText":"a","bounds":[[0,0]]})",
        R"({"sourceIndex":1,"text":"a","originalText":"a","bounds":[[0,"0"],[1,1]]})",
        R"({"sourceIndex":1.5,"text":"a","originalText":"a","bounds":[[0,0],[1,1]]})",
    };
    for (const char* json : cases)
        EXPECT_THROW(decoded<SelectionPoolWord>(json), fdn::DecodingError) << json;
}

TEST(SelectionMappingRecords, NestedFailureNamesItsKey)
{
    try {
        decoded<SelectionMappingInput>(R"({"selectionText":"x","clipRect":[[0,0],[1,1]],"pool":[{"text":"a"}]})");
        FAIL() << "decoded a pool word without its keys";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.codingPath().value(0), u"pool"_qs);
    }
}

TEST(SelectionMappingRecords, PointHintClampsOnlyWhenMade)
{
    EXPECT_EQ(SelectionPointHint::make({1, 2}, 1.7).weight, 1);
    EXPECT_EQ(SelectionPointHint::make({1, 2}, -0.2).weight, 0);
    EXPECT_EQ(SelectionPointHint::make({1, 2}, std::numeric_limits<double>::quiet_NaN()).weight, 1);
    const auto stored = decoded<SelectionPointHint>(R"({"point":[1,2],"weight":1.7})");
    EXPECT_EQ(stored.weight, 1.7);
}

TEST(SelectionMappingRecords, FullResultAndFixtureRoundTrip)
{
    SelectionMappingResult result;
    result.selectionWords = {u"hello"_qs};
    result.selectionOriginalCase = {u"Hello"_qs};
    result.mappedWords = {{0, u"hello"_qs, 4, QRectF(1, 2, 3, 4), u"lexical-exact"_qs}};
    result.lexicalMatches = 1;
    result.bestRegionCenter = QPointF(5, 6);
    result.bestRegionCoverage = 1;
    result.allowedSourceIndices = std::vector<qint64>{2, 4};
    result.poolLikelihood = {0.25, 1};
    result.regionCandidates = std::vector<SelectionRegionCandidate>{
        {1, {5, 6}, {0, 0, 10, 10}, 4, u"hello"_qs, 1, 1, 0.9, {{u"coverage_ratio"_qs, 1, 1, 0.9, {}}}, true}};
    result.regionHeuristicSummary = std::map<QString, double>{{u"coverage_ratio"_qs, 1}};
    SelectionReplayFixture fixture{1,
                                   u"case"_qs,
                                   u"2026-01-01T00:00:00Z"_qs,
                                   u"SlackTarget"_qs,
                                   u"slack"_qs,
                                   u"ocr"_qs,
                                   u"override"_qs,
                                   {},
                                   {},
                                   {u"Hello"_qs, {0, 0, 100, 100}, {}, {}, {}, {}, {}, {}},
                                   result};
    const QByteArray json = fdn::JsonEncoder().encode(fixture);
    EXPECT_EQ(fdn::JsonDecoder().decode<SelectionReplayFixture>(json), fixture);
}

TEST(SelectionMappingRecords, NonFiniteNumbersCannotBeStoredAsNumbers)
{
    const SelectionPoolWord word{0, u"a"_qs, u"a"_qs, QRectF(std::numeric_limits<double>::infinity(), 0, 1, 1)};
    // JSON has no infinity: the writer stores null, which does not read back as a rectangle.
    const QByteArray json = fdn::JsonEncoder().encode(word);
    EXPECT_THROW(fdn::JsonDecoder().decode<SelectionPoolWord>(json), fdn::DecodingError);
}

TEST(WordRecords, NativeRecordsRequireEveryKey)
{
    const NativeSelectionMappingResult result{{u"a"_qs}, {u"A"_qs}, {}, 0, {}};
    QJsonObject object = encoded(result);
    EXPECT_EQ(fdn::JsonDecoder().fromValue<NativeSelectionMappingResult>(object), result);
    object.remove(u"regressionIndices"_qs);
    EXPECT_THROW(fdn::JsonDecoder().fromValue<NativeSelectionMappingResult>(object), fdn::DecodingError);
}

TEST(WordRecords, RecognizerBoxesTurnIntoTheCaptureSpace)
{
    const QRectF rect = OCRWord::fromNormalizedBox(QRectF(0.25, 0.5, 0.5, 0.25), QRectF(100, 50, 400, 200));
    EXPECT_EQ(rect, QRectF(200, 100, 200, 50));
}

TEST(WordRecords, DebugOptionSets)
{
    EXPECT_EQ(AXBridgeDebugOptions::standard().rawValue, 1);
    EXPECT_EQ(AXBridgeDebugOptions::verbose().rawValue, 11);
    EXPECT_EQ(AXBridgeDebugOptions::all().rawValue, 63);
    EXPECT_TRUE(AXBridgeDebugOptions::verbose().contains(AXBridgeDebugOptions::mappingTrace));
    EXPECT_FALSE(AXBridgeDebugOptions::verbose().intersects(AXBridgeDebugOptions::wordPool));
}

TEST(WordRecords, AlphanumericTest)
{
    const struct
    {
        const char16_t* text;
        bool expected;
    } cases[] = {{u"", false},     {u"-", false}, {u"...", false},   {u"\u2026", false},
                 {u"word,", true}, {u"7", true},  {u"\u00e9", true}, {u"\u0301", true}};
    for (const auto& c : cases)
        EXPECT_EQ(containsAlphanumeric(QStringView(c.text)), c.expected)
            << QStringView(c.text).toString().toStdString();
}

} // namespace
} // namespace OverlayHighlightKit
