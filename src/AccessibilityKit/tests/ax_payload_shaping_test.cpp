#include "AccessibilityKit/ax_payload_shaping.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

struct ShapeCase
{
    const char16_t* input;
    const char16_t* expected;
};

TEST(AXPayloadShapingTest, flatteningTurnsRunsOfBreaksIntoOneSpace)
{
    const ShapeCase cases[] = {
        {u"a\n\nb", u"a b"},
        {u"a \nb", u"a b"},
        {u"\n\na", u"a"},
        {u"a\n", u"a"},
        {u"a\r\nb", u"a b"},
        {u"a\t\nb", u"a\t b"},
        {u"plain text", u"plain text"},
        {u"\n\r\n\u2028", u""},
        {u"a\u2029b\u0085c\u000Bd\u000Ce", u"a b c d e"},
        {u"é\n😀", u"é 😀"},
        {u"a  \n\n  b", u"a    b"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(flattenedLineBreaks(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
    }
}

TEST(AXPayloadShapingTest, textWithoutBreaksComesBackAsItself)
{
    const QString text = QString::fromLatin1("no breaks here");
    EXPECT_TRUE(flattenedLineBreaks(text).isSharedWith(text));
    EXPECT_TRUE(trimmingTrailingLineBreaks(text).isSharedWith(text));
}

TEST(AXPayloadShapingTest, trimmingDropsOnlyTheTrailingRun)
{
    const ShapeCase cases[] = {
        {u"a\n\n", u"a"}, {u"a \n", u"a "}, {u"\na", u"\na"}, {u"\n\r\n", u""}, {u"a\nb\r\n\u2029", u"a\nb"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(trimmingTrailingLineBreaks(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
    }
}

TEST(AXPayloadShapingTest, payloadFollowsTheFamilysNewlinePolicy)
{
    const QString text = QStringLiteral("one\ntwo\n");
    EXPECT_EQ(shapedPayload(text, newlinePastePolicy(AXAppFamily::terminal)), QStringLiteral("one two"));
    EXPECT_EQ(shapedPayload(text, newlinePastePolicy(AXAppFamily::electron)), QStringLiteral("one\ntwo"));
    EXPECT_EQ(shapedPayload(text, newlinePastePolicy(AXAppFamily::nativeAppKit)), text);
}

TEST(AXPayloadShapingTest, nearestOccurrence)
{
    struct Case
    {
        const char* name;
        QString needle;
        QString text;
        qint64 anchor;
        qint64 radius;
        bool whole;
        std::optional<qint64> expected;
    };
    const QString abab = QStringLiteral("ab_ab_ab");
    const QString ab = QStringLiteral("ab");
    const Case cases[] = {
        {"nearest of three", ab, abab, 4, 256, false, 3},
        {"at the anchor", ab, abab, 3, 256, false, 3},
        {"tie keeps the earlier", ab, QStringLiteral("ab__ab"), 2, 256, false, 0},
        {"only before the anchor", ab, QStringLiteral("ab____"), 5, 256, false, 0},
        {"empty needle", QString(), abab, 0, 256, false, std::nullopt},
        {"empty needle, whole text", QString(), abab, 0, 0, true, std::nullopt},
        {"empty text", ab, QString(), 0, 256, false, std::nullopt},
        {"empty text, whole text", ab, QString(), 0, 0, true, std::nullopt},
        {"negative anchor is 0", ab, abab, -5, 0, false, 0},
        {"anchor beyond the end is the end", ab, abab, 100, 2, false, 6},
        {"radius 0 finds only at the anchor", ab, abab, 3, 0, false, 3},
        {"radius 0 off the anchor", ab, abab, 4, 0, false, std::nullopt},
        {"radius 0 runs past the end", QStringLiteral("abx"), abab, 6, 0, false, std::nullopt},
        {"outside the radius", ab, QStringLiteral("ab________"), 8, 3, false, std::nullopt},
        {"whole text ignores the radius", ab, QStringLiteral("ab________"), 8, 3, true, 0},
        {"negative radius searches everything", ab, QStringLiteral("ab________"), 8, -1, false, 0},
        {"case-sensitive", QStringLiteral("AB"), abab, 0, 256, false, std::nullopt},
        {"UTF-16 units", QStringLiteral("x"), QStringLiteral("😀x😀x"), 4, 0, true, 5},
        {"needle longer than text", QStringLiteral("abcdef"), QStringLiteral("abc"), 0, 256, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearestOccurrence(c.needle, c.text, c.anchor, c.radius, c.whole), c.expected);
    }
}

} // namespace
} // namespace AccessibilityKit
