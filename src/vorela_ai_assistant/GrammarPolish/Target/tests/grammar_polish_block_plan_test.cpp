// A rewrite over several lines of a web editor, planned from its document as one read of its tree
// gives it: one paste from inside the first block it touches to inside the last (the editor keeps
// both and their formatting), the blocks wholly inside written anew with their tags and classes,
// a list's items whole, `<br>` lines as they are; refused, saying why, where the blocks cannot be
// kept. The editor read back after the paste is compared with what was meant: a block's kind,
// classes, text attributes, links or emphasis that changed are found.
#include "GrammarPolish/Target/grammar_polish_block_plan.h"
#include "GrammarPolish/Target/grammar_polish_write_verification.h"

#include "GrammarPolishKit/grammar_polish_effective_write.h"
#include "Platform/Accessibility/accessibility_roles.h"
#include "editor_tree.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using Platform::Accessibility::listMarkerRole;

using Platform::Accessibility::ElementHandle;

constexpr QChar embedded{0xFFFC};
const QString red = QStringLiteral("fg-color:255,0,0");
const QString black = QStringLiteral("fg-color:0,0,0");

using Tree = testing::EditorTree;

Tree editor(qsizetype blocks)
{
    Tree tree;
    tree.add(-1, "AXGroup", QString(blocks, embedded), "div");
    return tree;
}

// The change an accepted rewrite of the whole value writes: its changed middle, as the write
// narrows it.
std::pair<GrammarPolishUTF16Range, QString> changeOf(const QString& value, const QString& rewrite)
{
    namespace Engine = GrammarPolishKit::GrammarPolishEffectiveWrite;
    const Engine::Plan narrowed = Engine::plan(value.size(), value.size(), value, rewrite, std::nullopt, false);
    if (narrowed.kind != Engine::Plan::Kind::narrowed)
        return {GrammarPolishUTF16Range{0, value.size()}, rewrite};
    return {GrammarPolishUTF16Range{narrowed.prefixUTF16Length, narrowed.removedUTF16Length}, narrowed.insertedText};
}

std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> planned(
    const GrammarPolishEditorDocument& document, const QString& rewrite,
    GrammarPolishBlockPlan::LastBlock lastBlock = GrammarPolishBlockPlan::LastBlock::keptByTheEditor)
{
    const auto [change, text] = changeOf(document.text(), rewrite);
    return GrammarPolishBlockPlan::plan(document, change, text, lastBlock);
}

const QString meta = QStringLiteral("<meta charset=\"utf-8\">");

TEST(GrammarPolishEditorDocument, aTreeOfBlocksGivesItsValueItsBlocksAndTheirRuns)
{
    Tree tree = editor(3);
    tree.block(0, "AXHeading", "h2", QStringLiteral("Teh first."), {QStringLiteral("title")}, {red});
    tree.block(0, "AXParagraph", "p", QStringLiteral("A [link] here."));
    const qsizetype list = tree.add(0, "AXList", QString(embedded), "ul");
    const qsizetype item = tree.add(list, "AXListItem", QStringLiteral("\u2022 One item."), "li");
    tree.add(item, listMarkerRole.data(), QStringLiteral("\u2022 "));
    tree.add(item, "AXStaticText", QStringLiteral("One item."));
    const GrammarPolishEditorDocument document = tree.document();
    EXPECT_EQ(document.text(), QStringLiteral("Teh first.\nA link here.\nOne item."));
    ASSERT_EQ(document.blocks.size(), 4);
    EXPECT_EQ(document.nodes[document.blocks[0].node].tag, QStringLiteral("h2"));
    EXPECT_EQ(document.nodes[document.blocks[0].node].classes, QStringList{QStringLiteral("title")});
    EXPECT_EQ(document.blocks[2].holdsWords, false) << "a list holds its items";
    EXPECT_EQ(document.blocks[3].parent, 2);
    EXPECT_EQ(document.blockAt(11, false), 1);
    EXPECT_EQ(document.blockAt(10, true), 0);
    EXPECT_EQ(document.blockAt(document.text().size(), true), 3) << "the innermost block";
    const auto runs = document.runs(document.blocks[1].node, 11, 23);
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs,
              (QList<GrammarPolishKit::GrammarPolishInlineRun>{
                  {QStringLiteral("A "), QString(), QString()},
                  {QStringLiteral("link"), QStringLiteral("a"), QStringLiteral("#")},
                  {QStringLiteral(" here."), QString(), QString()}}));
    EXPECT_FALSE(document.runs(document.blocks[1].node, 14, 23)) << "the range cuts the link's words";
    EXPECT_EQ(document.leaves().size(), 5) << "the marker is no leaf";
}

// Another browser keeps each block's words in its own text, an embedded-object character for
// each inline child, with no static-text leaves.
TEST(GrammarPolishEditorDocument, blocksThatKeepTheirWordsAsTheirOwnTextReadTheSame)
{
    Tree tree = editor(2);
    tree.add(0, "AXHeading", QStringLiteral("Teh first."), "h2");
    const qsizetype paragraph = tree.add(0, "AXParagraph", QStringLiteral("A ") + embedded + QStringLiteral(" here."),
                                         "p");
    tree.add(paragraph, "AXLink", QStringLiteral("link"), "a", {}, QStringLiteral("#"));
    const GrammarPolishEditorDocument document = tree.document();
    EXPECT_EQ(document.text(), QStringLiteral("Teh first.\nA link here."));
    ASSERT_EQ(document.blocks.size(), 2);
    const auto runs = document.runs(document.blocks[1].node, 11, 23);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->size(), 3);
    EXPECT_EQ((*runs)[1].tag, QStringLiteral("a"));
    const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> plan = planned(
        document, QStringLiteral("The first.\nA link hare."));
    ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(plan));
    EXPECT_EQ(std::get<GrammarPolishBlockPlan::Plan>(plan).html,
              meta + QStringLiteral("he first.<p>A <a href=\"#\">link</a> ha</p>"));
}

