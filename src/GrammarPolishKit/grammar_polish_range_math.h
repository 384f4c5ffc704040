#pragma once
// Range arithmetic over the text of another application's field, where every range is a
// UTF-16 location and length: bounds-tested reads, the trimming of a selection's trailing
// boundary, the narrowing of a range to its content, finding an expected text again in a changed
// value, and the test whether a rewrite changed more than white space. Text comparison and
// search are by canonical equivalence over whole characters. Pure, any thread; an out-of-range
// location, a negative length or a missing text gives none, false or an untrimmed selection.

#include <QString>
#include <QStringView>

#include <optional>

namespace GrammarPolishKit {

struct GrammarPolishUTF16Range
{
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const GrammarPolishUTF16Range&) const = default;
};

namespace GrammarPolishRangeMath {

bool fits(qsizetype location, qsizetype length, qsizetype totalLength);
// location + the length clamped into 0...totalLength - location; none for a location outside.
std::optional<qsizetype> clampedEnd(qsizetype location, qsizetype length, qsizetype totalLength);
std::optional<QString> substring(const QString& text, qsizetype location, qsizetype length);
// The location of the needle's occurrence nearest to `location`, the earlier one on a tie,
// within `radius` units around the needle's expected place (the whole haystack without one).
std::optional<qsizetype> nearestOccurrence(const QString& needle, const QString& haystack, qsizetype location,
                                           std::optional<qsizetype> radius = std::nullopt);

} // namespace GrammarPolishRangeMath

namespace GrammarPolishSelectionBoundary {

struct Trimmed
{
    QString text;
    qsizetype selectionTrailingTrim = 0;
    qsizetype valueTrailingTrim = 0;
    bool operator==(const Trimmed&) const = default;
};

struct TrimmedLengths
{
    qsizetype selection = 0;
    std::optional<qsizetype> value;
    bool operator==(const TrimmedLengths&) const = default;
};

// Drops trailing white space that holds a line break, or a short fragment (at most 4 units)
// that spilled onto the next line when the line goes on after the selection, and says how much
// to take off the selection range (as the application counts it, with or without line breaks)
// and off the value range. `text` is the value over the value range.
Trimmed trimmed(const QString& text, std::optional<qsizetype> selectionLength, std::optional<qsizetype> valueLength,
                const std::optional<QString>& followingText);

TrimmedLengths trimmedLengths(const Trimmed& trimmed, qsizetype selectionLength, std::optional<qsizetype> valueLength);

} // namespace GrammarPolishSelectionBoundary

namespace GrammarPolishSelectionRange {

// The range without its leading and trailing white-space characters; none for an empty range,
// one that does not fit, one that cuts a character, or white space only.
std::optional<GrammarPolishUTF16Range> trimmed(GrammarPolishUTF16Range range, const QString& text);

} // namespace GrammarPolishSelectionRange

namespace GrammarPolishSelectionReconciler {

// Where the expected text stands in the value now: at `location` when it still does, else its
// occurrence nearest to `location`, else one that differs only in line breaks (the range then
// covers them).
std::optional<GrammarPolishUTF16Range> reconcile(const QString& value, qsizetype location, const QString& expected);

} // namespace GrammarPolishSelectionReconciler

namespace GrammarPolishNoChange {

// Every white-space run holding a line break becomes one space.
QString collapsingLineBreakRuns(const QString& text);
// Re-flowed lines and white space at the ends are no change; a white-space-only source is never
// unchanged.
bool isUnchanged(const QString& source, const QString& suggestion);

} // namespace GrammarPolishNoChange

} // namespace GrammarPolishKit
