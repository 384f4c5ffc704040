// The cleaned text sent for a rewrite with the raw position of every cleaned boundary, dropping a
// split list number, and the raw length of a replacement.
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using AccessibilityKit::AXAppFamily;
using Offsets = QList<qsizetype>;
using P = GrammarPolishRewriteProjection;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

Offsets identity(qsizetype length)
{
    Offsets offsets;
    for (qsizetype k = 0; k <= length; ++k)
        offsets.append(k);
    return offsets;
}

TEST(GrammarPolishRewriteProjectionTest, OtherFamiliesKeepTheRawText)
{
    const QString raw = u("a\x1F\xEF\xBF\xBD\xE2\x80\xA8"
                          "b\xF0\x9F\x98\x80");
    for (const AXAppFamily family : AccessibilityKit::AXAllCases<AXAppFamily>::values) {
        if (family == AXAppFamily::electron)
            continue;
        EXPECT_EQ(GrammarPolishAttachment::rewriteProjection(raw, family), (P{raw, raw.size(), identity(raw.size())}));
        // A split list number stays too.
        EXPECT_EQ(GrammarPolishAttachment::rewriteProjection("1. Item", family, {{0, 1}, {1, 1}, {3, 4}}),
                  (P{"1. Item", 7, identity(7)}));
    }
    EXPECT_EQ(GrammarPolishAttachment::rewriteProjection("", AXAppFamily::firefox), (P{"", 0, {0}}));
}

TEST(GrammarPolishRewriteProjectionTest, ElectronTextLosesInvisibleScalars)
{
    struct Case
    {
        const char* name;
        QString raw;
        QString text;
        Offsets offsets;
    };
    const Case cases[] = {
        {"empty", "", "", {0}},
        {"clean", "ab c", "ab c", {0, 1, 2, 3, 4}},
        // The boundary after the dropped control maps past it.
        {"control inside a word",
         "ab\x1F"
         "cd",
         "abcd",
         {0, 1, 3, 4, 5}},
        {"format character kept",
         u("a\xE2\x80\x8B"
           "b"),
         u("a\xE2\x80\x8B"
           "b"),
         {0, 1, 2, 3}},
        {"tab, line feed, carriage return kept", "a\tb\nc\rd", "a\tb\nc\rd", identity(7)},
        {"replacement character", u("x\xEF\xBF\xBDy"), "xy", {0, 2, 3}},
        {"line separator between words", u("one\xE2\x80\xA8two"), "one\ntwo", identity(7)},
        {"next line between words",
         u("a\xC2\x85"
           "b"),
         "a\nb",
         {0, 1, 2, 3}},
        {"vertical tab and form feed", "a\vb\fc", "a\nb\nc", identity(5)},
        {"two paragraph separators",
         u("a\xE2\x80\xA9\xE2\x80\xA9"
           "b"),
         "a\nb",
         {0, 2, 3, 4}},
        {"separator after a line feed",
         u("a\n\xE2\x80\xA8"
           "b"),
         "a\nb",
         {0, 1, 3, 4}},
        {"separator after a carriage return",
         u("a\r\xE2\x80\xA8"
           "b"),
         "a\rb",
         {0, 1, 3, 4}},
        {"separator before a carriage return",
         u("a\xE2\x80\xA8\r"
           "b"),
         "a\rb",
         {0, 2, 3, 4}},
        // Trailing dropped units are not covered by the last boundary.
        {"separators at both ends",
         u("\xE2\x80\xA8"
           "ab\xE2\x80\xA8"),
         "ab",
         {1, 2, 3}},
        {"emoji and a combining mark",
         u("\xF0\x9F\x98\x80\x01"
           "e\xCC\x81"),
         u("\xF0\x9F\x98\x80"
           "e\xCC\x81"),
         {0, 1, 3, 4, 5}},
        {"lone surrogates", units({u'a', 0xD800, u'b', 0xDC00}), "ab", {0, 2, 3}},
        {"private use and unassigned",
         u("a\xEE\x80\x80"
           "b\xCD\xB8"),
         "ab",
         {0, 2, 3}},
        {"RTL text with its mark",
         u("\xD7\xA9\xD7\x9C\xE2\x80\x8F\x7F"),
         u("\xD7\xA9\xD7\x9C\xE2\x80\x8F"),
         {0, 1, 2, 3}},
        {"object replacement kept", u("a\xEF\xBF\xBC"), u("a\xEF\xBF\xBC"), {0, 1, 2}},
        {"only invisible", "\x01\x02", "", {0}},
    };
    for (const Case& c : cases) {
        const P projection = GrammarPolishAttachment::rewriteProjection(c.raw, AXAppFamily::electron);
        EXPECT_EQ(projection, (P{c.text, c.raw.size(), c.offsets})) << c.name;
        EXPECT_EQ(projection.rawOffsetByProjectedBoundary.size(), projection.text.size() + 1) << c.name;
    }
}

