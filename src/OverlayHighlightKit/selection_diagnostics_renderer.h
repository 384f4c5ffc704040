// Pictures of one selection mapping over the capture it worked on, as PNG files for a person to
// judge: the selection image (pool likelihood, tree and text-element frames, mapped words,
// heatmap zone and centre, the click) and the region-ranking image (the ranked regions). No
// caller in the application: a caller assembles the input and names the files. The pictures
// show the screen: they are written 0600.
#pragma once

#include "OverlayHighlightKit/ax_tree_dump.h"
#include "OverlayHighlightKit/selection_mapping_records.h"
#include "OverlayHighlightKit/word_records.h"

#include <QImage>

#include <optional>

namespace OverlayHighlightKit {

struct SelectionDiagnosticsRenderInput
{
    QImage screenshot;
    // The screen rectangle the screenshot shows; every rectangle and point below is in its space.
    QRectF captureSpaceFrame;
    SelectionMappingInput mappingInput;
    SelectionMappingResult mappingResult;
    std::vector<AXTreeSnapshotNode> axTreeNodes;
    std::vector<AXTextElementDebugInfo> textElements;
};

struct SelectionDiagnosticsError
{
    // "SelectionDiagnosticsRenderer" with codes 1 to 6, or "File" with the file's error code.
    QString domain;
    int code = 0;
    QString description;
    bool operator==(const SelectionDiagnosticsError&) const = default;
};

namespace SelectionDiagnosticsRenderer {

// Nothing on success (and, without writing, for a screenshot of no pixels); else the error.
std::optional<SelectionDiagnosticsError> renderSelectionDiagnostics(const SelectionDiagnosticsRenderInput& input,
                                                                    const QString& path);
std::optional<SelectionDiagnosticsError> renderRegionRanking(const SelectionDiagnosticsRenderInput& input,
                                                             const QString& path, int maxCandidates);

} // namespace SelectionDiagnosticsRenderer

} // namespace OverlayHighlightKit
