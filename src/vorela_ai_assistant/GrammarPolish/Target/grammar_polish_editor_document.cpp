#include "GrammarPolish/Target/grammar_polish_editor_document.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "GrammarPolish/Target/grammar_polish_target_access.h"
#include "Platform/Accessibility/accessibility_roles.h"

#include <QHash>

#include <algorithm>

namespace vorela::grammar_polish {

using namespace AccessibilityKit;

namespace {

// A list item's marker is in the item's text but none of the value's words.
bool isListMarker(const GrammarPolishTextTreeNode& node)
{
    return node.role == Platform::Accessibility::listMarkerRole;
}

} // namespace

namespace GrammarPolishTextTree {

using Assembly = AXEmbeddedTextAssembly;

namespace {

// Each element's text as written and where it lies in its parent's (-1 where it does not).
struct Assembled
{
    QList<std::optional<AXEmbeddedText>> own;
    QList<qsizetype> startInParent;
    QList<bool> embedded;
    QList<bool> ownWords;
};

std::optional<AXEmbeddedText> plain(const QString& text)
{
    AXEmbeddedText whole{text, {}, {}};
    whole.offsets.reserve(text.size() + 1);
    for (qsizetype i = 0; i <= text.size(); ++i)
        whole.offsets.append(i);
    return whole;
}

// The tree read is bounded by its own depth; a list nested in a list's item lies deeper than the
// module's rebuild of one element's text goes.
constexpr int maximumDepth = 12;

bool holdsMarker(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index)
{
    return std::any_of(tree[index].children.begin(), tree[index].children.end(),
                       [&](qsizetype child) { return isListMarker(tree[child]); });
}

// `text` assembled with its markers (start, length) left out: a unit of a marker lies where the
// words after it start.
std::optional<AXEmbeddedText> withoutMarkers(const QString& text, const QList<std::pair<qsizetype, qsizetype>>& markers,
                                             const QList<AXEmbeddedPart>& parts)
{
    if (markers.isEmpty())
        return Assembly::assemble(text, parts);
    QString shown;
    QList<qsizetype> toShown;
    toShown.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        toShown.append(shown.size());
        const bool marked = std::any_of(markers.begin(), markers.end(), [&](const auto& marker) {
            return marker.first <= i && i < marker.first + marker.second;
        });
        if (!marked)
            shown.append(text[i]);
    }
    toShown.append(shown.size());
    std::optional<AXEmbeddedText> whole = Assembly::assemble(shown, parts);
    if (!whole)
        return std::nullopt;
    QList<qsizetype> offsets;
    offsets.reserve(toShown.size());
    for (const qsizetype at : toShown)
        offsets.append(whole->offsets[at]);
    whole->offsets = std::move(offsets);
    return whole;
}

bool assemble(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index, int depth, Assembled& into)
{
    const QString& text = tree[index].text;
    const qsizetype embedded = text.count(Assembly::objectReplacement);
    if (embedded == 0 && !holdsMarker(tree, index)) {
        into.own[index] = plain(text);
        // Its words may lie in several static texts (lines a `<br>` apart, runs of a span): each
        // where it stands, when they line up with it.
        qsizetype cursor = 0;
        for (const qsizetype child : tree[index].children) {
            if (tree[child].role != QLatin1String("AXStaticText")
                || !QStringView(text).mid(cursor).startsWith(tree[child].text))
                return true;
            cursor += tree[child].text.size();
        }
        if (cursor != text.size())
            return true;
        cursor = 0;
        for (const qsizetype child : tree[index].children) {
            into.own[child] = plain(tree[child].text);
            into.startInParent[child] = cursor;
            cursor += tree[child].text.size();
        }
        return true;
    }
    const QList<qsizetype>& children = tree[index].children;
    if (depth >= maximumDepth || embedded > Assembly::maxObjects
        || !Assembly::childCountMayLineUp(embedded, children.size()))
        return false;
    // The children lined up with the text one by one: a U+FFFC is an embedded child whatever its
    // role (an emphasis is one of role static text), anything else a static-text child inline.
    QList<AXEmbeddedPart> parts;
    // Per part, the child whose text it is (-1 for an image); the inline children with where they start.
    QList<qsizetype> partChildren;
    QList<std::pair<qsizetype, qsizetype>> inlineChildren;
    // A list item's marker is in its text but not in the value: where it starts, and its length.
    QList<std::pair<qsizetype, qsizetype>> markers;
    // Where every child but a list item's marker is embedded (Firefox's blocks), the words between
    // the embedded ones are the element's own.
    const qsizetype markerChildren = std::count_if(children.begin(), children.end(),
                                                   [&](qsizetype child) { return isListMarker(tree[child]); });
    const bool ownWords = children.size() - markerChildren == embedded;
    qsizetype cursor = 0;
    for (const qsizetype child : children) {
        const GrammarPolishTextTreeNode& node = tree[child];
        while (ownWords && !isListMarker(node) && cursor < text.size() && text[cursor] != Assembly::objectReplacement)
            ++cursor;
        const bool isEmbedded = cursor < text.size() && text[cursor] == Assembly::objectReplacement;
        if (!isEmbedded) {
            const bool marker = isListMarker(node);
            if ((node.role != QLatin1String("AXStaticText") && !marker)
                || !QStringView(text).mid(cursor).startsWith(node.text))
                return false;
            (marker ? markers : inlineChildren).append({marker ? cursor : child, marker ? node.text.size() : cursor});
            cursor += node.text.size();
            continue;
        }
        ++cursor;
        if (node.role == QLatin1String("AXImage")) {
            parts.append(AXEmbeddedPart{QString(Assembly::objectReplacement), false, std::nullopt});
            partChildren.append(-1);
            continue;
        }
        if (!assemble(tree, child, depth + 1, into))
            return false;
        parts.append(AXEmbeddedPart{into.own[child]->text, !Assembly::isInlineRole(node.role), std::nullopt});
        partChildren.append(child);
        into.embedded[child] = true;
    }
    if (parts.size() != embedded)
        return false;
    std::optional<AXEmbeddedText> whole = withoutMarkers(text, markers, parts);
    if (!whole)
        return false;
    for (qsizetype k = 0; k < partChildren.size(); ++k) {
        if (partChildren[k] >= 0)
            into.startInParent[partChildren[k]] = whole->partStarts[k];
    }
    for (const auto& [child, start] : inlineChildren) {
        into.own[child] = plain(tree[child].text);
        into.startInParent[child] = whole->offsets[start];
    }
    into.ownWords[index] = ownWords;
    into.own[index] = std::move(whole);
    return true;
}

std::optional<Assembled> assembled(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index)
{
    if (index < 0 || index >= tree.size())
        return std::nullopt;
    Assembled into{QList<std::optional<AXEmbeddedText>>(tree.size()), QList<qsizetype>(tree.size(), -1),
                   QList<bool>(tree.size(), false), QList<bool>(tree.size(), false)};
    if (!assemble(tree, index, 0, into))
        return std::nullopt;
    return into;
}

// Four numbers from `at` on, or nothing where they are not.
std::optional<QRectF> frameOf(const QStringList& entries, qsizetype at)
{
    double numbers[4];
    for (qsizetype k = 0; k < 4; ++k) {
        bool parsed = false;
        numbers[k] = entries[at + k].toDouble(&parsed);
        if (!parsed)
            return std::nullopt;
    }
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

} // namespace

std::optional<QList<GrammarPolishTextTreeNode>> read(GrammarPolishElementAccess& access, const AXElementRef& element,
                                                     QLatin1String which,
                                                     std::optional<std::chrono::milliseconds> budget)
{
    const std::optional<QStringList> entries = budget ? access.stringListWithin(which, element, *budget)
                                                      : access.stringList(which, element);
    const bool framed = which == leafFrameAttribute;
    const bool marked = which == markupAttribute;
    const qsizetype stride = framed ? 9 : marked ? 10 : 5;
    if (!entries || entries->isEmpty() || entries->size() % stride != 0)
        return std::nullopt;
    QList<GrammarPolishTextTreeNode> tree;
    tree.reserve(entries->size() / stride);
    for (qsizetype i = 0; i < entries->size(); i += stride) {
        bool parsed = false;
        const qsizetype parent = entries->at(i + 2).toLongLong(&parsed);
        // Elements of another application (a frame of another process) are left out.
        if (!parsed || parent >= tree.size() || (i > 0 && parent < 0) || entries->at(i) != element.element.busName)
            return std::nullopt;
        tree.append(GrammarPolishTextTreeNode{
            AXElementRef{{entries->at(i), entries->at(i + 1)}, element.pid, element.generation},
            parent,
            entries->at(i + 3),
            entries->at(i + 4),
            {},
            framed ? frameOf(*entries, i + 5) : std::nullopt});
        if (marked) {
            GrammarPolishTextTreeNode& node = tree.last();
            node.tag = entries->at(i + 5);
            node.classes = entries->at(i + 6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            node.address = entries->at(i + 7);
            node.textAttributes = entries->at(i + 8).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& line : entries->at(i + 9).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList parts = line.split(QLatin1Char(','));
                if (parts.size() < 3)
                    continue;
                node.textRuns.append(GrammarPolishTextTreeNode::TextRun{
                    parts[0].toLongLong(), parts[1].toLongLong(),
                    line.section(QLatin1Char(','), 2).split(QLatin1Char(';'), Qt::SkipEmptyParts)});
            }
        }
        if (parent >= 0)
            tree[parent].children.append(tree.size() - 1);
    }
    return tree;
}

std::optional<QString> textAsWritten(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index)
{
    std::optional<Assembled> whole = assembled(tree, index);
    if (!whole)
        return std::nullopt;
    return std::move(whole->own[index]->text);
}

std::optional<Written> written(const QList<GrammarPolishTextTreeNode>& tree)
{
    const std::optional<Assembled> whole = assembled(tree, 0);
    if (!whole)
        return std::nullopt;
    Written result{whole->own[0]->text, QList<QList<qsizetype>>(tree.size()), whole->embedded, whole->ownWords};
    // Parents come before their children: each element's start is its parent's plus its own place there.
    QList<qsizetype> starts(tree.size(), -1);
    starts[0] = 0;
    for (qsizetype i = 0; i < tree.size(); ++i) {
        if (i > 0 && tree[i].parent >= 0 && starts[tree[i].parent] >= 0 && whole->startInParent[i] >= 0)
            starts[i] = starts[tree[i].parent] + whole->startInParent[i];
        if (starts[i] < 0 || !whole->own[i])
            continue;
        result.offsets[i].reserve(whole->own[i]->offsets.size());
        for (const qsizetype offset : whole->own[i]->offsets)
            result.offsets[i].append(starts[i] + offset);
    }
    return result;
}

std::optional<qsizetype> writtenOffset(const QList<GrammarPolishTextTreeNode>& tree, const Written& written,
                                       const Platform::Accessibility::TextPosition& position)
{
    for (qsizetype i = 0; i < tree.size(); ++i) {
        if (tree[i].element.element != position.element)
            continue;
        const QList<qsizetype>& offsets = written.offsets[i];
        if (position.offset < 0 || position.offset >= offsets.size())
            return std::nullopt;
        return offsets[position.offset];
    }
    return std::nullopt;
}

QList<WordsRun> wordsRuns(const QList<GrammarPolishTextTreeNode>& tree, const Written& written)
{
    QList<WordsRun> runs;
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QList<qsizetype>& offsets = written.offsets[i];
        if (offsets.size() < 2)
            continue;
        const QString& text = tree[i].text;
        // An element whose own text is words, nothing embedded, is one run; a list item's words lie
        // in its text after its marker, and in its child's.
        if (!written.ownWords.value(i) && !text.contains(Assembly::objectReplacement) && !holdsMarker(tree, i)) {
            runs.append(WordsRun{i, 0, text.size(), offsets.constFirst()});
            continue;
        }
        if (!written.ownWords.value(i))
            continue;
        // Its own words between the embedded elements: a unit of them moves on by one in the value
        // (a marker's units, left out of it, move on by none).
        for (qsizetype j = 0; j < text.size();) {
            if (text[j] == Assembly::objectReplacement || offsets[j + 1] != offsets[j] + 1) {
                ++j;
                continue;
            }
            qsizetype k = j + 1;
            while (k < text.size() && text[k] != Assembly::objectReplacement && offsets[k + 1] == offsets[k] + 1)
                ++k;
            runs.append(WordsRun{i, j, k - j, offsets[j]});
            j = k;
        }
    }
    std::stable_sort(runs.begin(), runs.end(), [](const WordsRun& a, const WordsRun& b) { return a.value < b.value; });
    return runs;
}

std::optional<Platform::Accessibility::TextPosition> wordsPosition(const QList<GrammarPolishTextTreeNode>& tree,
                                                                   const Written& written, qsizetype offset, bool isEnd)
{
    // The runs of words never hold one another.
    std::optional<std::pair<WordsRun, qsizetype>> before;
    std::optional<std::pair<WordsRun, qsizetype>> after;
    for (const WordsRun& run : wordsRuns(tree, written)) {
        const qsizetype start = run.value;
        const qsizetype end = run.value + run.length;
        if (isEnd ? (start < offset && offset <= end) : (start <= offset && offset < end))
            return Platform::Accessibility::TextPosition{tree[run.node].element.element, run.start + offset - start};
        // Where nothing holds it (a line break between blocks): the nearest words on its side.
        if (end <= offset && (!before || end > before->second))
            before = {run, end};
        if (start >= offset && (!after || start < after->second))
            after = {run, start};
    }
    const std::optional<std::pair<WordsRun, qsizetype>>& nearest = isEnd ? (before ? before : after)
                                                                         : (after ? after : before);
    if (!nearest)
        return std::nullopt;
    const WordsRun& run = nearest->first;
    return Platform::Accessibility::TextPosition{tree[run.node].element.element,
                                                 run.start + nearest->second - run.value};
}

} // namespace GrammarPolishTextTree

