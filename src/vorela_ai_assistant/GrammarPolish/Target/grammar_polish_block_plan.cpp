#include "GrammarPolish/Target/grammar_polish_block_plan.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorela::grammar_polish::GrammarPolishBlockPlan {

using namespace AccessibilityKit;
namespace Markup = GrammarPolishKit::GrammarPolishInlineMarkup;
using Block = GrammarPolishEditorDocument::Block;
using Document = GrammarPolishEditorDocument;
using GrammarPolishWriteSteps::lineBreak;
using GrammarPolishWriteSteps::lineOf;

namespace {

const QString metaCharset = QStringLiteral("<meta charset=\"utf-8\">");
// The editor's clipboard marks a copied paragraph's end with it: pasted before a block, the last
// pasted item is not joined with the block after it.
const QString paragraphEnd = QStringLiteral("<br class=\"Apple-interchange-newline\">");

bool isSpace(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

Refusal refused(GrammarPolishWriteFailure failure, const QString& reason)
{
    return Refusal{failure, QString(), false, reason};
}

Refusal joinsOrSplits()
{
    return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));
}

qsizetype previousGrapheme(const QString& text, qsizetype at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const qsizetype before = finder.toPreviousBoundary();
    return before < 0 ? at - 1 : before;
}

qsizetype nextGrapheme(const QString& text, qsizetype at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const qsizetype after = finder.toNextBoundary();
    return after < 0 ? at + 1 : after;
}

// The blocks that `parent` (a block's index, -1 for the editor) holds, in order.
QList<qsizetype> childBlocks(const Document& document, qsizetype parent)
{
    QList<qsizetype> found;
    for (qsizetype k = 0; k < document.blocks.size(); ++k) {
        if (document.blocks[k].parent == parent)
            found.append(k);
    }
    return found;
}

// `block` and the blocks holding it, innermost first, -1 (the editor) last.
QList<qsizetype> holdersOf(const Document& document, std::optional<qsizetype> block)
{
    QList<qsizetype> chain;
    for (qsizetype at = block.value_or(-1); at >= 0; at = document.blocks[at].parent)
        chain.append(at);
    chain.append(-1);
    return chain;
}

qsizetype nodeOf(const Document& document, qsizetype block)
{
    return block < 0 ? 0 : document.blocks[block].node;
}

bool isList(const Document& document, qsizetype block)
{
    if (block < 0)
        return false;
    const QString& tag = document.nodes[document.blocks[block].node].tag;
    return tag == QLatin1String("ul") || tag == QLatin1String("ol")
        || document.nodes[document.blocks[block].node].role == QLatin1String("AXList");
}

bool isQuote(const Document& document, qsizetype block)
{
    return block >= 0 && document.nodes[document.blocks[block].node].tag == QLatin1String("blockquote");
}

// The outermost list among `block` and the blocks holding it.
std::optional<qsizetype> outermostList(const Document& document, qsizetype block)
{
    std::optional<qsizetype> found;
    for (const qsizetype holder : holdersOf(document, block)) {
        if (isList(document, holder))
            found = holder;
    }
    return found;
}

// Whether Firefox merges a paste's first words into `block` and keeps it as it was: a paragraph, a
// heading, a preformatted block (a division, an item or a quote takes the pasted blocks in).
bool firefoxKeepsWordsPastedInto(const Document& document, qsizetype block)
{
    static const QStringList tags{QStringLiteral("p"),  QStringLiteral("h1"), QStringLiteral("h2"),
                                  QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
                                  QStringLiteral("h6"), QStringLiteral("pre")};
    return tags.contains(document.nodes[document.blocks[block].node].tag);
}

// Whether Firefox nests a paste's blocks in `block` where the paste starts inside it, and keeps it
// where the paste starts at its start: a division holding words, or a quote.
bool takesPastedBlocksIn(const Document& document, qsizetype block)
{
    const Block& at = document.blocks[block];
    return isQuote(document, block)
        || (document.nodes[at.node].tag == QLatin1String("div") && at.holdsWords && at.end > at.start);
}

// A block whose own text is its words, with some.
bool holdsWords(const Document& document, qsizetype block)
{
    return block >= 0 && document.blocks[block].holdsWords && document.blocks[block].end > document.blocks[block].start;
}

// Text the editor holds as its own between two blocks of `parent` (a line that stands in no
// block of its own): the paste cannot write such a line anew.
bool holdsOwnWordsBetween(const Document& document, qsizetype parent, qsizetype from, qsizetype to)
{
    const qsizetype node = nodeOf(document, parent);
    for (const qsizetype child : document.nodes[node].children) {
        const QList<qsizetype>& offsets = document.written.offsets[child];
        if (document.written.embedded[child] || offsets.size() < 2)
            continue;
        if (offsets.constFirst() < to && offsets.constLast() > from && !document.nodes[child].text.trimmed().isEmpty())
            return true;
    }
    return false;
}

// The paste's range as it grows, and its text after the write line by line.
struct Region
{
    const Document& document;
    qsizetype changeStart = 0;
    qsizetype changeEnd = 0;
    QString changeText;
    qsizetype start = 0;
    qsizetype end = 0;
    // The links and emphasis whose words the paste writes anew, with those words.
    mutable QList<Markup::Renamed> renamed = {};

