// The accessibility path of word extraction: the words of the selection placed by the ranges the
// application measures ("AXBoundsForRange"), from the focused element's selected range (with PDF
// and estimated rectangles where the application collapses them) or from all the window's text
// elements. Blocks on accessibility calls: worker threads only.
#pragma once

#include "OverlayHighlightKit/ax_selection_reader.h"

namespace OverlayHighlightKit {

// Positions where the words' live rectangles run backwards in reading order.
std::vector<qint64> wordReadingOrderRegressions(AXElementReader& reader, const std::vector<WordInfo>& words);

class NativeWordExtraction
{
public:
    // Both must outlive the extraction.
    NativeWordExtraction(const AXSelectionReader& selection, const AXExtractionSettings& settings);

    struct WordBounds
    {
        std::vector<WordInfo> words;
        AXBridgeReplaySnapshot snapshot;
    };
    // The words of the text elements with their "AXBoundsForRange" rectangles as a pool,
    // degenerate rectangles estimated, the pool clipped to the content area, the selection mapped
    // onto it.
    WordBounds resolveWordBounds(const QString& selectionText, const TextElementList& textElements,
                                 AXBridgeSelectionSource selectionSource, const std::optional<QRectF>& windowFrame,
                                 const std::optional<QRectF>& selectionStartRect,
                                 const std::optional<QRectF>& contentClipRect) const;

    // The override's or the selection's words; never fails (an empty list says why in its
    // diagnostics).
    AXExtraction extract() const;

private:
    AXElementReader& reader() const { return m_selection.reader(); }
    const AppTarget& target() const { return m_selection.target(); }

    const AXSelectionReader& m_selection;
    const AXExtractionSettings& m_settings;
};

} // namespace OverlayHighlightKit
