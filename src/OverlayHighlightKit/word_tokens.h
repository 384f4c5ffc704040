// The shared word rules: a token's comparison form (edge punctuation trimmed, curly apostrophes
// straightened), its parts at joining punctuation, and the reading order of text elements.
// Characters are grapheme clusters; the trim test looks at Unicode scalars.
#pragma once

#include "OverlayHighlightKit/ax_element_helpers.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace OverlayHighlightKit {

bool isWordTrimCharacter(char32_t scalar);
QString normalizeWordToken(const QString& token);

struct WordPart
{
    QString text;
    // UTF-16 offset of the part in the token.
    qsizetype offset = 0;
    bool operator==(const WordPart&) const = default;
};
// Cut at "_", ".", "/" and "-"; empty parts dropped.
std::vector<WordPart> splitAtWordJoiners(const QString& token);

struct TextElementTriple
{
    AXElementRef element;
    QString text;
    QRectF frame;
};
// Stable: within 30 % of the first one's height two tops are one line, left to right.
void sortTextElementsInReadingOrder(std::vector<TextElementTriple>& elements);

// The grapheme clusters of a text as UTF-16 (offset, length) pairs.
std::vector<std::pair<qsizetype, qsizetype>> graphemeClusters(QStringView text);

} // namespace OverlayHighlightKit