namespace {

const QString staticTextRole = QStringLiteral("AXStaticText");

bool isInline(const GrammarPolishTextTreeNode& node)
{
    return AXEmbeddedTextAssembly::isInlineRole(node.role) || isListMarker(node);
}

// The tree read element by element, as deep as a value is rebuilt: each element's own text, as the
// bus holds it.
void readElementByElement(GrammarPolishElementAccess& access, const AXElementRef& element, qsizetype parent, int depth,
                          QList<GrammarPolishTextTreeNode>& tree)
{
    const qsizetype index = tree.size();
    const std::vector<std::optional<QString>> own = access.stringValues({AXAttribute::role, AXAttribute::value},
                                                                        element);
    tree.append(GrammarPolishTextTreeNode{element,
                                          parent,
                                          own.size() > 0 ? own[0].value_or(QString()) : QString(),
                                          own.size() > 1 ? own[1].value_or(QString()) : QString(),
                                          {},
                                          {}});
    if (parent >= 0)
        tree[parent].children.append(index);
    if (depth >= AXEmbeddedTextAssembly::maxDepth
        || !tree[index].text.contains(AXEmbeddedTextAssembly::objectReplacement))
        return;
    for (const AXElementRef& child : access.children(element))
        readElementByElement(access, child, index, depth + 1, tree);
}

} // namespace

