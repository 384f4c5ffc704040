#pragma once
// The paragraph under the pointer in editors that show their text as a tree of static-text leaves
// below the editable element (a web page's editable block): the leaf under the pointer and its
// place among the ordered leaves, the paragraph the leaves map onto in the element's value, its
// text-marker range and per-leaf segments, where it lies in the element's own selection
// coordinates, and its rectangle from the leaves' bounds. Synchronous accessibility work on the
// hover queue, bounded by the resolution's deadline; a leaf tree that changes under the walk
// gives no target.

#include "GrammarPolish/Target/grammar_polish_field_reads.h"
#include "GrammarPolishKit/grammar_polish_attachment.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"

#include "AccessibilityKit/ax_app_family.h"

namespace vorela::grammar_polish::GrammarPolishLeafTarget {

using GrammarPolishKit::GrammarPolishAttachment::AmbientContentRun;

inline constexpr double leafHitSlop = 4;
inline constexpr auto markerMappingBudget = std::chrono::milliseconds(250);
inline constexpr double rectangleTolerance = 6;
inline constexpr double singleLineHeight = 22;

struct LeafAtPoint
{
    AXElementRef element;
    QString text;
    QRectF frame;
};

struct StaticTextLeafHit
{
    AXElementRef element;
    QString text;
    QRectF frame;
    // "hit_test", "tree_walk" or "hit_test_unordered".
    QString source;
    std::optional<qsizetype> documentIndex;
    QList<AXElementRef> orderedLeafElements;
    QStringList orderedLeafTexts;
    // Read lazily: absent until read.
    QList<std::optional<QRectF>> orderedLeafFrames;
};

// A static-text leaf with visible text whose frame, grown by 4 points, holds the point.
std::optional<LeafAtPoint> staticTextLeafAtPoint(GrammarPolishTargetServices& services, const AXElementRef& element,
                                                 QPointF point, const Deadline& deadline);

std::optional<StaticTextLeafHit> staticTextLeafHit(GrammarPolishTargetServices& services, const AXElementRef& editable,
                                                   const std::optional<AXElementRef>& hitElement, QPointF point,
                                                   const Deadline& deadline);

// One run per child of the leaf's parent, in order; nothing when a read fails or time runs out.
std::optional<QList<AmbientContentRun>> siblingContentRuns(GrammarPolishTargetServices& services,
                                                           const AXElementRef& leaf, const Deadline& deadline);

bool coversNinetyPercent(qsizetype length, qsizetype total);

struct TextMarkerParagraphMapping
{
    GrammarPolishKit::GrammarPolishLeafMapping::MarkerParagraphMapping mapping;
    AXOpaqueValueRef markerRange;
    QList<GrammarPolishTextMarkerSegment> segments;
};

// The editor's own markers proven to cover the paragraph at `valueRange` of `fullText`.
std::optional<TextMarkerParagraphMapping> textMarkerParagraphMapping(
    GrammarPolishTargetServices& services, GrammarPolishUTF16Range valueRange, const QString& paragraphText,
    const QString& fullText, const QList<AXElementRef>& orderedLeafElements, const QStringList& orderedLeafTexts,
    std::optional<qsizetype> documentIndex, AccessibilityKit::AXAppFamily family, const AXElementRef& element,
    const Deadline& deadline);

struct LeafTargetInput
{
    // Only its location is used.
    std::optional<AXRange> rangeAtPoint;
    std::optional<QString> fullTextForRange;
    std::optional<AXElementRef> hitElement;
    QPointF point;
    QRectF elementFrame;
    AXElementRef element;
    QString value;
    AccessibilityKit::AXAppFamily family = AccessibilityKit::AXAppFamily::unknown;
    // The controller's hover request, for the log; none for a resolution asked again before a write.
    std::optional<GrammarPolishAmbientTraceContext> trace;
};

// How the paragraph's place in the element's own selection coordinates was found; logged.
enum class SelectedRangeStrategy {
    textMarkerStrings,
    orderedLeafReconcile,
    leafLocalRange,
    rangeStringReconcile,
    deferredValueRange,
};
QString rawValue(SelectedRangeStrategy strategy);

// The target without its ambient context and paragraph identity, which the caller adds.
std::optional<GrammarPolishTarget> staticTextLeafTarget(GrammarPolishTargetServices& services,
                                                        const LeafTargetInput& input, const Deadline& deadline);

} // namespace vorela::grammar_polish::GrammarPolishLeafTarget