    QString rewritten() const
    {
        const QString& value = document.text();
        return value.mid(start, changeStart - start) + changeText + value.mid(changeEnd, end - changeEnd);
    }
    // The text after the write of [from, to) of the value, whose ends are the region's or a
    // line's.
    QString rewrittenBetween(qsizetype from, qsizetype to) const
    {
        const QStringList lines = rewritten().split(lineBreak);
        const qsizetype first = lineOf(document.text(), from) - lineOf(document.text(), start);
        const qsizetype last = lineOf(document.text(), to) - lineOf(document.text(), start);
        return lines.mid(first, last - first + 1).join(lineBreak);
    }
};

// Markup of the words of `node` from `from` to `to`, written as `rewrite`.
std::variant<QString, Refusal> inlineHtml(const Region& region, qsizetype node, qsizetype from, qsizetype to,
                                          const QString& rewrite)
{
    const std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> runs = region.document.runs(node, from, to);
    // The words hold what no inline markup keeps (formatting no tag writes, an element inside an
    // element) or the range cuts an element's words: the paste would change their formatting.
    if (!runs)
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a block's words hold formatting the paste cannot keep"));
    const Markup::Markup written = Markup::markup(*runs, rewrite, true);
    region.renamed += written.renamed;
    if (written.html)
        return *written.html;
    if (!written.lostWords.isEmpty())
        return Refusal{GrammarPolishWriteFailure::other, written.lostWords, true,
                       QStringLiteral("the rewrite changes a link's or an emphasis's words")};
    return Refusal{GrammarPolishWriteFailure::other, QString(), true,
                   QStringLiteral("the rewrite's spacing would fold around an element")};
}

// `inside` as the words or blocks of an element `tag` of `classes`.
QString element(const QString& tag, const QStringList& classes, const QString& inside)
{
    return Markup::openingTag(tag, classes) + inside + QStringLiteral("</") + tag + QLatin1Char('>');
}

// `block` written anew, with its tag and classes, around its words or the blocks it holds.
std::variant<QString, Refusal> blockHtml(const Region& region, qsizetype block);

// `blocks` written anew one after the other.
std::variant<QString, Refusal> blocksHtml(const Region& region, const QList<qsizetype>& blocks)
{
    QString html;
    for (const qsizetype block : blocks) {
        std::variant<QString, Refusal> written = blockHtml(region, block);
        if (const Refusal* refusal = std::get_if<Refusal>(&written))
            return *refusal;
        html += std::get<QString>(written);
    }
    return html;
}

std::variant<QString, Refusal> blockHtml(const Region& region, qsizetype block)
{
    const Document& document = region.document;
    const Block& at = document.blocks[block];
    const GrammarPolishTextTreeNode& node = document.nodes[at.node];
    if (!Markup::isBlockTag(node.tag))
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a block it writes anew is of a kind that is not"));
    if (at.holdsWords) {
        std::variant<QString, Refusal> words = inlineHtml(region, at.node, at.start, at.end,
                                                          region.rewrittenBetween(at.start, at.end));
        if (const Refusal* refusal = std::get_if<Refusal>(&words))
            return *refusal;
        return element(node.tag, node.classes, std::get<QString>(words));
    }
    QString inside;
    const QList<qsizetype> children = childBlocks(document, block);
    // A list's item holds its own words on its first line, then the list nested in it.
    qsizetype blocksFrom = at.start;
    if (!children.isEmpty() && document.blocks[children.constFirst()].start > at.start
        && isList(document, children.constFirst())) {
        blocksFrom = document.blocks[children.constFirst()].start;
        const qsizetype wordsEnd = blocksFrom - 1;
        std::variant<QString, Refusal> words = inlineHtml(region, at.node, at.start, wordsEnd,
                                                          region.rewrittenBetween(at.start, wordsEnd));
        if (const Refusal* refusal = std::get_if<Refusal>(&words))
            return *refusal;
        inside = std::get<QString>(words);
    }
    if (holdsOwnWordsBetween(document, block, blocksFrom, at.end))
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a block it writes anew holds lines of no block of their own"));
    std::variant<QString, Refusal> written = blocksHtml(region, children);
    if (const Refusal* refusal = std::get_if<Refusal>(&written))
        return *refusal;
    return element(node.tag, node.classes, inside + std::get<QString>(written));
}

