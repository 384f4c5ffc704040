// How a selected text becomes the list of words every engine compares, how much edge punctuation
// a found word leaves out of its range, and the located words of one range of an element's value.
#pragma once

#include "OverlayHighlightKit/word_records.h"

#include <QString>

#include <utility>
#include <vector>

namespace OverlayHighlightKit {

struct SelectionTokens
{
    std::vector<QString> selectionWords;
    std::vector<QString> selectionOriginalCase;
};

SelectionTokens tokenizeSelectionText(const QString& text);
// (lead, trail): trim-set scalars at each end; (0, 0) for a token of punctuation only.
std::pair<qsizetype, qsizetype> punctuationTrimCounts(const QString& token);
// Words placed by range in `element`, whose value is `value`; UTF-16 offsets.
std::vector<WordInfo> wordsInValueRange(qint64 location, qint64 length, const AXElementRef& element,
                                        const QString& value);

} // namespace OverlayHighlightKit
