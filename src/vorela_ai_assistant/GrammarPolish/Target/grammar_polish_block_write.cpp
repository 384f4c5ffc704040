#include "GrammarPolish/Target/grammar_polish_block_write.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_values.h"
#include "Foundation/user_perceived_characters.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolish/Target/grammar_polish_write_tiers.h"
#include "GrammarPolish/Target/grammar_polish_write_verification.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

using namespace AccessibilityKit;
namespace Markup = GrammarPolishKit::GrammarPolishInlineMarkup;
using Block = GrammarPolishEditorDocument::Block;
using Document = GrammarPolishEditorDocument;

namespace {

constexpr QChar lineBreak = u'\n';
const QString metaCharset = QStringLiteral("<meta charset=\"utf-8\">");
// The editor's clipboard marks a copied paragraph's end with it: pasted before a block, the last
// pasted item is not joined with the block after it.
const QString paragraphEnd = QStringLiteral("<br class=\"Apple-interchange-newline\">");

bool isSpace(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

qsizetype lineOf(const QString& text, qsizetype offset)
{
    return QStringView(text).left(offset).count(lineBreak);
}

Refusal refused(GrammarPolishWriteFailure failure, const QString& reason)
{
    return Refusal{failure, QString(), false, reason};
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

// `block` written anew, with its tag and classes, around its words or the blocks it holds.
std::variant<QString, Refusal> blockHtml(const Region& region, qsizetype block)
{
    const Document& document = region.document;
    const Block& at = document.blocks[block];
    const GrammarPolishTextTreeNode& node = document.nodes[at.node];
    if (!Markup::isBlockTag(node.tag))
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a block it writes anew is of a kind that is not"));
    QString inside;
    if (at.holdsWords) {
        std::variant<QString, Refusal> words = inlineHtml(region, at.node, at.start, at.end,
                                                          region.rewrittenBetween(at.start, at.end));
        if (std::holds_alternative<Refusal>(words))
            return words;
        inside = std::get<QString>(words);
    } else {
        const QList<qsizetype> children = childBlocks(document, block);
        // A list's item holds its own words on its first line, then the list nested in it.
        qsizetype blocksFrom = at.start;
        if (!children.isEmpty() && document.blocks[children.constFirst()].start > at.start
            && isList(document, children.constFirst())) {
            blocksFrom = document.blocks[children.constFirst()].start;
            const qsizetype wordsEnd = blocksFrom - 1;
            std::variant<QString, Refusal> words = inlineHtml(region, at.node, at.start, wordsEnd,
                                                              region.rewrittenBetween(at.start, wordsEnd));
            if (std::holds_alternative<Refusal>(words))
                return words;
            inside = std::get<QString>(words);
        }
        if (holdsOwnWordsBetween(document, block, blocksFrom, at.end))
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("a block it writes anew holds lines of no block of their own"));
        for (const qsizetype child : children) {
            std::variant<QString, Refusal> written = blockHtml(region, child);
            if (std::holds_alternative<Refusal>(written))
                return written;
            inside += std::get<QString>(written);
        }
    }
    return Markup::openingTag(node.tag, node.classes) + inside + QStringLiteral("</") + node.tag + QLatin1Char('>');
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

// A list's items, written whole: the editor keeps no item a paste runs into.
std::variant<Plan, Refusal> listItemsPlan(Region& region, qsizetype list, qsizetype first, qsizetype last,
                                          bool keepsLastBlock)
{
    const Document& document = region.document;
    const QList<qsizetype> items = childBlocks(document, list);
    const qsizetype from = items.indexOf(first);
    const qsizetype to = items.indexOf(last);
    region.start = document.blocks[first].start;
    region.end = document.blocks[last].end;
    if (!keepsLines(region))
        return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));
    QList<Markup::Block> written;
    for (qsizetype k = from; k <= to; ++k) {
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
    const Markup::BlocksMarkup markup = Markup::blocksHtml(written, region.rewritten());
    if (!markup.html) {
        if (markup.joinsOrSplitsBlocks)
            return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks,
                           QStringLiteral("the rewrite joins or splits items"));
        return Refusal{GrammarPolishWriteFailure::other, markup.lostWords, true,
                       QStringLiteral("the rewrite changes a link's or an emphasis's words")};
    }
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = region.rewritten();
    plan.html = metaCharset + *markup.html + (keepsLastBlock && to + 1 < items.size() ? paragraphEnd : QString());
    plan.renamed = markup.renamed;
    plan.overWholeBlocks = true;
    for (qsizetype k = from; k <= to; ++k)
        plan.rebuilt.append(items[k]);
    return plan;
}

// `list` written whole, its nested lists and every item's own words in it, over its own range.
std::variant<Plan, Refusal> wholeListPlan(Region& region, qsizetype list, bool keepsLastBlock)
{
    const Block& whole = region.document.blocks[list];
    region.start = whole.start;
    region.end = whole.end;
    if (!keepsLines(region))
        return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));
    std::variant<QString, Refusal> written = blockHtml(region, list);
    if (const Refusal* refusal = std::get_if<Refusal>(&written))
        return *refusal;
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = region.rewritten();
    plan.html = metaCharset + std::get<QString>(written);
    // Chromium's keys never brought the range to the list's start (Ctrl+Shift+Home); its bus
    // selects it, from a caret first, as it does a list's items.
    plan.acrossBlocks = !keepsLastBlock;
    plan.overWholeBlocks = keepsLastBlock;
    plan.rebuilt = {list};
    plan.renamed = region.renamed;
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
        return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));
    std::variant<QString, Refusal> words = inlineHtml(region, item.node, region.start, item.end,
                                                      region.rewrittenBetween(region.start, item.end));
    if (const Refusal* refusal = std::get_if<Refusal>(&words))
        return *refusal;
    // A space just before the paste's words would be written as a no-break one: taken in.
    qsizetype spaces = region.start;
    while (spaces - 1 > item.start && isSpace(value[spaces - 1]))
        --spaces;
    QString html = value.mid(spaces, region.start - spaces) + std::get<QString>(words);
    region.start = spaces;
    QList<qsizetype> rebuilt;
    const QList<qsizetype> items = childBlocks(document, list);
    for (qsizetype k = items.indexOf(first) + 1; k < items.size(); ++k)
        rebuilt.append(items[k]);
    rebuilt.append(after);
    for (const qsizetype block : rebuilt) {
        std::variant<QString, Refusal> written = blockHtml(region, block);
        if (const Refusal* refusal = std::get_if<Refusal>(&written))
            return *refusal;
        html += std::get<QString>(written);
    }
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = region.rewritten();
    plan.html = metaCharset + html;
    plan.acrossBlocks = true;
    plan.rebuilt = rebuilt;
    plan.renamed = region.renamed;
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

} // namespace

