#pragma once
// The text just before and just after a selection, sent with every rewrite request so the
// service sees the sentence around it. Pure, any thread, never fails.

#include <QString>

namespace GrammarPolishKit {

struct GrammarPolishSurroundingContext
{
    QString before;
    QString after;

    bool isEmpty() const { return before.isEmpty() && after.isEmpty(); }
    bool operator==(const GrammarPolishSurroundingContext&) const = default;

    static GrammarPolishSurroundingContext empty() { return {}; }
};

namespace GrammarPolishContextExtractor {

// UTF-16 units on each side; every caller passes it.
inline constexpr qsizetype defaultWindowLength = 600;

// Up to `window` units on each side of the selection (location and length in UTF-16 units of
// `text`), widened outwards to whole characters; line breaks are not considered. A negative
// location or length, a window that is not positive or a location past the text give `empty`.
GrammarPolishSurroundingContext extract(const QString& text, qsizetype location, qsizetype length,
                                        qsizetype window = defaultWindowLength);

} // namespace GrammarPolishContextExtractor
} // namespace GrammarPolishKit
