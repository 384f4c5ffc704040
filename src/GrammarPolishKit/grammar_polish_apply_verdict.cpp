#include "grammar_polish_apply_verdict.h"

#include "grammar_polish_canonical_search.h"
#include "grammar_polish_clusters.h"
#include "grammar_polish_range_math.h"
#include "grammar_polish_whitespace.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace GrammarPolishKit {
namespace {

// How far from the write an application's re-formatting may move the replacement.
constexpr qsizetype reformatRadius = 256;

bool canonicallyEqual(QStringView first, QStringView second)
{
    return first == second || Clusters::canonicalKey(first) == Clusters::canonicalKey(second);
}

bool isCharacterBoundary(QTextBoundaryFinder& finder, qsizetype position)
{
    finder.setPosition(position);
    return finder.isAtBoundary();
}

bool holds(const QString& value, qsizetype location, const QString& text)
{
    return GrammarPolishReplacement::valueMatches(value, location, text.size(), text);
}

// The replacement within the window the application may have moved it to; the window is widened
// to whole characters for the search, but a match must lie inside it.
bool occursNear(const QString& value, qsizetype location, const QString& replacement)
{
    const auto clamped = [&](__int128 edge) { return qsizetype(std::clamp<__int128>(edge, 0, value.size())); };
    const qsizetype windowStart = clamped(__int128(location) - reformatRadius);
    const qsizetype windowEnd = clamped(__int128(location) + replacement.size() + reformatRadius);
    if (windowEnd - windowStart < 1)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    finder.setPosition(windowStart);
    const qsizetype sliceStart = finder.isAtBoundary() ? windowStart : qMax<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(windowEnd);
    const qsizetype sliceEnd = finder.isAtBoundary() ? windowEnd : finder.toNextBoundary();
    if (sliceEnd < 0)
        return false;
    const GrammarPolishCanonicalSearch search(QStringView(value).sliced(sliceStart, sliceEnd - sliceStart));
    for (auto match = search.find(replacement, windowStart - sliceStart);
         match && sliceStart + match->location < windowEnd; match = search.find(replacement, match->location + 1)) {
        if (sliceStart + match->location + match->length <= windowEnd)
            return true;
    }
    return false;
}

} // namespace

namespace GrammarPolishApplyVerdicts {

GrammarPolishApplyVerdict evaluate(const QString& value, qsizetype location, const QString& replacedText,
                                   const QString& replacement, const std::optional<QString>& valueBefore)
{
    using Verdict = GrammarPolishApplyVerdict;
    // A write range outside the value it was taken from proves nothing.
    if (location < 0
        || (valueBefore && !GrammarPolishRangeMath::fits(location, replacedText.size(), valueBefore->size())))
        return Verdict::indeterminate;

    std::optional<QString> expected;
    if (valueBefore && holds(*valueBefore, location, replacedText))
        expected = GrammarPolishReplacement::replacing(*valueBefore, location, replacedText.size(), replacement);
    if (expected && canonicallyEqual(value, *expected))
        return Verdict::applied;

    const bool changesText = !canonicallyEqual(replacedText, replacement);
    if (expected && changesText && canonicallyEqual(value, *valueBefore))
        return Verdict::notApplied;

    if (changesText && !replacedText.isEmpty() && holds(value, location, replacedText)) {
        // A replacement that begins with the replaced text stands there too: the value proves
        // neither, and a second write would duplicate it.
        if (holds(value, location, replacement))
            return Verdict::indeterminate;
        if (!valueBefore || canonicallyEqual(value, *valueBefore))
            return Verdict::notApplied;
        return Verdict::indeterminate;
    }

    if (replacement.isEmpty())
        return Verdict::indeterminate;
    if (holds(value, location, replacement) || occursNear(value, location, replacement))
        return Verdict::applied;
    return Verdict::indeterminate;
}

} // namespace GrammarPolishApplyVerdicts

namespace GrammarPolishPasteVerification {

GrammarPolishPasteVerificationDecision decide(bool pasteReportedSuccess, GrammarPolishPasteDispatchDisposition dispatch,
                                              GrammarPolishApplyVerdict verdict)
{
    using Decision = GrammarPolishPasteVerificationDecision;
    using Dispatch = GrammarPolishPasteDispatchDisposition;
    switch (verdict) {
    case GrammarPolishApplyVerdict::applied:
        return Decision::finishAsPaste;
    case GrammarPolishApplyVerdict::notApplied:
        return dispatch == Dispatch::unproven ? Decision::failClosed : Decision::retryThroughTyping;
    case GrammarPolishApplyVerdict::indeterminate:
        return dispatch == Dispatch::attemptedAtCapturedTarget && pasteReportedSuccess ? Decision::finishAsPaste
                                                                                       : Decision::failClosed;
    }
    return Decision::failClosed;
}

} // namespace GrammarPolishPasteVerification

namespace GrammarPolishReplacement {

bool valueMatches(const QString& value, qsizetype location, qsizetype length, const QString& expected)
{
    if (!GrammarPolishRangeMath::fits(location, length, value.size()))
        return false;
    if (!canonicallyEqual(QStringView(value).sliced(location, length), expected))
        return false;
    if (value.isEmpty())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    return isCharacterBoundary(finder, location) && isCharacterBoundary(finder, location + length);
}

std::optional<QString> replacing(const QString& value, qsizetype location, qsizetype length, const QString& replacement)
{
    if (!GrammarPolishRangeMath::fits(location, length, value.size()))
        return std::nullopt;
    QString result = value;
    return result.replace(location, length, replacement);
}

bool rangeMatches(qsizetype location, qsizetype length, std::optional<qsizetype> expectedLocation,
                  std::optional<qsizetype> expectedLength)
{
    if (!expectedLocation || !expectedLength || *expectedLength == 0)
        return true;
    return location == *expectedLocation && length == *expectedLength;
}

bool selectionConfirmed(std::optional<qsizetype> expectedLocation, std::optional<qsizetype> expectedLength,
                        std::optional<qsizetype> observedLocation, std::optional<qsizetype> observedLength,
                        const std::optional<QString>& expectedText, const std::optional<QString>& observedText)
{
    if (!expectedLocation || !expectedLength || !observedLocation || !observedLength)
        return false;
    if (*expectedLocation != *observedLocation || *expectedLength != *observedLength)
        return false;
    if (!expectedText || !observedText)
        return true;
    return textsMatchIgnoringLineBreaks(true, expectedText, observedText);
}

bool textsMatchIgnoringLineBreaks(bool enabled, const std::optional<QString>& first,
                                  const std::optional<QString>& second)
{
    if (!enabled || !first || !second)
        return false;
    return canonicallyEqual(GrammarPolishWhitespace::removingLineBreaks(*first),
                            GrammarPolishWhitespace::removingLineBreaks(*second));
}

} // namespace GrammarPolishReplacement

} // namespace GrammarPolishKit