// Moves the range's ends off white space (which HTML folds at a markup's ends, and which the
// editor writes as a no-break space where a paste ends before it) and out of the words of a link
// or an emphasis (a paste inside one would nest another): both take in words that stay as they
// are.
void widen(Region& region)
{
    const QString& value = region.document.text();
    const Document& document = region.document;
    for (int pass = 0; pass < 2; ++pass) {
        const QString rewritten = region.rewritten();
        if (region.start > 0 && value[region.start - 1] != lineBreak
            && (isSpace(value[region.start]) || (!rewritten.isEmpty() && isSpace(rewritten.front())))) {
            while (region.start > 0 && isSpace(value[region.start - 1]))
                --region.start;
            if (region.start > 0 && value[region.start - 1] != lineBreak)
                region.start = previousGrapheme(value, region.start);
        }
        const QString widened = region.rewritten();
        if (region.end < value.size() && value[region.end] != lineBreak
            && (isSpace(value[region.end - 1]) || isSpace(value[region.end])
                || (!widened.isEmpty() && isSpace(widened.back())))) {
            while (region.end < value.size() && isSpace(value[region.end]))
                ++region.end;
            if (region.end < value.size() && value[region.end] != lineBreak)
                region.end = nextGrapheme(value, region.end);
        }
        for (qsizetype i = 0; i < document.nodes.size(); ++i) {
            const QList<qsizetype>& offsets = document.written.offsets[i];
            if (!document.written.embedded[i] || offsets.size() < 2
                || !AXEmbeddedTextAssembly::isInlineRole(document.nodes[i].role))
                continue;
            if (offsets.constFirst() < region.start && region.start < offsets.constLast())
                region.start = offsets.constFirst();
            if (offsets.constFirst() < region.end && region.end < offsets.constLast())
                region.end = offsets.constLast();
        }
    }
}

// A rewrite over lines keeps them: as many, and none emptied (a block would not keep it).
bool keepsLines(const Region& region)
{
    const QStringList before = region.document.text().mid(region.start, region.end - region.start).split(lineBreak);
    const QStringList after = region.rewritten().split(lineBreak);
    if (before.size() != after.size())
        return false;
    for (qsizetype k = 0; k < before.size(); ++k) {
        if (after[k].trimmed().isEmpty() && !before[k].trimmed().isEmpty())
            return false;
    }
    return true;
}

// The paste over the region's range, its markup `html` and the elements renamed in it so far.
Plan pasteOf(const Region& region, const QString& html)
{
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = region.rewritten();
    plan.html = metaCharset + html;
    plan.renamed = region.renamed;
    return plan;
}

// Where the region's ends lie among the document's blocks.
struct Ends
{
    std::optional<qsizetype> first;
    std::optional<qsizetype> last;
    // The innermost element holding both ends (-1 the editor), and what of it holds each (-2:
    // that element's own words).
    qsizetype common = -1;
    qsizetype firstSibling = -2;
    qsizetype lastSibling = -2;
};

Ends endsOf(const Region& region)
{
    const Document& document = region.document;
    Ends ends;
    ends.first = document.blockAt(region.start, false);
    ends.last = document.blockAt(region.end, true);
    const QList<qsizetype> firstHolders = holdersOf(document, ends.first);
    const QList<qsizetype> lastHolders = holdersOf(document, ends.last);
    for (const qsizetype holder : firstHolders) {
        if (lastHolders.contains(holder)) {
            ends.common = holder;
            break;
        }
    }
    const auto childOf = [&](const QList<qsizetype>& holders) -> qsizetype {
        const qsizetype at = holders.indexOf(ends.common);
        return at > 0 ? holders[at - 1] : -2;
    };
    ends.firstSibling = childOf(firstHolders);
    ends.lastSibling = childOf(lastHolders);
    return ends;
}

// Both ends in one element's words (lines a `<br>` apart): the bus selects the range itself.
std::variant<Plan, Refusal> withinOneElementsWordsPlan(Region& region, const Ends& ends)
{
    const Document& document = region.document;
    if (ends.common >= 0 && !document.blocks[ends.common].holdsWords)
        return refused(GrammarPolishWriteFailure::other, QStringLiteral("the change lies between blocks"));
    std::variant<QString, Refusal> words = inlineHtml(region, nodeOf(document, ends.common), region.start, region.end,
                                                      region.rewritten());
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    return pasteOf(region, std::get<QString>(words));
}

// The markup of a list's items from `first` to `last`, each written whole with its tag and
// classes around its words; the region is their range.
std::variant<Markup::BlocksMarkup, Refusal> itemsMarkup(Region& region, qsizetype list, qsizetype first, qsizetype last)
{
    const Document& document = region.document;
    const QList<qsizetype> items = childBlocks(document, list);
    region.start = document.blocks[first].start;
    region.end = document.blocks[last].end;
    if (!keepsLines(region))
        return joinsOrSplits();
    QList<Markup::Block> written;
    for (qsizetype k = items.indexOf(first); k <= items.indexOf(last); ++k) {
        const Block& item = document.blocks[items[k]];
        const std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> runs = item.holdsWords
            ? document.runs(item.node, item.start, item.end)
            : std::nullopt;
        if (!runs)
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("a list item holds more than its words"));
        const GrammarPolishTextTreeNode& node = document.nodes[item.node];
        written.append(Markup::Block{node.tag, *runs, node.classes});
    }
    Markup::BlocksMarkup markup = Markup::blocksHtml(written, region.rewritten());
    if (!markup.html) {
        if (markup.joinsOrSplitsBlocks)
            return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks,
                           QStringLiteral("the rewrite joins or splits items"));
        return Refusal{GrammarPolishWriteFailure::other, markup.lostWords, true,
                       QStringLiteral("the rewrite changes a link's or an emphasis's words")};
    }
    return markup;
}