std::optional<GrammarPolishEditorDocument> GrammarPolishEditorDocument::read(GrammarPolishElementAccess& access,
                                                                             const AXElementRef& editor,
                                                                             bool withMarkup, Unread* why)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<QList<GrammarPolishTextTreeNode>> nodes = withMarkup
            ? GrammarPolishTextTree::read(access, editor, GrammarPolishTextTree::markupAttribute, markupBudget)
            : GrammarPolishTextTree::read(access, editor, GrammarPolishTextTree::attribute);
        if (!nodes && !withMarkup) {
            nodes.emplace();
            readElementByElement(access, editor, -1, 0, *nodes);
        }
        if (!nodes) {
            if (why)
                *why = Unread::noTree;
            return std::nullopt;
        }
        if (std::optional<GrammarPolishEditorDocument> document = of(editor, std::move(*nodes), withMarkup))
            return document;
    }
    if (why)
        *why = Unread::notLinedUp;
    return std::nullopt;
}

std::optional<GrammarPolishEditorDocument> GrammarPolishEditorDocument::of(const AXElementRef& editor,
                                                                           QList<GrammarPolishTextTreeNode> nodes,
                                                                           bool hasMarkup)
{
    std::optional<GrammarPolishTextTree::Written> written = GrammarPolishTextTree::written(nodes);
    if (!written)
        return std::nullopt;
    GrammarPolishEditorDocument document{editor, std::move(nodes), std::move(*written), hasMarkup, {}};
    // Parents come first: a block's own block is found before it.
    QList<qsizetype> blockOfNode(document.nodes.size(), -1);
    for (qsizetype i = 1; i < document.nodes.size(); ++i) {
        const GrammarPolishTextTreeNode& node = document.nodes[i];
        const QList<qsizetype>& offsets = document.written.offsets[i];
        const qsizetype parent = node.parent;
        if (parent >= 0 && blockOfNode[parent] >= 0 && !isInline(node) && offsets.size() >= 2)
            document.blocks[blockOfNode[parent]].holdsWords = false;
        if (isInline(node) || offsets.size() < 2 || !document.written.embedded[i])
            continue;
        blockOfNode[i] = document.blocks.size();
        document.blocks.append(
            Block{i, offsets.constFirst(), offsets.constLast(), parent >= 0 ? blockOfNode[parent] : -1, true});
    }
    return document;
}

