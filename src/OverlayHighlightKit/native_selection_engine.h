// Maps a selected text onto words whose rectangles came from the other application's
// accessibility geometry: the pool unchanged when it spells the selection word for word, else
// the word mapping cascade with an anchor step that picks among equal first words. Pure.
#pragma once

#include "OverlayHighlightKit/lexical_word_matching.h"
#include "OverlayHighlightKit/word_records.h"

namespace OverlayHighlightKit::NativeSelectionEngine {

NativeSelectionMappingResult map(const QString& selectionText, const std::vector<NativeSelectionPoolWord>& pool,
                                 const std::optional<QRectF>& startRect, const std::optional<QRectF>& anchorArea,
                                 const MappingLog& log = {});

qsizetype disambiguateAnchor(const QString& word, qsizetype chosen, const std::vector<QString>& selectionWords,
                             qsizetype index, const std::vector<SelectionPoolWord>& pool, const QSet<qsizetype>& used,
                             const std::optional<QRectF>& anchorArea);

} // namespace OverlayHighlightKit::NativeSelectionEngine
