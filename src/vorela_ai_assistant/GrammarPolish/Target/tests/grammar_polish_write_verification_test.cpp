// The whole web editor read back after a write and compared with the editor as it was with the
// rewrite applied to its words alone: what else changed (a block's text, kind, class or style
// anywhere, an element, a colour moved off its words) is found. The write-back tests show such a
// write undone.
#include "GrammarPolish/Target/grammar_polish_write_verification.h"

#include "editor_tree.h"
#include "fake_element_access.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using Platform::Accessibility::ElementHandle;
using testing::FakeElementAccess;

constexpr QChar embedded{0xFFFC};
const QString plain = QStringLiteral("fg-color:0,0,0");
const QString red = QStringLiteral("fg-color:255,0,0");
const QString field = QStringLiteral("/field");

using Tree = testing::EditorTree;

// An editor of blocks: a heading, a paragraph holding a link, a paragraph in red.
Tree threeBlocks(const QString& heading, const QStringList& lastStyle = {red}, bool linked = true)
{
    Tree tree;
    tree.add(-1, "AXGroup", QString(3, embedded), "div");
    const qsizetype h = tree.add(0, "AXHeading", heading, "h2");
    tree.add(h, "AXStaticText", heading);
    const qsizetype p = tree.add(0, "AXParagraph", QStringLiteral("A ") + embedded + QStringLiteral(" here."), "p");
    tree.add(p, "AXStaticText", QStringLiteral("A "));
    if (linked) {
        const qsizetype link = tree.add(p, "AXLink", QStringLiteral("link"), "a", {}, QStringLiteral("#"));
        tree.add(link, "AXStaticText", QStringLiteral("link"));
    } else {
        tree.nodes[p].text = QStringLiteral("A link here.");
        tree.nodes.last().text = QStringLiteral("A link here.");
    }
    if (linked)
        tree.add(p, "AXStaticText", QStringLiteral(" here."));
    const qsizetype last = tree.add(0, "AXParagraph", QStringLiteral("Red words."), "p", {}, {}, lastStyle);
    tree.add(last, "AXStaticText", QStringLiteral("Red words."), "", {}, {}, lastStyle);
    return tree;
}

// One line of words held as the editor's own text, red from `redFrom` to `redTo`; the editor is
// the fake's field.
Tree oneLine(const QString& words, qsizetype redFrom, qsizetype redTo)
{
    Tree tree;
    tree.busName = QStringLiteral(":1.42");
    tree.rootPath = field;
    tree.pid = FakeElementAccess::pid;
    tree.wordsWithRun(-1, "AXGroup", "div", words, redFrom, redTo, {red});
    return tree;
}

// One paragraph, "A " and a link holding `linkWords`, then `after` plain.
Tree linkedLine(const QString& linkWords, const QString& after = QStringLiteral(" here."))
{
    Tree tree;
    tree.add(-1, "AXGroup", QString(1, embedded), "div");
    const qsizetype p = tree.add(0, "AXParagraph", QStringLiteral("A ") + embedded + after, "p");
    tree.add(p, "AXStaticText", QStringLiteral("A "));
    const qsizetype link = tree.add(p, "AXLink", linkWords, "a", {}, QStringLiteral("#"));
    tree.add(link, "AXStaticText", linkWords);
    tree.add(p, "AXStaticText", after);
    return tree;
}

const QString line = QStringLiteral("Teh first has a red mispelled word.");

// A paragraph of `words`, red from `redFrom` to `redTo`, as Firefox shows one.
Tree paragraphLine(const QString& words, qsizetype redFrom, qsizetype redTo)
{
    Tree tree;
    tree.add(-1, "AXGroup", QString(1, embedded), "div");
    tree.wordsWithRun(0, "AXParagraph", "p", words, redFrom, redTo, {red});
    return tree;
}

// `line` as a spell checker marks it: the red run cut where "mispelled" carries its mark.
Tree lineMarkedMisspelled()
{
    Tree tree = paragraphLine(line, 16, 29);
    QList<GrammarPolishTextTreeNode::TextRun>& runs = tree.nodes.last().textRuns;
    runs[1] = {16, 20, {red}};
    runs.insert(2, {20, 29, {red, QStringLiteral("invalid:spelling")}});
    return tree;
}
const QString lineRewritten = QStringLiteral("The first has a red misspelled word.");

struct ReadBackCase
{
    const char* name;
    Tree before;
    GrammarPolishUTF16Range change;
    QString text;
    Tree after;
    // None: the editor reads back as meant.
    std::optional<QString> found;
};

// The change of `line`'s rewrite, as the write narrows it: "eh first has a red mi" to "he first
// has a red mis".
const GrammarPolishUTF16Range lineChange{1, 21};
const QString lineChangeText = QStringLiteral("he first has a red mis");