std::optional<qsizetype> GrammarPolishEditorDocument::offsetOf(
    const Platform::Accessibility::TextPosition& position) const
{
    return GrammarPolishTextTree::writtenOffset(nodes, written, position);
}

std::optional<Platform::Accessibility::TextPosition> GrammarPolishEditorDocument::wordsPosition(qsizetype offset,
                                                                                                bool isEnd) const
{
    return GrammarPolishTextTree::wordsPosition(nodes, written, offset, isEnd);
}

QList<qsizetype> GrammarPolishEditorDocument::leaves() const
{
    QList<qsizetype> found;
    if (nodes.isEmpty())
        return found;
    QList<qsizetype> stack;
    for (qsizetype i = nodes.constFirst().children.size() - 1; i >= 0; --i)
        stack.append(nodes.constFirst().children[i]);
    while (!stack.isEmpty()) {
        const qsizetype at = stack.takeLast();
        if (nodes[at].role == staticTextRole) {
            found.append(at);
            continue;
        }
        for (qsizetype i = nodes[at].children.size() - 1; i >= 0; --i)
            stack.append(nodes[at].children[i]);
    }
    return found;
}

QList<GrammarPolishTextTree::WordsRun> GrammarPolishEditorDocument::leafRuns() const
{
    QList<GrammarPolishTextTree::WordsRun> found;
    if (nodes.isEmpty())
        return found;
    QHash<qsizetype, QList<GrammarPolishTextTree::WordsRun>> ownRuns;
    for (const GrammarPolishTextTree::WordsRun& run : wordsRuns())
        if (written.ownWords.value(run.node))
            ownRuns[run.node].append(run);
    // Depth first in child order; an element holding its own words gives its runs between its
    // embedded children, and an element of words without children (Firefox's block or link) is
    // one leaf.
    const auto visit = [&](const auto& self, qsizetype at) -> void {
        const GrammarPolishTextTreeNode& node = nodes[at];
        if (node.role == staticTextRole && !(at > 0 && written.ownWords.value(at) && !node.children.isEmpty())) {
            found.append(GrammarPolishTextTree::WordsRun{at, 0, node.text.size(), written.offsets[at].value(0, -1)});
            return;
        }
        if (at > 0 && node.children.isEmpty() && !isListMarker(node) && !node.text.isEmpty()
            && written.offsets[at].size() >= 2 && !node.text.contains(AXEmbeddedTextAssembly::objectReplacement)) {
            found.append(GrammarPolishTextTree::WordsRun{at, 0, node.text.size(), written.offsets[at].constFirst()});
            return;
        }
        if (!written.ownWords.value(at)) {
            for (const qsizetype child : node.children)
                self(self, child);
            return;
        }
        qsizetype child = 0;
        const QList<qsizetype>& children = node.children;
        for (qsizetype j = 0; j < node.text.size(); ++j) {
            if (node.text[j] == AXEmbeddedTextAssembly::objectReplacement) {
                while (child < children.size() && isListMarker(nodes[children[child]]))
                    ++child;
                if (child < children.size())
                    self(self, children[child++]);
                continue;
            }
            for (const GrammarPolishTextTree::WordsRun& run : ownRuns.value(at))
                if (run.start == j)
                    found.append(run);
        }
    };
    visit(visit, 0);
    return found;
}

