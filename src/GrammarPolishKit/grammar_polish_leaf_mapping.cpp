#include "GrammarPolishKit/grammar_polish_leaf_mapping.h"

#include "GrammarPolishKit/grammar_polish_attachment.h"
#include "GrammarPolishKit/grammar_polish_canonical_search.h"
#include "GrammarPolishKit/grammar_polish_clusters.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <limits>

namespace GrammarPolishKit::GrammarPolishLeafMapping {

namespace {

constexpr char16_t objectReplacement = 0xFFFC;
// A list marker is looked for in at most this many units.
constexpr qsizetype maxMarkerLength = 8;

constexpr std::array<char32_t, 15> listBullets{0x002D, 0x2013, 0x2014, 0x2022, 0x2023, 0x2043, 0x2219, 0x25A0,
                                               0x25A1, 0x25AA, 0x25AB, 0x25CB, 0x25CF, 0x25E6, 0xFFFC};

bool isHorizontalWhitespace(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

bool isWhitespaceScalar(char32_t scalar)
{
    return scalar <= 0xFFFF && GrammarPolishWhitespace::isWhitespace(char16_t(scalar));
}

bool isListBullet(char32_t scalar)
{
    return std::find(listBullets.begin(), listBullets.end(), scalar) != listBullets.end();
}

// The scalars of a text; a lone surrogate stands for itself (and so is never white space, a
// digit or a bullet).
QList<char32_t> scalarsWithoutWhitespace(QStringView text)
{
    QList<char32_t> scalars;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!isWhitespaceScalar(scalar))
            scalars.append(scalar);
    }
    return scalars;
}

bool isBulletOrOrderedMarker(QStringView text)
{
    const QList<char32_t> scalars = scalarsWithoutWhitespace(text);
    if (scalars.isEmpty())
        return false;
    return std::all_of(scalars.begin(), scalars.end(), isListBullet) || isOrderedListMarker(text);
}

qsizetype visibleLength(QStringView text)
{
    return text.size() - text.count(QChar(objectReplacement));
}

QString visibleUnits(QStringView text, bool withoutHorizontalWhitespace = false)
{
    QString units;
    units.reserve(text.size());
    for (QChar unit : text)
        if (unit != QChar(objectReplacement) && !GrammarPolishWhitespace::isLineBreak(unit)
            && !(withoutHorizontalWhitespace && isHorizontalWhitespace(unit)))
            units.append(unit);
    return units;
}

bool isSubsequence(QStringView needle, QStringView haystack)
{
    qsizetype matched = 0;
    for (qsizetype i = 0; i < haystack.size() && matched < needle.size(); ++i)
        if (haystack[i] == needle[matched])
            ++matched;
    return matched == needle.size();
}

QString trimmingLeadingIndent(const QString& text)
{
    return text.mid(leadingIndentLength(text));
}

QStringList runsOf(const QStringList& leaves, bool trimTrailing, bool trimLeading)
{
    QStringList runs;
    runs.reserve(leaves.size());
    for (const QString& leaf : leaves) {
        QString run = trimTrailing ? trimmingTrailingHorizontalWhitespace(leaf) : leaf;
        runs.append(trimLeading ? trimmingLeadingIndent(run) : run);
    }
    return runs;
}

// The last canonical match of `run` that ends at or before `limit`.
std::optional<GrammarPolishTextMatch> lastMatchBefore(const QString& text, const QString& run, qsizetype limit)
{
    const GrammarPolishCanonicalSearch search(QStringView(text).left(limit));
    std::optional<GrammarPolishTextMatch> last;
    for (auto match = search.find(run, 0); match; match = search.find(run, match->location + 1))
        last = match;
    return last;
}

std::optional<OrderedRunMapping> mappingFor(const QString& leaf, std::optional<GrammarPolishUTF16Range> placed,
                                            const QString& text, bool trimTrailing, bool trimLeading, bool& unproven)
{
    if (!placed)
        return std::nullopt;
    const GrammarPolishUTF16Range range = *placed;
    if (!trimLeading)
        return OrderedRunMapping{range, 0};
    const QString trimmed = trimTrailing ? trimmingTrailingHorizontalWhitespace(leaf) : leaf;
    const qsizetype indent = leadingIndentLength(trimmed);
    if (indent == 0)
        return OrderedRunMapping{range, 0};

    // The editor kept the indent in place, right before the run.
    if (range.location >= indent && range.length <= std::numeric_limits<qsizetype>::max() - indent) {
        const GrammarPolishUTF16Range widened{range.location - indent, range.length + indent};
        if (GrammarPolishRangeMath::fits(widened.location, widened.length, text.size())
            && Clusters::canonicalKey(QStringView(text).mid(widened.location, widened.length))
                == Clusters::canonicalKey(trimmed))
            return OrderedRunMapping{widened, 0};
    }
    // The editor moved the indent before the line break that starts the run.
    if (range.location > 0 && range.location <= text.size()) {
        qsizetype lineStart = range.location;
        while (lineStart > 0 && GrammarPolishWhitespace::isLineBreak(text[lineStart - 1]))
            --lineStart;
        if (lineStart < range.location && lineStart >= indent
            && QStringView(text).mid(lineStart - indent, indent) == QStringView(trimmed).left(indent))
            return OrderedRunMapping{range, indent};
    }
    unproven = true;
    return std::nullopt;
}

std::optional<QList<std::optional<OrderedRunMapping>>> placedMappings(const QString& text, const QStringList& leaves,
                                                                      bool trimTrailing, bool trimLeading)
{
    const auto placed = orderedRunRanges(text, runsOf(leaves, trimTrailing, trimLeading));
    if (!placed)
        return std::nullopt;
    auto mappings = orderedRunMappings(leaves, *placed, text, trimTrailing, trimLeading);
    if (std::holds_alternative<RelocatedLeadingWhitespaceError>(mappings))
        return std::nullopt;
    return std::get<QList<std::optional<OrderedRunMapping>>>(std::move(mappings));
}

using MappingOrFailure = std::variant<MarkerParagraphMapping, MarkerParagraphValidationFailure>;

// The proof and its first failing check, in one order for the mapping and its validation. Where
// the editor's leaves may carry spaces or tabs its value lacks, so does its marker text: the
// projection onto the value then leaves spaces and tabs out of both.
MappingOrFailure proveMarkerParagraph(const QString& prefix, const QString& selection, const QString& markerText,
                                      const QString& paragraphText, const QString& editorText, bool tolerance,
                                      bool projectionSkipsHorizontalWhitespace)
{
    using F = MarkerParagraphValidationFailure;
    const qsizetype p = prefix.size();
    const qsizetype s = selection.size();
    if (markerText.size() < p || markerText.size() - p < s)
        return F::markerRangeOutOfBounds;
    if (QStringView(markerText).left(p) != prefix)
        return F::prefixMarkerMismatch;
    if (QStringView(markerText).mid(p, s) != selection)
        return F::markerTextMismatch;

    // Only names the failure, so the search is the default canonical one, not the literal proof's.
    const auto notInTail = [&] {
        return GrammarPolishCanonicalSearch(paragraphText).find(selection, 0) ? F::markerIsNotExpectedParagraphSuffix
                                                                              : F::markerAbsentFromExpectedParagraph;
    };
    const qsizetype invisible = GrammarPolishAttachment::trailingInvisibleLength(paragraphText);
    const qsizetype allowance = GrammarPolishAttachment::trailingTolerance(paragraphText, tolerance);
    const qsizetype limit = paragraphText.size() - invisible;
    if (s < 1 || s > limit)
        return notInTail();
    const qsizetype location = QStringView(paragraphText).left(limit).lastIndexOf(selection);
    if (location < 0)
        return notInTail();
    const qsizetype end = location + s;
    if (end < paragraphText.size() - allowance || end > limit)
        return notInTail();
    if (!isOmittableMarkerPrefix(QStringView(paragraphText).left(location)))
        return F::unsafeOmittedValuePrefix;
    const QString visibleMarker = visibleUnits(markerText, projectionSkipsHorizontalWhitespace);
    if (visibleMarker.isEmpty()
        || !isSubsequence(visibleMarker, visibleUnits(editorText, projectionSkipsHorizontalWhitespace)))
        return F::fullEditorProjectionMismatch;
    return MarkerParagraphMapping{selection, {visibleLength(prefix), visibleLength(selection)}, {location, s}};
}

} // namespace

