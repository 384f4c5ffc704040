// A browser's copy of a selection with its words rewritten: tags and attributes as copied, each
// change in the run of text where it starts; what a browser adds on copy left out; refused where
// the copy is not the selection, a change runs over a line break or an element would lose its
// words.
#include "GrammarPolishKit/grammar_polish_copied_markup.h"

#include <gtest/gtest.h>

namespace GrammarPolishKit {
namespace {

using GrammarPolishCopiedMarkup::fragment;
using GrammarPolishCopiedMarkup::rewritten;

struct RewriteCase
{
    const char* name;
    QString copied;
    QString source;
    QString rewrite;
    // None where it is refused.
    std::optional<QString> html;
};

class GrammarPolishCopiedMarkupRewrite : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(GrammarPolishCopiedMarkupRewrite, writesTheRewriteInTheCopysMarkup)
{
    const RewriteCase& c = GetParam();
    const GrammarPolishCopiedMarkup::Rewrite result = rewritten(fragment(c.copied), c.source, c.rewrite);
    ASSERT_EQ(result.html.has_value(), c.html.has_value()) << result.refusal.toStdString();
    if (c.html)
        EXPECT_EQ(result.html->toStdString(), c.html->toStdString());
    else
        EXPECT_FALSE(result.refusal.isEmpty());
}

const QString span = QStringLiteral(R"(<span class="hl" style="color: red;">)");

const RewriteCase rewriteCases[] = {
    {"aWordInsideASpan", QStringLiteral("Teh first has a ") + span + QStringLiteral("red mispelled</span> word."),
     QStringLiteral("Teh first has a red mispelled word."), QStringLiteral("The first has a red misspelled word."),
     QStringLiteral("The first has a ") + span + QStringLiteral("red misspelled</span> word.")},
    // A word coloured from its middle, rewritten whole: the span would keep no words.
    {"aChangeThatEmptiesASpanRefused", QStringLiteral("Teh misp") + span + QStringLiteral("elled</span> word."),
     QStringLiteral("Teh mispelled word."), QStringLiteral("Teh misspelled word."), std::nullopt},
    // A change inside the span and one after it: each where it starts.
    {"aChangeAcrossTheSpansEnd",
     QStringLiteral("Teh first has a ") + span + QStringLiteral("red mispelled</span> word."),
     QStringLiteral("Teh first has a red mispelled word."), QStringLiteral("Teh first has a red typo."),
     QStringLiteral("Teh first has a ") + span + QStringLiteral("red</span> typo.")},
    {"entitiesAndANoBreakSpaceKept", QStringLiteral("Tom&nbsp;&amp; Jerry <b>recieve</b> &lt;mail&gt;"),
     QStringLiteral("Tom\u00A0& Jerry recieve <mail>"), QStringLiteral("Tom & Jerry receive <mail>"),
     QStringLiteral("Tom&nbsp;&amp; Jerry <b>receive</b> &lt;mail&gt;")},
    {"nestedInlineElements", QStringLiteral(R"(A <span class="a"><em>bold wrd</em> here</span> now.)"),
     QStringLiteral("A bold wrd here now."), QStringLiteral("A bold word here now."),
     QStringLiteral(R"(A <span class="a"><em>bold word</em> here</span> now.)")},
    // Blocks with their own style, as Firefox copies them: each keeps its tag and style.
    {"blocksAndTheirStyles",
     QStringLiteral(
         R"(<meta http-equiv="content-type" content="text/html; charset=utf-8"><p>Teh first line is hear.</p><p style="color: red;">Teh second has a mispelled word.</p>)"),
     QStringLiteral("Teh first line is hear.\nTeh second has a mispelled word."),
     QStringLiteral("The first line is here.\nThe second has a misspelled word."),
     QStringLiteral(R"(<p>The first line is here.</p><p style="color: red;">The second has a misspelled word.</p>)")},
    {"aChangeOverALineBreakRefused", QStringLiteral("<p>One end.</p><p>Two.</p>"), QStringLiteral("One end.\nTwo."),
     QStringLiteral("One end and two."), std::nullopt},
    {"aLineBreakWrittenRefused", QStringLiteral("One. Two."), QStringLiteral("One. Two."), QStringLiteral("One.\nTwo."),
     std::nullopt},
    {"anElementLeftWithoutWordsRefused", QStringLiteral("Keep <em>this</em> here."), QStringLiteral("Keep this here."),
     QStringLiteral("Keep here."), std::nullopt},
    {"aCopyOtherThanTheSelectionRefused", QStringLiteral("Other <b>words</b>."), QStringLiteral("Teh words."),
     QStringLiteral("The words."), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, GrammarPolishCopiedMarkupRewrite, ::testing::ValuesIn(rewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& param) {
    return std::string(param.param.name);
});

// What each browser adds on copy goes: Firefox's document around the fragment, Chromium's computed
// styles inlined before an element's own and the spans around bare text.
TEST(GrammarPolishCopiedMarkup, theFragmentKeepsWhatTheEditorHadAlone)
{
    const QString computed = QStringLiteral(
        "font-family: &quot;Times New Roman&quot;; font-size: medium; font-style: normal; font-variant-ligatures: "
        "normal; font-variant-caps: normal; font-weight: 400; letter-spacing: normal; orphans: 2; text-align: start; "
        "text-indent: 0px; text-transform: none; widows: 2; word-spacing: 0px; -webkit-text-stroke-width: 0px; "
        "white-space: normal; text-decoration-thickness: initial; text-decoration-style: initial; "
        "text-decoration-color: initial;");
    const QString chromium =
        QStringLiteral(R"(<span style="color: rgb(0, 0, 0); )") + computed
        + QStringLiteral(
            R"( display: inline !important; float: none;">Teh first has a </span><span class="hl" style=")")
        + computed + QStringLiteral(R"( color: red;">red mispelled</span><p style="color: rgb(0, 0, 0); )") + computed
        + QStringLiteral(R"(">Next.</p>)");
    EXPECT_EQ(fragment(chromium).toStdString(),
              R"(Teh first has a <span class="hl" style="color: red;">red mispelled</span><p>Next.</p>)");
    EXPECT_EQ(fragment(QStringLiteral(
                           "<html><body>\n<!--StartFragment--><p class=\"c\" style=\"color: red;\">A <span>b</span></p>"
                           "<!--EndFragment-->\n</body></html>"))
                  .toStdString(),
              R"(<p class="c" style="color: red;">A <span>b</span></p>)");
}

// A paste from inside a block's words merges its first line into the block: its tags go.
TEST(GrammarPolishCopiedMarkup, theFirstBlocksTagsGoWhereAPasteMergesIntoIt)
{
    EXPECT_EQ(GrammarPolishCopiedMarkup::withoutFirstBlock(
                  QStringLiteral(R"(<p>he <p>x</p> first.</p><p style="color: red;">Next.</p>)"))
                  .toStdString(),
              R"(he <p>x</p> first.<p style="color: red;">Next.</p>)");
    EXPECT_EQ(GrammarPolishCopiedMarkup::withoutFirstBlock(QStringLiteral("plain <b>words</b>")).toStdString(),
              "plain <b>words</b>");
}

// A block's own attributes show in the copy alone (its class the tree gives); a span's attribute
// or one written empty is no block's.
TEST(GrammarPolishCopiedMarkup, aBlocksOwnAttributesAreSeenInTheCopy)
{
    const struct
    {
        const char* fragment;
        bool carried;
    } cases[] = {
        {R"(<p>One.</p><p style="text-align: center;">Two.</p>)", true},
        {R"(<div class="a" STYLE='padding-left: 2em'>One.</div>)", true},
        {R"(<ul><li style="margin-left: 2em;">One.</li></ul>)", true},
        {R"(<p>One.</p><p align="center">Two.</p>)", true},
        {R"(<p dir=rtl>One.</p>)", true},
        {R"(<p class="a" lang="fr">One.</p>)", true},
        {R"(<blockquote title="Said">One.</blockquote>)", true},
        {R"(<h2 id="second">One.</h2>)", true},
        {R"(<p hidden>One.</p>)", true},
        {R"(<p>One <span style="color: red;" id="r">red</span>.</p>)", false},
        {R"(<p style="">One.</p><p class="style">Two.</p>)", false},
        {R"(<p title=" ">One.</p><p CLASS="id">Two.</p>)", false},
        {R"(plain <b>words</b>)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrammarPolishCopiedMarkup::blocksCarryOwnAttributes(QString::fromUtf8(c.fragment)), c.carried)
            << c.fragment;
}

// An editor's content copied before and after a write: its elements, their order and every
// attribute as they were, each run of text as it was outside the change and the new words in the
// runs they replace; anything else is told.
struct ReadBackCase
{
    const char* name;
    QString before;
    QString after;
    QString source;
    QString rewrite;
    // Whether the copy after reads as meant.
    bool meant;
};

class GrammarPolishCopiedMarkupReadBack : public ::testing::TestWithParam<ReadBackCase>
{
};

TEST_P(GrammarPolishCopiedMarkupReadBack, tellsWhatTheWriteChangedBesideItsWords)
{
    const ReadBackCase& c = GetParam();
    const std::optional<QString> unmeant = GrammarPolishCopiedMarkup::unmeantChange(c.before, c.after, c.source,
                                                                                    c.rewrite);
    EXPECT_EQ(!unmeant.has_value(), c.meant) << unmeant.value_or(QString()).toStdString();
    // The log gets where, never the words.
    if (unmeant) {
        EXPECT_FALSE(unmeant->contains(QStringLiteral("red")));
    }
}

const QString spanned = QStringLiteral(
    R"(<p>Teh first has a <span class="hl" style="color: red;">red mispelled</span> word.</p>)");
const QString spannedSource = QStringLiteral("Teh first has a red mispelled word.");
// Chromium's computed style, inlined before each element's own on copy.
const QString computedStyle = QStringLiteral(
    "color: rgb(0, 0, 0); font-family: sans-serif; font-size: 16px; font-style: normal; font-variant-ligatures: "
    "normal; font-variant-caps: normal; font-weight: 400; letter-spacing: normal; orphans: 2; text-align: start; "
    "text-indent: 0px; text-transform: none; widows: 2; word-spacing: 0px; -webkit-text-stroke-width: 0px; "
    "white-space: normal; text-decoration-thickness: initial; text-decoration-style: initial; "
    "text-decoration-color: initial;");
const QString chromiumCopy = QStringLiteral(R"(<meta charset="utf-8"><p style=")") + computedStyle
    + QStringLiteral(R"(">Teh first has a <span class="hl" style=")") + computedStyle
    + QStringLiteral(R"( color: red;">%1</span> word.</p>)");
const QString twoBlocks = QStringLiteral(R"(<p class="note" style="margin-left: 2em;">%1</p><p>Teh second line.</p>)");
const QString twoBlocksSource = QStringLiteral("Teh first line is hear.\nTeh second line.");

const ReadBackCase readBackCases[] = {
    {"aWordRewrittenInsideASpan", spanned,
     QStringLiteral(R"(<p>Teh first has a <span class="hl" style="color: red;">red misspelled</span> word.</p>)"),
     spannedSource, QStringLiteral("Teh first has a red misspelled word."), true},
    {"theSpansFirstWordRewrittenInIt", spanned,
     QStringLiteral(R"(<p>Teh first has a <span class="hl" style="color: red;">Red mispelled</span> word.</p>)"),
     spannedSource, QStringLiteral("Teh first has a Red mispelled word."), true},
    // Chromium's own rewrite of the span's words: the colour kept in a font, the class gone.
    {"theSpanTurnedIntoAFont", spanned,
     QStringLiteral(R"(<p>Teh first has a <font color="#ff0000">Red misspelled</font> word.</p>)"), spannedSource,
     QStringLiteral("Teh first has a Red misspelled word."), false},
    {"theSpansNewFirstWordWrittenBeforeIt", spanned,
     QStringLiteral(R"(<p>Teh first has a R<span class="hl" style="color: red;">ed mispelled</span> word.</p>)"),
     spannedSource, QStringLiteral("Teh first has a Red mispelled word."), false},
    // Chromium's paste over a line across a span of a class alone: the span moved over the line.
    {"theSpanMovedOverTheLinesFirstWords",
     QStringLiteral(R"(<p>Teh first has a <span class="hl">red mispelled</span> word.</p>)"),
     QStringLiteral(R"(<p>T<span class="hl">he first has a red misspelled</span> word.</p>)"), spannedSource,
     QStringLiteral("The first has a red misspelled word."), false},
    {"aLineAcrossTheSpanWrittenKeepingIt", spanned,
     QStringLiteral(R"(<p>The first has a <span class="hl" style="color: red;">red misspelled</span> word.</p>)"),
     spannedSource, QStringLiteral("The first has a red misspelled word."), true},
    {"aWordOutsideTheChangeAltered", spanned,
     QStringLiteral(R"(<p>Teh first has a <span class="hl" style="color: red;">red misspelled</span> words</p>)"),
     spannedSource, QStringLiteral("Teh first has a red misspelled word."), false},
    // Chromium inlines the computed style on both copies alike.
    {"chromiumsComputedStylesAlikeOnBothCopies", chromiumCopy.arg(QStringLiteral("red mispelled")),
     chromiumCopy.arg(QStringLiteral("red misspelled")), spannedSource,
     QStringLiteral("Teh first has a red misspelled word."), true},
    {"aBlocksStyleGone", twoBlocks.arg(QStringLiteral("Teh first line is hear.")),
     QStringLiteral(R"(<p class="note">The first line is hear.</p><p>Teh second line.</p>)"), twoBlocksSource,
     QStringLiteral("The first line is hear.\nTeh second line."), false},
    {"aBlocksClassGone", twoBlocks.arg(QStringLiteral("Teh first line is hear.")),
     QStringLiteral(R"(<p style="margin-left: 2em;">The first line is hear.</p><p>Teh second line.</p>)"),
     twoBlocksSource, QStringLiteral("The first line is hear.\nTeh second line."), false},
    {"aBlockWrittenKeepingItsAttributes", twoBlocks.arg(QStringLiteral("Teh first line is hear.")),
     twoBlocks.arg(QStringLiteral("The first line is here.")), twoBlocksSource,
     QStringLiteral("The first line is here.\nTeh second line."), true},
    {"anElementAdded", QStringLiteral("<p>Teh words.</p>"), QStringLiteral("<p>The <span>words</span>.</p>"),
     QStringLiteral("Teh words."), QStringLiteral("The words."), false},
    // A link's words changed at its end stay in it.
    {"aLinksNewWordsInIt", QStringLiteral(R"(<p>See <a href="https://example.com/">teh</a> page.</p>)"),
     QStringLiteral(R"(<p>See <a href="https://example.com/">the</a> page.</p>)"), QStringLiteral("See teh page."),
     QStringLiteral("See the page."), true},
    {"aLinksNewWordsAfterIt", QStringLiteral(R"(<p>See <a href="https://example.com/">a tex</a> page.</p>)"),
     QStringLiteral(R"(<p>See <a href="https://example.com/">a </a>text page.</p>)"), QStringLiteral("See a tex page."),
     QStringLiteral("See a text page."), false},
    // Words only added, next to a run's end: either run may take them.
    {"wordsAddedAtARunsEnd", QStringLiteral("<p>One <b>two</b> three.</p>"),
     QStringLiteral("<p>One <b>two</b> and three.</p>"), QStringLiteral("One two three."),
     QStringLiteral("One two and three."), true},
    {"layoutWhiteSpaceAndEntitiesAlike", QStringLiteral("<p>Tom &amp; teh cat</p>\n<p>Two.</p>"),
     QStringLiteral("<p>Tom &amp; the cat</p>\n  <p>Two.</p>"), QStringLiteral("Tom & teh cat\nTwo."),
     QStringLiteral("Tom & the cat\nTwo."), true},
};

INSTANTIATE_TEST_SUITE_P(Cases, GrammarPolishCopiedMarkupReadBack, ::testing::ValuesIn(readBackCases),
                         [](const ::testing::TestParamInfo<ReadBackCase>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace GrammarPolishKit