TEST(GrammarPolishRewriteProjectionTest, ElectronDropsAnOrderedNumberSplitOverRuns)
{
    const auto project = [](const QString& raw, const QList<GrammarPolishUTF16Range>& runs) {
        return GrammarPolishAttachment::rewriteProjection(raw, AXAppFamily::electron, runs);
    };
    EXPECT_EQ(project("1. Item", {{0, 1}, {1, 1}, {3, 4}}), (P{"Item", 7, {3, 4, 5, 6, 7}}));
    EXPECT_EQ(project("12. Item", {{0, 2}, {2, 1}, {4, 4}}), (P{"Item", 8, {4, 5, 6, 7, 8}}));
    // One run for the number is no split; no runs, no marker.
    EXPECT_EQ(project("1. Item", {{0, 2}, {3, 4}}), (P{"1. Item", 7, identity(7)}));
    EXPECT_EQ(project("1. Item", {}), (P{"1. Item", 7, identity(7)}));
    // A text that needed cleaning keeps its number.
    EXPECT_EQ(project("1. It\x01m", {{0, 1}, {1, 1}, {3, 4}}), (P{"1. Itm", 7, {0, 1, 2, 3, 4, 6, 7}}));
}

TEST(GrammarPolishRewriteProjectionTest, DroppingAPrefix)
{
    struct Case
    {
        QString text;
        Offsets offsets;
        qsizetype prefix;
        std::optional<P> result;
    };
    const Case cases[] = {
        {"abcd", {0, 1, 3, 4, 5}, 1, P{"bcd", 9, {1, 3, 4, 5}}},
        {"abcd", {0, 1, 3, 4, 5}, 3, P{"d", 9, {4, 5}}},
        {"abcd", {0, 1, 3, 4, 5}, 0, std::nullopt},
        {"abcd", {0, 1, 3, 4, 5}, 4, std::nullopt},
        {"abcd", {0, 1, 3, 4, 5}, -1, std::nullopt},
        {"abcd", {0, 1, 3, 4, 5}, huge, std::nullopt},
        {"abcd", {0, 1, 3, 4}, 1, std::nullopt},
        {"", {0}, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::droppingPrefix(c.text, 9, c.offsets, c.prefix), c.result) << c.prefix;
}

TEST(GrammarPolishRewriteProjectionTest, RawReplacementLengthAddsBackRemovedUnits)
{
    // Two units dropped before the last retained character.
    const P dropped = GrammarPolishAttachment::rewriteProjection("ab\x01\x02"
                                                                 "c",
                                                                 AXAppFamily::electron);
    ASSERT_EQ(dropped, (P{"abc", 5, {0, 1, 4, 5}}));
    struct Case
    {
        QString replacement;
        P projection;
        std::optional<qsizetype> length;
    };
    const Case cases[] = {
        {"0123456789", dropped, 12},
        {"", dropped, 2},
        {"xyz", P{"abc", 3, identity(3)}, 3},
        {u("\xF0\x9F\x98\x80"), P{"abc", 3, identity(3)}, 2},
        // Offsets that do not reach the projected end, that go backwards, or that overflow.
        {"xyz", P{"abc", 3, {0, 1, 2}}, std::nullopt},
        {"", P{"abc", 3, {0, 0, 0, 0}}, std::nullopt},
        {"0123456789", P{"abc", 3, {0, 1, 2, huge}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::rawReplacementLength(c.replacement, c.projection), c.length) << c.replacement.toStdString();

    EXPECT_EQ(P::rawOffset({4, 5}, 1), 5);
    EXPECT_EQ(P::rawOffset({4, 5}, 2), std::nullopt);
    EXPECT_EQ(P::rawOffset({4, 5}, -1), std::nullopt);
    EXPECT_EQ(P::rawOffset({}, 0), std::nullopt);
}

} // namespace
