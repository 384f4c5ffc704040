// Stateless comparisons shared by the mapping engines: token tests, tolerant string matches (a
// confusable-character match for short words, a bounded edit distance), a word's parts, the
// reading-order cost between word rectangles and the regressions of a mapped list. Lengths are
// in grapheme clusters; strings compare after canonical composition (NFC).
#pragma once

#include "OverlayHighlightKit/selection_mapping_records.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace OverlayHighlightKit::WordMatching {

// The word as its characters (grapheme clusters), canonically composed.
std::vector<QString> characters(const QString& word);
qsizetype characterCount(const QString& word);

bool isSymbolToken(const QString& word);
bool isLowSignalToken(const QString& word);
bool charactersConfusable(const QString& a, const QString& b);
bool isShortConfusableMatch(const QString& candidate, const QString& word);
std::optional<int> boundedEditDistance(const QString& a, const QString& b, int maxDistance);
std::vector<QString> splitWordParts(const QString& word);
double positionCost(const QRectF& rect);
double readingCost(const QRectF& previous, const QRectF& candidate);
std::vector<qint64> readingOrderRegressions(const std::vector<SelectionMappedWord>& mappedWords);

} // namespace OverlayHighlightKit::WordMatching
