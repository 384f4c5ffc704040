// Where the host's caret goes after a write: the strategy per application family and the concrete
// instruction after a narrowed write.
#include "GrammarPolishKit/grammar_polish_caret_placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using namespace GrammarPolishKit::GrammarPolishCaretPlacements;
using AccessibilityKit::AXAppFamily;
using S = GrammarPolishCaretPlacement;
using R = GrammarPolishUTF16Range;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(GrammarPolishCaretPlacementTest, StrategyPerFamily)
{
    struct Case
    {
        AXAppFamily family;
        S strategy;
    };
    const Case cases[] = {
        {AXAppFamily::nativeAppKit, S::collapseAtEnd},
        {AXAppFamily::safariWebKit, S::collapseAtEnd},
        {AXAppFamily::chromiumBrowser, S::stepRightAcrossLastCharacter},
        {AXAppFamily::firefox, S::collapseAtEnd},
        {AXAppFamily::electron, S::stepRightAcrossLastCharacter},
        {AXAppFamily::office, S::collapseAtEnd},
        {AXAppFamily::terminal, S::leaveHostCaret},
        {AXAppFamily::unknown, S::collapseAtEnd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placement(5, c.family, false), c.strategy) << int(c.family);
        EXPECT_EQ(placement(0, c.family, false), S::leaveHostCaret) << int(c.family);
        EXPECT_EQ(placement(-1, c.family, false), S::leaveHostCaret) << int(c.family);
        EXPECT_EQ(placement(5, c.family, true), S::leaveHostCaret) << int(c.family);
    }
}

TEST(GrammarPolishCaretPlacementTest, ActionAfterANarrowedWrite)
{
    const QString replacement25(25, u'x');
    const Action leave = Action::leaveHostCaret();
    // Two units the projection had removed from the selection, before its last retained unit.
    const GrammarPolishRewriteProjection projection{QString(18, u'a'), 20, {}};
    GrammarPolishRewriteProjection dropped = projection;
    for (qsizetype k = 0; k <= 18; ++k)
        dropped.rawOffsetByProjectedBoundary.append(k < 18 ? k : 20);
    struct Case
    {
        const char* name;
        R selected;
        R written;
        QString replacement;
        std::optional<GrammarPolishRewriteProjection> projection;
        AXAppFamily family;
        Action action;
    };
    const Case cases[] = {
        {"native", {100, 20}, {105, 10}, replacement25, std::nullopt, AXAppFamily::nativeAppKit, Action::collapse(125)},
        {"unknown", {100, 20}, {105, 10}, replacement25, std::nullopt, AXAppFamily::unknown, Action::collapse(125)},
        {"chromium",
         {100, 20},
         {105, 10},
         replacement25,
         std::nullopt,
         AXAppFamily::chromiumBrowser,
         Action::stepRight(124, 125)},
        {"electron",
         {100, 20},
         {105, 10},
         replacement25,
         std::nullopt,
         AXAppFamily::electron,
         Action::stepRight(124, 125)},
        {"terminal", {100, 20}, {105, 10}, replacement25, std::nullopt, AXAppFamily::terminal, leave},
        {"whole selection written",
         {100, 20},
         {100, 20},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"write reaching the selection's end",
         {100, 20},
         {110, 10},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"write past the selection",
         {100, 20},
         {110, 11},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"write before the selection",
         {100, 20},
         {99, 5},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"line feed", {100, 20}, {105, 10}, "two\nlines", std::nullopt, AXAppFamily::nativeAppKit, leave},
        {"carriage return", {100, 20}, {105, 10}, "a\rb", std::nullopt, AXAppFamily::chromiumBrowser, leave},
        {"paragraph separator",
         {100, 20},
         {105, 10},
         u("a\xE2\x80\xA9"
           "b"),
         std::nullopt,
         AXAppFamily::firefox,
         leave},
        {"next line",
         {100, 20},
         {105, 10},
         u("a\xC2\x85"
           "b"),
         std::nullopt,
         AXAppFamily::office,
         leave},
        {"selection not found",
         {notFoundLocation, 20},
         {105, 10},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"write not found",
         {100, 20},
         {notFoundLocation, 10},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"negative selection length",
         {100, -1},
         {100, 0},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"negative written length",
         {100, 20},
         {105, -1},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        {"selection end overflows", {huge - 5, 20}, {huge - 4, 1}, "x", std::nullopt, AXAppFamily::nativeAppKit, leave},
        {"caret end overflows",
         {huge - 20, 10},
         {huge - 19, 1},
         replacement25,
         std::nullopt,
         AXAppFamily::nativeAppKit,
         leave},
        // A replacement of surrogate pairs and combining marks counts its UTF-16 units.
        {"emoji",
         {10, 6},
         {10, 2},
         u("\xF0\x9F\x91\x8D"
           "e\xCC\x81"),
         std::nullopt,
         AXAppFamily::electron,
         Action::stepRight(13, 14)},
        {"empty replacement", {10, 6}, {10, 2}, "", std::nullopt, AXAppFamily::nativeAppKit, Action::collapse(10)},
        {"empty replacement, stepping", {10, 6}, {10, 2}, "", std::nullopt, AXAppFamily::electron, leave},
        {"projection adds back removed units",
         {100, 20},
         {105, 10},
         replacement25,
         dropped,
         AXAppFamily::electron,
         Action::stepRight(126, 127)},
        {"projection of another length",
         {100, 21},
         {105, 10},
         replacement25,
         dropped,
         AXAppFamily::nativeAppKit,
         leave},
        {"projection without its end offset",
         {100, 20},
         {105, 10},
         replacement25,
         projection,
         AXAppFamily::nativeAppKit,
         leave},
    };
    for (const Case& c : cases)
        EXPECT_EQ(action(c.selected, c.written, c.replacement, c.projection, c.family), c.action) << c.name;
}

} // namespace