std::optional<qsizetype> GrammarPolishEditorDocument::blockAt(qsizetype offset, bool isEnd) const
{
    std::optional<qsizetype> found;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        const Block& block = blocks[k];
        const bool holds = isEnd ? block.start < offset && offset <= block.end
                                 : block.start <= offset && offset < block.end;
        // An empty block holds its one position either way.
        const bool empty = block.start == block.end && offset == block.start;
        if ((holds || empty) && (!found || block.end - block.start <= blocks[*found].end - blocks[*found].start))
            found = k;
    }
    return found;
}

namespace {

// The tag of the emphasis a run of text attributes shows (Firefox's `<b>`, `<i>`, `<u>`, `<s>`: an
// attribute of the text, no element), "" for none; nothing where it shows formatting none of
// these tags writes (a colour, a font) or two at once.
std::optional<QString> emphasisOf(const QStringList& attributes)
{
    QString tag;
    for (const QString& attribute : attributes) {
        const QString name = attribute.section(QLatin1Char(':'), 0, 0);
        const QString value = attribute.section(QLatin1Char(':'), 1);
        // A misspelling's mark, the language and a list item's marker are no formatting.
        if (name == QLatin1String("invalid") || name == QLatin1String("language")
            || name == QLatin1String("auto-generated") || name.endsWith(QLatin1String("-color")))
            continue;
        QString shown;
        if (name == QLatin1String("weight") && value.toInt() >= 600)
            shown = QStringLiteral("b");
        else if (name == QLatin1String("font-style") && value == QLatin1String("italic"))
            shown = QStringLiteral("i");
        else if (name == QLatin1String("text-underline-style") && value != QLatin1String("none"))
            shown = QStringLiteral("u");
        else if (name == QLatin1String("text-line-through-style") && value != QLatin1String("none"))
            shown = QStringLiteral("s");
        else
            return std::nullopt;
        if (!tag.isEmpty() && tag != shown)
            return std::nullopt;
        tag = shown;
    }
    // A colour alone (an underline's, a link's) is formatting no tag writes either.
    if (tag.isEmpty() && std::any_of(attributes.begin(), attributes.end(), [](const QString& attribute) {
            return attribute.section(QLatin1Char(':'), 0, 0).endsWith(QLatin1String("-color"));
        }))
        return std::nullopt;
    return tag;
}

} // namespace