bool crossesLines(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write)
{
    if (write.text.contains(lineBreak))
        return true;
    return write.valueRange && write.valueRange->location >= 0
        && write.valueRange->location + write.valueRange->length <= target.fullText.size()
        && QStringView(target.fullText).mid(write.valueRange->location, write.valueRange->length).contains(lineBreak);
}

std::variant<Plan, Refusal> plan(const Document& document, GrammarPolishUTF16Range change, const QString& text,
                                 LastBlock lastBlock)
{
    const bool keepsLastBlock = lastBlock == LastBlock::keptByTheEditor;
    const QString& value = document.text();
    if (change.location < 0 || change.length < 0 || change.location + change.length > value.size())
        return refused(GrammarPolishWriteFailure::textChanged, QStringLiteral("the change lies outside the text"));
    if (!document.hasMarkup)
        return refused(GrammarPolishWriteFailure::other, QStringLiteral("the editor's markup could not be read"));
    Region region{document, change.location, change.location + change.length,
                  text,     change.location, change.location + change.length};
    if (!keepsLines(region))
        return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));
    widen(region);

    const std::optional<qsizetype> first = document.blockAt(region.start, false);
    const std::optional<qsizetype> last = document.blockAt(region.end, true);
    const QList<qsizetype> firstHolders = holdersOf(document, first);
    const QList<qsizetype> lastHolders = holdersOf(document, last);
    // The innermost element holding both ends, and what of it holds each.
    qsizetype common = -1;
    for (const qsizetype holder : firstHolders) {
        if (lastHolders.contains(holder)) {
            common = holder;
            break;
        }
    }
    const auto childOf = [&](const QList<qsizetype>& holders) -> qsizetype {
        const qsizetype at = holders.indexOf(common);
        return at > 0 ? holders[at - 1] : -2;
    };
    const qsizetype firstSibling = childOf(firstHolders);
    const qsizetype lastSibling = childOf(lastHolders);

    // Both ends in one element's words (lines a `<br>` apart): the bus selects the range itself.
    if (firstSibling == -2 && lastSibling == -2) {
        if (common >= 0 && !document.blocks[common].holdsWords)
            return refused(GrammarPolishWriteFailure::other, QStringLiteral("the change lies between blocks"));
        std::variant<QString, Refusal> words = inlineHtml(region, nodeOf(document, common), region.start, region.end,
                                                          region.rewritten());
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        Plan plan;
        plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
        plan.text = region.rewritten();
        plan.html = metaCharset + std::get<QString>(words);
        plan.renamed = region.renamed;
        return plan;
    }
    const bool itemsOfOneList = isList(document, common) && firstSibling == first && lastSibling == last;
    // From a list's item into the list nested in it: the editor keeps no item such a paste runs
    // into, in either browser, so the outermost list holding both ends is written whole.
    if (const std::optional<qsizetype> list = outermostList(document, common); list && !itemsOfOneList)
        return wholeListPlan(region, *list, keepsLastBlock);
    if (isList(document, common) && firstSibling >= 0 && lastSibling >= 0) {
        if (keepsLastBlock)
            return listItemsPlan(region, common, firstSibling, lastSibling, keepsLastBlock);
        // Firefox keeps, emptied, every item a paste over several items deletes: pasted items
        // come before them, a list pasted whole too. A paste from the block before the list, or
        // on into the block after it, leaves none; with neither, items alike are typed.
        const qsizetype holder = document.blocks[common].parent;
        const QList<qsizetype> around = childBlocks(document, holder);
        const qsizetype at = around.indexOf(common);
        const Block& whole = document.blocks[common];
        if (outermostList(document, common) == common && at > 0 && holdsWords(document, around[at - 1])
            && firefoxKeepsWordsPastedInto(document, around[at - 1])) {
            // From the last character of the block before: the list written whole.
            const qsizetype from = previousGrapheme(value, document.blocks[around[at - 1]].end);
            return plan(document, GrammarPolishUTF16Range{from, change.location + change.length - from},
                        value.mid(from, change.location - from) + text, lastBlock);
        }
        if (outermostList(document, common) == common && at >= 0 && at + 1 < around.size()
            && holdsWords(document, first.value_or(-1)) && holdsWords(document, around[at + 1])
            && !holdsOwnWordsBetween(document, holder, whole.end, document.blocks[around[at + 1]].start))
            return itemsToTheBlockAfterPlan(region, common, firstSibling, around[at + 1]);
        if (outermostList(document, common) == common && at > 0 && takesPastedBlocksIn(document, around[at - 1])) {
            // From the start of the division or quote before: it is written anew, the list whole.
            const qsizetype from = document.blocks[around[at - 1]].start;
            return plan(document, GrammarPolishUTF16Range{from, change.location + change.length - from},
                        value.mid(from, change.location - from) + text, lastBlock);
        }
        return typedItemsPlan(region, common, firstSibling, lastSibling);
    }

    const QList<qsizetype> siblings = childBlocks(document, common);
    QList<qsizetype> rebuilt;
    QString head;
    // Where the text the paste writes into the first block (or its line) ends.
    qsizetype headEnd = region.start;
    // The start: inside the first block's words, which the editor keeps and writes the changed
    // words into; else in the block before it; else the first block is written anew where it
    // looks as the last one does, which then keeps its place.
    if (firstSibling == -2) {
        // In a line of the element's own, no block of its own.
        const qsizetype lineStart = region.start > 0 ? value.lastIndexOf(lineBreak, region.start - 1) + 1 : 0;
        if (region.start <= lineStart)
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("the change begins a line of no block of its own"));
        headEnd = value.indexOf(lineBreak, region.start);
        std::variant<QString, Refusal> words = inlineHtml(region, nodeOf(document, common), region.start, headEnd,
                                                          region.rewrittenBetween(region.start, headEnd));
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        head = std::get<QString>(words);
    } else if (firstSibling == first && holdsWords(document, firstSibling)
               && region.start > document.blocks[firstSibling].start
               && (keepsLastBlock || firefoxKeepsWordsPastedInto(document, firstSibling))) {
        std::variant<QString, Refusal> words = inlineHtml(
            region, document.blocks[firstSibling].node, region.start, document.blocks[firstSibling].end,
            region.rewrittenBetween(region.start, document.blocks[firstSibling].end));
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        head = std::get<QString>(words);
        headEnd = document.blocks[firstSibling].end;
        // Firefox writes a space just before a paste's words as a no-break one, and keeps one the
        // paste starts with: the paste takes it in.
        qsizetype spaces = region.start;
        while (!keepsLastBlock && spaces - 1 > document.blocks[firstSibling].start && isSpace(value[spaces - 1]))
            --spaces;
        head = value.mid(spaces, region.start - spaces) + head;
        region.start = spaces;
    } else if (!keepsLastBlock
               && (firstSibling == first ? holdsWords(document, firstSibling) : isQuote(document, firstSibling))) {
        // From a block's start, or inside a division's, an item's or a quote's words, Firefox
        // nests the paste's blocks in it: it is written anew from its start, a quote with the
        // blocks it holds.
        region.start = document.blocks[firstSibling].start;
        rebuilt.append(firstSibling);
    } else if (const qsizetype at = siblings.indexOf(firstSibling); at > 0 && holdsWords(document, siblings[at - 1])) {
        const Block& before = document.blocks[siblings[at - 1]];
        region.start = previousGrapheme(value, before.end);
        std::variant<QString, Refusal> words = inlineHtml(region, before.node, region.start, before.end,
                                                          value.mid(region.start, before.end - region.start));
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        head = std::get<QString>(words);
        rebuilt.append(firstSibling);
    } else if (firstSibling == first && lastSibling == last && holdsWords(document, firstSibling)
               && holdsWords(document, lastSibling) && looksAlike(document, firstSibling, lastSibling)) {
        region.start = document.blocks[firstSibling].start;
        rebuilt.append(firstSibling);
    } else {
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("the first block it touches starts the editor and is of another kind"));
    }
    if (lastSibling == -2)
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("the change ends in a line of no block of its own"));

    // The end: inside the last block's words (the editor merges the paste's last line into it);
    // else the last block is written anew, up to the first character of the block after it, or to
    // the editor's end.
    QString tail;
    const qsizetype lastAt = siblings.indexOf(lastSibling);
    if (!keepsLastBlock) {
        // Firefox splits the block a paste ends in and keeps the paste's last block as its own: the
        // last is written anew to its end, a list whole.
        if (lastSibling == last ? !holdsWords(document, lastSibling)
                                : !isList(document, lastSibling) && !isQuote(document, lastSibling))
            return refused(GrammarPolishWriteFailure::changesFormatting,
                           QStringLiteral("the last block it touches holds further blocks"));
        region.end = document.blocks[lastSibling].end;
        rebuilt.append(lastSibling);
    } else if (lastSibling == last && holdsWords(document, lastSibling)
               && region.end < document.blocks[lastSibling].end) {
        const Block& block = document.blocks[lastSibling];
        std::variant<QString, Refusal> words = inlineHtml(region, block.node, block.start, region.end,
                                                          region.rewrittenBetween(block.start, region.end));
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        const QString& tag = document.nodes[block.node].tag;
        tail = Markup::openingTag(tag, {}) + std::get<QString>(words) + QStringLiteral("</") + tag + QLatin1Char('>');
    } else if (lastAt >= 0 && lastAt + 1 < siblings.size() && holdsWords(document, siblings[lastAt + 1])) {
        const Block& after = document.blocks[siblings[lastAt + 1]];
        region.end = nextGrapheme(value, after.start);
        rebuilt.append(lastSibling);
        std::variant<QString, Refusal> words = inlineHtml(region, after.node, after.start, region.end,
                                                          value.mid(after.start, region.end - after.start));
        if (std::holds_alternative<Refusal>(words))
            return std::get<Refusal>(words);
        const QString& tag = document.nodes[after.node].tag;
        tail = Markup::openingTag(tag, {}) + std::get<QString>(words) + QStringLiteral("</") + tag + QLatin1Char('>');
    } else if (common < 0 && lastAt + 1 == siblings.size()
               && !holdsOwnWordsBetween(document, -1, document.blocks[lastSibling].end, value.size() + 1)) {
        region.end = document.blocks[lastSibling].end;
        rebuilt.append(lastSibling);
    } else {
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("the last block it touches cannot be written keeping its kind"));
    }
    if (!keepsLines(region))
        return refused(GrammarPolishWriteFailure::joinsOrSplitsBlocks, QStringLiteral("the rewrite joins or splits"));

    // The blocks wholly between the first and the last are written anew.
    qsizetype from = siblings.indexOf(firstSibling);
    for (qsizetype k = 0; firstSibling == -2 && k < siblings.size(); ++k) {
        if (document.blocks[siblings[k]].end <= region.start)
            from = k;
    }
    if (lastAt < 0 || (firstSibling >= 0 && from < 0))
        return refused(GrammarPolishWriteFailure::other, QStringLiteral("the blocks could not be lined up"));
    for (qsizetype k = from + 1; k < lastAt; ++k)
        rebuilt.append(siblings[k]);
    std::sort(rebuilt.begin(), rebuilt.end());
    if (holdsOwnWordsBetween(document, common, headEnd, document.blocks[lastSibling].start))
        return refused(GrammarPolishWriteFailure::changesFormatting,
                       QStringLiteral("a line of no block of its own lies between the blocks"));
    QString body;
    for (const qsizetype block : rebuilt) {
        std::variant<QString, Refusal> written = blockHtml(region, block);
        if (std::holds_alternative<Refusal>(written))
            return std::get<Refusal>(written);
        body += std::get<QString>(written);
    }
    Plan plan;
    plan.range = GrammarPolishUTF16Range{region.start, region.end - region.start};
    plan.text = region.rewritten();
    plan.html = metaCharset + head + body + tail;
    plan.acrossBlocks = true;
    plan.rebuilt = rebuilt;
    plan.renamed = region.renamed;
    return plan;
}

