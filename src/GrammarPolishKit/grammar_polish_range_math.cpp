#include "grammar_polish_range_math.h"

#include "grammar_polish_canonical_search.h"
#include "grammar_polish_clusters.h"
#include "grammar_polish_whitespace.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace GrammarPolishKit {
namespace {

namespace Whitespace = GrammarPolishWhitespace;

bool isHorizontalWhitespace(QChar unit)
{
    return Whitespace::isWhitespace(unit) && !Whitespace::isLineBreak(unit);
}

qsizetype lineBreakCount(QStringView text)
{
    return std::count_if(text.begin(), text.end(), [](QChar unit) { return Whitespace::isLineBreak(unit); });
}

// A window edge from hostile values: computed wide, then clamped into the text.
qsizetype clampedEdge(__int128 edge, qsizetype size)
{
    return qsizetype(std::clamp<__int128>(edge, 0, size));
}

} // namespace

namespace GrammarPolishRangeMath {

bool fits(qsizetype location, qsizetype length, qsizetype totalLength)
{
    return location >= 0 && length >= 0 && location <= totalLength && totalLength - location >= length;
}

std::optional<qsizetype> clampedEnd(qsizetype location, qsizetype length, qsizetype totalLength)
{
    if (location < 0 || location > totalLength)
        return std::nullopt;
    return location + std::clamp<qsizetype>(length, 0, totalLength - location);
}

std::optional<QString> substring(const QString& text, qsizetype location, qsizetype length)
{
    if (!fits(location, length, text.size()))
        return std::nullopt;
    return text.sliced(location, length);
}

std::optional<qsizetype> nearestOccurrence(const QString& needle, const QString& haystack, qsizetype location,
                                           std::optional<qsizetype> radius)
{
    if (needle.isEmpty() || haystack.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    qsizetype end = haystack.size();
    if (radius) {
        start = clampedEdge(__int128(location) - *radius, haystack.size());
        end = clampedEdge(__int128(location) + needle.size() + *radius, haystack.size());
    }
    if (end - start < needle.size() || end <= start)
        return std::nullopt;
    const GrammarPolishCanonicalSearch search(QStringView(haystack).sliced(start, end - start));
    const qsizetype hint = std::clamp<qsizetype>(location, start, end) - start;
    const std::optional<GrammarPolishTextMatch> match = search.nearest(needle, hint);
    if (!match)
        return std::nullopt;
    return start + match->location;
}

} // namespace GrammarPolishRangeMath

namespace GrammarPolishSelectionBoundary {

Trimmed trimmed(const QString& text, std::optional<qsizetype> selectionLength, std::optional<qsizetype> valueLength,
                const std::optional<QString>& followingText)
{
    const Trimmed untouched{text, 0, 0};
    if (!selectionLength || !valueLength || *valueLength != text.size())
        return untouched;
    qsizetype end = text.size();
    while (end > 0 && Whitespace::isWhitespace(text[end - 1]))
        --end;
    if (end == 0)
        return untouched;

    if (lineBreakCount(QStringView(text).sliced(end)) == 0) {
        // Only a selection that stops inside a line going on after it loses its short last line.
        if (!followingText)
            return untouched;
        const auto next = std::find_if_not(followingText->begin(), followingText->end(), isHorizontalWhitespace);
        if (next == followingText->end() || Whitespace::isLineBreak(*next))
            return untouched;
        qsizetype lineBreak = end - 1;
        while (lineBreak >= 0 && !Whitespace::isLineBreak(text[lineBreak]))
            --lineBreak;
        if (lineBreak < 0 || end - (lineBreak + 1) > 4)
            return untouched;
        end = lineBreak;
        while (end > 0 && Whitespace::isWhitespace(text[end - 1]))
            --end;
        if (end == 0)
            return untouched;
    }

    const qsizetype valueTrim = text.size() - end;
    qsizetype selectionTrim = 0;
    qsizetype uncounted = 0;
    if (*selectionLength == *valueLength)
        selectionTrim = valueTrim;
    else if (!__builtin_sub_overflow(*valueLength, *selectionLength, &uncounted) && uncounted == lineBreakCount(text))
        // The application's selection range does not count line breaks.
        selectionTrim = valueTrim - lineBreakCount(QStringView(text).sliced(end));
    else
        return untouched;
    if (selectionTrim < 0 || selectionTrim > *selectionLength)
        return untouched;
    return {text.left(end), selectionTrim, valueTrim};
}

TrimmedLengths trimmedLengths(const Trimmed& trimmed, qsizetype selectionLength, std::optional<qsizetype> valueLength)
{
    TrimmedLengths lengths{selectionLength - trimmed.selectionTrailingTrim, std::nullopt};
    if (valueLength)
        lengths.value = *valueLength - trimmed.valueTrailingTrim;
    return lengths;
}

} // namespace GrammarPolishSelectionBoundary

namespace GrammarPolishSelectionRange {

std::optional<GrammarPolishUTF16Range> trimmed(GrammarPolishUTF16Range range, const QString& text)
{
    if (range.length <= 0 || !GrammarPolishRangeMath::fits(range.location, range.length, text.size()))
        return std::nullopt;
    const qsizetype end = range.location + range.length;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(range.location);
    const bool startsWhole = finder.isAtBoundary();
    finder.setPosition(end);
    if (!startsWhole || !finder.isAtBoundary())
        return std::nullopt;

    const QString covered = text.sliced(range.location, range.length);
    const QList<qsizetype> bounds = Clusters::boundaries(covered);
    const qsizetype characters = bounds.size() - 1;
    const qsizetype leading = Whitespace::leadingCount(covered);
    const qsizetype trailing = Whitespace::trailingCount(covered);
    if (leading + trailing >= characters)
        return std::nullopt;
    const qsizetype start = bounds[leading];
    const qsizetype stop = bounds[characters - trailing];
    return GrammarPolishUTF16Range{range.location + start, stop - start};
}

} // namespace GrammarPolishSelectionRange

namespace GrammarPolishSelectionReconciler {

std::optional<GrammarPolishUTF16Range> reconcile(const QString& value, qsizetype location, const QString& expected)
{
    if (expected.isEmpty() || expected.size() > value.size())
        return std::nullopt;
    if (GrammarPolishRangeMath::fits(location, expected.size(), value.size())
        && Clusters::canonicalKey(QStringView(value).sliced(location, expected.size()))
            == Clusters::canonicalKey(expected))
        return GrammarPolishUTF16Range{location, expected.size()};

    if (const auto match = GrammarPolishCanonicalSearch(value).nearest(expected, location))
        return GrammarPolishUTF16Range{match->location, match->length};

    // The application may break the text with other line-break characters than it was read with.
    QString reduced;
    QList<qsizetype> indexInValue;
    reduced.reserve(value.size());
    indexInValue.reserve(value.size());
    qsizetype hint = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (Whitespace::isLineBreak(value[i]))
            continue;
        if (i < location)
            ++hint;
        reduced.append(value[i]);
        indexInValue.append(i);
    }
    if (reduced.size() == value.size())
        return std::nullopt;
    const QString reducedExpected = Whitespace::removingLineBreaks(expected);
    if (reducedExpected.isEmpty() || reducedExpected.size() > reduced.size())
        return std::nullopt;
    // `location` is carried into the reduced value, so that the nearest occurrence is nearest
    // to the same place.
    const auto match = GrammarPolishCanonicalSearch(reduced).nearest(reducedExpected, hint);
    if (!match)
        return std::nullopt;
    const qsizetype first = indexInValue[match->location];
    const qsizetype last = indexInValue[match->location + match->length - 1];
    return GrammarPolishUTF16Range{first, last - first + 1};
}

} // namespace GrammarPolishSelectionReconciler

