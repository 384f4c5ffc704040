// A web editor's tree as the bus reads it at once (a block per paragraph, a link between two text
// runs, a line per block): its value as written, where each element's words lie in it, and the
// element holding the words at an offset of that value.
#include "GrammarPolish/Target/grammar_polish_target_access.h"
#include "GrammarPolish/Target/tests/fake_element_access.h"
#include "Platform/Accessibility/accessibility_roles.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using Platform::Accessibility::listMarkerRole;

using Platform::Accessibility::ElementHandle;
using Platform::Accessibility::TextPosition;

constexpr QChar embedded{0xFFFC};

GrammarPolishTextTreeNode node(const char* path, qsizetype parent, const char* role, const QString& text)
{
    return GrammarPolishTextTreeNode{
        AXElementRef{ElementHandle{QStringLiteral(":1.5"), QString::fromLatin1(path)}, 7, 1},
        parent,
        QString::fromLatin1(role),
        text,
        {},
        std::nullopt};
}

ElementHandle element(const char* path)
{
    return ElementHandle{QStringLiteral(":1.5"), QString::fromLatin1(path)};
}

// "One plain line." then "A link here and more.", each in a block of its own, level by level as
// the bus reads it; the link's own text run below it is not asked for.
QList<GrammarPolishTextTreeNode> editorTree()
{
    QList<GrammarPolishTextTreeNode> tree{
        node("/editor", -1, "AXGroup", QString(2, embedded)),
        node("/first", 0, "AXGroup", QStringLiteral("One plain line.")),
        node("/second", 0, "AXGroup", QStringLiteral("A ") + embedded + QStringLiteral(" here and more.")),
        node("/first/run", 1, "AXStaticText", QStringLiteral("One plain line.")),
        node("/second/run", 2, "AXStaticText", QStringLiteral("A ")),
        node("/second/link", 2, "AXLink", QStringLiteral("link")),
        node("/second/tail", 2, "AXStaticText", QStringLiteral(" here and more.")),
        node("/second/link/run", 5, "AXStaticText", QStringLiteral("link")),
    };
    tree[0].children = {1, 2};
    tree[1].children = {3};
    tree[2].children = {4, 5, 6};
    tree[5].children = {7};
    return tree;
}

const QString editorValue = QStringLiteral("One plain line.\nA link here and more.");

// Where a position of an element lies in the value as written, nothing where it is not there.
struct OffsetCase
{
    const char* path;
    qint64 offset;
    std::optional<qsizetype> expected;
};

template<std::size_t N>
void expectWrittenOffsets(const QList<GrammarPolishTextTreeNode>& tree, const GrammarPolishTextTree::Written& written,
                          const OffsetCase (&cases)[N])
{
    for (const OffsetCase& c : cases)
        EXPECT_EQ(GrammarPolishTextTree::writtenOffset(tree, written, TextPosition{element(c.path), c.offset}),
                  c.expected)
            << c.path << "@" << c.offset;
}

TEST(GrammarPolishTextTree, theValueAsWrittenPlacesEachElementsWordsWhereTheyStand)
{
    const QList<GrammarPolishTextTreeNode> tree = editorTree();
    const std::optional<GrammarPolishTextTree::Written> written = GrammarPolishTextTree::written(tree);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, editorValue);
    EXPECT_EQ(GrammarPolishTextTree::textAsWritten(tree), editorValue);
    const OffsetCase cases[] = {
        {"/first", 4, 4},
        {"/first/run", 15, 15},
        {"/second/run", 0, 16},
        {"/second/link", 2, 20},
        {"/second/tail", 1, 23},
        {"/second/tail", 15, 37},
        // The editor's own offsets: its second character stands for the second block.
        {"/editor", 1, 16},
        {"/second", 3, 22},
        {"/second/link/run", 1, 19},
        {"/second/tail", 16, std::nullopt},
    };
    expectWrittenOffsets(tree, *written, cases);
}

// A block whose words lie in several static texts, lines a `<br>` apart: a position in a later
// one lies where that one stands, not at its offset from the block's start.
TEST(GrammarPolishTextTree, aPositionInALaterRunOfAPlainBlockIsWhereThatRunStands)
{
    QList<GrammarPolishTextTreeNode> tree{
        node("/editor", -1, "AXGroup", QString(1, embedded)),
        node("/lines", 0, "AXGroup", QStringLiteral("One line.\nThe next.")),
        node("/lines/first", 1, "AXStaticText", QStringLiteral("One line.")),
        node("/lines/break", 1, "AXStaticText", QStringLiteral("\n")),
        node("/lines/next", 1, "AXStaticText", QStringLiteral("The next.")),
    };
    tree[0].children = {1};
    tree[1].children = {2, 3, 4};
    const std::optional<GrammarPolishTextTree::Written> written = GrammarPolishTextTree::written(tree);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, QStringLiteral("One line.\nThe next."));
    const OffsetCase cases[] = {
        {"/lines/first", 4, 4},
        {"/lines/next", 3, 13},
        {"/lines", 13, 13},
    };
    expectWrittenOffsets(tree, *written, cases);
}

