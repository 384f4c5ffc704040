#pragma once
// A web editor's document as one value: its elements as one read of its tree gives them (each
// element's role and own text, an embedded element one U+FFFC there; read with its markup, each
// element's tag, classes, a link's address and its text's attributes), its value as written with
// where each element's text lies in it, and its blocks. A resolution reads it once and so does an
// Insert, and what works from it is handed the value: the offsets the live access answers in, the
// selection's leaves, the write over several blocks and the write's verification.
// A tree whose blocks keep their words in their own text, an embedded-object character for each
// inline child (no static-text leaves), reads the same way: there an element's own runs of text
// are its words. Plain values, any thread.

#include "GrammarPolish/Target/grammar_polish_target.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <QStringList>

#include <chrono>

namespace vorela::grammar_polish {

class GrammarPolishElementAccess;

// An element of a tree read at once ("AXTextTree"): parents come before their children.
struct GrammarPolishTextTreeNode
{
    AXElementRef element;
    qsizetype parent = -1;
    QString role;
    QString text;
    QList<qsizetype> children;
    // A static text's, read with the tree when asked ("AXStaticTextFrameTree"): absent where it
    // has none.
    std::optional<QRectF> frame;
    // Read with the markup ("AXTextMarkupTree"); empty where it has none: its tag ("p", "h2",
    // "a"), its classes, a link's address, and its text's attributes ("fg-color:255,0,0"...).
    QString tag = {};
    QStringList classes = {};
    QString address = {};
    QStringList textAttributes = {};
    // Read with the markup of an element holding its words in its own text: its runs of text
    // attributes, where an emphasis is one of the text and no element (Firefox's `<b>`).
    struct TextRun
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QStringList attributes;
    };
    QList<TextRun> textRuns = {};
};

namespace GrammarPolishTextTree {

// Every element's text; only the static texts'; those with the static texts' frames; every
// element's text with its markup.
inline constexpr QLatin1String attribute("AXTextTree");
inline constexpr QLatin1String leafAttribute("AXStaticTextTree");
inline constexpr QLatin1String leafFrameAttribute("AXStaticTextFrameTree");
inline constexpr QLatin1String markupAttribute("AXTextMarkupTree");

// `element`'s tree in one read (within `budget` where given); nothing where the access has no
// such read.
std::optional<QList<GrammarPolishTextTreeNode>> read(GrammarPolishElementAccess& access, const AXElementRef& element,
                                                     QLatin1String which = attribute,
                                                     std::optional<std::chrono::milliseconds> budget = std::nullopt);

// A web editor's value as written: the text of node `index` with each embedded element's text in
// place of its U+FFFC, blocks on lines of their own, an image kept as U+FFFC. Nothing when the
// children do not line up with the text.
std::optional<QString> textAsWritten(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index = 0);

// The root's value as written, with where the text of each element of the tree lies in it.
struct Written
{
    QString text;
    // Per element, in tree order: where each unit of its own text, and its end, lies in `text`;
    // empty for one whose text is not there as its own (an image, the words inside a link).
    QList<QList<qsizetype>> offsets;
    // Per element: it stands in its parent's text as one U+FFFC (a block, a link, an emphasis).
    QList<bool> embedded;
    // Per element: its words are its own text between its embedded elements (Firefox's blocks),
    // no static text holding them.
    QList<bool> ownWords = {};
};
// A run of words where one element holds them: `length` units of `node`'s own text from `start`,
// standing at `value` in the value as written.
struct WordsRun
{
    qsizetype node = -1;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype value = 0;
};
// Every run of words in the tree, in the value's order.
QList<WordsRun> wordsRuns(const QList<GrammarPolishTextTreeNode>& tree, const Written& written);
std::optional<Written> written(const QList<GrammarPolishTextTreeNode>& tree);
// Where a text position of one of the tree's elements lies in the value as written.
std::optional<qsizetype> writtenOffset(const QList<GrammarPolishTextTreeNode>& tree, const Written& written,
                                       const Platform::Accessibility::TextPosition& position);
// The position of an offset of the value as written in the element that holds its words: a start
// in the element it begins, an end (or a caret) in the one it ends.
std::optional<Platform::Accessibility::TextPosition> wordsPosition(const QList<GrammarPolishTextTreeNode>& tree,
                                                                   const Written& written, qsizetype offset,
                                                                   bool isEnd);

} // namespace GrammarPolishTextTree