namespace GrammarPolishNoChange {

QString collapsingLineBreakRuns(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype runStart = -1;
    bool runHoldsLineBreak = false;
    const auto flush = [&](qsizetype upTo) {
        if (runStart < 0)
            return;
        if (runHoldsLineBreak)
            result.append(u' ');
        else
            result.append(QStringView(text).sliced(runStart, upTo - runStart));
        runStart = -1;
        runHoldsLineBreak = false;
    };
    const QList<qsizetype> bounds = Clusters::boundaries(text);
    for (qsizetype k = 1; k < bounds.size(); ++k) {
        const QStringView character = QStringView(text).sliced(bounds[k - 1], bounds[k] - bounds[k - 1]);
        const bool white = std::all_of(character.begin(), character.end(),
                                       [](QChar u) { return Whitespace::isWhitespace(u); });
        if (white) {
            if (runStart < 0)
                runStart = bounds[k - 1];
            runHoldsLineBreak = runHoldsLineBreak || Whitespace::isLineBreak(character[0]);
            continue;
        }
        flush(bounds[k - 1]);
        result.append(character);
    }
    flush(text.size());
    return result;
}

bool isUnchanged(const QString& source, const QString& suggestion)
{
    const QString before = Whitespace::trimmed(collapsingLineBreakRuns(source)).toString();
    if (before.isEmpty())
        return false;
    const QString after = Whitespace::trimmed(collapsingLineBreakRuns(suggestion)).toString();
    return Clusters::canonicalKey(before) == Clusters::canonicalKey(after);
}

} // namespace GrammarPolishNoChange

} // namespace GrammarPolishKit