namespace {

// Each key moves a browser's selection a millisecond or two after the last: beyond this many
// words the write would keep the user waiting for seconds.
constexpr qsizetype maximumSelectionWords = 3000;
constexpr auto selectionSettle = std::chrono::milliseconds(300);
// After a run of keys: the time a busy browser takes for each, and a little more; a selection
// that stays as it is this long has taken them all (a browser at a load of 50 paused for more
// than 150 ms between two).
constexpr auto keysSettle = std::chrono::milliseconds(500);
constexpr int keyMilliseconds = 10;
constexpr auto selectionQuiet = std::chrono::milliseconds(300);
constexpr int mendingRounds = 4;
// Farther than this many characters, the selection goes a word at a time first; its landing is not
// known beforehand, so it is taken once the selection stayed as it is for `wordsQuiet`.
constexpr qsizetype charactersByWord = 400;
constexpr auto wordsQuiet = std::chrono::milliseconds(600);
constexpr auto selectionPoll = std::chrono::milliseconds(10);

using GrammarPolishWriteSteps::flag;
using GrammarPolishWriteSteps::pause;

QString range(GrammarPolishUTF16Range range)
{
    return rangeDescription(range);
}

qsizetype graphemesBetween(const QString& text, qsizetype from, qsizetype to)
{
    return fdn::userPerceivedCharacterCount(QStringView(text).mid(from, to - from));
}

// How many words lie between `from` and `to`, as Unicode tells words ("isn't" and "3.5" one
// each). A browser's Ctrl+Shift+arrow stops at least once in each (and at punctuation too), so
// that many presses, less a margin, never take the selection past `to`.
qsizetype wordsBetween(const QString& text, qsizetype from, qsizetype to)
{
    const QString part = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, part);
    qsizetype words = 0;
    qsizetype at = 0;
    while (at < part.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        const QStringView segment = QStringView(part).mid(at, next - at);
        if (std::any_of(segment.begin(), segment.end(), [](QChar unit) { return unit.isLetterOrNumber(); }))
            ++words;
        at = next;
    }
    return words;
}