QString rawValue(MarkerParagraphValidationFailure failure)
{
    using F = MarkerParagraphValidationFailure;
    switch (failure) {
    case F::markerRangeOutOfBounds:
        return QStringLiteral("marker_range_out_of_bounds");
    case F::prefixMarkerMismatch:
        return QStringLiteral("prefix_marker_mismatch");
    case F::markerTextMismatch:
        return QStringLiteral("marker_text_mismatch");
    case F::markerAbsentFromExpectedParagraph:
        return QStringLiteral("marker_absent_from_expected_paragraph");
    case F::markerIsNotExpectedParagraphSuffix:
        return QStringLiteral("marker_not_expected_paragraph_suffix");
    case F::unsafeOmittedValuePrefix:
        return QStringLiteral("unsafe_omitted_value_prefix");
    case F::fullEditorProjectionMismatch:
        return QStringLiteral("full_editor_projection_mismatch");
    }
    return {};
}

std::optional<MarkerParagraphValidationFailure> markerParagraphValidationFailureFromRawValue(const QString& raw)
{
    using F = MarkerParagraphValidationFailure;
    for (F failure : {F::markerRangeOutOfBounds, F::prefixMarkerMismatch, F::markerTextMismatch,
                      F::markerAbsentFromExpectedParagraph, F::markerIsNotExpectedParagraphSuffix,
                      F::unsafeOmittedValuePrefix, F::fullEditorProjectionMismatch})
        if (rawValue(failure) == raw)
            return failure;
    return std::nullopt;
}