// A paragraph, then a list whose first item holds a list of its own: the inner list is one U+FFFC
// in its item's text, four levels below the editor, its items a level further down. Chromium gives
// an item its words in a static text beside its marker; Firefox keeps them in the item's own text.
TEST(GrammarPolishEditorDocument, aNestedListsItemsAreBlocksLikeAnyLists)
{
    // Each shape on its own: one that fails leaves the other to run.
    const auto check = [](bool ownWords) {
        Tree tree = editor(2);
        tree.block(0, "AXParagraph", "p", QStringLiteral("Teh para is hear."));
        const qsizetype list = tree.add(0, "AXList", QString(2, embedded), "ul");
        const auto item = [&](qsizetype parent, const QString& words, bool holdsList) {
            const QString own = QStringLiteral("\u2022 ") + words + (holdsList ? QString(embedded) : QString());
            const qsizetype at = tree.add(parent, "AXListItem", own, "li");
            tree.add(at, listMarkerRole.data(), QStringLiteral("\u2022 "));
            if (!ownWords)
                tree.add(at, "AXStaticText", words);
            return at;
        };
        const qsizetype outer = item(list, QStringLiteral("Outer item."), true);
        const qsizetype inner = tree.add(outer, "AXList", QString(2, embedded), "ul");
        item(inner, QStringLiteral("Inner item."), false);
        item(inner, QStringLiteral("Teh second inner."), false);
        item(list, QStringLiteral("Last item."), false);
        const std::optional<GrammarPolishEditorDocument> document = GrammarPolishEditorDocument::of(
            tree.nodes.constFirst().element, tree.nodes, true);
        ASSERT_TRUE(document) << "a nested list left the whole editor unread";
        EXPECT_EQ(document->text(),
                  QStringLiteral("Teh para is hear.\nOuter item.\nInner item.\nTeh second inner.\nLast item."));
        EXPECT_FALSE(document->text().contains(embedded));
        ASSERT_EQ(document->blocks.size(), 7);
        // The inner list's items are blocks of the inner list, which is a block of its item.
        const std::optional<qsizetype> innerItem = document->blockAt(document->text().indexOf(u"Inner"), false);
        ASSERT_TRUE(innerItem);
        const qsizetype innerList = document->blocks[*innerItem].parent;
        ASSERT_GE(innerList, 0);
        EXPECT_EQ(document->nodes[document->blocks[innerList].node].tag, QStringLiteral("ul"));
        EXPECT_EQ(document->blocks[innerList].parent, document->blockAt(document->text().indexOf(u"Outer"), false));
        EXPECT_TRUE(document->blocks[*innerItem].holdsWords);
    };
    for (const bool ownWords : {false, true}) {
        SCOPED_TRACE(ownWords ? "words in the items' own text" : "words in static texts");
        check(ownWords);
    }
}

struct PlanCase
{
    const char* name;
    Tree tree;
    QString rewrite;
    // The range and the markup of the one paste; or why none.
    GrammarPolishUTF16Range range;
    QString html;
    bool acrossBlocks = true;
    qsizetype rebuilt = 0;
    std::optional<GrammarPolishWriteFailure> refusal = std::nullopt;
    QString lostWords = {};
    GrammarPolishBlockPlan::LastBlock lastBlock = GrammarPolishBlockPlan::LastBlock::keptByTheEditor;
    // Selected whole, with Ctrl+A.
    bool wholeEditor = false;
    // From an item's start to the editor's end, with Ctrl+Shift+End.
    bool toTheEditorsEnd = false;
};

Tree headingAndParagraph(const char* firstRole = "AXHeading", const char* firstTag = "h2")
{
    Tree tree = editor(2);
    tree.block(0, firstRole, firstTag, QStringLiteral("Teh first line is hear."), {QStringLiteral("c1")}, {red});
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh second has a [link] and a mispelled word."));
    return tree;
}

// The same, its link reading `words`; with `mended` the heading and the words around the link as
// the rewrite writes them.
Tree headingAndLinkOf(const QString& words, bool mended = false)
{
    Tree tree = editor(2);
    tree.block(0, "AXHeading", "h2",
               mended ? QStringLiteral("The first line is here.") : QStringLiteral("Teh first line is hear."),
               {QStringLiteral("c1")}, {red});
    const QString before = mended ? QStringLiteral("The second has a ") : QStringLiteral("Teh second has a ");
    const QString after = mended ? QStringLiteral(" and a misspelled word.") : QStringLiteral(" and a mispelled word.");
    const qsizetype paragraph = tree.add(0, "AXParagraph", before + embedded + after, "p");
    tree.add(paragraph, "AXStaticText", before);
    const qsizetype link = tree.add(paragraph, "AXLink", words, "a", {}, QStringLiteral("#"),
                                    {black, QStringLiteral("underline:single")});
    tree.add(link, "AXStaticText", words, "", {}, {}, {black, QStringLiteral("underline:single")});
    tree.add(paragraph, "AXStaticText", after);
    return tree;
}