// The selection where its words are, placed through the document as it stands before the paste.
std::optional<GrammarPolishUTF16Range> liveSelection(GrammarPolishTargetServices& services, const Document& document)
{
    const std::optional<AXOpaqueValueRef> positions = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                              document.editor);
    const auto* ends = positions ? std::get_if<Platform::Accessibility::TextPositionRange>(&positions->value) : nullptr;
    const std::optional<qsizetype> start = ends ? document.offsetOf(ends->start) : std::nullopt;
    const std::optional<qsizetype> end = ends ? document.offsetOf(ends->end) : std::nullopt;
    if (start && end)
        return GrammarPolishUTF16Range{std::min(*start, *end), std::abs(*end - *start)};
    // Words the tree holds no element of (a text run below a link): read in the value's offsets.
    const std::optional<AXRange> read = services.access->range(AXAttribute::selectedTextRange, document.editor);
    if (!read)
        return std::nullopt;
    return GrammarPolishUTF16Range{read->location, read->length};
}

// Polls the selection until it reads `expected` (none: until it has stayed as it is for
// `quietFor`), or `settle` has passed and it has stayed as it is for `quietFor` since (a busy browser takes keys
// long after they were sent, and pauses between them); what it read last.
QCoro::Task<std::optional<GrammarPolishUTF16Range>> settledSelection(
    GrammarPolishTargetServices& services, const Document& document, std::optional<GrammarPolishUTF16Range> expected,
    std::chrono::milliseconds settle, std::chrono::milliseconds quietFor = selectionQuiet)
{
    const fdn::UptimeInstant deadline = services.now() + settle;
    const fdn::UptimeInstant last = deadline + settle + quietFor;
    std::optional<GrammarPolishUTF16Range> previous = liveSelection(services, document);
    fdn::UptimeInstant since = services.now();
    while (true) {
        const std::optional<GrammarPolishUTF16Range> read = liveSelection(services, document);
        if (expected && read == expected)
            co_return read;
        if (read != previous)
            since = services.now();
        previous = read;
        const bool quiet = services.now() - since >= quietFor;
        if ((quiet && (!expected || services.now() >= deadline)) || services.now() >= last)
            co_return read;
        co_await pause(services, selectionPoll);
    }
}