// The items from `first` to `last` (indices of the document's blocks) as the paste writes them anew.
QList<qsizetype> itemsBetween(const Document& document, qsizetype list, qsizetype first, qsizetype last)
{
    const QList<qsizetype> items = childBlocks(document, list);
    return items.mid(items.indexOf(first), items.indexOf(last) - items.indexOf(first) + 1);
}

// A list's items, written whole: the editor keeps no item a paste runs into.
std::variant<Plan, Refusal> listItemsPlan(Region& region, qsizetype list, qsizetype first, qsizetype last)
{
    const std::variant<Markup::BlocksMarkup, Refusal> markup = itemsMarkup(region, list, first, last);
    if (const Refusal* refusal = std::get_if<Refusal>(&markup))
        return *refusal;
    const bool itemsFollow = childBlocks(region.document, list).constLast() != last;
    Plan plan = pasteOf(region,
                        *std::get<Markup::BlocksMarkup>(markup).html + (itemsFollow ? paragraphEnd : QString()));
    plan.renamed = std::get<Markup::BlocksMarkup>(markup).renamed;
    plan.overWholeBlocks = true;
    plan.rebuilt = itemsBetween(region.document, list, first, last);
    return plan;
}

// Whether an item with words follows `last` in `list`.
bool anItemWithWordsFollows(const Document& document, qsizetype list, qsizetype last)
{
    const QList<qsizetype> items = childBlocks(document, list);
    const qsizetype next = items.indexOf(last) + 1;
    return next > 0 && next < items.size() && holdsWords(document, items[next]);
}

// Firefox drops the items a paste runs over from the first one's start to the start of the item
// after them, and keeps that item as it was: the items pasted go before it, each with its own
// classes and emphasis, in one undo step.
std::variant<Plan, Refusal> itemsToTheNextItemPlan(Region& region, qsizetype list, qsizetype first, qsizetype last)
{
    const Document& document = region.document;
    const std::variant<Markup::BlocksMarkup, Refusal> markup = itemsMarkup(region, list, first, last);
    if (const Refusal* refusal = std::get_if<Refusal>(&markup))
        return *refusal;
    const QList<qsizetype> items = childBlocks(document, list);
    region.end = document.blocks[items[items.indexOf(last) + 1]].start;
    Plan plan = pasteOf(region, *std::get<Markup::BlocksMarkup>(markup).html);
    plan.renamed = std::get<Markup::BlocksMarkup>(markup).renamed;
    plan.acrossBlocks = true;
    plan.betweenItemStarts = true;
    plan.rebuilt = itemsBetween(document, list, first, last);
    return plan;
}

// Firefox replaces the emptied item a list is pasted into, and takes an empty line pasted after it
// into the empty line the paste ends at: from the first item's start to that line's start, the
// items to the list's end are pasted in a list of the list's own tag, then that line empty, with
// its tag and classes, in one undo step.
std::variant<Plan, Refusal> itemsToAnEmptyLastLinePlan(Region& region, qsizetype list, qsizetype first, qsizetype line)
{
    const Document& document = region.document;
    const QList<qsizetype> items = childBlocks(document, list);
    const std::variant<Markup::BlocksMarkup, Refusal> markup = itemsMarkup(region, list, first, items.constLast());
    if (const Refusal* refusal = std::get_if<Refusal>(&markup))
        return *refusal;
    region.end = document.blocks[line].start;
    const GrammarPolishTextTreeNode& listNode = document.nodes[document.blocks[list].node];
    const GrammarPolishTextTreeNode& lineNode = document.nodes[document.blocks[line].node];
    Plan plan = pasteOf(region,
                        element(listNode.tag, listNode.classes, *std::get<Markup::BlocksMarkup>(markup).html)
                            + element(lineNode.tag, lineNode.classes, QString()));
    plan.renamed = std::get<Markup::BlocksMarkup>(markup).renamed;
    plan.acrossBlocks = true;
    plan.toTheEditorsEnd = true;
    plan.rebuilt = itemsBetween(document, list, first, items.constLast());
    plan.rebuilt.append(line);
    return plan;
}

// Whether `block` is an empty paragraph or division (no text, or its `<br>`'s line break alone), the
// editor's last block.
bool isAnEmptyLastLine(const Document& document, qsizetype block)
{
    static const QStringList tags{QStringLiteral("p"), QStringLiteral("div")};
    const Block& at = document.blocks[block];
    const QStringView text = QStringView(document.text()).mid(at.start, at.end - at.start);
    return at.parent == -1 && at.holdsWords && (text.isEmpty() || text == QStringView(u"\n"))
        && at.end == document.text().size() && childBlocks(document, -1).constLast() == block
        && tags.contains(document.nodes[at.node].tag);
}

// `list` written whole, its nested lists and every item's own words in it, over its own range.
std::variant<Plan, Refusal> wholeListPlan(Region& region, qsizetype list, bool keepsLastBlock)
{
    const Block& whole = region.document.blocks[list];
    region.start = whole.start;
    region.end = whole.end;
    if (!keepsLines(region))
        return joinsOrSplits();
    std::variant<QString, Refusal> written = blockHtml(region, list);
    if (const Refusal* refusal = std::get_if<Refusal>(&written))
        return *refusal;
    Plan plan = pasteOf(region, std::get<QString>(written));
    // Chromium's keys never brought the range to the list's start (Ctrl+Shift+Home); its bus
    // selects it, from a caret first, as it does a list's items.
    plan.acrossBlocks = !keepsLastBlock;
    plan.overWholeBlocks = keepsLastBlock;
    plan.rebuilt = {list};
    return plan;
}