TEST(GrammarPolishTextTree, anOffsetOfTheValueIsInTheElementHoldingItsWords)
{
    const QList<GrammarPolishTextTreeNode> tree = editorTree();
    const std::optional<GrammarPolishTextTree::Written> written = GrammarPolishTextTree::written(tree);
    ASSERT_TRUE(written);
    struct Case
    {
        qsizetype offset;
        bool isEnd;
        const char* path;
        qint64 expected;
    };
    const Case cases[] = {
        {0, false, "/first", 0},
        {15, true, "/first", 15},
        // The line break between the blocks: a start goes to the words after it, an end to those
        // before.
        {15, false, "/second/run", 0},
        {16, true, "/first", 15},
        // Between a text run and the link: a start in the link, an end in the run.
        {18, false, "/second/link", 0},
        {18, true, "/second/run", 2},
        {22, true, "/second/link", 4},
        {22, false, "/second/tail", 0},
        {37, true, "/second/tail", 15},
        {37, false, "/second/tail", 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishTextTree::wordsPosition(tree, *written, c.offset, c.isEnd),
                  (TextPosition{element(c.path), c.expected}))
            << c.offset << (c.isEnd ? " as an end" : " as a start");
}

// A list of two items in the editor, each item's text its marker ("• ") and then its words: the
// value holds the words alone, and a position in an item counts its marker as the browser does.
TEST(GrammarPolishTextTree, aListItemsMarkerIsNoPartOfTheValue)
{
    QList<GrammarPolishTextTreeNode> tree{
        node("/editor", -1, "AXGroup", QString(1, embedded)),
        node("/list", 0, "AXList", QString(2, embedded)),
        node("/first", 1, "AXGroup", QStringLiteral("• I recieve it.")),
        node("/second", 1, "AXGroup", QStringLiteral("• Teh rest.")),
        node("/first/marker", 2, listMarkerRole.data(), QStringLiteral("• ")),
        node("/first/run", 2, "AXStaticText", QStringLiteral("I recieve it.")),
        node("/second/marker", 3, listMarkerRole.data(), QStringLiteral("• ")),
        node("/second/run", 3, "AXStaticText", QStringLiteral("Teh rest.")),
    };
    tree[0].children = {1};
    tree[1].children = {2, 3};
    tree[2].children = {4, 5};
    tree[3].children = {6, 7};
    const std::optional<GrammarPolishTextTree::Written> written = GrammarPolishTextTree::written(tree);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, QStringLiteral("I recieve it.\nTeh rest."));
    const OffsetCase offsets[] = {
        {"/first/run", 2, 2},
        {"/second/run", 0, 14},
        // The item's own offsets: "recieve" after its marker, the marker itself where the words start.
        {"/first", 4, 2},
        {"/first", 0, 0},
        {"/second", 1, 14},
        {"/first/marker", 1, std::nullopt},
    };
    expectWrittenOffsets(tree, *written, offsets);
    // The words of an offset lie in the item's text run, never in the item or its marker.
    EXPECT_EQ(GrammarPolishTextTree::wordsPosition(tree, *written, 2, false), (TextPosition{element("/first/run"), 2}));
    EXPECT_EQ(GrammarPolishTextTree::wordsPosition(tree, *written, 14, false),
              (TextPosition{element("/second/run"), 0}));
    EXPECT_EQ(GrammarPolishTextTree::wordsPosition(tree, *written, 14, true),
              (TextPosition{element("/first/run"), 13}));
}

TEST(GrammarPolishTextTree, childrenThatDoNotLineUpWithTheTextGiveNoValue)
{
    QList<GrammarPolishTextTreeNode> tree = editorTree();
    tree[6].text = QStringLiteral(" elsewhere.");
    EXPECT_FALSE(GrammarPolishTextTree::written(tree));
    EXPECT_FALSE(GrammarPolishTextTree::textAsWritten(tree));
}

// An editor whose bus has no read of its whole tree is read element by element; one whose
// elements do not line up with its text (a paragraph the read missed) gives no document, and says
// so, though read twice.
TEST(GrammarPolishTextTree, anEditorWithoutATreeReadIsReadElementByElementAndNotWhereItDoesNotLineUp)
{
    for (const bool linesUp : {true, false}) {
        SCOPED_TRACE(linesUp ? "lines up" : "a paragraph missed");
        testing::InstantClock clock;
        testing::FakeElementAccess access(clock);
        testing::FakeElement editor;
        editor.role = QStringLiteral("AXGroup");
        editor.text = QString(2, embedded);
        editor.children = linesUp ? QStringList{QStringLiteral("/first"), QStringLiteral("/second")}
                                  : QStringList{QStringLiteral("/first")};
        const AXElementRef root = access.add(QStringLiteral("/editor"), editor);
        for (const auto& [path, words] : {std::pair{"/first", "One plain line."}, std::pair{"/second", "Another."}}) {
            testing::FakeElement paragraph;
            paragraph.role = QStringLiteral("AXParagraph");
            paragraph.text = QString::fromLatin1(words);
            access.add(QString::fromLatin1(path), paragraph);
        }
        GrammarPolishEditorDocument::Unread why = GrammarPolishEditorDocument::Unread::noTree;
        const std::optional<GrammarPolishEditorDocument> document = GrammarPolishEditorDocument::read(access, root,
                                                                                                      false, &why);
        if (!linesUp) {
            EXPECT_FALSE(document);
            EXPECT_EQ(why, GrammarPolishEditorDocument::Unread::notLinedUp);
            continue;
        }
        ASSERT_TRUE(document);
        EXPECT_EQ(document->text(), QStringLiteral("One plain line.\nAnother."));
        const std::optional<qsizetype> second = document->blockAt(17, false);
        ASSERT_TRUE(second);
        EXPECT_EQ(document->nodes[document->blocks[*second].node].element.element.path, QStringLiteral("/second"));
    }
}

} // namespace
} // namespace vorela::grammar_polish
