#pragma once
// How a rich editor's passage lines up in its three views: the element's value (one string),
// its ordered text leaves (each with local offsets) and the paragraphs read through text
// markers. Every operation answers none or an empty list unless the mapping is unambiguous.
// Positions are UTF-16 units; pure, synchronous, any thread.

#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <variant>

namespace GrammarPolishKit {

namespace GrammarPolishLeafMapping {

struct LeafSelection
{
    qsizetype leafIndex = 0;
    GrammarPolishUTF16Range localRange;
    bool operator==(const LeafSelection&) const = default;
};

struct OrderedRunMapping
{
    GrammarPolishUTF16Range valueRange;
    // The leaf-local offset of the first unit of `valueRange`.
    qsizetype localUTF16Offset = 0;
    bool operator==(const OrderedRunMapping&) const = default;
};

// A leaf's leading spaces were found neither right before its run nor before the line breaks
// that precede it.
enum class RelocatedLeadingWhitespaceError { unprovenBoundary };

using OrderedRunMappings = std::variant<QList<std::optional<OrderedRunMapping>>, RelocatedLeadingWhitespaceError>;

struct MarkerParagraphMapping
{
    QString text;
    // Location: visible length of the marker prefix; length: visible length of `text`.
    GrammarPolishUTF16Range selectedRange;
    // Where `text` lies in the paragraph text.
    GrammarPolishUTF16Range valueSubrange;
    bool operator==(const MarkerParagraphMapping&) const = default;
};

enum class MarkerParagraphValidationFailure {
    markerRangeOutOfBounds,
    prefixMarkerMismatch,
    markerTextMismatch,
    markerAbsentFromExpectedParagraph,
    markerIsNotExpectedParagraphSuffix,
    unsafeOmittedValuePrefix,
    fullEditorProjectionMismatch,
};

QString rawValue(MarkerParagraphValidationFailure failure);
std::optional<MarkerParagraphValidationFailure> markerParagraphValidationFailureFromRawValue(const QString& raw);

// Places each run in the text; none when reading from the left and from the right disagree. An
// empty run stays absent.
std::optional<QList<std::optional<GrammarPolishUTF16Range>>> orderedRunRanges(const QString& text,
                                                                              const QStringList& runs);
QList<std::optional<GrammarPolishUTF16Range>> orderedRunRangesOrUnplaced(const QString& text, const QStringList& runs);

OrderedRunMappings orderedRunMappings(const QStringList& leaves,
                                      const QList<std::optional<GrammarPolishUTF16Range>>& placedRanges,
                                      const QString& text, bool trimTrailing, bool trimLeading);

QList<LeafSelection> leafSelections(const QString& text, const QStringList& leaves, GrammarPolishUTF16Range valueRange,
                                    bool trimTrailing, bool trimLeading);
std::optional<GrammarPolishUTF16Range> leafValueRange(const QString& text, const QStringList& leaves,
                                                      qsizetype leafIndex, bool trimTrailing, bool trimLeading);

// Spaces and tabs only.
qsizetype leadingIndentLength(QStringView text);
QString trimmingTrailingHorizontalWhitespace(const QString& text);

std::optional<QString> listMarkerPrefix(const QString& text);
bool isOrderedListMarker(QStringView text);
bool isOmittableMarkerPrefix(QStringView text);
std::optional<std::pair<QString, QString>> splitListMarker(const QString& text);
// Equal, or one is the other behind a list marker ("• ", "1. "): a list item's text read with and
// without its marker.
bool equalButListMarker(const QString& a, const QString& b);
// The length of an ordered marker that the editor split over several runs ("1" and "." apart).
std::optional<qsizetype> orderedMarkerLengthAcrossRuns(const QString& text,
                                                       const QList<GrammarPolishUTF16Range>& runRanges);
std::optional<QString> omittedPrefixBeforeSuffix(const QString& text, const QString& suffix);

// Proves that a selection read through markers (prefix, then the selection, in the marker text)
// is the tail of the paragraph, behind nothing but a list marker, and a projection of the
// editor's text (with `tolerance`, spaces and tabs left out of the projection).
std::optional<MarkerParagraphMapping> markerParagraphMapping(const QString& prefix, const QString& selection,
                                                             const QString& markerText, const QString& paragraphText,
                                                             const QString& editorText, bool tolerance);
// Why `markerParagraphMapping` gave none; none when it succeeds.
std::optional<MarkerParagraphValidationFailure> markerParagraphValidationFailure(
    const QString& prefix, const QString& selection, const QString& markerText, const QString& paragraphText,
    const QString& editorText, bool tolerance);
// For a selection ending in spaces or tabs that the paragraph does not show: only spaces and
// tabs may follow the host range, and they are left out of the projection.
std::optional<MarkerParagraphMapping> trailingWhitespaceMarkerParagraphMapping(
    const QString& prefix, const QString& selection, const QString& markerText, const QString& paragraphText,
    const QString& editorText, const QString& hostText, GrammarPolishUTF16Range hostRange);

// The selection found again in the value near c - (b - a).
std::optional<GrammarPolishUTF16Range> reconciledValueRange(const QString& value, const QString& selection, qsizetype a,
                                                            qsizetype b, qsizetype c);

} // namespace GrammarPolishLeafMapping

} // namespace GrammarPolishKit
