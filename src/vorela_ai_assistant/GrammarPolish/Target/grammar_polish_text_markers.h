#pragma once
// Rich editors address their text through opaque text markers. These operations step between
// markers, measure the text between two of them, build and read marker ranges, and turn a change
// known as UTF-16 offsets of a paragraph (over one segment per text leaf) into a marker range
// the editor accepts, proven by reading it back. Every walk is bounded by a deadline and a step
// budget (four times the walked length plus 64). Synchronous, any thread; the static-text leaf
// collector and a leaf's marker bounds are here too.

#include "GrammarPolish/Target/grammar_polish_field_reads.h"
#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"

#include <utility>

namespace vorela::grammar_polish::GrammarPolishTextMarkers {

using MarkerPair = std::pair<AXOpaqueValueRef, AXOpaqueValueRef>;

inline constexpr qsizetype stepBudgetSlack = 64;
inline qsizetype stepBudget(qsizetype length)
{
    return 4 * length + stepBudgetSlack;
}

// Canonically equivalent texts.
bool textsEqual(const QString& a, const QString& b);
bool textMarkersMatch(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b);

std::optional<AXOpaqueValueRef> textMarkerRange(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                                const AXOpaqueValueRef& to, const AXElementRef& element,
                                                const Deadline& deadline);
std::optional<QString> textMarkerString(GrammarPolishTargetServices& services, const AXOpaqueValueRef& from,
                                        const AXOpaqueValueRef& to, const AXElementRef& element,
                                        const Deadline& deadline);
std::optional<AXOpaqueValueRef> adjacentTextMarker(GrammarPolishTargetServices& services,
                                                   const AXOpaqueValueRef& marker, const Deadline& deadline,
                                                   bool backward, const AXElementRef& element);
// The UTF-16 length of the text between anchor and candidate (candidate first when backward);
// none when it cannot be read, never zero then.
std::optional<qsizetype> visibleUTF16Distance(GrammarPolishTargetServices& services, const AXOpaqueValueRef& candidate,
                                              const Deadline& deadline, bool backward, const AXOpaqueValueRef& anchor,
                                              const AXElementRef& element);
// The last marker from `boundary` toward `limit` that still adds no text.
std::optional<AXOpaqueValueRef> settledBoundary(GrammarPolishTargetServices& services, const AXOpaqueValueRef& boundary,
                                                const AXOpaqueValueRef& limit, bool forward, qsizetype budgetLength,
                                                const AXElementRef& element, const Deadline& deadline);
// The marker `offset` UTF-16 units after `start` in a text of `total` units ending at `end`;
// 0 < offset < total.
std::optional<AXOpaqueValueRef> textMarkerAtVisibleOffset(GrammarPolishTargetServices& services, qsizetype offset,
                                                          const AXOpaqueValueRef& start, const AXOpaqueValueRef& end,
                                                          qsizetype total, const AXElementRef& element,
                                                          const Deadline& deadline);
std::optional<MarkerPair> textMarkerPair(GrammarPolishTargetServices& services,
                                         const GrammarPolishTextMarkerSegment& segment, qsizetype localOffset,
                                         qsizetype length, const AXElementRef& element, const Deadline& deadline);
// Why no marker range came: none can be made for the change (over leaves where that is not
// allowed, or outside the segments), or the host's reads gave none (unanswered, or not the text
// the segments were read with), which asked again later they may.
enum class SubrangeMiss { refused, unread };

// The marker range of (prefix, length) of the paragraph, read back as `expectedText`; two
// seconds at most. Without one, `miss` (when given) says why.
std::optional<AXOpaqueValueRef> textMarkerSubrange(GrammarPolishTargetServices& services,
                                                   const QList<GrammarPolishTextMarkerSegment>& segments,
                                                   qsizetype prefix, qsizetype length, qsizetype total,
                                                   bool allowsCrossLeafRange, const QString& paragraphText,
                                                   const QString& expectedText, const AXElementRef& element,
                                                   SubrangeMiss* miss = nullptr);

// The start and end markers of a leaf (the editor's own when `leaf` is the editor).
std::optional<MarkerPair> leafTextMarkerBounds(GrammarPolishTargetServices& services, const AXElementRef& leaf,
                                               const AXElementRef& element, const Deadline& deadline);

struct StaticTextLeaf
{
    AXElementRef element;
    QString text;
    // Read with the leaves when asked and the bus has them in that read: `frame` is then the
    // leaf's frame, absent where it has none.
    bool frameRead = false;
    std::optional<QRectF> frame;
    // Where its text starts in its element's own text: a run of an element holding its own words
    // between embedded ones (Firefox's block) starts past them; a static text at 0.
    qsizetype offset = 0;
};

inline constexpr int leafCollectionMaximumDepth = 11;
inline constexpr qsizetype leafCollectionMaximumCount = 400;

// Depth first, in child order: at most 12 levels and 400 leaves; leaves are not searched below.
// `withFrames` asks for the leaves' frames in the same read where the bus reads the tree at once;
// without them the leaves of `document`, the element's as read for this work, are its own.
void collectStaticTextLeaves(GrammarPolishTargetServices& services, const AXElementRef& element, int depth,
                             QList<StaticTextLeaf>& leaves, const Deadline& deadline, bool withFrames = false,
                             const GrammarPolishEditorDocument* document = nullptr);

// `element`'s leaves and the parts of them that `valueRange` of its value covers, in order; an
// electron editor's leaves may end in spaces or tabs its value lacks, so there, where nothing is
// covered exactly, they are tried without their trailing and then without their leading ones too.
struct CoveredLeaves
{
    QList<StaticTextLeaf> leaves;
    QStringList texts;
    QList<GrammarPolishKit::GrammarPolishLeafMapping::LeafSelection> covered;
};
CoveredLeaves coveredLeaves(GrammarPolishTargetServices& services, const AXElementRef& element, const QString& fullText,
                            GrammarPolishUTF16Range valueRange, AccessibilityKit::AXAppFamily family,
                            const Deadline& deadline);

} // namespace vorela::grammar_polish::GrammarPolishTextMarkers