// The same, the heading's first word `first`.
Tree headingAndParagraphFrom(const char* first)
{
    Tree tree = editor(2);
    tree.block(0, "AXHeading", "h2", QString::fromUtf8(first) + QStringLiteral(" first line is hear."),
               {QStringLiteral("c1")}, {red});
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh second has a [link] and a mispelled word."));
    return tree;
}

// A list of two items of class "i" in the editor.
void addTwoItems(Tree& tree)
{
    const qsizetype list = tree.add(0, "AXList", QString(2, embedded), "ul");
    for (const char* words : {"Teh item has a mispelled word.", "Second item."}) {
        const QString text = QString::fromUtf8(words);
        const qsizetype item = tree.add(list, "AXListItem", QStringLiteral("\u2022 ") + text, "li",
                                        {QStringLiteral("i")});
        tree.add(item, listMarkerRole.data(), QStringLiteral("\u2022 "));
        tree.add(item, "AXStaticText", text);
    }
}

Tree paragraphAndList(bool blockAfter)
{
    Tree tree = editor(blockAfter ? 3 : 2);
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh para is hear."), {QStringLiteral("a")});
    addTwoItems(tree);
    if (blockAfter)
        tree.block(0, "AXParagraph", "p", QStringLiteral("After para."));
    return tree;
}

// A division of class "d", or a quote holding a paragraph, then a list of two items.
Tree blockAndList(bool quote)
{
    Tree tree = editor(2);
    if (quote)
        tree.block(tree.add(0, "AXBlockQuote", QString(embedded), "blockquote"), "AXParagraph", "p",
                   QStringLiteral("Teh quote is hear."));
    else
        tree.block(0, "AXSection", "div", QStringLiteral("Teh div is hear."), {QStringLiteral("d")});
    addTwoItems(tree);
    return tree;
}

// A list of two items, then a paragraph.
Tree listAndParagraph()
{
    Tree tree = editor(2);
    addTwoItems(tree);
    tree.block(0, "AXParagraph", "p", QStringLiteral("After para."), {QStringLiteral("a")});
    return tree;
}

// A list whose item holds its words and a list of one item; Chromium's item holds its words in a
// static text, Firefox's in its own text.
Tree nestedList(bool ownWords)
{
    Tree tree = editor(1);
    const auto item = [&](qsizetype parent, const QString& words, bool holdsList) {
        const qsizetype at = tree.add(parent, "AXListItem",
                                      QStringLiteral("\u2022 ") + words + (holdsList ? QString(embedded) : QString()),
                                      "li");
        tree.add(at, listMarkerRole.data(), QStringLiteral("\u2022 "));
        if (!ownWords)
            tree.add(at, "AXStaticText", words);
        return at;
    };
    const qsizetype outer = item(tree.add(0, "AXList", QString(embedded), "ul"), QStringLiteral("Teh outer item."),
                                 true);
    item(tree.add(outer, "AXList", QString(embedded), "ul"), QStringLiteral("Teh inner item."), false);
    return tree;
}

// A quote holding a paragraph, and a paragraph, in that order or the other.
Tree quoteAndParagraph(bool quoteFirst)
{
    Tree tree = editor(2);
    for (const bool quote : {quoteFirst, !quoteFirst}) {
        if (quote)
            tree.block(tree.add(0, "AXBlockQuote", QString(embedded), "blockquote"), "AXParagraph", "p",
                       QStringLiteral("Teh quote is hear."));
        else
            tree.block(0, "AXParagraph", "p", QStringLiteral("Teh reply has a mispelled word."));
    }
    return tree;
}

Tree threeParagraphs(const QStringList& middleAttributes = {black})
{
    Tree tree = editor(3);
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh one is hear."), {QStringLiteral("a")});
    tree.block(0, "AXHeading", "h3", QStringLiteral("Middle block."), {QStringLiteral("b")}, middleAttributes);
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh three has a mispelled word."));
    return tree;
}

Tree listItems()
{
    Tree tree = editor(1);
    const qsizetype list = tree.add(0, "AXList", QString(3, embedded), "ul");
    for (const char* words : {"Teh first item is hear.", "Second item.", "Third."}) {
        const QString text = QString::fromUtf8(words);
        const qsizetype item = tree.add(list, "AXListItem", QStringLiteral("\u2022 ") + text, "li",
                                        {QStringLiteral("x")});
        tree.add(item, listMarkerRole.data(), QStringLiteral("\u2022 "));
        tree.add(item, "AXStaticText", text);
    }
    return tree;
}

// A list alone whose items have classes of their own, the first none.
Tree itemsOfTheirOwnClasses()
{
    Tree tree = editor(1);
    const qsizetype list = tree.add(0, "AXList", QString(3, embedded), "ul");
    tree.block(list, "AXListItem", "li", QStringLiteral("Teh first item."));
    tree.block(list, "AXListItem", "li", QStringLiteral("Teh [link] item."), {QStringLiteral("i")});
    tree.block(list, "AXListItem", "li", QStringLiteral("The third item."), {QStringLiteral("j")});
    return tree;
}

// In `tree`'s editor, a list `tag` of items of these words, the second of class "i".
void addList(Tree& tree, const char* tag, const QString& first, const QString& second)
{
    const qsizetype list = tree.add(0, "AXList", QString(2, embedded), tag);
    tree.block(list, "AXListItem", "li", first);
    tree.block(list, "AXListItem", "li", second, {QStringLiteral("i")});
}