// Firefox empties the items a paste over several of them deletes and keeps them, so the paste
// runs on into the block after the list, to its end: the first item keeps its words and the
// paste's first words, every item after it and that block are written anew.
std::variant<Plan, Refusal> itemsToTheBlockAfterPlan(Region& region, qsizetype list, qsizetype first, qsizetype after)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const Block& item = document.blocks[first];
    region.end = document.blocks[after].end;
    if (!keepsLines(region))
        return joinsOrSplits();
    std::variant<QString, Refusal> words = inlineHtml(region, item.node, region.start, item.end,
                                                      region.rewrittenBetween(region.start, item.end));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    // A space just before the paste's words would be written as a no-break one: taken in.
    qsizetype spaces = region.start;
    while (spaces - 1 > item.start && isSpace(value[spaces - 1]))
        --spaces;
    const QString head = value.mid(spaces, region.start - spaces) + std::get<QString>(words);
    region.start = spaces;
    QList<qsizetype> rebuilt;
    const QList<qsizetype> items = childBlocks(document, list);
    for (qsizetype k = items.indexOf(first) + 1; k < items.size(); ++k)
        rebuilt.append(items[k]);
    rebuilt.append(after);
    std::variant<QString, Refusal> body = blocksHtml(region, rebuilt);
    if (const Refusal* refusal = std::get_if<Refusal>(&body))
        return *refusal;
    Plan plan = pasteOf(region, head + std::get<QString>(body));
    plan.acrossBlocks = true;
    plan.rebuilt = rebuilt;
    return plan;
}

bool looksAlike(const Document& document, qsizetype a, qsizetype b)
{
    const GrammarPolishTextTreeNode& first = document.nodes[document.blocks[a].node];
    const GrammarPolishTextTreeNode& second = document.nodes[document.blocks[b].node];
    return first.tag == second.tag && first.classes == second.classes && first.textAttributes == second.textAttributes;
}

// Firefox types a rewrite over several items, a Return a line, as one undo step, and keeps no
// emptied item after it; each item a Return makes is a copy of the first. So items that look
// alike and hold their plain words alone are typed. A space at a typed line's end, or doubled,
// would be written as a no-break one.
std::variant<Plan, Refusal> typedItemsPlan(const Region& region, qsizetype list, qsizetype first, qsizetype last)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const QList<qsizetype> items = childBlocks(document, list);
    QList<qsizetype> rebuilt;
    for (qsizetype k = items.indexOf(first); k <= items.indexOf(last); ++k) {
        const Block& item = document.blocks[items[k]];
        const std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> runs = item.holdsWords
            ? document.runs(item.node, item.start, item.end)
            : std::nullopt;
        if (!runs || Markup::holdsElements(*runs)
            || QStringView(value).mid(item.start, item.end - item.start).contains(lineBreak)
            || !looksAlike(document, first, items[k]))
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("the editor keeps an emptied item after a paste over several items"));
        if (items[k] != first)
            rebuilt.append(items[k]);
    }
    const QString text = region.rewritten();
    for (const QStringView line : QStringView(text).split(lineBreak)) {
        if (line.isEmpty() || isSpace(line.front()) || isSpace(line.back()) || line.contains(u"  ")
            || line.contains(u'\t'))
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("the items' typed spacing would not be kept"));
    }
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = text;
    plan.acrossBlocks = true;
    plan.rebuilt = rebuilt;
    plan.typed = true;
    return plan;
}

// The change planned again as though it began at `from`, before the list, with the words between
// `from` and its start as they are.
std::variant<Plan, Refusal> plannedFrom(const Region& region, qsizetype from, LastBlock lastBlock)
{
    const QString& value = region.document.text();
    return plan(region.document, GrammarPolishUTF16Range{from, region.changeEnd - from},
                value.mid(from, region.changeStart - from) + region.changeText, lastBlock);
}