QList<GrammarPolishEditorDocument::Emphasis> GrammarPolishEditorDocument::emphases(qsizetype holder) const
{
    QList<Emphasis> found;
    if (holder < 0 || holder >= nodes.size())
        return found;
    const QList<qsizetype>& offsets = written.offsets[holder];
    // A spell checker's mark cuts a run where the text shows no change: runs that read alike
    // without it are one.
    const auto unmarked = [](QStringList attributes) {
        attributes.removeIf([](const QString& attribute) { return attribute.startsWith(QLatin1String("invalid:")); });
        std::sort(attributes.begin(), attributes.end());
        return attributes;
    };
    std::optional<std::pair<qsizetype, QStringList>> last;
    for (const GrammarPolishTextTreeNode::TextRun& run : nodes[holder].textRuns) {
        if (run.start < 0 || run.end > nodes[holder].text.size() || run.end <= run.start || offsets.size() <= run.end)
            continue;
        const std::optional<QString> tag = emphasisOf(run.attributes);
        if (tag && tag->isEmpty()) {
            last.reset();
            continue;
        }
        const bool holdsElements = QStringView(nodes[holder].text)
                                       .mid(run.start, run.end - run.start)
                                       .contains(AXEmbeddedTextAssembly::objectReplacement);
        const Emphasis emphasis{offsets[run.start], offsets[run.end], tag && !holdsElements ? *tag : QString()};
        QStringList shown = unmarked(run.attributes);
        if (last && last->first == run.start && last->second == shown && found.constLast().tag == emphasis.tag)
            found.last().end = emphasis.end;
        else
            found.append(emphasis);
        last = std::pair{run.end, std::move(shown)};
    }
    return found;
}