std::optional<QList<std::optional<GrammarPolishUTF16Range>>> orderedRunRanges(const QString& text,
                                                                              const QStringList& runs)
{
    QList<std::optional<GrammarPolishUTF16Range>> forward(runs.size());
    const GrammarPolishCanonicalSearch search(text);
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs[i].isEmpty())
            continue;
        if (const auto match = search.find(runs[i], cursor)) {
            forward[i] = GrammarPolishUTF16Range{match->location, match->length};
            cursor = match->location + match->length;
        }
    }
    QList<std::optional<GrammarPolishUTF16Range>> backward(runs.size());
    qsizetype limit = text.size();
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        if (runs[i].isEmpty())
            continue;
        if (const auto match = lastMatchBefore(text, runs[i], limit)) {
            backward[i] = GrammarPolishUTF16Range{match->location, match->length};
            limit = match->location;
        }
    }
    if (forward != backward)
        return std::nullopt;
    return forward;
}

QList<std::optional<GrammarPolishUTF16Range>> orderedRunRangesOrUnplaced(const QString& text, const QStringList& runs)
{
    return orderedRunRanges(text, runs).value_or(QList<std::optional<GrammarPolishUTF16Range>>(runs.size()));
}

OrderedRunMappings orderedRunMappings(const QStringList& leaves,
                                      const QList<std::optional<GrammarPolishUTF16Range>>& placedRanges,
                                      const QString& text, bool trimTrailing, bool trimLeading)
{
    const qsizetype count = std::min(leaves.size(), placedRanges.size());
    QList<std::optional<OrderedRunMapping>> mappings;
    mappings.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        bool unproven = false;
        mappings.append(mappingFor(leaves[i], placedRanges[i], text, trimTrailing, trimLeading, unproven));
        if (unproven)
            return RelocatedLeadingWhitespaceError::unprovenBoundary;
    }
    return mappings;
}

