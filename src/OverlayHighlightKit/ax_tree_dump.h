// A bounded walk of another application's accessibility tree below one element, for diagnosis:
// a flat list of records (encodable; the diagnostics images draw their frames) or indented lines
// for a log. Depth, children per element and output size are the caller's bounds; an element met
// again among its own descendants is a cycle and is not entered twice. Blocking reads: off the
// main thread. Other applications' text: for the debug options only.
#pragma once

#include "OverlayHighlightKit/ax_element_helpers.h"
#include "OverlayHighlightKit/highlight_geometry.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace OverlayHighlightKit {

struct AXTreeDumpOptions
{
    int maxDepth;
    int maxChildrenPerNode;
    int maxLines;
    // Characters of a text shown before it is cut (after escaping); below 0 counts as 0.
    int valuePreviewLimit;
    bool includeFrame;
    bool includeIdentifier;
    bool includeDescription;
    bool includeValue;
    bool includeSelectedText;
    bool includeTitle;
};

struct AXTreeSnapshotNode
{
    qint64 depth = 0;
    QString role;
    std::optional<QString> identifier;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> value;
    std::optional<QString> selectedText;
    std::optional<QRectF> frame;
    qint64 childCount = 0;
    bool operator==(const AXTreeSnapshotNode&) const = default;
};
FDN_JSON_FIELDS(AXTreeSnapshotNode, depth, role, identifier, title, description, value, selectedText, frame, childCount)

// Depth first, each element before its children, children in their order.
std::vector<AXTreeSnapshotNode> snapshotAXTree(AXElementReader& reader, const AXElementRef& root,
                                               const AXTreeDumpOptions& options);
// One line per element in the same order, then "[truncated lines: exceeded N]" when cut short.
QStringList dumpAXTree(AXElementReader& reader, const AXElementRef& root, const AXTreeDumpOptions& options);

} // namespace OverlayHighlightKit