// An ordered list, then a list whose second item has a class of its own: the editor's only blocks.
Tree twoLists()
{
    Tree tree = editor(2);
    const qsizetype steps = tree.add(0, "AXList", QString(2, embedded), "ol");
    tree.block(steps, "AXListItem", "li", QStringLiteral("Teh first step."));
    tree.block(steps, "AXListItem", "li", QStringLiteral("Teh second step."));
    addList(tree, "ul", QStringLiteral("Teh first item."), QStringLiteral("Teh second item."));
    return tree;
}

// The same, then a paragraph of class "a".
Tree twoListsAndAParagraph()
{
    Tree tree = twoLists();
    tree.nodes[0].text += embedded;
    tree.block(0, "AXParagraph", "p", QStringLiteral("Teh rest."), {QStringLiteral("a")});
    return tree;
}

// A list whose second item has a class of its own, then an empty paragraph of class "e", its
// `<br>` one line break: the editor's last block.
Tree itemsBeforeAnEmptyLine()
{
    Tree tree = editor(2);
    addList(tree, "ul", QStringLiteral("Teh first item."), QStringLiteral("Teh second item."));
    tree.block(0, "AXParagraph", "p", QStringLiteral("\n"), {QStringLiteral("e")});
    return tree;
}

Tree lines()
{
    Tree tree = editor(1);
    const qsizetype block = tree.add(0, "AXSection", QStringLiteral("Teh line is hear.\nTeh next line."), "div");
    tree.add(block, "AXStaticText", QStringLiteral("Teh line is hear."));
    tree.add(block, "AXStaticText", QStringLiteral("\n"));
    tree.add(block, "AXStaticText", QStringLiteral("Teh next line."));
    return tree;
}

Tree twoParagraphs(const char* first, const char* second)
{
    Tree tree = editor(2);
    tree.block(0, "AXParagraph", "p", QString::fromUtf8(first));
    tree.block(0, "AXParagraph", "p", QString::fromUtf8(second));
    return tree;
}

Tree twoDivisions()
{
    Tree tree = editor(2);
    tree.block(0, "AXSection", "div", QStringLiteral("Teh one is hear."));
    tree.block(0, "AXSection", "div", QStringLiteral("Teh two."));
    return tree;
}

// Both of them written whole, the ordered list's words beginning `stepsWord`.
QString twoListsWritten(const QString& stepsWord)
{
    return meta + QStringLiteral("<ol><li>") + stepsWord + QStringLiteral(" first step.</li><li>") + stepsWord
        + QStringLiteral(" second step.</li></ol><ul><li>The first item.</li><li class=\"i\">The second "
                         "item.</li></ul>");
}