QList<LeafSelection> leafSelections(const QString& text, const QStringList& leaves, GrammarPolishUTF16Range valueRange,
                                    bool trimTrailing, bool trimLeading)
{
    if (valueRange.length <= 0 || !GrammarPolishRangeMath::fits(valueRange.location, valueRange.length, text.size()))
        return {};
    const auto mappings = placedMappings(text, leaves, trimTrailing, trimLeading);
    if (!mappings)
        return {};
    QList<LeafSelection> selections;
    const qsizetype valueEnd = valueRange.location + valueRange.length;
    for (qsizetype i = 0; i < mappings->size(); ++i) {
        const auto& mapping = (*mappings)[i];
        if (!mapping)
            continue;
        const GrammarPolishUTF16Range run = mapping->valueRange;
        const qsizetype start = std::max(valueRange.location, run.location);
        const qsizetype end = std::min(run.location + run.length, valueEnd);
        if (start < end)
            selections.append(LeafSelection{i, {start - run.location + mapping->localUTF16Offset, end - start}});
    }
    return selections;
}

std::optional<GrammarPolishUTF16Range> leafValueRange(const QString& text, const QStringList& leaves,
                                                      qsizetype leafIndex, bool trimTrailing, bool trimLeading)
{
    if (leafIndex < 0 || leafIndex >= leaves.size())
        return std::nullopt;
    const auto mappings = placedMappings(text, leaves, trimTrailing, trimLeading);
    if (!mappings || leafIndex >= mappings->size() || !(*mappings)[leafIndex])
        return std::nullopt;
    return (*mappings)[leafIndex]->valueRange;
}

qsizetype leadingIndentLength(QStringView text)
{
    qsizetype count = 0;
    while (count < text.size() && isHorizontalWhitespace(text[count]))
        ++count;
    return count;
}

QString trimmingTrailingHorizontalWhitespace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isHorizontalWhitespace(text[end - 1]))
        --end;
    return text.left(end);
}

bool isOrderedListMarker(QStringView text)
{
    const QList<char32_t> scalars = scalarsWithoutWhitespace(text);
    if (scalars.size() < 2 || (scalars.last() != U'.' && scalars.last() != U')'))
        return false;
    return std::all_of(scalars.begin(), scalars.end() - 1,
                       [](char32_t scalar) { return QChar::category(scalar) == QChar::Number_DecimalDigit; });
}

std::optional<QString> listMarkerPrefix(const QString& text)
{
    if (text.size() < 2)
        return std::nullopt;
    for (qsizetype k = std::min<qsizetype>(text.size(), maxMarkerLength + 1) - 1; k >= 1; --k)
        if (isBulletOrOrderedMarker(QStringView(text).left(k)))
            return text.left(k);
    return std::nullopt;
}

bool isOmittableMarkerPrefix(QStringView text)
{
    if (text.isEmpty())
        return true;
    if (text.size() > maxMarkerLength)
        return false;
    return isBulletOrOrderedMarker(text);
}

bool equalButListMarker(const QString& a, const QString& b)
{
    const auto behindMarker = [](const QString& longer, const QString& shorter) {
        return !shorter.isEmpty() && longer.size() > shorter.size() && longer.endsWith(shorter)
            && isOmittableMarkerPrefix(QStringView(longer).left(longer.size() - shorter.size()));
    };
    return a == b || behindMarker(a, b) || behindMarker(b, a);
}

std::optional<std::pair<QString, QString>> splitListMarker(const QString& text)
{
    const std::optional<QString> marker = listMarkerPrefix(text);
    if (!marker || marker->size() >= text.size())
        return std::nullopt;
    return std::pair{*marker, text.mid(marker->size())};
}