// Makes the selection `wanted`, whose ends lie in two blocks, from a caret at one end with the
// keys: from its start rightwards, from its end with Ctrl+Shift+Home then rightwards, or from its
// start with Ctrl+Shift+End then leftwards, whichever is nearest. The moving end goes a word at a
// time (Ctrl+Shift and an arrow) to a few words short, then by what it still misses, a word or a
// character at a time; each run of keys is waited out before the next (a busy browser takes
// them long after they were sent).
QCoro::Task<bool> selectWithKeys(GrammarPolishTargetServices& services, const Document& document,
                                 GrammarPolishUTF16Range wanted)
{
    const QString& value = document.text();
    const qsizetype start = wanted.location;
    const qsizetype end = start + wanted.length;
    const qsizetype forward = graphemesBetween(value, start, end);
    const qsizetype fromHome = 1 + graphemesBetween(value, 0, start);
    const qsizetype fromEnd = 1 + graphemesBetween(value, end, value.size());
    const qsizetype cheapest = std::min({forward, fromHome, fromEnd});
    if (!services.desktop.pressChord)
        co_return false;
    // The end the keys move, where it must come to, and the caret they start from.
    const bool startMoves = cheapest == fromHome && cheapest != forward;
    const qsizetype caret = startMoves ? end : start;
    const qsizetype target = startMoves ? start : end;
    const auto rangeWith = [&](qsizetype moving) {
        return GrammarPolishUTF16Range{std::min(moving, caret), std::abs(moving - caret)};
    };
    // A busy browser may show the caret late, or lose a set that came while it was held up: it is
    // set again each round until it reads back, for as long as a write waits for its selection.
    const GrammarPolishUTF16Range caretAt{caret, 0};
    const fdn::UptimeInstant caretDeadline = services.now() + GrammarPolishWriteBack::writeSelectionConfirmationTimeout;
    std::optional<GrammarPolishUTF16Range> placed;
    do {
        GrammarPolishWriteBack::restoreSelection(services, caretAt, document.editor);
        placed = co_await settledSelection(services, document, caretAt, selectionSettle);
    } while (placed != caretAt && services.now() < caretDeadline);
    if (placed != caretAt) {
        services.logger.warning("Block write caret never showed before the keys");
        co_return false;
    }
    const quint64 shift = AXKeyFlags::shift;
    const quint64 control = AXKeyFlags::control;
    // A jump to the editor's start or end first, waited out to where it lands.
    if (cheapest != forward) {
        const qsizetype landing = startMoves ? 0 : value.size();
        const bool jumped = co_await services.desktop.pressChord(startMoves ? AXKeyCodes::home : AXKeyCodes::end,
                                                                 shift | control, 1);
        Q_UNUSED(jumped);
        const std::optional<GrammarPolishUTF16Range> landed = co_await settledSelection(
            services, document, rangeWith(landing), keysSettle + selectionSettle);
        if (landed != rangeWith(landing)) {
            services.logger.warning("Block write selection never came to the editor's end");
            co_return false;
        }
    }
    qsizetype moving = cheapest == forward ? caret : (startMoves ? 0 : value.size());
    // Where a read says the moving end is; none where the fixed end moved too.
    const auto movingOf = [&](const std::optional<GrammarPolishUTF16Range>& read) -> std::optional<qsizetype> {
        if (!read || (read->location != caret && read->location + read->length != caret))
            return std::nullopt;
        return read->location == caret ? read->location + read->length : read->location;
    };
    // Far off, a word at a time, never past the target (the browser stops at least once a word),
    // the landing waited out as it is not known beforehand.
    for (int burst = 0; burst < mendingRounds; ++burst) {
        if (graphemesBetween(value, std::min(moving, target), std::max(moving, target)) <= charactersByWord)
            break;
        const qsizetype words = wordsBetween(value, std::min(moving, target), std::max(moving, target));
        if (words > maximumSelectionWords) {
            services.logger.warning(QStringLiteral("Block write selection too far for the keys words=")
                                    + QString::number(words));
            co_return false;
        }
        const int presses = int(words - 2);
        const bool pressed = co_await services.desktop.pressChord(
            moving < target ? AXKeyCodes::rightArrow : AXKeyCodes::leftArrow, shift | control, presses);
        Q_UNUSED(pressed);
        const std::optional<qsizetype> landed = movingOf(
            co_await settledSelection(services, document, std::nullopt,
                                      keysSettle + std::chrono::milliseconds(keyMilliseconds * presses), wordsQuiet));
        if (!landed)
            break;
        moving = *landed;
    }
    // Then a character at a time, where it lands known.
    for (int round = 0; round < mendingRounds; ++round) {
        if (moving == target) {
            services.logger.debug(QStringLiteral("Block write selected with keys rounds=") + QString::number(round));
            co_return true;
        }
        const int presses = int(
            std::max<qsizetype>(graphemesBetween(value, std::min(moving, target), std::max(moving, target)), 1));
        const bool pressed = co_await services.desktop.pressChord(
            moving < target ? AXKeyCodes::rightArrow : AXKeyCodes::leftArrow, shift, presses);
        Q_UNUSED(pressed);
        const std::optional<qsizetype> read = movingOf(co_await settledSelection(
            services, document, wanted, keysSettle + std::chrono::milliseconds(keyMilliseconds * presses)));
        if (!read)
            break;
        moving = *read;
    }
    if (moving == target)
        co_return true;
    services.logger.warning("Block write selection never came to the paste's range");
    co_return false;
}

