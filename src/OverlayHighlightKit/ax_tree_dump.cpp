#include "OverlayHighlightKit/ax_tree_dump.h"

#include "OverlayHighlightKit/word_matching_primitives.h"

#include "AccessibilityKit/ax_values.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {

// Whole elements in the walk, as they were read.
struct Visited
{
    AXTreeSnapshotNode node;
    QList<AXElementRef> children;
};

Visited read(AXElementReader& reader, const AXElementRef& element, qint64 depth, const AXTreeDumpOptions& options)
{
    Visited visited;
    AXTreeSnapshotNode& node = visited.node;
    node.depth = depth;
    node.role = elementRole(reader, element).value_or(QStringLiteral("?"));
    visited.children = reader.children(element);
    node.childCount = visited.children.size();
    if (options.includeIdentifier)
        node.identifier = stringAttribute(reader, element, AXAttribute::identifier);
    if (options.includeTitle)
        node.title = stringAttribute(reader, element, AXAttribute::title);
    if (options.includeDescription)
        node.description = stringAttribute(reader, element, AXAttribute::description);
    if (options.includeValue)
        node.value = textValue(reader, element);
    if (options.includeSelectedText)
        node.selectedText = stringAttribute(reader, element, AXAttribute::selectedText);
    if (options.includeFrame)
        node.frame = elementFrame(reader, element);
    return visited;
}

QString quoted(QString text, int limit)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    const qsizetype keep = std::max(0, limit);
    if (WordMatching::characterCount(text) > keep) {
        // Cut at a user-perceived character's edge, never inside one.
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
        qsizetype end = 0;
        for (qsizetype kept = 0; kept < keep; ++kept)
            end = boundaries.toNextBoundary();
        return QLatin1Char('"') + text.left(end) + QStringLiteral("...\"");
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A coordinate as a whole number, truncated toward zero; one that has none is said as it is.
QString whole(double value)
{
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return QString::number(value);
    return QString::number(static_cast<qint64>(value));
}

QString lineOf(const AXTreeSnapshotNode& node, int limit)
{
    QStringList parts{QStringLiteral("role=") + node.role};
    const auto add = [&](const char* key, const std::optional<QString>& text) {
        if (text && !text->isEmpty())
            parts.append(QLatin1String(key) + quoted(*text, limit));
    };
    add("id=", node.identifier);
    add("title=", node.title);
    add("desc=", node.description);
    add("value=", node.value);
    add("selected=", node.selectedText);
    if (node.frame) {
        const QRectF& f = *node.frame;
        parts.append(QStringLiteral("frame=(%1,%2,%3,%4)")
                         .arg(whole(f.x()), whole(f.y()), whole(std::abs(f.width())), whole(std::abs(f.height()))));
    }
    parts.append(QStringLiteral("children=") + QString::number(node.childCount));
    return QString(int(node.depth) * 2, QLatin1Char(' ')) + QStringLiteral("- ") + parts.join(QLatin1Char(' '));
}

class Walk
{
public:
    Walk(AXElementReader& reader, const AXTreeDumpOptions& options, bool lines)
        : m_reader(reader)
        , m_options(options)
        , m_lines(lines)
    {
    }

    void visit(const AXElementRef& element, int depth)
    {
        if (truncated || depth > m_options.maxDepth)
            return;
        const Visited visited = read(m_reader, element, depth, m_options);
        if (m_lines)
            appendLine(lineOf(visited.node, m_options.valuePreviewLimit));
        else if (!full())
            nodes.push_back(visited.node);
        else
            truncated = true;
        if (depth == m_options.maxDepth)
            return;
        const QString indent(depth * 2, QLatin1Char(' '));
        if (m_path.contains(element)) {
            if (m_lines)
                appendLine(indent + QStringLiteral("  - [cycle]"));
            return;
        }
        m_path.append(element);
        const qsizetype count = visited.children.size();
        const qsizetype visiting = std::min<qsizetype>(
            {count, qsizetype(std::max(0, m_options.maxChildrenPerNode)), qsizetype(maxChildrenVisited)});
        for (qsizetype i = 0; i < visiting && !truncated; ++i)
            visit(visited.children[i], depth + 1);
        if (m_lines && !truncated && m_options.maxChildrenPerNode >= 1 && m_options.maxChildrenPerNode < count)
            appendLine(indent + QStringLiteral("  - [truncated children: ")
                       + QString::number(count - m_options.maxChildrenPerNode) + QLatin1Char(']'));
        m_path.removeLast();
    }

    std::vector<AXTreeSnapshotNode> nodes;
    QStringList lines;
    bool truncated = false;

private:
    bool full() const
    {
        const qsizetype produced = m_lines ? lines.size() : qsizetype(nodes.size());
        return produced >= qsizetype(std::max(0, m_options.maxLines));
    }
    void appendLine(const QString& line)
    {
        if (full())
            truncated = true;
        else
            lines.append(line);
    }

    AXElementReader& m_reader;
    const AXTreeDumpOptions& m_options;
    bool m_lines;
    QList<AXElementRef> m_path;
};

} // namespace

std::vector<AXTreeSnapshotNode> snapshotAXTree(AXElementReader& reader, const AXElementRef& root,
                                               const AXTreeDumpOptions& options)
{
    Walk walk(reader, options, false);
    walk.visit(root, 0);
    return std::move(walk.nodes);
}

QStringList dumpAXTree(AXElementReader& reader, const AXElementRef& root, const AXTreeDumpOptions& options)
{
    Walk walk(reader, options, true);
    walk.visit(root, 0);
    if (walk.truncated)
        walk.lines.append(QStringLiteral("[truncated lines: exceeded ") + QString::number(options.maxLines)
                          + QLatin1Char(']'));
    return std::move(walk.lines);
}

} // namespace OverlayHighlightKit