std::optional<qsizetype> orderedMarkerLengthAcrossRuns(const QString& text,
                                                       const QList<GrammarPolishUTF16Range>& runRanges)
{
    const std::optional<QString> marker = listMarkerPrefix(text);
    if (!marker || !isOrderedListMarker(*marker))
        return std::nullopt;
    const qsizetype markerLength = marker->size();
    if (markerLength < 1 || markerLength >= text.size())
        return std::nullopt;
    const auto body = std::find_if(runRanges.begin(), runRanges.end(),
                                   [&](const GrammarPolishUTF16Range& run) { return run.location == markerLength; });
    if (body == runRanges.end() || body->length <= 0 || body - runRanges.begin() < 2)
        return std::nullopt;
    QString pieces;
    qsizetype end = 0;
    for (auto run = runRanges.begin(); run != body; ++run) {
        if (run->length <= 0 || run->location != end
            || !GrammarPolishRangeMath::fits(run->location, run->length, text.size()))
            return std::nullopt;
        end = run->location + run->length;
        if (end > markerLength)
            return std::nullopt;
        pieces += QStringView(text).mid(run->location, run->length);
    }
    if (!scalarsWithoutWhitespace(QStringView(text).mid(end, markerLength - end)).isEmpty())
        return std::nullopt;
    if (!isOrderedListMarker(pieces))
        return std::nullopt;
    return markerLength;
}

std::optional<QString> omittedPrefixBeforeSuffix(const QString& text, const QString& suffix)
{
    if (suffix.isEmpty() || suffix.size() > text.size() || !QStringView(text).endsWith(suffix))
        return std::nullopt;
    const QString before = text.left(text.size() - suffix.size());
    if (!isOmittableMarkerPrefix(before))
        return std::nullopt;
    return before;
}

std::optional<MarkerParagraphMapping> markerParagraphMapping(const QString& prefix, const QString& selection,
                                                             const QString& markerText, const QString& paragraphText,
                                                             const QString& editorText, bool tolerance)
{
    auto proof = proveMarkerParagraph(prefix, selection, markerText, paragraphText, editorText, tolerance, tolerance);
    if (auto* mapping = std::get_if<MarkerParagraphMapping>(&proof))
        return std::move(*mapping);
    return std::nullopt;
}

std::optional<MarkerParagraphValidationFailure> markerParagraphValidationFailure(
    const QString& prefix, const QString& selection, const QString& markerText, const QString& paragraphText,
    const QString& editorText, bool tolerance)
{
    const auto proof = proveMarkerParagraph(prefix, selection, markerText, paragraphText, editorText, tolerance,
                                            tolerance);
    if (const auto* failure = std::get_if<MarkerParagraphValidationFailure>(&proof))
        return *failure;
    return std::nullopt;
}

std::optional<MarkerParagraphMapping> trailingWhitespaceMarkerParagraphMapping(
    const QString& prefix, const QString& selection, const QString& markerText, const QString& paragraphText,
    const QString& editorText, const QString& hostText, GrammarPolishUTF16Range hostRange)
{
    if (!GrammarPolishRangeMath::fits(hostRange.location, hostRange.length, hostText.size()))
        return std::nullopt;
    const QStringView after = QStringView(hostText).mid(hostRange.location + hostRange.length);
    if (after.isEmpty() || !std::all_of(after.begin(), after.end(), isHorizontalWhitespace))
        return std::nullopt;
    const QString trimmed = trimmingTrailingHorizontalWhitespace(selection);
    if (trimmed.isEmpty() || trimmed == selection)
        return std::nullopt;
    // The tail itself is matched without the tolerance; the editor's text keeps the spaces or tabs
    // the paragraph lacks.
    auto proof = proveMarkerParagraph(prefix, trimmed, markerText, paragraphText, editorText, false, true);
    if (auto* mapping = std::get_if<MarkerParagraphMapping>(&proof))
        return std::move(*mapping);
    return std::nullopt;
}

std::optional<GrammarPolishUTF16Range> reconciledValueRange(const QString& value, const QString& selection, qsizetype a,
                                                            qsizetype b, qsizetype c)
{
    if (b < a)
        return std::nullopt;
    qsizetype span = 0;
    qsizetype hint = 0;
    if (__builtin_sub_overflow(b, a, &span) || __builtin_sub_overflow(c, span, &hint))
        return std::nullopt;
    return GrammarPolishSelectionReconciler::reconcile(value, std::max<qsizetype>(hint, 0), selection);
}

} // namespace GrammarPolishKit::GrammarPolishLeafMapping