std::optional<QList<GrammarPolishKit::GrammarPolishInlineRun>> GrammarPolishEditorDocument::runs(qsizetype holder,
                                                                                                 qsizetype from,
                                                                                                 qsizetype to) const
{
    using GrammarPolishKit::GrammarPolishInlineRun;
    if (!hasMarkup || holder < 0 || holder >= nodes.size() || from > to)
        return std::nullopt;
    const QList<qsizetype>& own = written.offsets[holder];
    if (own.size() < 2 || from < own.constFirst() || to > own.constLast())
        return std::nullopt;
    // The emphasis of the holder's own words: the range may hold one whole, never cut it, and
    // never hold formatting no tag writes.
    const QList<Emphasis> emphasis = emphases(holder);
    for (const Emphasis& span : emphasis) {
        if (span.end <= from || span.start >= to)
            continue;
        if (span.tag.isEmpty() || span.start < from || span.end > to)
            return std::nullopt;
    }
    QList<GrammarPolishInlineRun> found;
    qsizetype at = from;
    const auto plainUpTo = [&](qsizetype until) {
        while (at < until) {
            const auto within = std::find_if(emphasis.begin(), emphasis.end(),
                                             [&](const Emphasis& span) { return span.start <= at && at < span.end; });
            if (within != emphasis.end()) {
                const qsizetype end = std::min(within->end, until);
                found.append(GrammarPolishInlineRun{text().mid(at, end - at), within->tag, QString()});
                at = end;
                continue;
            }
            qsizetype end = until;
            for (const Emphasis& span : emphasis) {
                if (span.start > at)
                    end = std::min(end, span.start);
            }
            if (!found.isEmpty() && found.constLast().tag.isEmpty())
                found.last().text += text().mid(at, end - at);
            else
                found.append(GrammarPolishInlineRun{text().mid(at, end - at), QString(), QString()});
            at = end;
        }
    };
    for (const qsizetype child : nodes[holder].children) {
        const GrammarPolishTextTreeNode& node = nodes[child];
        const QList<qsizetype>& offsets = written.offsets[child];
        if (!written.embedded[child] || offsets.size() < 2) {
            // An image stands in its parent's text as one U+FFFC, which the value keeps.
            if (node.role == QLatin1String("AXImage") && offsets.isEmpty())
                continue;
            continue;
        }
        const qsizetype start = offsets.constFirst();
        const qsizetype end = offsets.constLast();
        if (end <= from || start >= to)
            continue;
        // The range begins or ends inside the element's words, or the element is no inline one.
        if (start < from || end > to || !AXEmbeddedTextAssembly::isInlineRole(node.role))
            return std::nullopt;
        if (node.text.contains(AXEmbeddedTextAssembly::objectReplacement) || node.tag.isEmpty())
            return std::nullopt;
        plainUpTo(start);
        found.append(GrammarPolishInlineRun{text().mid(start, end - start), node.tag, node.address});
        at = end;
    }
    plainUpTo(to);
    const QString joined = text().mid(from, to - from);
    if (joined.contains(AXEmbeddedTextAssembly::objectReplacement))
        return std::nullopt;
    return found;
}

QList<GrammarPolishKit::GrammarPolishInlineRun> GrammarPolishEditorDocument::inlineElements(qsizetype block) const
{
    QList<GrammarPolishKit::GrammarPolishInlineRun> found;
    if (block < 0 || block >= blocks.size())
        return found;
    for (const qsizetype child : nodes[blocks[block].node].children) {
        const GrammarPolishTextTreeNode& node = nodes[child];
        const QList<qsizetype>& offsets = written.offsets[child];
        if (written.embedded[child] && AXEmbeddedTextAssembly::isInlineRole(node.role) && offsets.size() >= 2)
            found.append(GrammarPolishKit::GrammarPolishInlineRun{
                text().mid(offsets.constFirst(), offsets.constLast() - offsets.constFirst()), node.tag, node.address});
    }
    // An emphasis of the text (Firefox's), each where it stands; one no tag writes as its text's.
    for (const Emphasis& span : emphases(blocks[block].node))
        found.append(GrammarPolishKit::GrammarPolishInlineRun{text().mid(span.start, span.end - span.start),
                                                              span.tag.isEmpty() ? QStringLiteral("?") : span.tag,
                                                              QString()});
    return found;
}

} // namespace vorela::grammar_polish
