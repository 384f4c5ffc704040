#include "grammar_polish_context.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace GrammarPolishKit::GrammarPolishContextExtractor {

GrammarPolishSurroundingContext extract(const QString& text, qsizetype location, qsizetype length, qsizetype window)
{
    if (location < 0 || length < 0 || window <= 0)
        return GrammarPolishSurroundingContext::empty();
    const qsizetype size = text.size();
    if (location > size)
        return GrammarPolishSurroundingContext::empty();
    const qsizetype selectionEnd = location + std::min(size - location, length);

    qsizetype start = location > window ? location - window : 0;
    // Written so that a window near the integer limit cannot overflow.
    qsizetype end = window >= size - selectionEnd ? size : selectionEnd + window;
    const bool startInside = start > 0 && start < size;
    const bool endInside = end > 0 && end < size;
    if (startInside || endInside) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        if (startInside) {
            finder.setPosition(start);
            if (!finder.isAtBoundary())
                start = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
        }
        if (endInside) {
            finder.setPosition(end);
            if (!finder.isAtBoundary()) {
                const qsizetype next = finder.toNextBoundary();
                end = next < 0 ? size : next;
            }
        }
    }
    return {text.sliced(start, location - start), text.sliced(selectionEnd, end - selectionEnd)};
}

} // namespace GrammarPolishKit::GrammarPolishContextExtractor
