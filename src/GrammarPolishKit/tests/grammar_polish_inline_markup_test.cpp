// A rewrite across a web editor's link or emphasis as markup: each element around its own
// words where the rewrite keeps them, and no markup where it would lose or misplace one.
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <gtest/gtest.h>

namespace GrammarPolishKit {
namespace {

using GrammarPolishInlineMarkup::html;
using InlineRun = GrammarPolishInlineRun;

const QString site = QStringLiteral("https://example.com/?a=1&b=2");

TEST(GrammarPolishInlineMarkup, eachElementStaysAroundItsOwnWordsWhereTheRewriteKeepsThem)
{
    struct Case
    {
        const char* name;
        QList<InlineRun> runs;
        QString rewrite;
        std::optional<QString> markup;
    };
    const QList<Case> cases{
        {"a link between two mistakes",
         {{"eh second has a ", "", ""}, {"link", "a", site}, {" and a mispelled", "", ""}},
         "he second has a link and a misspelled",
         "he second has a <a href=\"https://example.com/?a=1&amp;b=2\">link</a> and a misspelled"},
        {"an emphasis and a link",
         {{"Teh ", "", ""}, {"bold", "strong", ""}, {" and ", "", ""}, {"site", "a", site}, {" werk", "", ""}},
         "The bold and site work",
         "The <strong>bold</strong> and <a href=\"https://example.com/?a=1&amp;b=2\">site</a> work"},
        {"the element first",
         {{"link", "a", site}, {" teh end", "", ""}},
         "link the end",
         "<a href=\"https://example.com/?a=1&amp;b=2\">link</a> the end"},
        {"the element's words also elsewhere",
         {{"a ", "", ""}, {"word", "em", ""}, {" b", "", ""}},
         "word a word b",
         "word a <em>word</em> b"},
        {"text escaped, the element kept",
         {{"a<b ", "", ""}, {"so", "em", ""}, {" c&d", "", ""}},
         "a<b so c&d!",
         "a&lt;b <em>so</em> c&amp;d!"},
        // A change inside the element's words, its ends kept: written in it.
        {"the link's words rewritten inside",
         {{"see ", "", ""}, {"teh link", "a", site}, {" now", "", ""}},
         "see the link now",
         "see <a href=\"https://example.com/?a=1&amp;b=2\">the link</a> now"},
        {"a link's word mended beside a change outside it",
         {{"Teh ", "", ""}, {"documantation pages", "a", site}, {" say so", "", ""}},
         "The documentation pages say so",
         "The <a href=\"https://example.com/?a=1&amp;b=2\">documentation pages</a> say so"},
        {"the element first, its words mended",
         {{"werd one", "em", ""}, {" teh end", "", ""}},
         "word one the end",
         "<em>word one</em> the end"},
        // A change across the element's end inside one word: in it or after it, no one can tell.
        {"a word mended across the link's end",
         {{"see ", "", ""}, {"lin", "a", site}, {"k now", "", ""}},
         "see lank now",
         std::nullopt},
        {"the link dropped", {{"see ", "", ""}, {"link", "a", site}, {" now", "", ""}}, "see now", std::nullopt},
        {"a tag that is no inline one",
         {{"x ", "", ""}, {"block", "div", ""}, {" y", "", ""}},
         "x block z",
         std::nullopt},
        {"a link without its address", {{"x ", "", ""}, {"link", "a", ""}, {" y", "", ""}}, "x link z", std::nullopt},
        {"spacing HTML would fold", {{"x ", "", ""}, {"link", "a", site}, {" y", "", ""}}, "x link  z", std::nullopt},
        {"a line break", {{"x ", "", ""}, {"link", "a", site}, {" y", "", ""}}, "x link\nz", std::nullopt},
        {"a leading space", {{" x ", "", ""}, {"link", "a", site}, {" y", "", ""}}, " x link z", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html(c.runs, c.rewrite), c.markup) << c.name;
}

// Lines a `<br>` apart are written as lines, spacing taken line by line; where an element's words
// change, the markup names them.
TEST(GrammarPolishInlineMarkup, lineBreaksAreWrittenAsTheyStandAndALostElementIsNamed)
{
    using GrammarPolishInlineMarkup::markup;
    const QList<InlineRun> lines{{"Teh line.\nA ", "", ""}, {"link link", "a", site}, {" werk.", "", ""}};
    EXPECT_EQ(markup(lines, "The line.\nA link link work.", true).html,
              "The line.<br>A <a href=\"https://example.com/?a=1&amp;b=2\">link link</a> work.");
    EXPECT_EQ(markup(lines, "The line.\nA link link work.", false).html, std::nullopt) << "a line break as such";
    EXPECT_EQ(markup(lines, "The line.\n A link link work.", true).html, std::nullopt) << "a line that starts spaced";
    const GrammarPolishInlineMarkup::Markup lost = markup(lines, "The line.\nA link work.", true);
    EXPECT_EQ(lost.html, std::nullopt);
    EXPECT_EQ(lost.lostWords, "link link");
    const GrammarPolishInlineMarkup::BlocksMarkup blocks = GrammarPolishInlineMarkup::blocksHtml(
        {{"li", {{"one ", "", ""}, {"link link", "a", site}}, {"item"}}}, "one link");
    EXPECT_EQ(blocks.lostWords, "link link");
    EXPECT_EQ(GrammarPolishInlineMarkup::blocksHtml({{"li", {{"twoo", "", ""}}, {"item", "first"}}}, "two").html,
              "<li class=\"item first\">two</li>")
        << "a block's classes kept";
}

// Blocks rewritten a line each: every block around its own line with its tag and elements; a
// rewrite that joins or splits them says so, one that would lose an element or a block's kind
// gives no markup.
TEST(GrammarPolishInlineMarkup, eachBlockKeepsItsTagAroundItsOwnLine)
{
    using GrammarPolishInlineMarkup::Block;
    const QList<Block> paragraphs{{"p", {{"Teh first.", "", ""}}},
                                  {"p", {{"A ", "", ""}, {"link", "a", site}, {" werk.", "", ""}}}};
    struct Case
    {
        const char* name;
        QList<Block> blocks;
        QString rewrite;
        std::optional<QString> markup;
        bool joinsOrSplits;
    };
    const QList<Case> cases{
        {"two paragraphs, a change in each", paragraphs, "The first.\nA link work.",
         "<p>The first.</p><p>A <a href=\"https://example.com/?a=1&amp;b=2\">link</a> work.</p>", false},
        {"lines in divisions, one unchanged",
         {{"div", {{"One.", "", ""}}}, {"div", {{"twoo.", "", ""}}}, {"div", {{"Three.", "", ""}}}},
         "One.\nTwo.\nThree.",
         "<div>One.</div><div>Two.</div><div>Three.</div>",
         false},
        {"two blocks joined", paragraphs, "The first. A link work.", std::nullopt, true},
        {"a block split", paragraphs, "The first.\nA link\nwork.", std::nullopt, true},
        {"a block emptied", paragraphs, "The first.\n", std::nullopt, true},
        {"a link's words changed inside it", paragraphs, "The first.\nA lynx work.",
         "<p>The first.</p><p>A <a href=\"https://example.com/?a=1&amp;b=2\">lynx</a> work.</p>", false},
        {"a link's words dropped", paragraphs, "The first.\nA work.", std::nullopt, false},
        {"a list's items",
         {{"li", {{"one", "", ""}}}, {"li", {{"twoo", "", ""}}}},
         "one\ntwo",
         "<li>one</li><li>two</li>",
         false},
        {"a table's cells", {{"td", {{"one", "", ""}}}, {"td", {{"twoo", "", ""}}}}, "one\ntwo", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrammarPolishInlineMarkup::BlocksMarkup markup = GrammarPolishInlineMarkup::blocksHtml(c.blocks,
                                                                                                     c.rewrite);
        EXPECT_EQ(markup.html, c.markup);
        EXPECT_EQ(markup.joinsOrSplitsBlocks, c.joinsOrSplits);
    }
}

TEST(GrammarPolishInlineMarkup, runsComeInThreesAndHoldElementsOnlyWithATag)
{
    const auto runs = GrammarPolishInlineMarkup::runsFrom({"Teh ", "", "", "link", "a", site});
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs, (QList<InlineRun>{{"Teh ", "", ""}, {"link", "a", site}}));
    EXPECT_TRUE(GrammarPolishInlineMarkup::holdsElements(*runs));
    EXPECT_FALSE(GrammarPolishInlineMarkup::holdsElements({{"plain text", "", ""}}));
    EXPECT_FALSE(GrammarPolishInlineMarkup::runsFrom({"Teh ", ""}));
}

} // namespace
} // namespace GrammarPolishKit