// Firefox keeps, emptied, every item a paste over several items deletes: pasted items come before
// them, a list pasted whole too. A paste from the block before the list, or on into the block
// after it, leaves none; with neither, items alike are typed, and others are pasted up to the
// start of an item that follows them.
std::variant<Plan, Refusal> firefoxItemsPlan(Region& region, const Ends& ends)
{
    const Document& document = region.document;
    const qsizetype list = ends.common;
    const qsizetype holder = document.blocks[list].parent;
    const QList<qsizetype> around = childBlocks(document, holder);
    const qsizetype at = around.indexOf(list);
    const Block& whole = document.blocks[list];
    const bool outermost = outermostList(document, list) == list;
    if (outermost && at > 0 && holdsWords(document, around[at - 1])
        && firefoxKeepsWordsPastedInto(document, around[at - 1])) {
        // From the last character of the block before: the list written whole.
        return plannedFrom(region, previousGrapheme(document.text(), document.blocks[around[at - 1]].end),
                           LastBlock::writtenAnew);
    }
    if (outermost && at >= 0 && at + 1 < around.size() && holdsWords(document, ends.first.value_or(-1))
        && holdsWords(document, around[at + 1]) && !isAnEmptyLastLine(document, around[at + 1])
        && !holdsOwnWordsBetween(document, holder, whole.end, document.blocks[around[at + 1]].start))
        return itemsToTheBlockAfterPlan(region, list, ends.firstSibling, around[at + 1]);
    if (outermost && at > 0 && takesPastedBlocksIn(document, around[at - 1])) {
        // From the start of the division or quote before: it is written anew, the list whole.
        return plannedFrom(region, document.blocks[around[at - 1]].start, LastBlock::writtenAnew);
    }
    std::variant<Plan, Refusal> typed = typedItemsPlan(region, list, ends.firstSibling, ends.lastSibling);
    if (std::holds_alternative<Refusal>(typed) && outermost && anItemWithWordsFollows(document, list, ends.lastSibling))
        return itemsToTheNextItemPlan(region, list, ends.firstSibling, ends.lastSibling);
    if (std::holds_alternative<Refusal>(typed) && outermost && at >= 0 && at + 1 < around.size()
        && isAnEmptyLastLine(document, around[at + 1])
        && !holdsOwnWordsBetween(document, holder, whole.end, document.text().size() + 1))
        return itemsToAnEmptyLastLinePlan(region, list, ends.firstSibling, around[at + 1]);
    // The card names the item no way of writing keeps: the last, which Firefox keeps emptied after
    // a paste, and which typing makes a copy of the first.
    if (Refusal* refusal = std::get_if<Refusal>(&typed); refusal && !refusal->losesElements) {
        const Block& last = document.blocks[ends.lastSibling];
        refusal->lostWords = document.text().mid(last.start, last.end - last.start);
    }
    return typed;
}

// The start of a paste over blocks of one element: its markup up to the first block's end (or its
// line's), where that text ends, and the blocks it writes anew.
struct Start
{
    QString html;
    qsizetype end = 0;
    QList<qsizetype> rebuilt;
};

// In a line of the element's own, no block of its own: from inside its words to its end.
std::variant<Start, Refusal> startInALineOfItsOwn(Region& region, qsizetype element)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const qsizetype lineStart = region.start > 0 ? value.lastIndexOf(lineBreak, region.start - 1) + 1 : 0;
    if (region.start <= lineStart)
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("the change begins a line of no block of its own"));
    const qsizetype end = value.indexOf(lineBreak, region.start);
    std::variant<QString, Refusal> words = inlineHtml(region, nodeOf(document, element), region.start, end,
                                                      region.rewrittenBetween(region.start, end));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    return Start{std::get<QString>(words), end, {}};
}

// Inside the first block's words, which the editor keeps and writes the changed words into.
std::variant<Start, Refusal> startInsideTheFirstBlocksWords(Region& region, qsizetype first, bool keepsLastBlock)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const Block& block = document.blocks[first];
    std::variant<QString, Refusal> words = inlineHtml(region, block.node, region.start, block.end,
                                                      region.rewrittenBetween(region.start, block.end));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    // Firefox writes a space just before a paste's words as a no-break one, and keeps one the
    // paste starts with: the paste takes it in.
    qsizetype spaces = region.start;
    while (!keepsLastBlock && spaces - 1 > block.start && isSpace(value[spaces - 1]))
        --spaces;
    const Start start{value.mid(spaces, region.start - spaces) + std::get<QString>(words), block.end, {}};
    region.start = spaces;
    return start;
}

// From the first block's start: it is written anew.
Start startWithTheFirstBlockAnew(Region& region, qsizetype first)
{
    const Start start{QString(), region.start, {first}};
    region.start = region.document.blocks[first].start;
    return start;
}

// From the last character of the block before the first one, which the editor keeps: the first
// block is written anew.
std::variant<Start, Refusal> startInTheBlockBefore(Region& region, qsizetype before, qsizetype first)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const Block& block = document.blocks[before];
    const qsizetype end = region.start;
    region.start = previousGrapheme(value, block.end);
    std::variant<QString, Refusal> words = inlineHtml(region, block.node, region.start, block.end,
                                                      value.mid(region.start, block.end - region.start));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    return Start{std::get<QString>(words), end, {first}};
}

// The start: inside the first block's words, which the editor keeps and writes the changed words
// into; else in the block before it; else the first block is written anew where it looks as the
// last one does, which then keeps its place.
std::variant<Start, Refusal> startOfThePaste(Region& region, const Ends& ends, const QList<qsizetype>& siblings,
                                             bool keepsLastBlock)
{
    const Document& document = region.document;
    const qsizetype first = ends.firstSibling;
    if (first == -2)
        return startInALineOfItsOwn(region, ends.common);
    if (first == ends.first && holdsWords(document, first) && region.start > document.blocks[first].start
        && (keepsLastBlock || firefoxKeepsWordsPastedInto(document, first)))
        return startInsideTheFirstBlocksWords(region, first, keepsLastBlock);
    // From a block's start, or inside a division's, an item's or a quote's words, Firefox nests
    // the paste's blocks in it: it is written anew from its start, a quote with the blocks it holds.
    if (!keepsLastBlock && (first == ends.first ? holdsWords(document, first) : isQuote(document, first)))
        return startWithTheFirstBlockAnew(region, first);
    if (const qsizetype at = siblings.indexOf(first); at > 0 && holdsWords(document, siblings[at - 1]))
        return startInTheBlockBefore(region, siblings[at - 1], first);
    if (first == ends.first && ends.lastSibling == ends.last && holdsWords(document, first)
        && holdsWords(document, ends.lastSibling) && looksAlike(document, first, ends.lastSibling))
        return startWithTheFirstBlockAnew(region, first);
    return refused(GrammarPolishWriteFailure::changesFormatting,
                   QStringLiteral("the first block it touches starts the editor and is of another kind"));
}

