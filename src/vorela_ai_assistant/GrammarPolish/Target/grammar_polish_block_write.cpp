#include "GrammarPolish/Target/grammar_polish_block_write.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "GrammarPolishKit/grammar_polish_inline_markup.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

using AccessibilityKit::AXEmbeddedTextAssembly;
namespace GrammarPolishWhitespace = GrammarPolishKit::GrammarPolishWhitespace;
using GrammarPolishKit::GrammarPolishInlineMarkup::Block;

namespace {

const QString tagAttribute = QStringLiteral("AXDOMTag");
const QString inlineRunsAttribute = QStringLiteral("AXInlineRunsForTextMarkerRange");

bool holdsLineBreak(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return GrammarPolishWhitespace::isLineBreak(unit); });
}

// Where a block's words lie in the value, its end included.
struct Span
{
    qsizetype node = -1;
    qsizetype start = 0;
    qsizetype end = 0;
};

bool isBlock(const QList<GrammarPolishTextTreeNode>& tree, const GrammarPolishTextTree::Written& written, qsizetype i)
{
    return i > 0 && !AXEmbeddedTextAssembly::isInlineRole(tree[i].role) && written.offsets[i].size() >= 2;
}

Span spanOf(const GrammarPolishTextTree::Written& written, qsizetype i)
{
    return Span{i, written.offsets[i].constFirst(), written.offsets[i].constLast()};
}

// The innermost block holding `offset` (a block holds its end too).
std::optional<Span> blockAt(const QList<GrammarPolishTextTreeNode>& tree, const GrammarPolishTextTree::Written& written,
                            qsizetype offset)
{
    std::optional<Span> found;
    for (qsizetype i = 1; i < tree.size(); ++i) {
        if (!isBlock(tree, written, i))
            continue;
        const Span span = spanOf(written, i);
        if (span.start <= offset && offset <= span.end
            && (!found || span.end - span.start <= found->end - found->start))
            found = span;
    }
    return found;
}

// The blocks from `first` to `last`: siblings one after another, a line break between each two.
std::optional<QList<Span>> blocksBetween(const QList<GrammarPolishTextTreeNode>& tree,
                                         const GrammarPolishTextTree::Written& written, const Span& first,
                                         const Span& last)
{
    const qsizetype parent = tree[first.node].parent;
    if (parent < 0 || tree[last.node].parent != parent)
        return std::nullopt;
    const QList<qsizetype>& siblings = tree[parent].children;
    const qsizetype from = siblings.indexOf(first.node);
    const qsizetype to = siblings.indexOf(last.node);
    if (from < 0 || to <= from)
        return std::nullopt;
    QList<Span> blocks;
    for (qsizetype k = from; k <= to; ++k) {
        if (!isBlock(tree, written, siblings[k]))
            return std::nullopt;
        const Span span = spanOf(written, siblings[k]);
        if (!blocks.isEmpty()
            && QStringView(written.text).mid(blocks.constLast().end, span.start - blocks.constLast().end)
                != QLatin1String("\n"))
            return std::nullopt;
        blocks.append(span);
    }
    return blocks;
}

// The block's tag and its runs of text, links and emphasis, read over its own text.
std::optional<Block> markupBlock(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                 const GrammarPolishTextTreeNode& node, QStringView words)
{
    const std::optional<QString> tag = services.access->stringValue(tagAttribute, node.element);
    const Platform::Accessibility::TextPositionRange whole{
        Platform::Accessibility::TextPosition{node.element.element, 0},
        Platform::Accessibility::TextPosition{node.element.element, node.text.size()}};
    const std::optional<AXAttributeValue> read = services.access->parameterized(
        inlineRunsAttribute, AXParameterValue(AXOpaqueValueRef{whole, target.element.pid, target.element.generation}),
        target.element, AXAttributeKind::stringArray);
    const QStringList* entries = read ? std::get_if<QStringList>(&*read) : nullptr;
    const auto runs = entries ? GrammarPolishKit::GrammarPolishInlineMarkup::runsFrom(*entries) : std::nullopt;
    if (!tag || !runs)
        return std::nullopt;
    QString joined;
    for (const GrammarPolishKit::GrammarPolishInlineRun& run : *runs)
        joined += run.text;
    if (joined != words)
        return std::nullopt;
    return Block{*tag, *runs};
}

} // namespace