struct GrammarPolishEditorDocument
{
    // An element laid out on lines of its own: a paragraph, a heading, a quote, a list or its item,
    // a division.
    struct Block
    {
        qsizetype node = -1;
        // Where its text lies in the value, its end included.
        qsizetype start = 0;
        qsizetype end = 0;
        // The block holding it, -1 where the editor does.
        qsizetype parent = -1;
        // It holds no block of its own: its words are its text.
        bool holdsWords = true;
    };

    AXElementRef editor;
    QList<GrammarPolishTextTreeNode> nodes;
    GrammarPolishTextTree::Written written;
    // Read with each element's markup.
    bool hasMarkup = false;
    // In document order: a block comes before the blocks it holds.
    QList<Block> blocks;

    const QString& text() const { return written.text; }

    // Why no document was read.
    enum class Unread { noTree, notLinedUp };
    // Read at once; with its markup at Insert, where the user waits on it, within `markupBudget`.
    // Without its markup, element by element where the bus has no read of the whole tree. A tree
    // that does not line up with its text (the page changed between the reads) is read once more.
    static constexpr auto markupBudget = std::chrono::milliseconds(1000);
    static std::optional<GrammarPolishEditorDocument> read(GrammarPolishElementAccess& access,
                                                           const AXElementRef& editor, bool withMarkup,
                                                           Unread* why = nullptr);
    // From a tree as read: nothing where it does not line up.
    static std::optional<GrammarPolishEditorDocument> of(const AXElementRef& editor,
                                                         QList<GrammarPolishTextTreeNode> nodes, bool hasMarkup);

    std::optional<qsizetype> offsetOf(const Platform::Accessibility::TextPosition& position) const;
    std::optional<Platform::Accessibility::TextPosition> wordsPosition(qsizetype offset, bool isEnd) const;
    // The static texts in document order (a list item's marker is none).
    QList<qsizetype> leaves() const;
    // Where its words are, run by run in the value's order: the static texts, and the elements
    // holding their words in their own text, a run between two embedded elements each.
    QList<GrammarPolishTextTree::WordsRun> wordsRuns() const
    {
        return GrammarPolishTextTree::wordsRuns(nodes, written);
    }
    // The leaves a selection's segments lie in, in document order: the static texts, and where an
    // element holds its own words, each run of them and each element of words without children.
    QList<GrammarPolishTextTree::WordsRun> leafRuns() const;
    // The index in `blocks` of the innermost block holding `offset`: a start belongs to the block
    // it begins (`isEnd` false), an end to the one it ends.
    std::optional<qsizetype> blockAt(qsizetype offset, bool isEnd) const;
    // The inline runs of the value from `from` to `to` inside one element: plain text (a line
    // break where a `<br>` stands) and each link or emphasis around its own words; nothing
    // without the markup, where an image or an element holding further elements lies in it, or
    // where the range cuts an element's words.
    std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> runs(qsizetype holder, qsizetype from,
                                                                        qsizetype to) const;
    // The inline elements (links, emphasis) in a block, in order, with their words.
    QList<GrammarPolishKit::GrammarPolishInlineRun> inlineElements(qsizetype block) const;
    // Where the words an element holds in its own text have an emphasis of their text (Firefox's
    // `<b>`, no element): its span of the value and the tag that writes it, "" where none does (a
    // colour, a font, or one holding an embedded element).
    struct Emphasis
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QString tag;
    };
    QList<Emphasis> emphases(qsizetype node) const;
};

} // namespace vorela::grammar_polish