// The end of a paste over blocks of one element: its markup from the last block's start, and the
// blocks it writes anew.
struct End
{
    QString html;
    QList<qsizetype> rebuilt;
};

// Up to the end of the last block, which is written anew.
End endWithTheLastBlockAnew(Region& region, qsizetype last)
{
    region.end = region.document.blocks[last].end;
    return End{QString(), {last}};
}

// Inside the last block's words: the editor merges the paste's last line into it.
std::variant<End, Refusal> endInsideTheLastBlocksWords(Region& region, qsizetype last)
{
    const Document& document = region.document;
    const Block& block = document.blocks[last];
    std::variant<QString, Refusal> words = inlineHtml(region, block.node, block.start, region.end,
                                                      region.rewrittenBetween(block.start, region.end));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    return End{element(document.nodes[block.node].tag, {}, std::get<QString>(words)), {}};
}

// Up to the first character of the block after the last one, which is written anew.
std::variant<End, Refusal> endInTheBlockAfter(Region& region, qsizetype last, qsizetype after)
{
    const Document& document = region.document;
    const QString& value = document.text();
    const Block& block = document.blocks[after];
    region.end = nextGrapheme(value, block.start);
    std::variant<QString, Refusal> words = inlineHtml(region, block.node, block.start, region.end,
                                                      value.mid(block.start, region.end - block.start));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    return End{element(document.nodes[block.node].tag, {}, std::get<QString>(words)), {last}};
}

// The end: inside the last block's words (the editor merges the paste's last line into it); else
// the last block is written anew, up to the first character of the block after it, or to the
// editor's end.
std::variant<End, Refusal> endOfThePaste(Region& region, const Ends& ends, const QList<qsizetype>& siblings,
                                         bool keepsLastBlock)
{
    const Document& document = region.document;
    const qsizetype last = ends.lastSibling;
    const qsizetype lastAt = siblings.indexOf(last);
    if (!keepsLastBlock) {
        // Firefox splits the block a paste ends in and keeps the paste's last block as its own: the
        // last is written anew to its end, a list whole.
        if (last == ends.last ? !holdsWords(document, last) : !isList(document, last) && !isQuote(document, last))
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("the last block it touches holds further blocks"));
        return endWithTheLastBlockAnew(region, last);
    }
    if (last == ends.last && holdsWords(document, last) && region.end < document.blocks[last].end)
        return endInsideTheLastBlocksWords(region, last);
    if (lastAt >= 0 && lastAt + 1 < siblings.size() && holdsWords(document, siblings[lastAt + 1]))
        return endInTheBlockAfter(region, last, siblings[lastAt + 1]);
    if (ends.common < 0 && lastAt + 1 == siblings.size()
        && !holdsOwnWordsBetween(document, -1, document.blocks[last].end, document.text().size() + 1))
        return endWithTheLastBlockAnew(region, last);
    return refused(GrammarPolishWriteFailure::changesFormatting,
                   QStringLiteral("the last block it touches cannot be written keeping its kind"));
}

// The blocks the paste writes anew: those its start and end write, and every block wholly between
// the first and the last, in order.
std::variant<QList<qsizetype>, Refusal> rebuiltBlocks(const Region& region, const Ends& ends,
                                                      const QList<qsizetype>& siblings, const Start& start,
                                                      const End& end)
{
    const Document& document = region.document;
    const qsizetype lastAt = siblings.indexOf(ends.lastSibling);
    qsizetype from = siblings.indexOf(ends.firstSibling);
    for (qsizetype k = 0; ends.firstSibling == -2 && k < siblings.size(); ++k) {
        if (document.blocks[siblings[k]].end <= region.start)
            from = k;
    }
    if (lastAt < 0 || (ends.firstSibling >= 0 && from < 0))
        return refused(GrammarPolishWriteFailure::other, QStringLiteral("the blocks could not be lined up"));
    QList<qsizetype> rebuilt = start.rebuilt + end.rebuilt;
    for (qsizetype k = from + 1; k < lastAt; ++k)
        rebuilt.append(siblings[k]);
    std::sort(rebuilt.begin(), rebuilt.end());
    if (holdsOwnWordsBetween(document, ends.common, start.end, document.blocks[ends.lastSibling].start))
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a line of no block of its own lies between the blocks"));
    return rebuilt;
}