bool crossesBlocks(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write)
{
    if (holdsLineBreak(write.text))
        return true;
    return write.valueRange && write.valueRange->location >= 0
        && write.valueRange->location + write.valueRange->length <= target.fullText.size()
        && holdsLineBreak(QStringView(target.fullText).mid(write.valueRange->location, write.valueRange->length));
}

Plan plan(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
          const GrammarPolishEffectiveWrite& write)
{
    Plan refused;
    if (!write.valueRange || write.valueRange->location < 0
        || write.valueRange->location + write.valueRange->length > target.fullText.size())
        return refused;
    const std::optional<QList<GrammarPolishTextTreeNode>> tree = GrammarPolishTextTree::read(*services.access,
                                                                                             target.element);
    const std::optional<GrammarPolishTextTree::Written> written = tree ? GrammarPolishTextTree::written(*tree)
                                                                       : std::nullopt;
    if (!written) {
        services.logger.warning("Block write aborted because the editor's blocks could not be read");
        return refused;
    }
    if (written->text != target.fullText) {
        services.logger.warning("Block write aborted because the editor's text changed");
        refused.failure = GrammarPolishWriteFailure::textChanged;
        return refused;
    }
    const qsizetype changeStart = write.valueRange->location;
    const qsizetype changeEnd = changeStart + write.valueRange->length;
    const std::optional<Span> first = blockAt(*tree, *written, changeStart);
    const std::optional<Span> last = blockAt(*tree, *written, changeEnd);
    const std::optional<QList<Span>> blocks = first && last ? blocksBetween(*tree, *written, *first, *last)
                                                            : std::nullopt;
    // Lines not in blocks of their own (the first line of an editor that makes a block only for
    // each new line) are not rebuilt as blocks: the card says only that it cannot insert.
    if (!blocks) {
        services.logger.warning("Block write aborted because the change does not run over sibling blocks");
        return refused;
    }
    QList<Block> marked;
    for (const Span& span : *blocks) {
        const QStringView words = QStringView(written->text).mid(span.start, span.end - span.start);
        const std::optional<Block> block = markupBlock(services, target, (*tree)[span.node], words);
        if (!block) {
            services.logger.warning("Block write aborted because a block's elements could not be read");
            return refused;
        }
        marked.append(*block);
    }
    const qsizetype start = blocks->constFirst().start;
    const qsizetype end = blocks->constLast().end;
    const QString rewritten = written->text.mid(start, changeStart - start) + write.text
        + written->text.mid(changeEnd, end - changeEnd);
    const GrammarPolishKit::GrammarPolishInlineMarkup::BlocksMarkup markup =
        GrammarPolishKit::GrammarPolishInlineMarkup::blocksHtml(marked, rewritten);
    if (!markup.html) {
        services.logger.warning(QStringLiteral("Block write aborted because the rewrite would lose a block's structure "
                                               "joinsOrSplitsBlocks=")
                                + (markup.joinsOrSplitsBlocks ? QStringLiteral("true") : QStringLiteral("false")));
        refused.failure = markup.joinsOrSplitsBlocks ? GrammarPolishWriteFailure::joinsOrSplitsBlocks
                                                     : GrammarPolishWriteFailure::other;
        refused.losesElements = !markup.joinsOrSplitsBlocks;
        return refused;
    }
    services.logger.debug(QStringLiteral("Block write over blocks=") + QString::number(blocks->size())
                          + QStringLiteral(" range=") + QString::number(start) + QLatin1Char(':')
                          + QString::number(end - start));
    // The selection's end lies before the next block's start, not at the last block's end: pasted
    // there, the editor joins the last pasted block with the next one unless the markup ends in
    // the line break its clipboard marks a copied paragraph's end with.
    const qsizetype parent = (*tree)[blocks->constLast().node].parent;
    const bool blockFollows = (*tree)[parent].children.constLast() != blocks->constLast().node;
    const QString ending = blockFollows ? QStringLiteral("<br class=\"Apple-interchange-newline\">") : QString();
    const GrammarPolishUTF16Range range{start, end - start};
    return Plan{GrammarPolishEffectiveWrite{range, range, std::nullopt, rewritten, true},
                QStringLiteral("<meta charset=\"utf-8\">") + *markup.html + ending, GrammarPolishWriteFailure::other,
                false};
}

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
