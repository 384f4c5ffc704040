#include "grammar_polish_caret_placement.h"

#include "grammar_polish_whitespace.h"

#include <algorithm>

namespace GrammarPolishKit::GrammarPolishCaretPlacements {
namespace {

using AccessibilityKit::AXAppFamily;

GrammarPolishCaretPlacement strategy(AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::electron:
        return GrammarPolishCaretPlacement::stepRightAcrossLastCharacter;
    case AXAppFamily::terminal:
        return GrammarPolishCaretPlacement::leaveHostCaret;
    case AXAppFamily::nativeAppKit:
    case AXAppFamily::safariWebKit:
    case AXAppFamily::firefox:
    case AXAppFamily::office:
    case AXAppFamily::unknown:
        return GrammarPolishCaretPlacement::collapseAtEnd;
    }
    return GrammarPolishCaretPlacement::leaveHostCaret;
}

} // namespace

GrammarPolishCaretPlacement placement(qsizetype writtenLength, AXAppFamily family, bool forbidsCaretMoves)
{
    if (writtenLength <= 0 || forbidsCaretMoves)
        return GrammarPolishCaretPlacement::leaveHostCaret;
    return strategy(family);
}

Action action(GrammarPolishUTF16Range selectedRange, GrammarPolishUTF16Range writtenRange, const QString& replacement,
              const std::optional<GrammarPolishRewriteProjection>& projection, AXAppFamily family)
{
    const GrammarPolishUTF16Range& s = selectedRange;
    const GrammarPolishUTF16Range& w = writtenRange;
    if (s.location == notFoundLocation || w.location == notFoundLocation || s.location < 0 || s.length < 0
        || w.length < 0 || w.location < s.location)
        return Action::leaveHostCaret();
    qsizetype selectionEnd = 0;
    qsizetype writtenEnd = 0;
    if (__builtin_add_overflow(s.location, s.length, &selectionEnd)
        || __builtin_add_overflow(w.location, w.length, &writtenEnd) || writtenEnd > selectionEnd)
        return Action::leaveHostCaret();
    if (std::any_of(replacement.begin(), replacement.end(),
                    [](QChar unit) { return GrammarPolishWhitespace::isLineBreak(unit); }))
        return Action::leaveHostCaret();
    // A write that reached the selection's end leaves the host's caret after the new text already.
    if (writtenEnd >= selectionEnd)
        return Action::leaveHostCaret();
    const GrammarPolishCaretPlacement kind = strategy(family);
    if (kind == GrammarPolishCaretPlacement::leaveHostCaret)
        return Action::leaveHostCaret();

    qsizetype length = replacement.size();
    if (projection) {
        if (projection->rawUTF16Length != s.length)
            return Action::leaveHostCaret();
        const std::optional<qsizetype> raw = GrammarPolishRewriteProjection::rawReplacementLength(replacement,
                                                                                                  *projection);
        if (!raw)
            return Action::leaveHostCaret();
        length = *raw;
    }
    qsizetype end = 0;
    if (__builtin_add_overflow(s.location, length, &end))
        return Action::leaveHostCaret();
    if (kind == GrammarPolishCaretPlacement::collapseAtEnd)
        return Action::collapse(end);
    if (end <= s.location)
        return Action::leaveHostCaret();
    return Action::stepRight(end - 1, end);
}

} // namespace GrammarPolishKit::GrammarPolishCaretPlacements