TEST(GrammarPolishBlockPlan, oneEditKeepsEveryBlockItTouchesOrSaysWhyNot)
{
    const QString linked = QStringLiteral("<a href=\"#\">link</a>");
    const QString nestedHtml = meta
        + QStringLiteral("<ul><li>The outer item.<ul><li>The inner item.</li></ul></li></ul>");
    const QString listWritten = meta
        + QStringLiteral("re.<ul><li class=\"i\">The item has a misspelled word.</li><li class=\"i\">Second "
                         "item.</li></ul>");
    constexpr GrammarPolishBlockPlan::LastBlock firefox = GrammarPolishBlockPlan::LastBlock::writtenAnew;
    const PlanCase cases[] = {
        // Both ends inside words: the editor keeps both blocks and writes the words into them.
        {"a heading and a paragraph",
         headingAndParagraph(),
         QStringLiteral("The first line is here.\nThe second has a link and a misspelled word."),
         {1, 53},
         meta + QStringLiteral("he first line is here.<p>The second has a ") + linked
             + QStringLiteral(" and a mis</p>")},
        {"a quote and a paragraph",
         headingAndParagraph("AXBlockQuote", "blockquote"),
         QStringLiteral("The first line is here.\nThe second has a link and a misspelled word."),
         {1, 53},
         meta + QStringLiteral("he first line is here.<p>The second has a ") + linked
             + QStringLiteral(" and a mis</p>")},
        // A list is written whole with its items, up to the block after it or the editor's end.
        {"a paragraph and the list after it",
         paragraphAndList(true),
         QStringLiteral("Teh para is here.\nThe item has a misspelled word.\nSecond item.\nAfter para."),
         {14, 49},
         meta
             + QStringLiteral("re.<ul><li class=\"i\">The item has a misspelled word.</li><li class=\"i\">Second "
                              "item.</li></ul><p>A</p>"),
         true,
         1},
        {"a paragraph and the list ending the editor",
         paragraphAndList(false),
         QStringLiteral("Teh para is here.\nThe item has a misspelled word.\nSecond item."),
         {14, 47},
         listWritten,
         true,
         1},
        // The block between the first and the last is written anew with its tag and classes.
        {"three blocks changed in the first and the last",
         threeParagraphs(),
         QStringLiteral("Teh one is here.\nMiddle block.\nThe three has a misspelled word."),
         {13, 36},
         meta + QStringLiteral("re.<h3 class=\"b\">Middle block.</h3><p>The three has a mis</p>"),
         true,
         1},
        // A list's items: the editor keeps none a paste runs into, so they are written whole.
        {"two items of a list",
         listItems(),
         QStringLiteral("Teh first item is here.\nSecond iten.\nThird."),
         {0, 36},
         meta
             + QStringLiteral("<li class=\"x\">Teh first item is here.</li><li class=\"x\">Second iten.</li><br "
                              "class=\"Apple-interchange-newline\">"),
         false,
         2},
        // Lines a `<br>` apart in one block: the bus selects the range itself. A paste that ends
        // before a space has the editor write that as a no-break one: it ends a word later.
        {"lines a line break apart",
         lines(),
         QStringLiteral("Teh line is here.\nThe next line."),
         {14, 9},
         meta + QStringLiteral("re.<br>The n"),
         false},
        // A change from the editor's first word: a block that begins the editor cannot be kept
        // unless it looks as the last one does, which then takes its place.
        {"the first word of two alike paragraphs",
         twoParagraphs("teh one.", "Teh two."),
         QStringLiteral("The one.\nThe two."),
         {0, 14},
         meta + QStringLiteral("<p>The one.</p><p>The t</p>"),
         true,
         1},
        {"the first word of a heading before a paragraph",
         headingAndParagraphFrom("teh"),
         QStringLiteral("The first line is hear.\nThe second has a link and a misspelled word."),
         {},
         {},
         true,
         0,
         GrammarPolishWriteFailure::changesFormatting},
        {"a rewrite joining the blocks",
         headingAndParagraph(),
         QStringLiteral("The first line is here. The second has a link and a misspelled word."),
         {},
         {},
         true,
         0,
         GrammarPolishWriteFailure::joinsOrSplitsBlocks},
        // A change inside a link's words is written in the link.
        {"a rewrite changing a link's words inside it",
         headingAndParagraph(),
         QStringLiteral("The first line is here.\nThe second has a lynx and a misspelled word."),
         {1, 53},
         meta + QStringLiteral("he first line is here.<p>The second has a <a href=\"#\">lynx</a> and a mis</p>")},
        // From a list's item into the list nested in it, in either browser: the list written whole.
        {"a list's item and the list nested in it",
         nestedList(false),
         QStringLiteral("The outer item.\nThe inner item."),
         {0, 31},
         nestedHtml,
         false,
         1},
        {"a list's item and the list nested in it, in Firefox",
         nestedList(true),
         QStringLiteral("The outer item.\nThe inner item."),
         {0, 31},
         nestedHtml,
         true,
         1,
         std::nullopt,
         {},
         firefox},
        // Firefox keeps the first block where the paste starts inside its words (its classes and
        // style too), and writes the last anew to its end, a list whole.
        {"a heading and a paragraph, in Firefox",
         headingAndParagraph(),
         QStringLiteral("The first line is here.\nThe second has a link and a misspelled word."),
         {1, 66},
         meta + QStringLiteral("he first line is here.<p>The second has a ") + linked
             + QStringLiteral(" and a misspelled word.</p>"),
         true,
         1,
         std::nullopt,
         {},
         firefox},
        // A space just before the paste's words is taken in: Firefox would write it as a no-break one.
        {"a paragraph's words after a space, in Firefox",
         twoParagraphs("I recieve teh letter.", "Teh rest."),
         QStringLiteral("I Receive the letter.\nThe rest."),
         {1, 30},
         meta + QStringLiteral(" Receive the letter.<p>The rest.</p>"),
         true,
         1,
         std::nullopt,
         {},
         firefox},
        // A division takes the pasted blocks in: it is written anew from its start.
        {"two divisions, in Firefox",
         twoDivisions(),
         QStringLiteral("Teh one is here.\nThe two."),
         {0, 25},
         meta + QStringLiteral("<div>Teh one is here.</div><div>The two.</div>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        {"a paragraph and a list before another, in Firefox",
         paragraphAndList(true),
         QStringLiteral("Teh para is here.\nThe item has a misspelled word.\nSecond item.\nAfter para."),
         {14, 47},
         listWritten,
         true,
         1,
         std::nullopt,
         {},
         firefox},
        // Firefox keeps the items a paste over several of them empties: the paste runs from the
        // block before the list, the list written whole; or on into the block after it, to its
        // end; with neither, none is written.
        {"two items of a list after a paragraph, in Firefox",
         paragraphAndList(false),
         QStringLiteral("Teh para is hear.\nThe item has a misspelled word.\nSecond iten."),
         {16, 45},
         meta
             + QStringLiteral(".<ul><li class=\"i\">The item has a misspelled word.</li><li class=\"i\">Second "
                              "iten.</li></ul>"),
         true,
         1,
         std::nullopt,
         {},
         firefox},
        {"two items of a list before a paragraph, in Firefox",
         listAndParagraph(),
         QStringLiteral("The item has a misspelled word.\nSecond iten.\nAfter para."),
         {1, 54},
         meta
             + QStringLiteral("he item has a misspelled word.<li class=\"i\">Second iten.</li><p class=\"a\">After "
                              "para.</p>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        // A division or a quote before takes a paste's blocks in: the paste runs from its start,
        // writing it anew and the list whole.
        {"two items of a list after a division, in Firefox",
         blockAndList(false),
         QStringLiteral("Teh div is hear.\nThe item has a misspelled word.\nSecond iten."),
         {0, 60},
         meta
             + QStringLiteral("<div class=\"d\">Teh div is hear.</div><ul><li class=\"i\">The item has a misspelled "
                              "word.</li><li class=\"i\">Second iten.</li></ul>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        {"two items of a list after a quote, in Firefox",
         blockAndList(true),
         QStringLiteral("Teh quote is hear.\nThe item has a misspelled word.\nSecond iten."),
         {0, 62},
         meta
             + QStringLiteral("<blockquote><p>Teh quote is hear.</p></blockquote><ul><li class=\"i\">The item has a "
                              "misspelled word.</li><li class=\"i\">Second iten.</li></ul>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        // Items alike in a list alone: typed, no paste (Firefox keeps the items a paste empties).
        {"two items of a list alone, in Firefox",
         listItems(),
         QStringLiteral("Teh first item is here.\nSecond iten.\nThird."),
         {20, 15},
         {},
         true,
         1,
         std::nullopt,
         {},
         firefox},
        // Items of their own classes in a list alone: pasted from the first one's start to the start
        // of the item after them, which Firefox keeps as it was, the pasted items before it. With
        // no item after them, refused.
        {"two items of their own classes before an unchanged one, in Firefox",
         itemsOfTheirOwnClasses(),
         QStringLiteral("The first item.\nThe link item.\nThe third item."),
         {0, 31},
         meta + QStringLiteral("<li>The first item.</li><li class=\"i\">The ") + linked + QStringLiteral(" item.</li>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        {"the last of items of their own classes changed, in Firefox",
         itemsOfTheirOwnClasses(),
         QStringLiteral("The first item.\nTeh link item.\nThe third items."),
         {},
         {},
         true,
         0,
         GrammarPolishWriteFailure::changesFormatting,
         QStringLiteral("The third item."),
         firefox},
        // Lists alone in the editor, items of their own classes: Firefox writes a paste inside
        // their words into the first list, so both are written whole over the editor's content.
        {"two lists both changed, in Firefox",
         twoLists(),
         QStringLiteral("The first step.\nThe second step.\nThe first item.\nThe second item."),
         {0, 65},
         twoListsWritten(QStringLiteral("The")),
         true,
         2,
         std::nullopt,
         {},
         firefox,
         true},
        {"the second of two lists changed to its last item, in Firefox",
         twoLists(),
         QStringLiteral("Teh first step.\nTeh second step.\nThe first item.\nThe second item."),
         {0, 65},
         twoListsWritten(QStringLiteral("Teh")),
         true,
         2,
         std::nullopt,
         {},
         firefox,
         true},
        // With the editor's empty last line after them: pasted from the first changed item's start
        // to that line's start, in a list of the list's tag, the line empty after it.
        {"items of their own classes before an empty last line, in Firefox",
         itemsBeforeAnEmptyLine(),
         QStringLiteral("The first item.\nThe second item.\n\n"),
         {0, 33},
         meta
             + QStringLiteral("<ul><li>The first item.</li><li class=\"i\">The second item.</li></ul><p "
                              "class=\"e\"></p>"),
         true,
         3,
         std::nullopt,
         {},
         firefox,
         false,
         true},
        {"two lists and a paragraph, in Firefox",
         twoListsAndAParagraph(),
         QStringLiteral("The first step.\nThe second step.\nThe first item.\nThe second item.\nThe rest."),
         {0, 75},
         twoListsWritten(QStringLiteral("The")) + QStringLiteral("<p class=\"a\">The rest.</p>"),
         true,
         3,
         std::nullopt,
         {},
         firefox,
         true},
        // A quote at either end is written anew with the paragraph it holds.
        {"a quote and a paragraph, in Firefox",
         quoteAndParagraph(true),
         QStringLiteral("The quote is here.\nThe reply has a misspelled word."),
         {0, 50},
         meta
             + QStringLiteral(
                 "<blockquote><p>The quote is here.</p></blockquote><p>The reply has a misspelled word.</p>"),
         true,
         2,
         std::nullopt,
         {},
         firefox},
        {"a paragraph and a quote, in Firefox",
         quoteAndParagraph(false),
         QStringLiteral("The reply has a misspelled word.\nThe quote is here."),
         {1, 49},
         meta + QStringLiteral("he reply has a misspelled word.<blockquote><p>The quote is here.</p></blockquote>"),
         true,
         1,
         std::nullopt,
         {},
         firefox},
        {"a rewrite dropping a link's doubled word",
         headingAndLinkOf(QStringLiteral("link link")),
         QStringLiteral("The first line is here.\nThe second has a link and a misspelled word."),
         {},
         {},
         true,
         0,
         GrammarPolishWriteFailure::other,
         QStringLiteral("link link")},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GrammarPolishEditorDocument document = c.tree.document();
        const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> plan = planned(
            document, c.rewrite, c.lastBlock);
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Refusal>(plan));
            const GrammarPolishBlockPlan::Refusal& refusal = std::get<GrammarPolishBlockPlan::Refusal>(plan);
            EXPECT_EQ(refusal.failure, *c.refusal) << refusal.reason.toStdString();
            EXPECT_EQ(refusal.lostWords, c.lostWords);
            // Refused as a change of formatting, the words name the block it cannot keep.
            EXPECT_EQ(refusal.losesElements,
                      !c.lostWords.isEmpty() && *c.refusal != GrammarPolishWriteFailure::changesFormatting);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(plan))
            << std::get<GrammarPolishBlockPlan::Refusal>(plan).reason.toStdString();
        const GrammarPolishBlockPlan::Plan& paste = std::get<GrammarPolishBlockPlan::Plan>(plan);
        EXPECT_EQ(paste.range, c.range);
        EXPECT_EQ(paste.html.toStdString(), c.html.toStdString());
        EXPECT_EQ(paste.acrossBlocks, c.acrossBlocks);
        EXPECT_EQ(paste.rebuilt.size(), c.rebuilt);
        EXPECT_EQ(paste.wholeEditor, c.wholeEditor);
        EXPECT_EQ(paste.toTheEditorsEnd, c.toTheEditorsEnd);
        // Written over its range, the paste's text gives the value the rewrite meant.
        QString value = document.text();
        value.replace(paste.range.location, paste.range.length, paste.text);
        EXPECT_EQ(value, c.rewrite);
    }
}

// A list alone in Firefox, whose items a paste over several keeps emptied: items alike (tag,
// classes, text attributes), each of its plain words on one line, are typed, a Return a line, each
// item typed after a Return a copy of the first; otherwise refused as a change of formatting.
TEST(GrammarPolishBlockPlan, firefoxsItemsAloneAreTypedWhereEachTypedItemCopiesTheFirst)
{
    struct Item
    {
        QString words;
        QStringList classes;
    };
    const auto list = [](const QList<Item>& items) {
        Tree tree = editor(1);
        const qsizetype at = tree.add(0, "AXList", QString(items.size(), embedded), "ul");
        for (const Item& item : items)
            tree.block(at, "AXListItem", "li", item.words, item.classes);
        return tree;
    };
    const QStringList a{QStringLiteral("a")};
    struct Case
    {
        const char* name;
        Tree tree;
        QString rewrite;
        // What is typed; none where it is refused.
        std::optional<QString> typed;
    };
    const Case cases[] = {
        {"items alike", list({{QStringLiteral("Teh first item."), a}, {QStringLiteral("Teh second item."), a}}),
         QStringLiteral("The first item.\nThe second item."), QStringLiteral("he first item.\nThe s")},
        {"three items, the middle one unchanged",
         list({{QStringLiteral("Teh one."), a}, {QStringLiteral("Two."), a}, {QStringLiteral("Three iz."), a}}),
         QStringLiteral("The one.\nTwo.\nThree is."), QStringLiteral("he one.\nTwo.\nThree is")},
        {"items of another class",
         list({{QStringLiteral("Teh first item."), {}}, {QStringLiteral("Teh second item."), a}}),
         QStringLiteral("The first item.\nThe second item."), std::nullopt},
        {"an item with a link",
         list({{QStringLiteral("Teh [link] item."), {}}, {QStringLiteral("Teh second item."), {}}}),
         QStringLiteral("The link item.\nThe second item."), std::nullopt},
        {"an item of two lines",
         list({{QStringLiteral("Teh first.\nIts next line."), {}}, {QStringLiteral("Teh second."), {}}}),
         QStringLiteral("The first.\nIts next line.\nThe second."), std::nullopt},
        {"a doubled space typed",
         list({{QStringLiteral("Teh first item."), {}}, {QStringLiteral("Teh second item."), {}}}),
         QStringLiteral("The first  item.\nThe second item."), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrammarPolishEditorDocument document = c.tree.document();
        const auto plan = planned(document, c.rewrite, GrammarPolishBlockPlan::LastBlock::writtenAnew);
        if (!c.typed) {
            ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Refusal>(plan));
            EXPECT_EQ(std::get<GrammarPolishBlockPlan::Refusal>(plan).failure,
                      GrammarPolishWriteFailure::changesFormatting);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(plan))
            << std::get<GrammarPolishBlockPlan::Refusal>(plan).reason.toStdString();
        const GrammarPolishBlockPlan::Plan& typed = std::get<GrammarPolishBlockPlan::Plan>(plan);
        EXPECT_TRUE(typed.typed);
        EXPECT_TRUE(typed.html.isEmpty());
        EXPECT_TRUE(typed.acrossBlocks) << "the keys make its range";
        EXPECT_EQ(typed.text.toStdString(), c.typed->toStdString());
        QString value = document.text();
        value.replace(typed.range.location, typed.range.length, typed.text);
        EXPECT_EQ(value, c.rewrite);
    }
}

// Firefox's paragraphs hold their words in their own text, a styled span a run of its text's
// attributes: a colour no tag writes. A paste over both writes the first anew and would lose it:
// refused as a change of formatting, which the card names, never as a write that failed unsaid.
TEST(GrammarPolishBlockPlan, aSpanWhoseFormattingNoTagWritesIsRefusedAsAChangeOfFormatting)
{
    Tree tree = editor(2);
    const qsizetype first = tree.add(0, "AXParagraph", QStringLiteral("Teh first has red words."), "p");
    tree.nodes[first].textRuns = {{14, 17, {red}}};
    tree.add(0, "AXParagraph", QStringLiteral("Teh second is plain."), "p");
    const GrammarPolishEditorDocument document = tree.document();
    const auto [change, text] = changeOf(document.text(),
                                         QStringLiteral("The first has red words.\nThe second is plain."));
    const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> plan =
        GrammarPolishBlockPlan::plan(document, change, text, GrammarPolishBlockPlan::LastBlock::writtenAnew);
    ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Refusal>(plan));
    const GrammarPolishBlockPlan::Refusal& refusal = std::get<GrammarPolishBlockPlan::Refusal>(plan);
    EXPECT_EQ(refusal.failure, GrammarPolishWriteFailure::changesFormatting) << refusal.reason.toStdString();
}

// A mail selected whole, its link's words mended: the paste writes them in the link, and the
// editor read back with the link around its new words is what was meant.
TEST(GrammarPolishBlockPlan, aLinksWordsMendedInASelectionOverParagraphsAreWrittenInTheLink)
{
    const QString rewrite = QStringLiteral(
        "The first line is here.\nThe second has a documentation pages and a misspelled word.");
    const GrammarPolishEditorDocument before = headingAndLinkOf(QStringLiteral("documantation pages")).document();
    const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> planned =
        ::vorela::grammar_polish::planned(before, rewrite);
    ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(planned))
        << std::get<GrammarPolishBlockPlan::Refusal>(planned).reason.toStdString();
    const GrammarPolishBlockPlan::Plan& plan = std::get<GrammarPolishBlockPlan::Plan>(planned);
    EXPECT_EQ(plan.html.toStdString(),
              QString(meta
                      + QStringLiteral("he first line is here.<p>The second has a <a href=\"#\">documentation "
                                       "pages</a> and a mis</p>"))
                  .toStdString());
    QString value = before.text();
    value.replace(plan.range.location, plan.range.length, plan.text);
    EXPECT_EQ(value, rewrite);
    EXPECT_EQ(GrammarPolishWriteVerification::unmeantChange(
                  before, plan.range, plan.text,
                  headingAndLinkOf(QStringLiteral("documentation pages"), true).document(), plan.renamed),
              std::nullopt)
        << "the link around its new words";
    Tree unlinked = editor(2);
    unlinked.block(0, "AXHeading", "h2", QStringLiteral("The first line is here."), {QStringLiteral("c1")}, {red});
    unlinked.block(0, "AXParagraph", "p",
                   QStringLiteral("The second has a documentation pages and a misspelled word."));
    EXPECT_TRUE(
        GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text, unlinked.document(), plan.renamed))
        << "the link lost";
}

// The editor after the paste, as read back: the value the rewrite meant, and blocks that are or
// are not as they were.
TEST(GrammarPolishBlockPlan, aReadBackThatChangedABlocksKindClassesElementsOrAttributesIsFound)
{
    const QString rewrite = QStringLiteral("Teh one is here.\nMiddle block.\nThe three has a misspelled word.");
    const GrammarPolishEditorDocument before = threeParagraphs({red}).document();
    const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> planned =
        ::vorela::grammar_polish::planned(before, rewrite);
    ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(planned));
    const GrammarPolishBlockPlan::Plan& plan = std::get<GrammarPolishBlockPlan::Plan>(planned);
    const auto after = [&](const char* middleTag, const QStringList& middleClasses, const QStringList& attributes) {
        Tree tree = editor(3);
        tree.block(0, "AXParagraph", "p", QStringLiteral("Teh one is here."), {QStringLiteral("a")});
        tree.block(0, "AXHeading", middleTag, QStringLiteral("Middle block."), middleClasses, attributes);
        tree.block(0, "AXParagraph", "p", QStringLiteral("The three has a misspelled word."));
        return tree.document();
    };
    EXPECT_EQ(GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text,
                                                            after("h3", {QStringLiteral("b")}, {red})),
              std::nullopt);
    EXPECT_TRUE(GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text,
                                                              after("h4", {QStringLiteral("b")}, {red})))
        << "a heading of another level";
    EXPECT_TRUE(GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text, after("h3", {}, {red})))
        << "its class lost";
    EXPECT_TRUE(GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text,
                                                              after("h3", {QStringLiteral("b")}, {black})))
        << "its inline colour lost";

    // The paragraph pulled into the heading before it: one block more, nested.
    Tree nested = editor(2);
    nested.block(0, "AXParagraph", "p", QStringLiteral("Teh one is here."), {QStringLiteral("a")});
    const qsizetype heading = nested.add(0, "AXHeading", QString(2, embedded), "h3", {QStringLiteral("b")}, {red});
    nested.block(heading, "AXParagraph", "p", QStringLiteral("Middle block."), {}, {red});
    nested.block(heading, "AXParagraph", "p", QStringLiteral("The three has a misspelled word."));
    EXPECT_TRUE(GrammarPolishWriteVerification::unmeantChange(before, plan.range, plan.text, nested.document()));

    // A link lost from a block the paste wrote into.
    const GrammarPolishEditorDocument linked = headingAndParagraph().document();
    const std::variant<GrammarPolishBlockPlan::Plan, GrammarPolishBlockPlan::Refusal> intoLink =
        ::vorela::grammar_polish::planned(linked,
                                          QStringLiteral("The first line is here.\nThe second has a link and a "
                                                         "misspelled word."));
    ASSERT_TRUE(std::holds_alternative<GrammarPolishBlockPlan::Plan>(intoLink));
    Tree unlinked = editor(2);
    unlinked.block(0, "AXHeading", "h2", QStringLiteral("The first line is here."), {QStringLiteral("c1")}, {red});
    unlinked.block(0, "AXParagraph", "p", QStringLiteral("The second has a link and a misspelled word."));
    EXPECT_EQ(GrammarPolishWriteVerification::unmeantChange(
                  linked, std::get<GrammarPolishBlockPlan::Plan>(intoLink).range,
                  std::get<GrammarPolishBlockPlan::Plan>(intoLink).text, unlinked.document()),
              QStringLiteral("elements block=1"));
}

} // namespace
} // namespace vorela::grammar_polish