// The range selected through the bus; a selection over whole blocks from a caret first.
QCoro::Task<bool> selectThroughTheBus(GrammarPolishTargetServices& services, const Document& document, const Plan& plan)
{
    if (plan.overWholeBlocks) {
        GrammarPolishWriteBack::restoreSelection(services, GrammarPolishUTF16Range{plan.range.location, 0},
                                                 document.editor);
        const std::optional<GrammarPolishUTF16Range> caret = co_await settledSelection(
            services, document, GrammarPolishUTF16Range{plan.range.location, 0}, selectionSettle);
        Q_UNUSED(caret);
    }
    GrammarPolishWriteBack::restoreSelection(services, plan.range, document.editor);
    const std::optional<GrammarPolishUTF16Range> read = co_await settledSelection(services, document, plan.range,
                                                                                  selectionSettle);
    co_return read == plan.range;
}

GrammarPolishReplaceOutcome failedWith(GrammarPolishWriteFailure failure)
{
    GrammarPolishReplaceOutcome outcome;
    outcome.failure = failure;
    return outcome;
}

} // namespace

QCoro::Task<GrammarPolishReplaceOutcome> write(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                               GrammarPolishEffectiveWrite write,
                                               GrammarPolishPreflightClient preflightClient,
                                               std::shared_ptr<const GrammarPolishEditorDocument> document)
{
    std::optional<Document> before;
    if (document && document->hasMarkup && document->editor.isSameElement(target.element))
        before = *document;
    else
        before = Document::read(*services.access, target.element, true);
    if (!before) {
        services.logger.warning("Block write aborted because the editor's blocks could not be read");
        co_return failedWith(GrammarPolishWriteFailure::other);
    }
    if (before->text() != target.fullText || !write.valueRange) {
        services.logger.warning("Block write aborted because the editor's text changed");
        co_return failedWith(GrammarPolishWriteFailure::textChanged);
    }
    const LastBlock lastBlock = services.familyOf(target.element.pid) == AccessibilityKit::AXAppFamily::firefox
        ? LastBlock::writtenAnew
        : LastBlock::keptByTheEditor;
    std::variant<Plan, Refusal> planned = plan(*before, *write.valueRange, write.text, lastBlock);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
        services.logger.warning(QStringLiteral("Block write refused because ") + refusal->reason);
        GrammarPolishReplaceOutcome outcome = failedWith(refusal->failure);
        outcome.losesElements = refusal->losesElements;
        outcome.lostWords = refusal->lostWords;
        co_return outcome;
    }
    const Plan& paste = std::get<Plan>(planned);
    services.logger.debug(QStringLiteral("Block write range=") + range(paste.range) + QStringLiteral(" acrossBlocks=")
                          + flag(paste.acrossBlocks) + QStringLiteral(" rebuilt=")
                          + QString::number(paste.rebuilt.size()));
    if (paste.typed ? !services.desktop.typeText : !services.desktop.insertMarkupThroughWriter) {
        services.logger.warning(paste.typed ? "Block write aborted: no typing here"
                                            : "Block write aborted: no paste with markup here");
        GrammarPolishReplaceOutcome outcome = failedWith(GrammarPolishWriteFailure::other);
        outcome.unwritable = true;
        co_return outcome;
    }

    const bool focused = preflightClient.focusTarget(target.element);
    const bool frontmost = co_await GrammarPolishWriteBack::waitUntilFrontmost(
        services, target.element.pid, GrammarPolishWriteBack::frontmostTimeout);
    services.logger.debug(QStringLiteral("Block write focusSucceeded=") + flag(focused) + QStringLiteral(" frontmost=")
                          + flag(frontmost));
    if (!frontmost) {
        services.logger.warning("Block write aborted because the target app is not frontmost");
        co_return failedWith(GrammarPolishWriteFailure::other);
    }
    bool selected = false;
    if (paste.acrossBlocks)
        selected = co_await selectWithKeys(services, *before, paste.range);
    else
        selected = co_await selectThroughTheBus(services, *before, paste);
    if (!selected) {
        services.logger.warning("Block write aborted because the paste's range could not be selected");
        co_return failedWith(GrammarPolishWriteFailure::other);
    }
    // A block written anew (Firefox's last one; in Chromium one wholly between the blocks the
    // paste merges into) would lose an attribute of its own, which the tree does not give (a style,
    // an alignment, a title, an id): the editor's own markup alone keeps it. Only the copy shows
    // such an attribute (a centring shows in no text attribute), so these writes are copied first,
    // and one whose copy cannot keep it is not made.
    if (paste.typed && !services.desktop.copySelectionMarkup) {
        services.logger.warning("Block write refused because no copy shows the typed items' own attributes");
        co_return failedWith(GrammarPolishWriteFailure::changesFormatting);
    }
    std::optional<QString> copied;
    const bool writesBlocksAnew = lastBlock == LastBlock::writtenAnew
        || (paste.acrossBlocks && !paste.overWholeBlocks && !paste.rebuilt.isEmpty());
    if (writesBlocksAnew && services.desktop.copySelectionMarkup) {
        const std::optional<qsizetype> first = before->blockAt(paste.range.location, false);
        // Typed items are copies of the first: its own attributes count too.
        const bool mergesIntoFirst = first && !paste.rebuilt.contains(*first) && !paste.typed;
        const GrammarPolishWriteBack::CopiedMarkup copy = co_await GrammarPolishWriteBack::copiedBlockMarkup(
            services, before->text().mid(paste.range.location, paste.range.length), paste.text, mergesIntoFirst);
        if (!copy.copied || (copy.attributedBlocks && !copy.html)) {
            services.logger.warning(copy.copied
                                        ? "Block write refused because a block's own attributes would not be kept"
                                        : "Block write refused because no copy shows the blocks' own attributes");
            co_return failedWith(GrammarPolishWriteFailure::changesFormatting);
        }
        const bool coloured = GrammarPolishWriteVerification::showsColoursOfItsOwn(*before, paste.range);
        // Typed words take the formatting at the caret, and every typed item the first's attributes.
        if (paste.typed && (copy.attributedBlocks || coloured)) {
            services.logger.warning("Block write refused because typed items would not keep their formatting");
            co_return failedWith(GrammarPolishWriteFailure::changesFormatting);
        }
        if (copy.attributedBlocks || coloured)
            copied = copy.html;
    }
    if (paste.typed) {
        const bool typed = co_await services.desktop.typeText(paste.text);
        services.logger.info(QStringLiteral("Block write typed posted=") + flag(typed));
    } else {
        const AXWriteReceipt receipt = co_await services.desktop.insertMarkupThroughWriter(paste.text,
                                                                                           copied.value_or(paste.html));
        services.logger.info(QStringLiteral("Block write pasted outcome=") + receipt.outcome.label());
    }

    const GrammarPolishEffectiveWrite pasted{paste.range, paste.range, std::nullopt, paste.text};
    const GrammarPolishApplyVerdict verdict = co_await GrammarPolishWriteBack::awaitApplyVerdict(
        services, target, pasted, GrammarPolishWriteBack::failedPasteVerificationTimeout);
    if (verdict == GrammarPolishApplyVerdict::notApplied) {
        services.logger.warning("Block write's paste provably did not land");
        GrammarPolishReplaceOutcome outcome = failedWith(GrammarPolishWriteFailure::other);
        outcome.unwritable = true;
        co_return outcome;
    }
    if (verdict != GrammarPolishApplyVerdict::applied) {
        services.logger.warning("Block write read back otherwise than meant change=text; undoing it");
        const bool undone = co_await GrammarPolishWriteVerification::undo(services, target, before->text());
        services.logger.info(QStringLiteral("Block write undone=") + flag(undone));
        co_return failedWith(undone ? GrammarPolishWriteFailure::changesFormatting
                                    : GrammarPolishWriteFailure::unconfirmed);
    }
    const std::optional<GrammarPolishReplaceOutcome> undone = co_await GrammarPolishWriteVerification::undoneIfUnmeant(
        services, target, *before, paste.range, paste.text, paste.renamed);
    if (undone)
        co_return *undone;
    co_return GrammarPolishReplaceOutcome{
        paste.typed ? GrammarPolishReplacePath::typing : GrammarPolishReplacePath::paste, std::nullopt, false};
}

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
