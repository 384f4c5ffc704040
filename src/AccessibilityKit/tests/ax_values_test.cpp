#include "AccessibilityKit/ax_values.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXAttributeKind;

const Bus::ElementHandle field{QStringLiteral(":1.7"), QStringLiteral("/org/a11y/atspi/accessible/12")};

TEST(AXValues, decodesOnlyValuesOfTheRequestedKind)
{
    struct Case
    {
        Bus::RawValue raw;
        Kind kind;
        std::optional<AXAttributeValue> expected;
    };
    const qint64 largest = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        {QStringLiteral("text"), Kind::string, AXAttributeValue(QStringLiteral("text"))},
        {qint64(1), Kind::boolean, std::nullopt},
        {true, Kind::integer, std::nullopt},
        {2.5, Kind::integer, std::nullopt},
        {qint64(7), Kind::integer, AXAttributeValue(qint64(7))},
        {Bus::TextRange{5, 0}, Kind::range, AXAttributeValue(AXRange{5, 0})},
        {Bus::TextRange{-1, 2}, Kind::range, std::nullopt},
        {Bus::TextRange{largest, 1}, Kind::range, std::nullopt},
        {QStringList{}, Kind::stringArray, AXAttributeValue(QStringList{})},
        {QStringLiteral("word"), Kind::url, std::nullopt},
        {QStringLiteral("file:///tmp/a.txt"), Kind::url, AXAttributeValue(QUrl(QStringLiteral("file:///tmp/a.txt")))},
        {field, Kind::opaque, std::nullopt},
        {std::monostate{}, Kind::string, std::nullopt},
        {Bus::Point{1, 2}, Kind::point, AXAttributeValue(AXPoint{1, 2})},
        {Bus::Point{1, 2}, Kind::size, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(decode(cases[i].raw, cases[i].kind, 100, 3), cases[i].expected) << "case " << i;
}

TEST(AXValues, stampsOpaqueValuesWithTheirOwner)
{
    const Bus::RawValue marker = Bus::TextPosition{field, 4};
    EXPECT_EQ(decode(marker, Kind::opaque, 100, 3), AXAttributeValue(AXOpaqueValueRef{marker, 100, 3}));
    EXPECT_EQ(decode(marker, Kind::opaque, 100, 3, true), std::nullopt);
}

TEST(AXValues, writesOnlyValuesThePlatformTakesAndOpaqueValuesOfTheSameProcess)
{
    EXPECT_EQ(platformObject(AXAttributeValue(QStringLiteral("x")), 1), Bus::RawValue(QStringLiteral("x")));
    EXPECT_EQ(platformObject(AXAttributeValue(AXRange{1, 2}), 1), Bus::RawValue(Bus::TextRange{1, 2}));
    for (const AXAttributeValue& unwritable :
         {AXAttributeValue(AXPoint{}), AXAttributeValue(AXSize{}), AXAttributeValue(AXRect{}),
          AXAttributeValue(QStringList{}), AXAttributeValue(QUrl(QStringLiteral("https://a.b")))})
        EXPECT_EQ(platformObject(unwritable, 1), std::nullopt);
    const AXOpaqueValueRef marker{Bus::TextPosition{field, 1}, 100, 1};
    EXPECT_EQ(platformObject(AXAttributeValue(marker), 200), std::nullopt);
    EXPECT_EQ(platformObject(AXAttributeValue(marker), 100), marker.value);

    EXPECT_EQ(platformObject(AXParameterValue(QList<AXOpaqueValueRef>{}), 100), std::nullopt);
    const AXOpaqueValueRef foreign{Bus::TextPosition{field, 0}, 200, 1};
    EXPECT_EQ(platformObject(AXParameterValue(QList<AXOpaqueValueRef>{marker, foreign}), 100), std::nullopt);
    EXPECT_EQ(platformObject(AXParameterValue(AXPoint{std::nan(""), 0}), 100), std::nullopt);
    EXPECT_EQ(platformObject(AXParameterValue(AXRange{-1, 1}), 100), std::nullopt);
}

TEST(AXValues, tellsElementReferencesApartByGeneration)
{
    const AXElementRef first{field, 100, 1};
    const AXElementRef second{field, 100, 2};
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.isSameElement(second));
    EXPECT_EQ(first.elementHash(), second.elementHash());
    EXPECT_EQ((QSet<AXElementRef>{first, second, AXElementRef{field, 100, 1}}.size()), 2);

    const QSet<AXAttributeRequest> requests{{QStringLiteral("AXValue"), AXAttributeKind::string},
                                            {QStringLiteral("AXValue"), AXAttributeKind::url},
                                            {QStringLiteral("AXValue"), AXAttributeKind::string}};
    EXPECT_EQ(requests.size(), 2);

    const Bus::RawValue range = Bus::TextPositionRange{{field, 1}, {field, 3}};
    EXPECT_TRUE(AXOpaqueValueRef::textMarkerRangesEqual({range, 100, 1}, {range, 100, 2}));
    EXPECT_FALSE(AXOpaqueValueRef::textMarkerRangesEqual({range, 100, 1}, {range, 101, 1}));
}

TEST(AXValues, picksTheTransportFailureOfTheFirstNameInTextOrder)
{
    AXAttributeValues values;
    values.failures.insert(QStringLiteral("AXValue"), AXFailure::Kind::timedOut);
    values.failures.insert(QStringLiteral("AXRole"), AXFailure::Kind::apiDisabled);
    values.failures.insert(QStringLiteral("AXTitle"), AXFailure::Kind::noValue);
    EXPECT_EQ(values.transportFailure(), AXFailure(AXFailure::Kind::apiDisabled));
    EXPECT_TRUE(values.isEmpty());

    AXAttributeValues quiet;
    quiet.failures.insert(QStringLiteral("AXTitle"), AXFailure::Kind::noValue);
    quiet.failures.insert(QStringLiteral("AXRole"), AXFailure::Kind::attributeUnsupported);
    EXPECT_EQ(quiet.transportFailure(), std::nullopt);
}

} // namespace
} // namespace AccessibilityKit