TEST(GrammarPolishWriteVerification, whatChangedBesideTheRewritesWordsIsFoundAnywhereInTheEditor)
{
    const ReadBackCase cases[] =
        {
            {"the colour kept on its words", oneLine(line, 16, 29), lineChange, lineChangeText,
             oneLine(lineRewritten, 16, 30), std::nullopt},
            {"the misspelling's mark gone with the word it marked", lineMarkedMisspelled(), lineChange, lineChangeText,
             paragraphLine(lineRewritten, 16, 30), std::nullopt},
            {"a colour's run cut in two by the write", paragraphLine(line, 16, 29), lineChange, lineChangeText,
             [] {
        Tree tree = paragraphLine(lineRewritten, 16, 30);
        QList<GrammarPolishTextTreeNode::TextRun>& runs = tree.nodes.last().textRuns;
        runs[1] = {16, 20, {red}};
        runs.insert(2, {20, 30, {red, QStringLiteral("weight:700")}});
        return tree;
             }(),
             QStringLiteral("elements block=0")},
            {"the colour moved off the words a plain write ran over", oneLine(line, 16, 29), lineChange, lineChangeText,
             oneLine(lineRewritten, 23, 30), QStringLiteral("attributes at=16")},
            {"a word rewritten inside the colour that came back plain",
             oneLine(line, 16, 29),
             {23, 0},
             QStringLiteral("s"),
             oneLine(QStringLiteral("Teh first has a red misspelled word."), 16, 23),
             QStringLiteral("attributes at=23")},
            {"a word rewritten inside the colour, still in it",
             oneLine(line, 16, 29),
             {23, 0},
             QStringLiteral("s"),
             oneLine(QStringLiteral("Teh first has a red misspelled word."), 16, 30),
             std::nullopt},
            {"the colour taking in the words after it",
             oneLine(line, 16, 29),
             {0, 3},
             QStringLiteral("The"),
             oneLine(QStringLiteral("The first has a red mispelled word."), 16, 35),
             QStringLiteral("attributes at=29")},
            {"the heading rewritten, nothing else changed",
             threeBlocks(QStringLiteral("Teh title.")),
             {0, 3},
             QStringLiteral("The"),
             threeBlocks(QStringLiteral("The title.")),
             std::nullopt},
            {"a block the write never touched lost its colour",
             threeBlocks(QStringLiteral("Teh title.")),
             {0, 3},
             QStringLiteral("The"),
             threeBlocks(QStringLiteral("The title."), {plain}),
             QStringLiteral("style block=2")},
            {"a block the write never touched lost its link",
             threeBlocks(QStringLiteral("Teh title.")),
             {0, 3},
             QStringLiteral("The"),
             threeBlocks(QStringLiteral("The title."), {red}, false),
             QStringLiteral("elements block=1")},
            {"the words after the range deleted with it",
             oneLine(QStringLiteral("Teh cell is here.\nTeh other cell."), 0, 0),
             {0, 3},
             QStringLiteral("The"),
             oneLine(QStringLiteral("The cell is here."), 0, 0),
             QStringLiteral("text")},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            GrammarPolishWriteVerification::unmeantChange(c.before.document(), c.change, c.text, c.after.document()),
            c.found);
    }
}

// "A teh here." whose link's words are mended inside it: the markup writes the link around "the".
// A read-back showing the link around other words (its last letter left after it, each letter
// still shown beside one it stood beside) is not what was written.
TEST(GrammarPolishWriteVerification, anElementWrittenAroundNewWordsIsExpectedHoldingThem)
{
    const GrammarPolishEditorDocument before = linkedLine(QStringLiteral("teh")).document();
    ASSERT_EQ(before.text(), QStringLiteral("A teh here."));
    const std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> runs = before.runs(
        before.blocks.constFirst().node, 0, before.text().size());
    ASSERT_TRUE(runs);
    const GrammarPolishKit::GrammarPolishInlineMarkup::Markup markup =
        GrammarPolishKit::GrammarPolishInlineMarkup::markup(*runs, QStringLiteral("A the here."), true);
    ASSERT_TRUE(markup.html);
    ASSERT_EQ(markup.renamed.size(), 1);
    // The write narrowed to the letters it changes.
    const GrammarPolishUTF16Range change{3, 2};
    const QString text = QStringLiteral("he");
    EXPECT_EQ(GrammarPolishWriteVerification::unmeantChange(
                  before, change, text, linkedLine(QStringLiteral("the")).document(), markup.renamed),
              std::nullopt);
    EXPECT_EQ(GrammarPolishWriteVerification::unmeantChange(
                  before, change, text, linkedLine(QStringLiteral("th"), QStringLiteral("e here.")).document(),
                  markup.renamed),
              QStringLiteral("renamed element=0 block=0"));
}

} // namespace
} // namespace vorela::grammar_polish