// From inside the first block the change touches to inside the last, among the blocks of the
// element holding both: the blocks between written anew.
std::variant<Plan, Refusal> acrossBlocksPlan(Region& region, const Ends& ends, bool keepsLastBlock)
{
    const QList<qsizetype> siblings = childBlocks(region.document, ends.common);
    const std::variant<Start, Refusal> start = startOfThePaste(region, ends, siblings, keepsLastBlock);
    if (const Refusal* refusal = std::get_if<Refusal>(&start))
        return *refusal;
    if (ends.lastSibling == -2)
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("the change ends in a line of no block of its own"));
    const std::variant<End, Refusal> end = endOfThePaste(region, ends, siblings, keepsLastBlock);
    if (const Refusal* refusal = std::get_if<Refusal>(&end))
        return *refusal;
    if (!keepsLines(region))
        return joinsOrSplits();
    const std::variant<QList<qsizetype>, Refusal> rebuilt = rebuiltBlocks(region, ends, siblings,
                                                                          std::get<Start>(start), std::get<End>(end));
    if (const Refusal* refusal = std::get_if<Refusal>(&rebuilt))
        return *refusal;
    const std::variant<QString, Refusal> body = blocksHtml(region, std::get<QList<qsizetype>>(rebuilt));
    if (const Refusal* refusal = std::get_if<Refusal>(&body))
        return *refusal;
    Plan plan = pasteOf(region, std::get<Start>(start).html + std::get<QString>(body) + std::get<End>(end).html);
    plan.acrossBlocks = true;
    plan.rebuilt = std::get<QList<qsizetype>>(rebuilt);
    return plan;
}

// Whether the editor's first two blocks are lists (what follows them any blocks), with no line of
// its own between its blocks.
bool startsWithTwoLists(const Document& document)
{
    const QList<qsizetype> blocks = childBlocks(document, -1);
    return blocks.size() > 1 && isList(document, blocks[0]) && isList(document, blocks[1])
        && !holdsOwnWordsBetween(document, -1, 0, document.text().size() + 1);
}

// Firefox writes a paste over two lists into the first of them, wherever it starts and ends inside
// their words (and the block after them too); over the editor's whole content (Ctrl+A) it keeps
// each block pasted whole as it is.
std::variant<Plan, Refusal> wholeEditorPlan(const Region& planned)
{
    Region region = planned;
    region.start = 0;
    region.end = region.document.text().size();
    region.renamed.clear();
    if (!keepsLines(region))
        return joinsOrSplits();
    const QList<qsizetype> blocks = childBlocks(region.document, -1);
    std::variant<QString, Refusal> written = blocksHtml(region, blocks);
    if (const Refusal* refusal = std::get_if<Refusal>(&written))
        return *refusal;
    Plan plan = pasteOf(region, std::get<QString>(written));
    plan.acrossBlocks = true;
    plan.wholeEditor = true;
    plan.rebuilt = blocks;
    return plan;
}

// Firefox's editor that starts with two lists, which no paste inside their words keeps: written over
// the whole editor instead.
std::variant<Plan, Refusal> orOverTheWholeEditor(const Region& region, std::variant<Plan, Refusal> planned)
{
    const Refusal* refusal = std::get_if<Refusal>(&planned);
    if (!refusal || refusal->failure != GrammarPolishWriteFailure::changesFormatting
        || !startsWithTwoLists(region.document))
        return planned;
    return wholeEditorPlan(region);
}

} // namespace

std::variant<Plan, Refusal> plan(const Document& document, GrammarPolishUTF16Range change, const QString& text,
                                 LastBlock lastBlock)
{
    const bool keepsLastBlock = lastBlock == LastBlock::keptByTheEditor;
    if (change.location < 0 || change.length < 0 || change.location + change.length > document.text().size())
        return refused(GrammarPolishWriteFailure::textChanged, QStringLiteral("the change lies outside the text"));
    if (!document.hasMarkup)
        return refused(GrammarPolishWriteFailure::other, QStringLiteral("the editor's markup could not be read"));
    Region region{document, change.location, change.location + change.length,
                  text,     change.location, change.location + change.length};
    if (!keepsLines(region))
        return joinsOrSplits();
    widen(region);

    const Ends ends = endsOf(region);
    if (ends.firstSibling == -2 && ends.lastSibling == -2)
        return withinOneElementsWordsPlan(region, ends);
    const bool itemsOfOneList = isList(document, ends.common) && ends.firstSibling == ends.first
        && ends.lastSibling == ends.last;
    // From a list's item into the list nested in it: the editor keeps no item such a paste runs
    // into, in either browser, so the outermost list holding both ends is written whole.
    if (const std::optional<qsizetype> list = outermostList(document, ends.common); list && !itemsOfOneList)
        return wholeListPlan(region, *list, keepsLastBlock);
    if (isList(document, ends.common) && ends.firstSibling >= 0 && ends.lastSibling >= 0) {
        if (keepsLastBlock)
            return listItemsPlan(region, ends.common, ends.firstSibling, ends.lastSibling);
        return orOverTheWholeEditor(region, firefoxItemsPlan(region, ends));
    }
    if (keepsLastBlock)
        return acrossBlocksPlan(region, ends, keepsLastBlock);
    return orOverTheWholeEditor(region, acrossBlocksPlan(region, ends, keepsLastBlock));
}

} // namespace vorela::grammar_polish::GrammarPolishBlockPlan
